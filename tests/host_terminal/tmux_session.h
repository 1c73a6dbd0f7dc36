// A private tmux server for black-box tests of a program on a real terminal: the program runs in
// a pane of a chosen size and terminal type, keys are sent to it and the pane is read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CommandResult {
    int status = -1;  // as waitpid gives it
    std::string output;
};
// Runs a program (searched on PATH) with the given arguments and extra environment entries
// ("NAME=value"), standard output captured, standard input from /dev/null.
CommandResult run_command(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});
bool tmux_available();

class TmuxSession {
public:
    // Starts a server of its own (never the user's: its socket is in `work_directory`) with one
    // pane running `command` through /bin/sh, in `work_directory`.
    TmuxSession(const std::string& command, int columns, int rows,
                const std::string& terminal_type, const std::string& work_directory);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    std::vector<std::string> rows(bool with_attributes = false);  // the pane, row by row
    std::string display(const std::string& format);               // a tmux format of the pane
    void send_keys(const std::string& key_name);                  // a tmux key name: F1, Up ...
    void send_text(const std::string& text);                      // literal UTF-8 text
    void resize(int columns, int rows);

private:
    CommandResult tmux(std::vector<std::string> arguments);
    std::string socket_path_;
    std::string config_path_;
};

// Polls until `done` holds, for at most about ten seconds (a real process is being waited for).
bool wait_until(const std::function<bool()>& done);

// A fresh directory for one test's files, removed with everything in it at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string read(const std::string& name) const;  // empty when absent
    bool exists(const std::string& name) const;

private:
    std::string path_;
};
