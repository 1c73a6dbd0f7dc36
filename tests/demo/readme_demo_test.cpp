// SPDX-License-Identifier: MIT
// The README's first command as a new user runs it: `make demo` in a terminal, its install and
// build steps already done by this build. The sample screen and the status bar show, and Enter
// ends the door with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo_support.h"

namespace {

constexpr int BAR_ROW = 25;

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReadmeDemoTest, MakeDemoShowsTheSampleScreenAndEndsOnEnter) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_NE(text_of(source_dir() + "/README.md").find("make demo"), std::string::npos);

    ScratchDirectory folder;
    // The Makefile's own demo recipe, on this build, without installing or building again.
    std::string build = std::filesystem::relative(binary_dir(), source_dir()).string();
    TmuxPane pane("make --no-print-directory -C " + shell_quoted(source_dir()) + " -o deps -o build demo BUILD=" +
                      shell_quoted(build),
                  folder);
    ASSERT_TRUE(pane.started());
    EXPECT_TRUE(pane.shows(BAR_ROW, "Zelvoran Test Program")) << pane.row(BAR_ROW);
    EXPECT_TRUE(pane.shows(BAR_ROW, "Animated Prompt and Ansi")) << pane.row(BAR_ROW);
    EXPECT_TRUE(pane.shows(2, "Welcome, caller!")) << pane.row(2);
    EXPECT_TRUE(pane.shows(11, "The door kit for bulletin-board systems")) << pane.row(11);
    EXPECT_TRUE(pane.shows(24, "Press ENTER to continue")) << pane.row(24);

    pane.send_keys("Enter");
    EXPECT_EQ(pane.exit_code(), 0);
}

}  // namespace
