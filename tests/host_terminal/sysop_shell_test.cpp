// SPDX-License-Identifier: MIT
// The sysop's DOS shell from the demonstration door on a real terminal: F3 hands the terminal to
// the host shell with the ZELVORAN prompt, the sysop works in it, and after "exit" the door's
// page comes back as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace {

const std::string DEMO = std::string(ZELVORAN_BINARY_DIR) + "/zelvoran-demo";
const std::string SAMPLES = std::string(ZELVORAN_SOURCE_DIR) + "/demo/samples";
constexpr std::size_t PROMPT_ROW = 23;  // 0-based: the animated prompt's row, which keeps changing
constexpr std::size_t BAR_ROW = 24;

bool any_row_has(TmuxSession& pane, const std::string& text) {
    for (const std::string& row : pane.rows()) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

// Every row but the one the animated prompt redraws.
std::vector<std::string> still_rows(TmuxSession& pane) {
    std::vector<std::string> rows = pane.rows(true);
    if (rows.size() > PROMPT_ROW) rows.erase(rows.begin() + PROMPT_ROW);
    return rows;
}

TEST(SysopShellTest, ShellRunsWithTheZelvoranPromptAndThePageComesBack) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory files;
    std::string command = "COMSPEC=/bin/sh ENV= " + DEMO + " 0 0 " + SAMPLES + "/ZELVORAN.ANS " + SAMPLES +
                          "/PROMPT.TXT; echo $? > status; exec sleep 600";
    TmuxSession pane(command, 80, 25, "tmux-256color", files.path());

    ASSERT_TRUE(wait_until([&] {
        std::vector<std::string> rows = pane.rows();
        return rows.size() > BAR_ROW && rows[BAR_ROW].find("Zelvoran Test Program") != std::string::npos &&
               any_row_has(pane, "Press ENTER");
    }));
    std::vector<std::string> before = still_rows(pane);

    pane.send_keys("F3");
    ASSERT_TRUE(wait_until([&] { return any_row_has(pane, "[ZELVORAN] " + files.path() + ">"); }));
    pane.send_text("echo the sysop was here > proof");
    pane.send_keys("Enter");
    ASSERT_TRUE(wait_until([&] { return files.read("proof") == "the sysop was here\n"; }));
    pane.send_text("exit");
    pane.send_keys("Enter");

    ASSERT_TRUE(wait_until([&] { return still_rows(pane) == before; }));
    pane.send_keys("Enter");
    ASSERT_TRUE(wait_until([&] { return files.read("status") == "0\n"; }));
}

}  // namespace
