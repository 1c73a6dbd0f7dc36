// SPDX-License-Identifier: MIT
// The demonstration door with its console in a tmux pane: the sysop's screen (the screen file and
// the status bar), and the sysop's keys Enter, F9 and F10 with a TCP caller on the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "demo_support.h"

namespace {

const std::string SCREEN = "\x1b[1;33mZelvoran screen\x1b[0m\r\nsecond line\r\n";
const std::string PROMPT = "frame A\r\nframe B\r\n";
const std::string TITLE_LEFT = " Animated Prompt and Ansi";
const std::string TITLE_RIGHT = "Zelvoran Test Program";
constexpr int TITLE_RIGHT_COLUMN = 58;
constexpr int BAR_ROW = 25;
constexpr int PROMPT_ROW = 3;
constexpr int ANSI_WHITE = 15;  // bright white, the demo's main colour
constexpr int ANSI_CYAN = 6;    // the demo's bar background (PC colour 3)

class DemoConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        folder_.write("SCREEN", SCREEN);
        folder_.write("PROMPT", PROMPT);
        port_ = free_tcp_port();
        ASSERT_GT(port_, 0);
    }

    // The pane's command: the door on COM1 wired to a TCP caller, with the given parameters.
    std::string door_command(const std::string& parameters) const {
        return "env ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port_) + " " +
               shell_quoted(demo_binary()) + " " + parameters;
    }

    // The caller is on and the door shows its screen and prompt.
    void expect_screen_and_prompt(TmuxPane& pane, TcpCaller& caller) {
        ASSERT_TRUE(caller.connect(port_));
        EXPECT_TRUE(pane.shows(1, "Zelvoran screen")) << pane.row(1);
        EXPECT_TRUE(pane.shows(PROMPT_ROW, "frame ")) << pane.row(PROMPT_ROW);
        EXPECT_TRUE(pane.shows(BAR_ROW, TITLE_RIGHT)) << pane.row(BAR_ROW);
        EXPECT_TRUE(caller.receive_until([](const std::string& got) { return got.find("frame B") != std::string::npos; }));
    }

    ScratchDirectory folder_;
    int port_ = -1;
};

TEST_F(DemoConsoleTest, SysopSeesTheScreenFileAndTheTitleBarAndEnterEndsTheSession) {
    TmuxPane pane(door_command("1 2400 SCREEN PROMPT"), folder_);
    ASSERT_TRUE(pane.started());
    TcpCaller caller;
    expect_screen_and_prompt(pane, caller);

    EXPECT_EQ(pane.row(2), "second line");
    std::string bar = pane.row(BAR_ROW);
    EXPECT_EQ(bar.substr(0, TITLE_LEFT.size()), TITLE_LEFT);
    EXPECT_EQ(bar.substr(TITLE_RIGHT_COLUMN - 1), TITLE_RIGHT);
    std::vector<PaneCell> cells = pane.cells(BAR_ROW);
    ASSERT_GE(cells.size(), 78u);
    for (std::size_t column : {1u, 2u, 10u, 25u, 58u, 70u, 78u}) {
        SCOPED_TRACE("column " + std::to_string(column));
        EXPECT_EQ(cells[column - 1].foreground, ANSI_WHITE);
        EXPECT_EQ(cells[column - 1].background, ANSI_CYAN);
    }
    // The file's own colour reached the local screen through the interpreter: bright yellow.
    std::vector<PaneCell> first = pane.cells(1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].foreground, 11);

    pane.send_keys("Enter");
    EXPECT_EQ(pane.exit_code(), 0);
    EXPECT_TRUE(caller.wait_closed());
}

TEST_F(DemoConsoleTest, SysopExitEndsWithZeroAndClosesTheLine) {
    TmuxPane pane(door_command("1 2400 SCREEN PROMPT"), folder_);
    TcpCaller caller;
    expect_screen_and_prompt(pane, caller);
    pane.send_keys("F9");
    EXPECT_EQ(pane.exit_code(), 0);
    EXPECT_TRUE(caller.wait_closed());
}

TEST_F(DemoConsoleTest, SysopHangupDropsTheCallerAndEndsWithZero) {
    TmuxPane pane(door_command("1 2400 SCREEN PROMPT"), folder_);
    TcpCaller caller;
    expect_screen_and_prompt(pane, caller);
    pane.send_keys("F10");
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(pane.exit_code(), 0);
}

// A caller that stops reading while the door sends a screen file larger than the sockets hold:
// the door is held waiting for it, and the sysop's F10 still hangs up and ends with 0.
TEST_F(DemoConsoleTest, SysopHangupReachesADoorHeldByACallerThatDoesNotRead) {
    constexpr std::size_t BIG_SCREEN_BYTES = 16 * 1024 * 1024;
    folder_.write("BIG", "screen-start\r\n" + std::string(BIG_SCREEN_BYTES, 'x'));
    TmuxPane pane(door_command("1 2400 BIG PROMPT"), folder_);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port_));
    int small = 4096;
    ::setsockopt(caller.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_TRUE(caller.receive_until([](const std::string& got) { return got.find("screen-start") != std::string::npos; }));
    // The caller takes nothing more; the door fills what the sockets hold and waits.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    pane.send_keys("F10");
    EXPECT_EQ(pane.exit_code(std::chrono::seconds(20)), 0);  // well before the stuck-peer patience
}

// Prompt files that never give the door a line (/dev/zero never ends one; a FIFO whose writer
// never writes never brings one): the door still serves the sysop's keys, and F9 ends it with 0.
TEST_F(DemoConsoleTest, SysopExitReachesADoorWhosePromptNeverGivesALine) {
    const std::string fifo = folder_.file("PROMPT.FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // held open, never written
    ASSERT_GE(writer, 0);
    for (const std::string& prompt : {std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(prompt);
        TmuxPane pane(door_command("1 2400 SCREEN " + prompt), folder_);
        TcpCaller caller;
        ASSERT_TRUE(caller.connect(port_));
        EXPECT_TRUE(pane.shows(1, "Zelvoran screen")) << pane.row(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the prompt's reads
        pane.send_keys("F9");
        EXPECT_EQ(pane.exit_code(), 0);
        EXPECT_TRUE(caller.wait_closed());
    }
    ::close(writer);
}

// A door whose line is its own controlling terminal (a BBS that runs doors on the caller's
// terminal): that terminal is the caller's, so the console runs headless. The caller sees no
// status bar, and the caller's F3 is a key from the line, never the sysop's shell.
TEST_F(DemoConsoleTest, ALineOnTheControllingTerminalGetsNoSysopScreenOrKeys) {
    folder_.write("shell", "#!/bin/sh\ntouch shell-ran\n");
    ::chmod(folder_.file("shell").c_str(), 0755);
    std::string command = "env ZELVORAN_COM1=fd:0 COMSPEC=" + shell_quoted(folder_.file("shell")) + " " +
                          shell_quoted(demo_binary()) + " 1 2400 SCREEN PROMPT";
    TmuxPane pane(command, folder_);
    ASSERT_TRUE(pane.shows(1, "Zelvoran screen")) << pane.row(1);
    ASSERT_TRUE(pane.shows(PROMPT_ROW, "frame ")) << pane.row(PROMPT_ROW);
    pane.send_keys("F3");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(pane.row(BAR_ROW).find(TITLE_RIGHT), std::string::npos) << pane.row(BAR_ROW);
    pane.send_keys("Enter");
    EXPECT_EQ(pane.exit_code(), 0);
    EXPECT_FALSE(folder_.exists("shell-ran"));
}

TEST_F(DemoConsoleTest, BarKeyShowsTheNextStyle) {
    TmuxPane pane(door_command("1 2400 SCREEN PROMPT"), folder_);
    TcpCaller caller;
    expect_screen_and_prompt(pane, caller);
    pane.send_keys("F1");
    // Style 5 is followed by style 1, which no longer shows the title.
    EXPECT_TRUE(eventually([&] { return pane.row(BAR_ROW).find(TITLE_RIGHT) == std::string::npos; }))
        << pane.row(BAR_ROW);
    EXPECT_FALSE(pane.row(BAR_ROW).empty());
    pane.send_keys("Enter");
    EXPECT_EQ(pane.exit_code(), 0);
}

// With no parameters the session is local and the prompt reads standard input, which on the
// sysop's terminal is the keyboard, a line at a time with echo, as on DOS. An Enter that comes
// with the line's own Enter is left for the prompt's key check, and ends it.
TEST_F(DemoConsoleTest, NoParametersReadsFramesFromTheKeyboardAndEnterEndsIt) {
    TmuxPane pane(shell_quoted(demo_binary()), folder_);
    ASSERT_TRUE(pane.started());
    EXPECT_TRUE(pane.shows(1, "Whoops! file  not found... Ah well.")) << pane.row(1);
    EXPECT_TRUE(pane.shows(BAR_ROW, TITLE_RIGHT)) << pane.row(BAR_ROW);
    pane.send_text("typed frame");
    pane.send_keys("Enter");
    EXPECT_TRUE(pane.shows(2, "typed frame")) << pane.row(2);
    // Each try either ends the prompt or gives one more (empty) frame.
    std::optional<int> code;
    eventually([&] {
        pane.send_keys("Enter Enter");
        code = pane.exit_code(std::chrono::milliseconds(500));
        return code.has_value();
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
