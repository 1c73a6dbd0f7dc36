// SPDX-License-Identifier: MIT
// Faults while the sysop is in the DOS shell of the demonstration door, on a real terminal (a
// pane of a private tmux server) with a TCP caller: the caller hanging up or resetting and the
// BBS's SIGHUP wait for the sysop to leave the shell, then end the session as a lost carrier;
// SIGTERM ends the shell and the session at once; SIGINT, like the terminal's Ctrl-C, is the
// shell's and the session goes on. Every case ends with exit code 0, the terminal as found and
// the door gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "caller.h"
#include "support/child_process.h"
#include "support/kit_test.h"
#include "support/tmux_session.h"

using namespace zelvoran;

namespace {

enum class Fault { hang_up, reset, sighup, sigterm, sigint };
struct ShellFault {
    const char* name;
    Fault fault;
};
constexpr ShellFault SHELL_FAULTS[] = {
    {"caller hangs up", Fault::hang_up}, {"connection reset", Fault::reset}, {"SIGHUP", Fault::sighup},
    {"SIGTERM", Fault::sigterm},         {"SIGINT", Fault::sigint},
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string pane_text(TmuxSession& pane) {
    std::string all;
    for (const std::string& row : pane.rows()) all += row + "\n";
    return all;
}

class SysopShellFaultTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(SysopShellFaultTest, FaultsDuringTheShellEndThroughTheExitChain) {
    for (const ShellFault& fault : SHELL_FAULTS) {
        SCOPED_TRACE(fault.name);
        ScratchDirectory files;
        write_file(files.file("SCREEN"), "screen\r\n");
        write_file(files.file("PROMPT.TXT"), "Press Enter\r\n");
        std::string command = "trap : INT QUIT; stty -a > before; sh -c 'echo $$ > pid; exec env COMSPEC=/bin/sh ENV= "
                              "ZELVORAN_COM1=listen:127.0.0.1:0 " + binary_path("zelvoran-demo") +
                              " 1 2400 SCREEN PROMPT.TXT'; echo $? > status; stty -a > after; exec sleep 600";
        TmuxSession pane(command, 80, 25, "tmux-256color", files.path());
        std::uint16_t port = 0;
        ASSERT_TRUE(wait_until([&] {
            port = waiting_port(pane_text(pane));
            return port != 0;
        })) << pane_text(pane);
        pid_t door_pid = static_cast<pid_t>(std::atol(trimmed(files.read("pid")).c_str()));
        ASSERT_GT(door_pid, 0);

        // The caller's bytes are gathered by a process handle that watches nothing else.
        ChildOptions idle;
        idle.arguments = {"/bin/true"};
        ChildProcess gatherer(idle);
        TcpCaller caller;
        ASSERT_TRUE(caller.dial(gatherer, port));
        ASSERT_TRUE(gatherer.wait_for([&] { return caller.received().find("Press Enter") != std::string::npos; }));

        pane.send_keys("F3");
        ASSERT_TRUE(wait_until([&] { return pane_text(pane).find("[ZELVORAN] ") != std::string::npos; }))
            << pane_text(pane);
        switch (fault.fault) {
            case Fault::hang_up: caller.hang_up(); break;
            case Fault::reset: caller.reset(); break;
            case Fault::sighup: ::kill(door_pid, SIGHUP); break;
            case Fault::sigterm: ::kill(door_pid, SIGTERM); break;
            case Fault::sigint: ::kill(door_pid, SIGINT); break;
        }
        if (fault.fault != Fault::sigterm) {
            // The sysop is still in the shell, and leaves it.
            ASSERT_TRUE(wait_until([&] { return pane_text(pane).find("[ZELVORAN] ") != std::string::npos; }));
            pane.send_text("exit");
            pane.send_keys("Enter");
        }
        if (fault.fault == Fault::sigint) {
            // The session went on: the caller ends it.
            ASSERT_TRUE(gatherer.wait_for([&] {
                std::size_t shell_notice = caller.received().find("Sysop is in Dos");
                return shell_notice != std::string::npos &&
                       caller.received().find("Press Enter", shell_notice) != std::string::npos;
            }));
            caller.send("\r");
        }
        ASSERT_TRUE(wait_until([&] { return !trimmed(files.read("status")).empty(); })) << pane_text(pane);
        EXPECT_EQ(trimmed(files.read("status")), "0");
        ASSERT_TRUE(wait_until([&] { return !files.read("after").empty(); }));
        EXPECT_EQ(files.read("after"), files.read("before")) << "stty -a reads differently";
        EXPECT_EQ(pane.display("#{alternate_on}"), "0");
        EXPECT_TRUE(::kill(door_pid, 0) != 0 && errno == ESRCH);
        if (fault.fault != Fault::hang_up && fault.fault != Fault::reset) {
            EXPECT_TRUE(caller.door_closed());
        }
    }
}

}  // namespace
