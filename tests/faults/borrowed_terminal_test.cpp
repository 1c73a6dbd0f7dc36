// SPDX-License-Identifier: MIT
// A door whose line is the caller's terminal on standard input and output (ZELVORAN_COM1=stdio):
// the terminal is made raw only once the port is opened, and on every way out (halt, a stop
// signal, a crash, exit()) it is given back with the modes it had.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "support/child_process.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

bool open_pty(Pty& pty) {
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) return false;
    const char* name = ::ptsname(pty.master);
    if (name == nullptr) return false;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return pty.slave >= 0;
}

termios modes_of(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    return modes;
}

std::string mode_difference(const termios& a, const termios& b) {
    std::string difference;
    if (a.c_iflag != b.c_iflag) difference += " iflag";
    if (a.c_oflag != b.c_oflag) difference += " oflag";
    if (a.c_cflag != b.c_cflag) difference += " cflag";
    if (a.c_lflag != b.c_lflag) difference += " lflag";
    if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) difference += " cc";
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) difference += " speed";
    return difference;
}

bool is_raw(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

enum class End { key, signal };

struct WayOut {
    const char* name;
    const char* action;
    End end;
    int signal_number;  // the signal sent, for End::signal
    bool clean;         // ends with exit code 0
};

constexpr WayOut WAYS_OUT[] = {
    {"halt after a key", "halt", End::key, 0, true},
    {"SIGTERM while waiting for a key", "wait", End::signal, SIGTERM, true},
    {"SIGINT while waiting for a key", "wait", End::signal, SIGINT, true},
    {"SIGQUIT while waiting for a key", "wait", End::signal, SIGQUIT, true},
    {"a fault", "segv", End::key, 0, false},
    {"abort()", "abort", End::key, 0, false},
    {"exit() without the exit chain", "exit", End::key, 0, false},
};

class BorrowedTerminalTest : public KitTest {};

TEST_F(BorrowedTerminalTest, EveryWayOutGivesTheModesBack) {
    for (const WayOut& way : WAYS_OUT) {
        SCOPED_TRACE(way.name);
        Pty pty;
        ASSERT_TRUE(open_pty(pty));
        termios before = modes_of(pty.slave);
        ASSERT_FALSE(is_raw(before));
        std::string caller_saw;
        {
            ChildOptions options;
            options.arguments = {FAULT_DOOR_PATH, "1", "2400", "NONE", "NONE"};
            options.environment = {"ZELVORAN_COM1=stdio", std::string("FAULT_DOOR=") + way.action};
            options.directory = dir();
            options.stdin_fd = pty.slave;
            options.stdout_fd = pty.slave;
            ChildProcess door(options);
            door.gather(pty.master, &caller_saw);
            ASSERT_TRUE(door.wait_for_stderr("open")) << door.stderr_text();
            EXPECT_TRUE(is_raw(modes_of(pty.slave))) << "the opened port's terminal is not raw";
            if (way.end == End::key) {
                ASSERT_EQ(::write(pty.master, "q", 1), 1);
            } else {
                door.signal(way.signal_number);
            }
            ASSERT_TRUE(door.wait_exit()) << door.stderr_text();
            if (way.clean) {
                EXPECT_TRUE(WIFEXITED(door.status()) && WEXITSTATUS(door.status()) == 0)
                    << describe_status(door.status()) << "\n" << door.stderr_text();
            } else {
                EXPECT_FALSE(WIFEXITED(door.status()) && WEXITSTATUS(door.status()) == 0)
                    << describe_status(door.status());
            }
            EXPECT_TRUE(door.group_gone());
        }
        EXPECT_EQ(mode_difference(modes_of(pty.slave), before), "");
    }
}

TEST_F(BorrowedTerminalTest, APortNeverOpenedLeavesTheTerminalAlone) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        Pty pty;
        ASSERT_TRUE(open_pty(pty));
        termios before = modes_of(pty.slave);
        ChildOptions options;
        options.arguments = {FAULT_DOOR_PATH};
        options.environment = {"ZELVORAN_COM1=stdio", "FAULT_DOOR=never-open"};
        options.directory = dir();
        options.stdin_fd = pty.slave;
        options.stdout_fd = pty.slave;
        ChildProcess door(options);
        std::string caller_saw;
        door.gather(pty.master, &caller_saw);
        ASSERT_TRUE(door.wait_for_stderr("started")) << door.stderr_text();
        EXPECT_EQ(mode_difference(modes_of(pty.slave), before), "") << "changed before the port was opened";
        door.signal(signal_number);
        ASSERT_TRUE(door.wait_exit()) << door.stderr_text();
        EXPECT_TRUE(WIFEXITED(door.status()) && WEXITSTATUS(door.status()) == 0)
            << describe_status(door.status());
        EXPECT_EQ(mode_difference(modes_of(pty.slave), before), "");
        EXPECT_EQ(caller_saw, "");
    }
}

}  // namespace
