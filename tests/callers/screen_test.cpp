// SPDX-License-Identifier: MIT
// The sample screen file shown to a UTF-8 caller by a real terminal: the demonstration door runs
// with its console in one tmux pane and a TELNET client calls it from another; the caller's
// screen shows the same glyphs as the sysop's, cell for cell, with the line told the caller is
// UTF-8 and with the line finding it out. Through a plain line the caller
// gets the screen file's bytes as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/programs.h"
#include "support/tcp_caller.h"
#include "support/child_process.h"
#include "support/tmux_session.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr int WINDOW_ROWS = 24;  // the sysop's row 25 is the status bar, the caller never sees it
const std::string SCREEN_FILE = "ZELVORAN.ANS";
const std::string PROMPT_FILE = "PROMPT.TXT";

bool telnet_available() { return run_command({"sh", "-c", "command -v telnet"}).status == 0; }

std::string shell_word(const std::string& text) { return "'" + text + "'"; }

// The sample screen file and a prompt of one frame, so the prompt's row stands still.
void lay_out_samples(const ScratchDirectory& folder) {
    CommandResult copied = run_command(
        {"cp", source_dir() + "/demo/samples/" + SCREEN_FILE, folder.file(SCREEN_FILE)});
    ASSERT_EQ(copied.status, 0);
    folder.write(PROMPT_FILE, "Press Enter to leave\r\n");
}

std::string rows_text(const std::vector<std::string>& rows, int from, int to) {
    std::string text;
    for (int row = from; row <= to; ++row)
        text += (row <= static_cast<int>(rows.size()) ? rows[row - 1] : std::string()) + "\n";
    return text;
}

void expect_caller_sees_what_the_sysop_sees(const std::string& line_options) {
    ScratchDirectory folder;
    lay_out_samples(folder);
    int port = free_tcp_port();
    ASSERT_GT(port, 0);
    ScratchDirectory sysop_dir, caller_dir;
    TmuxSession sysop("env ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port) +
                          line_options + " " + shell_word(demo_binary()) + " 1 38400 " +
                          SCREEN_FILE + " " + PROMPT_FILE,
                      COLUMNS, ROWS, "xterm-256color", folder.path());
    ASSERT_TRUE(wait_until([&] {
        return rows_text(sysop.rows(), 1, ROWS).find("waiting for a caller") != std::string::npos;
    })) << rows_text(sysop.rows(), 1, ROWS);
    TmuxSession caller("telnet 127.0.0.1 " + std::to_string(port), COLUMNS, ROWS, "xterm-256color",
                       caller_dir.path());
    std::string sysop_sees, caller_sees;
    bool same = wait_until([&] {
        sysop_sees = rows_text(sysop.rows(), 1, WINDOW_ROWS);
        caller_sees = rows_text(caller.rows(), 1, WINDOW_ROWS);
        return sysop_sees == caller_sees && sysop_sees.find("Press Enter") != std::string::npos;
    });
    EXPECT_TRUE(same) << "sysop:\n" << sysop_sees << "caller:\n" << caller_sees;
    // The block art and the boxes are there, as glyphs.
    EXPECT_NE(caller_sees.find("\u2591\u2591\u2591\u2592\u2592\u2592\u2593\u2593\u2593\u2588"),
              std::string::npos);
    EXPECT_NE(caller_sees.find("\u2554\u2550\u2550"), std::string::npos);
    // Row 25 is the sysop's status bar alone.
    EXPECT_EQ(rows_text(caller.rows(), ROWS, ROWS), "\n");
    EXPECT_NE(rows_text(sysop.rows(), ROWS, ROWS), "\n");
    // Enter ends the door; the client then ends, and its pane with it.
    caller.send_keys("Enter");
    EXPECT_TRUE(wait_until([&] { return sysop.rows().empty() && caller.rows().empty(); }));
}

TEST(CallerScreen, Utf8CallersTerminalShowsWhatTheSysopsConsoleShows) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    if (!telnet_available()) GTEST_SKIP() << "telnet is not installed";
    expect_caller_sees_what_the_sysop_sees(",telnet,utf8");
}

// The same terminal found out to be UTF-8 by `auto`: the test character leaves nothing behind.
TEST(CallerScreen, AutoFindsATerminalInTmuxToBeUtf8) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    if (!telnet_available()) GTEST_SKIP() << "telnet is not installed";
    expect_caller_sees_what_the_sysop_sees(",telnet,auto");
}

// Without the option the caller's bytes are the screen file's own, code page 437 and all.
TEST(CallerScreen, PlainLineSendsTheScreenFileAsItIs) {
    ScratchDirectory folder;
    lay_out_samples(folder);
    int port = free_tcp_port();
    ASSERT_GT(port, 0);
    ChildOptions options;
    options.arguments = {demo_binary(), "1", "38400", SCREEN_FILE, PROMPT_FILE};
    options.clean_environment = true;
    options.environment = {"ZELVORAN_HEADLESS=1",
                           "ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port)};
    options.directory = folder.path();
    ChildProcess door(options);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port)) << door.stderr_text();
    const std::string file = folder.read(SCREEN_FILE);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(caller.receive_until(
        [&](const std::string& got) { return got.find("Press Enter") != std::string::npos; }));
    EXPECT_NE(caller.received().find(file), std::string::npos)
        << "the screen file's bytes did not arrive as they are";
    caller.send("\r");
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_TRUE(door.wait_exit());
}

}  // namespace
