// SPDX-License-Identifier: MIT
// Programs of the kit run as processes for the tests: started in a session and process group of
// their own with chosen descriptors, environment and directory; their standard error and any
// other descriptor gathered while the test waits; every wait bounded, and the whole group killed
// if the test leaves it running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/programs.h"

struct ChildOptions {
    std::vector<std::string> arguments;    // [0] is the program's path
    std::vector<std::string> environment;  // "NAME=value" entries added to the test's own
    std::vector<std::string> unset;        // names taken out of the environment
    bool clean_environment = false;        // start from program_environment(), not the test's own
    std::string directory;                 // the current directory; empty: the test's
    int stdin_fd = -1;                     // -1: /dev/null
    int stdout_fd = -1;                    // -1: /dev/null
    bool unprivileged = false;             // run as "nobody" when the test runs as root, from a
                                           // copy of the program every user can reach
};

class ChildProcess {
public:
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Also reads `fd` into `into` while waiting (a pty master, a socket the caller holds).
    void gather(int fd, std::string* into);
    void stop_gathering(int fd);
    // Reads what standard error and the gathered descriptors hold now, without waiting.
    void take_output() { pump(0); }

    // Waits until standard error holds `text`; false when the program ended or too long passed.
    bool wait_for_stderr(const std::string& text, int patience_ms = 10'000);
    // Waits until `done` holds, gathering meanwhile; false when too long passed.
    template <typename Done>
    bool wait_for(Done done, int patience_ms = 10'000) {
        std::int64_t deadline = now_ms() + patience_ms;
        while (now_ms() < deadline) {
            if (done()) return true;
            pump(STEP_MS);
        }
        return done();
    }
    const std::string& stderr_text() const { return stderr_; }

    // Waits for the end; false (and the group killed) when it did not come in time.
    bool wait_exit(int patience_ms = 10'000);
    bool exited() const { return reaped_; }
    bool running() { return pid_ > 0 && !reap(false); }
    int status() const { return status_; }  // as waitpid gives it
    void signal(int signal_number);
    // True when no process of the program's group is left (a child it started included).
    bool group_gone() const;

    static std::int64_t now_ms();  // the monotonic clock

private:
    static constexpr int STEP_MS = 10;
    void pump(int wait_ms);
    bool reap(bool block);

    struct Gathered {
        int fd;
        std::string* into;
    };
    pid_t pid_ = -1;
    int stderr_fd_ = -1;
    std::string stderr_;
    std::vector<Gathered> gathered_;
    bool reaped_ = false;
    int status_ = 0;
};

// A description of how a process ended, for failure messages: "exit 0", "signal 15".
std::string describe_status(int status);
