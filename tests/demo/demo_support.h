// SPDX-License-Identifier: MIT
// Support for the end-to-end tests of the demonstration door: the built program run as a child
// process (headless, or as the console of a pane on a private tmux server), a TCP caller on
// 127.0.0.1, and a scratch folder for the files the door reads and writes. Every wait is bounded:
// a door that hangs fails its test and is killed with everything it started.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/programs.h"
#include "support/tcp_caller.h"
#include "support/tmux_session.h"

// The door as a child process in a session and process group of its own, in `folder`, with the
// test's environment fit for a program under test (program_environment) and `environment` added.
// Standard input is a pipe the test writes to; standard output goes to a file, standard error is
// gathered.
class DoorProcess {
public:
    DoorProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const ScratchDirectory& folder);
    ~DoorProcess();  // kills the group if it is still running
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    bool started() const { return door_->pid() > 0; }
    pid_t pid() const { return door_->pid(); }
    // The exit code once the door has ended by itself within `patience`; nothing otherwise.
    std::optional<int> exit_code(std::chrono::milliseconds patience = PATIENCE);
    bool running() { return door_->running(); }
    void signal(int signal_number) { door_->signal(signal_number); }
    // Writes to the door's standard input; false once the door no longer reads it.
    bool write_input(std::string_view bytes, std::chrono::milliseconds patience = PATIENCE);
    void close_input();
    std::string error_output();

private:
    std::unique_ptr<ChildProcess> door_;
    int input_ = -1;
};

// One cell of a pane row as tmux captures it with its attributes: the glyph and the colours as
// ANSI indexes (0 to 15 with a bright foreground folded in; -1 the terminal's default).
struct PaneCell {
    std::string glyph;
    int foreground = -1;
    int background = -1;
};

// A pane of 80 by 25 on a tmux server of its own (its socket in `folder`), running a shell
// command in `folder`. The pane's shell writes the command's exit status to `folder`/status and
// stays; at the end every process of the pane is killed and the server with them.
class TmuxPane {
public:
    TmuxPane(const std::string& command, const ScratchDirectory& folder);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool started() const { return pane_pid_ > 0; }
    std::vector<std::string> rows();
    std::string row(int number);  // 1-based, trailing blanks dropped
    std::vector<PaneCell> cells(int number);
    bool shows(int number, const std::string& text);  // the row holds the text, waited for
    void send_keys(const std::string& key_names);     // tmux key names, one write: "Enter F9"
    void send_text(const std::string& text);
    // The command's exit status once it has ended within `patience`; nothing otherwise.
    std::optional<int> exit_code(std::chrono::milliseconds patience = PATIENCE);

private:
    const ScratchDirectory& folder_;
    std::unique_ptr<TmuxSession> session_;
    pid_t pane_pid_ = -1;
};

// A shell word for `text`.
std::string shell_quoted(const std::string& text);

// The BBS's side of a caller on 127.0.0.1: the caller connects, the BBS accepts; the accepted
// socket is inherited by the door (no close-on-exec).
struct BbsCall {
    TcpCaller caller;
    int accepted = -1;
    ~BbsCall() {
        if (accepted >= 0) ::close(accepted);
    }
    bool take_call() {
        std::uint16_t port = 0;
        int listener = listen_on_loopback(port);
        if (listener < 0) return false;
        bool connected = caller.connect(port);
        accepted = connected ? ::accept(listener, nullptr, nullptr) : -1;
        ::close(listener);
        return accepted >= 0;
    }
};
