// SPDX-License-Identifier: MIT
// The serial drivers end to end on real lines: the door program of programs/ runs as a process
// with COM1 wired to a TCP peer on 127.0.0.1 (plain or TELNET) or to a pty, and this test plays
// the caller: it echoes what comes, or hangs up in the middle of the output.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/loopback.h"

// Handed to posix_spawn, which is how the variables set in spawn_door reach the child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One deadline covers connecting, the transfer and the door's end within a case. It is shorter
// than the door's own alarm of 120 seconds, so the test normally gives up first.
constexpr auto CASE_DEADLINE = std::chrono::seconds(60);
// A multiple of 256, which the count of doubled 255s at the end of the echo test relies on.
constexpr std::size_t ECHO_BYTES = 1u << 20;
constexpr std::size_t HANGUP_AFTER = 64 * 1024;

constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

enum class Wiring { tcp, telnet, pty };

// The door program as a child process, its standard output on a pipe.
struct Door {
    pid_t pid = -1;
    int out = -1;
    std::string output;  // what it printed, as far as read
    int status = -1;     // exit code once it has ended, -1 before, -2 when killed by a signal

    // Asks without blocking. The result is kept in `status` because a child can be reaped only
    // once: a second waitpid would fail and the door would look as if it were still running.
    bool ended() {
        if (status != -1) return true;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -2;
        return true;
    }

    // Reads what it printed until `text` shows, it ends, or the deadline passes.
    bool read_until(const std::string& text, Clock::time_point deadline) {
        // Searches everything read so far, not just the newest piece, since one read may bring
        // "line ..." and "ready" together and the later wait must still find the second.
        while (output.find(text) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            pollfd p{out, POLLIN, 0};
            // The short wait brings the loop back to the deadline check even when the door prints
            // nothing.
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[512];
            ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) return output.find(text) != std::string::npos;
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Waits for the end; kills it at the deadline.
    int finish(Clock::time_point deadline) {
        while (!ended()) {
            if (Clock::now() > deadline) {
                // After SIGKILL the blocking waitpid reaps the child, so no zombie stays behind.
                // The -3 tells a door that ran out of time from one that died of a signal by
                // itself (-2) and from real exit codes, which are not negative.
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                status = -3;
                break;
            }
            // The text is one the door does not print, so this simply collects output for about 20
            // ms. It paces the loop and keeps the pipe from filling up, which would block the door
            // in its own printing.
            read_until("\x01never", Clock::now() + std::chrono::milliseconds(20));
        }
        read_until("\x01never", Clock::now());
        if (out >= 0) close(out);
        out = -1;
        return status;
    }
};

Door spawn_door(const std::vector<std::string>& args, const std::string& wiring) {
    Door door;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return door;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes standard output, and the read end is closed
    // because only the test reads.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // Set in the test's own environment just for the spawn and removed right after it, so that a
    // later door does not inherit this wiring.
    setenv("ZELVORAN_COM1", wiring.c_str(), 1);
    setenv("ZELVORAN_HEADLESS", "1", 1);
    std::vector<char*> argv;
    std::string path = COMM_LINE_DOOR_PATH;
    argv.push_back(path.data());
    // argv needs writable char pointers and `args` is const, so the strings are copied. The copies
    // must not be resized or destroyed before posix_spawn returns, since argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself and may leave the pid unspecified on failure,
    // hence the explicit -1 that the tests check for.
    if (posix_spawn(&door.pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        door.pid = -1;
    unsetenv("ZELVORAN_COM1");
    unsetenv("ZELVORAN_HEADLESS");
    posix_spawn_file_actions_destroy(&actions);
    // The test must give up its copy of the write end; while it held one, reading would never
    // reach end of file after the door has ended.
    close(pipe_fds[1]);
    door.out = pipe_fds[0];
    return door;
}

// The caller's side of TELNET: negotiations are taken out and left unanswered, IAC IAC is a
// data byte 255; what is sent has its 255s doubled.
struct TelnetCaller {
    // Kept between calls to decode, because a read may end in the middle of a sequence: an IAC as
    // the last byte of one buffer is completed by the first byte of the next.
    enum class State { data, iac, option, sub, sub_iac } state = State::data;
    std::size_t escaped_in = 0;  // IAC IAC pairs seen

    // For example 65 255 255 255 251 1 66 gives 65 255 66: the first pair is a data byte and
    // raises escaped_in to 1, and 255 251 1 is a WILL with its option, dropped.
    std::string decode(const std::string& wire) {
        std::string data;
        for (char c : wire) {
            const auto b = static_cast<std::uint8_t>(c);
            switch (state) {
            case State::data:
                if (b == IAC)
                    state = State::iac;
                else
                    data.push_back(c);
                break;
            case State::iac:
                if (b == IAC) {
                    data.push_back(c);
                    ++escaped_in;
                    state = State::data;
                } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                    // These four commands carry one more byte, the option, which has to be
                    // swallowed too.
                    state = State::option;
                } else if (b == SB) {
                    state = State::sub;
                } else {
                    // Other commands are two bytes long and end here.
                    state = State::data;
                }
                break;
            case State::option:
                state = State::data;
                break;
            case State::sub:
                if (b == IAC) state = State::sub_iac;
                break;
            case State::sub_iac:
                // Only IAC SE ends a subnegotiation; an IAC followed by anything else, such as a
                // doubled 255, is still part of it.
                state = b == SE ? State::data : State::sub;
                break;
            }
        }
        return data;
    }

    static std::string encode(const std::string& data) {
        std::string wire;
        for (char c : data) {
            wire.push_back(c);
            if (static_cast<std::uint8_t>(c) == IAC) wire.push_back(c);
        }
        return wire;
    }
};

// Echoes what the door sends until it ends or the line closes.
void echo_for(Door& door, int fd, bool telnet, TelnetCaller& caller, Clock::time_point deadline) {
    // The door purges its port while setting up, so a start byte sent before "ready" could be lost
    // and both sides would then wait.
    if (!door.read_until("ready\n", deadline)) return;
    std::string pending = telnet ? TelnetCaller::encode("G") : "G";  // the start byte
    for (;;) {
        if (Clock::now() > deadline) return;
        // POLLOUT is asked for only while something is pending; otherwise a writable line would
        // make poll return at once and the loop would spin.
        pollfd p{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        poll(&p, 1, 20);
        // Input is looked at before a hangup, so bytes that arrived ahead of the close are still
        // read.
        if (p.revents & POLLIN) {
            char buffer[8192];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            std::string wire(buffer, static_cast<std::size_t>(n));
            pending += telnet ? TelnetCaller::encode(caller.decode(wire)) : wire;
        } else if (p.revents & (POLLHUP | POLLERR)) {
            return;
        }
        if (!pending.empty()) {
            ssize_t n = write(fd, pending.data(), pending.size());
            // A short write leaves the rest pending for the next round, in order; a failed one
            // loses nothing from the buffer.
            if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
        }
        if (door.ended()) return;
    }
}

// Takes what the door sends until `count` bytes have come, then hangs up.
void hang_up_after(Door& door, int fd, std::size_t count, Clock::time_point deadline) {
    if (!door.read_until("ready\n", deadline)) return;
    const char start = 'G';
    (void)!write(fd, &start, 1);
    std::size_t got = 0;
    // Counts whole reads, so it can overshoot: from 65535 bytes one more full read makes 73727.
    // The exact figure does not matter, only that the door is in the middle of sending.
    while (got < count && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[8192];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // This close is the hangup itself, so the test must not close the descriptor again.
    close(fd);
}

// Connects the caller's end for a wiring: accepts the door's TCP connection, or opens the pty's
// slave that the door printed, raw. -1 on failure.
struct CallerLine {
    int listener = -1;
    std::string wiring;

    // The listener has to exist before the door is spawned: its port number goes into the wiring
    // string, and the door connects on its own. The ",telnet" suffix is also what the door looks
    // for to decide how the echo will be folded.
    explicit CallerLine(Wiring kind) {
        if (kind == Wiring::pty) {
            wiring = "pty";
            return;
        }
        std::uint16_t port = 0;
        listener = listen_on_loopback(port);
        wiring = "connect:127.0.0.1:" + std::to_string(port) + (kind == Wiring::telnet ? ",telnet" : "");
    }
    ~CallerLine() {
        if (listener >= 0) close(listener);
    }

    int connect(Door& door, Clock::time_point deadline) {
        // The door's first line, "line WHERE", is awaited for both kinds of wiring, though only
        // the pty needs what it says.
        if (!door.read_until("\n", deadline)) return -1;
        if (listener >= 0) {
            pollfd p{listener, POLLIN, 0};
            // Also gives up when the door has ended, since then nobody is left to connect.
            while (poll(&p, 1, 50) <= 0)
                if (Clock::now() > deadline || door.ended()) return -1;
            return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        const std::size_t at = door.output.find("line ");
        const std::size_t end = door.output.find('\n', at);
        if (at == std::string::npos || end == std::string::npos) return -1;
        // Skips the five characters of "line ". With "line /dev/pts/3" and its newline at 15, the
        // length is 15 - 0 - 5 = 10, the whole name.
        const std::string slave = door.output.substr(at + 5, end - at - 5);
        // O_NOCTTY keeps the slave from becoming the test's controlling terminal.
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        termios modes{};
        tcgetattr(fd, &modes);
        // Without raw mode the terminal layer would echo, translate line ends and act on control
        // characters, and the bytes would not come back unchanged.
        cfmakeraw(&modes);
        tcsetattr(fd, TCSANOW, &modes);
        return fd;
    }
};

const char* wiring_name(Wiring w) {
    return w == Wiring::tcp ? "tcp" : w == Wiring::telnet ? "telnet" : "pty";
}

}  // namespace

TEST(CommLineEndToEnd, EveryByteValueEchoedByteForByte) {
    struct Case {
        const char* driver;
        Wiring wiring;
    };
    const Case cases[] = {{"uart", Wiring::tcp},    {"fossil", Wiring::tcp},
                          {"uart", Wiring::telnet}, {"fossil", Wiring::telnet},
                          {"uart", Wiring::pty}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " over " + wiring_name(c.wiring));
        const auto deadline = Clock::now() + CASE_DEADLINE;
        // Built before the door, which is given its wiring string.
        CallerLine caller_line(c.wiring);
        Door door = spawn_door({"echo", c.driver, std::to_string(ECHO_BYTES)}, caller_line.wiring);
        ASSERT_GT(door.pid, 0);
        const int fd = caller_line.connect(door, deadline);
        // An EXPECT and not an ASSERT: the test has to go on to door.finish, which reaps the child
        // and closes its pipe.
        EXPECT_GE(fd, 0);
        TelnetCaller telnet;
        if (fd >= 0) {
            echo_for(door, fd, c.wiring == Wiring::telnet, telnet, deadline);
        }
        EXPECT_EQ(door.finish(deadline), 0) << door.output;
        // Closed only after the door has ended, so that the test's own close is not seen as a lost
        // carrier during the echo.
        if (fd >= 0) close(fd);
        EXPECT_NE(door.output.find("echoed " + std::to_string(ECHO_BYTES)), std::string::npos)
            << door.output;
        if (c.wiring == Wiring::telnet) {
            // 1048576 / 256 = 4096: the pattern must hold each byte value equally often for this
            // to be met.
            EXPECT_EQ(telnet.escaped_in, ECHO_BYTES / 256);  // every 255 came doubled
        }
    }
}

TEST(CommLineEndToEnd, CallerHangingUpMidSendIsSeenByPortCarrier) {
    struct Case {
        const char* driver;
        Wiring wiring;
    };
    const Case cases[] = {{"uart", Wiring::tcp}, {"fossil", Wiring::tcp}, {"uart", Wiring::pty}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " over " + wiring_name(c.wiring));
        const auto deadline = Clock::now() + CASE_DEADLINE;
        CallerLine caller_line(c.wiring);
        Door door = spawn_door({"hangup", c.driver}, caller_line.wiring);
        ASSERT_GT(door.pid, 0);
        const int fd = caller_line.connect(door, deadline);
        EXPECT_GE(fd, 0);
        if (fd >= 0) hang_up_after(door, fd, HANGUP_AFTER, deadline);
        // The door exits with 0 only if it saw carrier go; had it sent its full limit first, the
        // code would be 13.
        EXPECT_EQ(door.finish(deadline), 0) << door.output;
        EXPECT_NE(door.output.find("carrier lost after"), std::string::npos) << door.output;
    }
}
