// SPDX-License-Identifier: MIT
// A private tmux server for black-box tests of a program on a real terminal: the program runs in
// a pane of a chosen size and terminal type, keys are sent to it and the pane is read back.
#pragma once

#include <string>
#include <vector>

#include "support/programs.h"

bool tmux_available();

class TmuxSession {
public:
    // Starts a server of its own (never the user's: its socket is in `work_directory`) with one
    // pane running `command` through /bin/sh, in `work_directory`, in program_environment().
    TmuxSession(const std::string& command, int columns, int rows,
                const std::string& terminal_type, const std::string& work_directory);
    ~TmuxSession();  // the server killed
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    std::vector<std::string> rows(bool with_attributes = false);  // the pane, row by row
    std::string display(const std::string& format);               // a tmux format of the pane
    // tmux key names (F1, Up, Enter ...), several separated by spaces, sent in one write.
    void send_keys(const std::string& key_names);
    void send_text(const std::string& text);                      // literal UTF-8 text
    void resize(int columns, int rows);

private:
    CommandResult tmux(std::vector<std::string> arguments);
    std::string socket_path_;
    std::string config_path_;
};
