// SPDX-License-Identifier: MIT
// The DOS door's cost of showing a screen file, as the door counts it itself (SCRBENCH.EXE writes
// the BIOS timer ticks the display took): a coloured text that scrolls at every line, shown at
// 115200 bps with DOSBox at 3000 fixed cycles, a 386's speed. The figure, emulated instructions a
// byte, is printed, not judged: bench_dos_door has the goal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/dosbox.h"
#include "support/programs.h"

namespace {

constexpr int CYCLES_386 = 3000;
constexpr std::size_t FILE_BYTES = 16 * 1024;
constexpr double TICK_MS = 54.925;

std::string scrolling_text() {
    std::string text;
    for (int line = 0; text.size() < FILE_BYTES - 100; ++line)
        text += "\x1b[1;" + std::to_string(31 + line % 7) + "mLine " + std::to_string(line) +
                ": the quick brown fox jumps over the lazy dog, again and again\x1b[0m\r\n";
    return text;
}

TEST(DosDisplayCost, AScrollingTextReachesTheCallerWholeAndItsCostIsPrinted) {
    ScratchDirectory folder;
    const std::string text = scrolling_text();
    folder.write("SCROLL.ANS", text);
    DosBoxRun run({dos_program("ANSWER.EXE"), dos_program("SCRBENCH.EXE"), folder.file("SCROLL.ANS")},
                  {"ANSWER.EXE", "SCRBENCH.EXE 1 115200 SCROLL.ANS"}, CYCLES_386);
    ASSERT_TRUE(run.accept_line());
    ASSERT_TRUE(run.send("G"));
    std::string received;
    // The session's start-up sends a little before the file: the file is the received text's end.
    while (received.size() < text.size() || received.compare(received.size() - text.size(), text.size(), text) != 0)
        if (!run.receive(received.size() + 1, received, 20'000)) break;
    ASSERT_GE(received.size(), text.size());
    EXPECT_EQ(received.substr(received.size() - text.size()), text);
    ASSERT_TRUE(run.finish());
    const std::string ticks = run.drive_c_file("TICKS.TXT");
    ASSERT_FALSE(ticks.empty());
    const double per_byte = std::stod(ticks) * TICK_MS * CYCLES_386 / double(text.size());
    std::printf("[ figure   ] a scrolling text at %d DOSBox cycles: %.0f emulated instructions a byte "
                "(%.0f bytes/s; a full 38400 line needs 781 or fewer)\n",
                CYCLES_386, per_byte, CYCLES_386 * 1000.0 / per_byte);
    RecordProperty("instructions_per_byte", static_cast<int>(per_byte));
}

}  // namespace
