// SPDX-License-Identifier: MIT
// The demonstration door as a DOS program: ZELVORAN.EXE, built from the same sources as the Linux
// door, runs in DOSBox with its COM1 a null-modem line to the test on 127.0.0.1. ANSWER.EXE brings
// the line up first, as a BBS has its caller on line before it starts a door; PAGEDUMP.EXE writes
// the text page the door left. What the DOS door does is checked against the Linux build of the
// same door run on the test machine for the same files and command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "demo/demo.h"
#include "platform/console.h"
#include "platform/test_machine.h"
#include "support/dosbox.h"
#include "support/programs.h"
#include "testing/program_end.h"
#include "testing/scratch_directory.h"

using namespace zelvoran;

namespace {

using test_machine::ProgramEnd;

const std::string SCREEN_FILE = "ZELVORAN.ANS";
const std::string PROMPT_FILE = "PROMPT.TXT";
constexpr char GO = 'G';  // the caller's first byte, which ANSWER.EXE waits for
const std::string EXIT_CODE_FILE = "EXITCODE.TXT";
const std::string PAGE_FILE = "PAGE.BIN";
constexpr std::uint8_t PROMPT_ROW = 24;
// The cursor-position sequence each frame of the prompt starts with.
const std::string FRAME_START = "\x1b[24;1f";
constexpr int FRAMES_COMPARED = 3;
// When the Linux door's caller presses Enter: many frames after the ones compared.
constexpr std::uint64_t LINUX_ENTER_MS = 3000;
constexpr int RECEIVE_PATIENCE_MS = 60'000;

std::string sample(const std::string& name) { return source_dir() + "/demo/samples/" + name; }

// The Linux build of the door on the test machine, in a folder holding the sample files, its
// caller pressing Enter at `enter_ms`.
ProgramEnd run_linux_door(const std::vector<std::string>& parameters, std::uint64_t enter_ms) {
    test_machine::bind();
    test_machine::ScratchDirectory folder;
    for (const std::string& name : {SCREEN_FILE, PROMPT_FILE})
        std::filesystem::copy_file(sample(name), folder.path() + "/" + name);
    test_machine::line(1).push_at(enter_ms, "\r");
    return test_machine::run_door(parameters, demo_main);
}

// What the caller receives up to the end of the first `frames` frames of the prompt.
std::string up_to_frames(const std::string& sent, int frames) {
    std::size_t at = 0;
    for (int i = 0; i <= frames; ++i) {
        at = sent.find(FRAME_START, at + (i == 0 ? 0 : 1));
        if (at == std::string::npos) return sent;
    }
    return sent.substr(0, at);
}

// The door run under DOSBox for a caller: ANSWER.EXE, the door with `command_tail`, its exit code
// written down, then the page.
std::vector<std::string> door_files() {
    return {binary_path("ZELVORAN.EXE"), dos_program("ANSWER.EXE"), dos_program("PAGEDUMP.EXE"),
            sample(SCREEN_FILE), sample(PROMPT_FILE)};
}

std::vector<std::string> door_commands(const std::string& door_command,
                                       const std::vector<std::string>& before = {},
                                       const std::vector<std::string>& after = {}) {
    std::vector<std::string> commands = before;
    commands.push_back("ANSWER.EXE");
    commands.push_back(door_command);
    for (const std::string& line : dos_exit_code_lines(EXIT_CODE_FILE)) commands.push_back(line);
    commands.push_back("PAGEDUMP.EXE");
    commands.insert(commands.end(), after.begin(), after.end());
    return commands;
}

int exit_code_of(const DosBoxRun& run) {
    const std::string text = run.drive_c_file(EXIT_CODE_FILE);
    return text.empty() ? -1 : std::stoi(text);
}

// One row of the page PAGEDUMP.EXE wrote: its characters and its attributes.
struct PageRow {
    std::string characters, attributes;
};

PageRow page_row(const std::string& page, std::uint8_t row) {
    PageRow r;
    for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) {
        const std::size_t at = ((row - 1u) * SCREEN_COLUMNS + column) * 2u;
        r.characters += page[at];
        r.attributes += page[at + 1];
    }
    return r;
}

std::string describe_end(DosBoxRun& run) {
    return "DOSBox: " + describe_status(run.process().status()) + "\n" + run.process().stderr_text();
}

TEST(DosDemo, ACallerGetsTheLinuxDoorsBytesAndEnterEndsTheDoorWithZero) {
    const std::vector<std::string> parameters{"1", "2400", SCREEN_FILE, PROMPT_FILE};
    const ProgramEnd linux_door = run_linux_door(parameters, LINUX_ENTER_MS);
    ASSERT_TRUE(linux_door.halted);
    ASSERT_EQ(linux_door.exit_code, 0);
    const std::string expected = up_to_frames(linux_door.sent_on(1), FRAMES_COMPARED);
    ASSERT_LT(expected.size(), linux_door.sent_on(1).size()) << "the Linux door drew too few frames";

    DosBoxRun run(door_files(), door_commands("ZELVORAN.EXE 1 2400 " + SCREEN_FILE + " " + PROMPT_FILE));
    ASSERT_TRUE(run.accept_line());
    ASSERT_TRUE(run.send(std::string(1, GO)));
    std::string received;
    EXPECT_TRUE(run.receive(expected.size(), received, RECEIVE_PATIENCE_MS));
    EXPECT_EQ(received, expected);
    ASSERT_TRUE(run.send("\r"));
    ASSERT_TRUE(run.finish(RECEIVE_PATIENCE_MS)) << describe_end(run);
    EXPECT_EQ(exit_code_of(run), 0);

    // The sysop's screen: the screen file and the status bar as on Linux; on the prompt's row a
    // frame of the prompt (which one depends on when Enter came), the cursor at its end.
    const std::string page = run.drive_c_file(PAGE_FILE);
    ASSERT_EQ(page.size(), TEXT_PAGE_BYTES + 2);
    for (std::uint8_t row = 1; row <= SCREEN_ROWS; ++row) {
        const PageRow dos = page_row(page, row);
        if (row == PROMPT_ROW) {
            EXPECT_NE(dos.characters.find("ress ENTER to continue"), std::string::npos) << dos.characters;
            continue;
        }
        EXPECT_EQ(dos.characters, linux_door.rows[row - 1]) << "row " << int(row);
        EXPECT_EQ(dos.attributes, linux_door.attributes[row - 1]) << "row " << int(row);
    }
    EXPECT_EQ(page[TEXT_PAGE_BYTES] + 1, linux_door.cursor_column);
    EXPECT_EQ(page[TEXT_PAGE_BYTES + 1] + 1, linux_door.cursor_row);
}

// A caller who leaves in the middle of the screen: DOSBox keeps DCD up but drops CTS, and the door,
// which cannot send, ends as for a lost carrier once the line has held it up for the patience.
TEST(DosDemo, ACallerWhoDropsMidScreenEndsTheDoorWithZeroWithinThePatience) {
    constexpr std::size_t BEFORE_DROP = 300;
    constexpr int MARGIN_MS = 15'000;  // DOSBox's start and end, and the way out
    DosBoxRun run(door_files(), door_commands("ZELVORAN.EXE 1 2400 " + SCREEN_FILE + " " + PROMPT_FILE));
    ASSERT_TRUE(run.accept_line());
    ASSERT_TRUE(run.send(std::string(1, GO)));
    std::string received;
    ASSERT_TRUE(run.receive(BEFORE_DROP, received, RECEIVE_PATIENCE_MS));
    run.close_line();
    const std::int64_t dropped_ms = ChildProcess::now_ms();
    ASSERT_TRUE(run.finish(LINE_PATIENCE_MS + MARGIN_MS)) << describe_end(run);
    EXPECT_GE(ChildProcess::now_ms() - dropped_ms, LINE_PATIENCE_MS - MARGIN_MS);
    EXPECT_EQ(exit_code_of(run), 0);
}

// The same door on the kit's FOSSIL path (FOSDEMO.EXE), under ZVFOSSIL.COM loaded before it and
// removed after it: the caller gets what the UART driver gives the Linux door's caller.
TEST(DosDemo, UnderZvfossilTheFossilPathGivesTheCallerTheSameBytes) {
    const std::vector<std::string> parameters{"1", "2400", SCREEN_FILE, PROMPT_FILE};
    const ProgramEnd linux_door = run_linux_door(parameters, LINUX_ENTER_MS);
    ASSERT_EQ(linux_door.exit_code, 0);
    const std::string expected = up_to_frames(linux_door.sent_on(1), FRAMES_COMPARED);

    std::vector<std::string> files = door_files();
    files.push_back(binary_path("ZVFOSSIL.COM"));
    files.push_back(dos_program("FOSDEMO.EXE"));
    DosBoxRun run(files, door_commands("FOSDEMO.EXE 1 2400 " + SCREEN_FILE + " " + PROMPT_FILE,
                                       {"ZVFOSSIL.COM > LOAD.TXT"}, {"ZVFOSSIL.COM U > UNLOAD.TXT"}));
    ASSERT_TRUE(run.accept_line());
    ASSERT_TRUE(run.send(std::string(1, GO)));
    std::string received;
    EXPECT_TRUE(run.receive(expected.size(), received, RECEIVE_PATIENCE_MS));
    EXPECT_EQ(received, expected);
    ASSERT_TRUE(run.send("\r"));
    ASSERT_TRUE(run.finish(RECEIVE_PATIENCE_MS)) << describe_end(run);
    EXPECT_EQ(exit_code_of(run), 0);
    EXPECT_NE(run.drive_c_file("LOAD.TXT").find("revision 5 FOSSIL"), std::string::npos)
        << run.drive_c_file("LOAD.TXT");
    EXPECT_NE(run.drive_c_file("UNLOAD.TXT").find("ZVFOSSIL removed"), std::string::npos)
        << run.drive_c_file("UNLOAD.TXT");
}

TEST(DosDemo, FailedStartsEndWithTheLinuxDoorsExitCodes) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        int exit_code;
    };
    const Case cases[] = {
        {"a missing prompt file", {"1", "2400", SCREEN_FILE, "MISSING.TXT"}, 2},
        {"a speed that is not a number", {"1", "2400x", SCREEN_FILE, PROMPT_FILE}, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnd linux_door = run_linux_door(c.parameters, LINUX_ENTER_MS);
        EXPECT_EQ(linux_door.exit_code, c.exit_code);
        std::string command = "ZELVORAN.EXE";
        for (const std::string& word : c.parameters) command += " " + word;
        DosBoxRun run(door_files(), door_commands(command));
        // A door that stops before it opens the port leaves ANSWER.EXE's line up unused.
        if (run.accept_line()) run.send(std::string(1, GO));
        ASSERT_TRUE(run.finish(RECEIVE_PATIENCE_MS)) << describe_end(run);
        EXPECT_EQ(exit_code_of(run), c.exit_code);
    }
}

TEST(DosDemo, TheDoorReportsDos5UnderDosBox) {
    DosBoxRun run({dos_program("MTCHECK.EXE"), dos_program("PAGEDUMP.EXE")},
                  {"MTCHECK.EXE", "PAGEDUMP.EXE"});
    ASSERT_TRUE(run.finish()) << describe_end(run);
    const std::string page = run.drive_c_file(PAGE_FILE);
    ASSERT_EQ(page.size(), TEXT_PAGE_BYTES + 2);
    const PageRow first = page_row(page, 1);
    const std::string report = "Dos 5.0+ Detected";
    EXPECT_EQ(first.characters, report + std::string(SCREEN_COLUMNS - report.size(), ' '));
    // In green on black, as door_start sets the colours for it.
    EXPECT_EQ(first.attributes.substr(0, report.size()), std::string(report.size(), '\x02'));
}

}  // namespace
