// SPDX-License-Identifier: MIT
// Screen files: the file chosen by the graphics level, the paging prompt and its answers, the pause
// and abort keys from either side, the end of a file, and what the display leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "comm/driver.h"
#include "comm/uart.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door_test_support.h"
#include "support/kit_test.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr char CTRL_C = 3;
constexpr char CTRL_K = 11;
constexpr char CTRL_S = 19;
constexpr std::uint8_t F9_SCAN = 67;
const std::string PROMPT = "Continue, Stop, NonStop?";
// Two more backspaces than the 24 characters of the prompt. The tests compare the caller's bytes
// exactly, so the count matters.
const std::string PROMPT_ERASE(26, '\b');

// Lines "Line 01" .. each with CR LF, numbered from `first` to `last`.
std::string numbered_lines(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "Line %02d\r\n", n);
        text += line;
    }
    return text;
}

// What the caller receives for a paged file: each prompt with its backspaces before the line
// that follows every 23 lines.
std::string paged(int line_count, int prompts) {
    std::string text;
    for (int n = 1; n <= line_count; ++n) {
        if (n > 1 && (n - 1) % 23 == 0 && prompts-- > 0) text += PROMPT + PROMPT_ERASE;
        text += numbered_lines(n, n);
    }
    return text;
}

// Console rows come back padded with spaces to the full width.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class ScreenFileTest : public ::testing::Test {
protected:
    // The set-up is a static function of its own so that a test with a table of cases can start
    // each case on a new machine.
    void SetUp() override { fresh(); }

    // The machine at its load state, a session as start-up leaves it in local mode, without the
    // status bar or the time limit.
    static void fresh() {
        test_machine::bind();
        run_module_start_up();
        ansi_reset();
        DoorSession& s = door_session;
        s.screen_rows = 25;
        // Rows 1 to 24 only, which keeps the last of the 25 screen rows out of the text window.
        console_window(1, 1, 80, 24);
        s.local_mode = true;
        s.status_bar_on = false;
        s.time_limit_on = false;
        s.local_colour_on = true;
        s.local_ansi_on = false;
        // At level 1 only the bare name is tried, so a test that writes "ART" gets that file, and
        // gets it paged unless it asks for nonstop.
        s.graphics_mode = 1;
        s.default_foreground = 7;
        s.default_background = 0;
        // The same as the default foreground, so the normal end of a display adds no colour
        // sequence. The tests that compare the caller's bytes exactly depend on this; those about
        // colour set another value first.
        s.sent_foreground = 7;
        s.sent_background = 0;
    }

    // A caller on COM1 through the UART driver, as the session opens it.
    static void call_in() {
        DoorSession& s = door_session;
        s.local_mode = false;
        // The default ports are read into the session and then handed back as the active ones,
        // before the driver is chosen and port 1 selected.
        get_default_ports(s.port_base[0], s.port_base[1], s.port_base[2], s.port_base[3], s.port_irq[0],
                          s.port_irq[1], s.port_irq[2], s.port_irq[3]);
        set_active_ports(s.port_base[0], s.port_base[1], s.port_base[2], s.port_base[3], s.port_irq[0],
                         s.port_irq[1], s.port_irq[2], s.port_irq[3]);
        use_uart_driver();
        select_port(1);
        port_set_baud(38400);
        // A failed assertion leaves only this function. The test goes on without a working port,
        // already marked as failed.
        ASSERT_TRUE(port_selected_ok);
    }

    // Lets the line's bytes reach the driver's receive ring, and sent bytes the line.
    static void settle() {
        for (int i = 0; i < 100; ++i) cpu_pause();
    }

    // Shows the file and returns what the caller received.
    static std::string shown_to_caller(const char* name, bool nonstop) {
        display_screen_file(name, nonstop);
        // Sent bytes may still be in the driver when the display returns, so they are given time
        // to reach the line before it is read.
        settle();
        return test_machine::line(1).take_sent();
    }

    // Lives as long as the test and is not renewed by fresh(), so files written by one case are
    // still there for the next unless they are removed.
    TempDir directory_;
};

TEST_F(ScreenFileTest, NameWithAFullStopIsOpenedAsGivenAndPaged) {
    call_in();
    door_session.graphics_mode = 4;
    write_file("ART.ANS", numbered_lines(1, 30));
    // This is the name level 4 would find first if a name with a full stop were probed. Its text
    // would then show in place of the numbered lines.
    write_file("ART.ANS.MUS", "probed");
    test_machine::push_keys_at(1000, "x");
    EXPECT_EQ(shown_to_caller("ART.ANS", false), paged(30, 1));
}

TEST_F(ScreenFileTest, NameWithAFullStopAndNonstopIsNotPaged) {
    call_in();
    write_file("ART.ANS", numbered_lines(1, 30));
    EXPECT_EQ(shown_to_caller("ART.ANS", true), numbered_lines(1, 30));
}

TEST_F(ScreenFileTest, ProbingFollowsTheGraphicsLevelDownwards) {
    struct Case {
        const char* name;
        std::uint8_t graphics_mode;
        std::vector<const char*> present;
        const char* chosen;
    };
    // The search starts at the level's own extension and goes down through .MUS, .ANS and .ASC to
    // the bare name. It never goes up, so level 2 with only ART and ART.ANS present shows ART.
    const Case cases[] = {
        {"level 0 tries only the bare name", 0, {"ART", "ART.ASC", "ART.ANS", "ART.MUS"}, "ART"},
        {"level 1 tries only the bare name", 1, {"ART", "ART.ASC", "ART.ANS", "ART.MUS"}, "ART"},
        {"level 2 takes .ASC first", 2, {"ART", "ART.ASC", "ART.ANS", "ART.MUS"}, "ART.ASC"},
        {"level 3 takes .ANS first", 3, {"ART", "ART.ASC", "ART.ANS", "ART.MUS"}, "ART.ANS"},
        {"level 4 takes .MUS first", 4, {"ART", "ART.ASC", "ART.ANS", "ART.MUS"}, "ART.MUS"},
        {"level 4 falls to .ANS", 4, {"ART", "ART.ASC", "ART.ANS"}, "ART.ANS"},
        {"level 4 falls to .ASC", 4, {"ART", "ART.ASC"}, "ART.ASC"},
        {"level 4 falls to the bare name", 4, {"ART"}, "ART"},
        {"level 2 never tries .ANS", 2, {"ART", "ART.ANS"}, "ART"},
        {"a level above the table starts from its last entry", 9, {"ART", "ART.MUS"}, "ART.MUS"},
        {"a name of another case is the same file", 3, {"art.ans"}, "art.ans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        door_session.graphics_mode = c.graphics_mode;
        // Each file holds its own name in brackets, so the first console row tells which one was
        // chosen.
        for (const char* file : c.present) write_file(file, std::string("[") + file + "]");
        display_screen_file("ART", true);
        EXPECT_EQ(trimmed(test_machine::row_text(1)), std::string("[") + c.chosen + "]");
        // The directory outlasts the case: a file left here would be found by the next one.
        for (const char* file : c.present) std::filesystem::remove(file);
    }
}

// The caller's emulation comes before the graphics level: an Avatar or RIP caller's own file
// first, then the level's; a plain-text caller from .ASC down at most.
TEST_F(ScreenFileTest, TheCallersEmulationChoosesItsOwnFileFirst) {
    struct Case {
        const char* name;
        CallerEmulation emulation;
        std::uint8_t graphics_mode;
        std::vector<const char*> present;
        const char* chosen;
    };
    // Cases that lack the caller's own file still offer the other emulation's: a RIP caller
    // without ART.RIP must pass over ART.AVT and take ART.ANS.
    const std::vector<const char*> all = {"ART", "ART.ASC", "ART.ANS", "ART.AVT", "ART.RIP"};
    const Case cases[] = {
        {"Avatar takes .AVT", CallerEmulation::avatar, 3, all, "ART.AVT"},
        {"Avatar without .AVT takes .ANS", CallerEmulation::avatar, 3,
         {"ART", "ART.ASC", "ART.ANS", "ART.RIP"}, "ART.ANS"},
        {"RIP takes .RIP", CallerEmulation::rip, 3, all, "ART.RIP"},
        {"RIP without .RIP takes .ANS", CallerEmulation::rip, 3,
         {"ART", "ART.ASC", "ART.ANS", "ART.AVT"}, "ART.ANS"},
        {"RIP takes .RIP whatever the level", CallerEmulation::rip, 1, all, "ART.RIP"},
        {"ANSI never takes .AVT or .RIP", CallerEmulation::ansi, 3, all, "ART.ANS"},
        {"plain text at level 3 takes .ASC", CallerEmulation::none, 3, all, "ART.ASC"},
        {"plain text at level 4 takes .ASC", CallerEmulation::none, 4,
         {"ART.MUS", "ART.ANS", "ART.ASC"}, "ART.ASC"},
        {"plain text without .ASC takes the bare name", CallerEmulation::none, 3,
         {"ART", "ART.ANS"}, "ART"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        door_session.caller_emulation = c.emulation;
        door_session.graphics_mode = c.graphics_mode;
        for (const char* file : c.present) write_file(file, std::string("[") + file + "]");
        display_screen_file("ART", true);
        EXPECT_EQ(trimmed(test_machine::row_text(1)), std::string("[") + c.chosen + "]");
        for (const char* file : c.present) std::filesystem::remove(file);
    }
}

// An Avatar or RIP file is art like an ANSI one: never paged, even when asked.
TEST_F(ScreenFileTest, AvatarAndRipFilesAreNeverPaged) {
    call_in();
    for (auto [emulation, file] : {std::pair{CallerEmulation::avatar, "ART.AVT"},
                                   std::pair{CallerEmulation::rip, "ART.RIP"}}) {
        SCOPED_TRACE(file);
        door_session.caller_emulation = emulation;
        write_file(file, numbered_lines(1, 30));
        // Thirty lines are enough for a prompt if the file were paged, and no key is queued to
        // answer one.
        EXPECT_EQ(shown_to_caller("ART", false), numbered_lines(1, 30));
        std::filesystem::remove(file);
    }
}

TEST_F(ScreenFileTest, ProbedAscAndAnsFilesAreNeverPaged) {
    struct Case {
        std::uint8_t graphics_mode;
        const char* file;
        bool paged;
    };
    // Paging depends on the extension that the search ended on: .MUS and the bare name are paged,
    // .ASC and .ANS are not. A name given in full as ART.ANS is paged all the same, as the first
    // test shows.
    const Case cases[] = {{2, "ART.ASC", false}, {3, "ART.ANS", false}, {4, "ART.MUS", true}, {1, "ART", true}};
    call_in();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        door_session.graphics_mode = c.graphics_mode;
        write_file(c.file, numbered_lines(1, 30));
        // The machine is not renewed between these cases and its clock runs on, so the key's time
        // is counted from now.
        if (c.paged) test_machine::push_keys_at(test_machine::now_ms() + 1000, "x");
        EXPECT_EQ(shown_to_caller("ART", false), c.paged ? paged(30, 1) : numbered_lines(1, 30));
        std::filesystem::remove(c.file);
    }
}

TEST_F(ScreenFileTest, TwentyThreeLinesShowNoPrompt) {
    call_in();
    write_file("ART", numbered_lines(1, 23));
    EXPECT_EQ(shown_to_caller("ART", false), numbered_lines(1, 23));
}

TEST_F(ScreenFileTest, TheTwentyFourthLineBringsThePromptBeforeItsFirstByte) {
    call_in();
    write_file("ART", numbered_lines(1, 24));
    test_machine::push_keys_at(1000, "x");
    EXPECT_EQ(shown_to_caller("ART", false), numbered_lines(1, 23) + PROMPT + PROMPT_ERASE + numbered_lines(24, 24));
}

TEST_F(ScreenFileTest, AnswersToThePrompt) {
    struct Case {
        const char* name;
        std::string answers;  // one at each prompt, a second apart
        std::string sent;
    };
    const Case cases[] = {
        {"S stops", "S", numbered_lines(1, 23) + PROMPT + PROMPT_ERASE},
        {"s stops", "s", numbered_lines(1, 23) + PROMPT + PROMPT_ERASE},
        {"N runs on without prompts", "N", paged(70, 1)},
        {"n runs on without prompts", "n", paged(70, 1)},
        {"another key continues to the next prompt", "xxx", paged(70, 3)},
        {"Enter continues", "\r\r\r", paged(70, 3)},
        {"a function key is an ordinary answer", std::string("\0C\0C\0C", 6), paged(70, 3)},
        {"no again after yes", "xN", paged(70, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        call_in();
        write_file("ART", numbered_lines(1, 70));
        std::uint64_t at = 1000;
        // A function key arrives as two bytes, zero and then the scan code ('C' is 67). Both must
        // be pushed at the same moment to count as one answer, so the loop steps by two. The zeros
        // are also why that string is built with an explicit length.
        bool function_key = c.answers.size() == 6 && c.answers[0] == '\0';
        for (std::size_t i = 0; i < c.answers.size(); i += function_key ? 2 : 1, at += 1000)
            test_machine::push_keys_at(at, c.answers.substr(i, function_key ? 2 : 1));
        EXPECT_EQ(shown_to_caller("ART", false), c.sent);
        if (function_key) {
            EXPECT_EQ(door_session.sysop_key_code, 15) << "F9 is read as its scan code";
        }
    }
}

TEST_F(ScreenFileTest, PromptIsErasedLocallyAndStopStillReadsOneByte) {
    write_file("ART", numbered_lines(1, 30));
    test_machine::push_keys_at(1000, "S");
    display_screen_file("ART", false);
    EXPECT_EQ(trimmed(test_machine::row_text(23)), "Line 23");
    // Without a caller there are no sent bytes to compare, so the console has to show the erasing:
    // row 24, where the prompt stood, is blank again and the cursor is back in column 1.
    EXPECT_EQ(trimmed(test_machine::row_text(24)), "");
    EXPECT_EQ(test_machine::cursor_column(), 1);
}

TEST_F(ScreenFileTest, CtrlSStepsThroughTheFileAByteAtATime) {
    write_file("ART", "abcdef");
    // The first Ctrl-S pauses after the first byte is read; each further Ctrl-S lets one byte out
    // and pauses again, since the key is kept; another key lets the rest run.
    test_machine::push_key(CTRL_S);
    test_machine::push_keys_at(1000, std::string(1, CTRL_S));
    test_machine::push_keys_at(2000, std::string(1, CTRL_S));
    test_machine::push_keys_at(3000, "g");
    display_screen_file("ART", true);
    EXPECT_EQ(trimmed(test_machine::row_text(1)), "abcdef");
    // The clock gets this far only if the display was still waiting for the key at 3000 ms. A
    // Ctrl-S that failed to pause would let the file end sooner.
    EXPECT_GE(test_machine::now_ms(), 3000u) << "every Ctrl-S paused the display again";
    EXPECT_EQ(test_machine::keys_pending(), 0u);
}

TEST_F(ScreenFileTest, CallersLeftArrowPausesTheDisplay) {
    call_in();
    write_file("ART", "abcdef");
    // ESC [ D is the cursor-left sequence. It is settled into the receive ring first, so that it
    // is waiting when the display starts; the key that resumes comes from the local keyboard.
    test_machine::line(1).push("\x1b[D");
    settle();
    test_machine::push_keys_at(5000, "g");
    EXPECT_EQ(shown_to_caller("ART", true), "abcdef");
    EXPECT_GE(test_machine::now_ms(), 5000u) << "the display waited for a key";
}

TEST_F(ScreenFileTest, CtrlKOrCtrlCFromTheCallerAbortsBeforeTheNextByte) {
    for (char key : {CTRL_K, CTRL_C}) {
        SCOPED_TRACE(int(key));
        fresh();
        call_in();
        write_file("ART", numbered_lines(1, 10));
        test_machine::line(1).push(std::string(1, key));
        settle();
        // The key is already waiting when the display starts, so not one byte of the file goes out
        // on either side.
        EXPECT_EQ(shown_to_caller("ART", true), "");
        EXPECT_EQ(trimmed(test_machine::row_text(1)), "");
        EXPECT_FALSE(door_session.local_ansi_on);
    }
}

TEST_F(ScreenFileTest, CtrlKMidFileEndsItAndPurgesTheQueuedOutput) {
    call_in();
    // Differs from the default 7, so a normal end would send a colour sequence and set the field
    // to 7. That neither happens shows that an abort skips this step.
    door_session.sent_foreground = 2;
    write_file("ART", numbered_lines(1, 30));
    test_machine::push_keys_at(1000, std::string("x") + CTRL_K);
    std::string sent = shown_to_caller("ART", false);
    EXPECT_EQ(sent, numbered_lines(1, 23) + PROMPT + PROMPT_ERASE) << "nothing after the key, no colour";
    EXPECT_EQ(uart_buffer_count(1, 'O'), 0u);
    EXPECT_EQ(door_session.sent_foreground, 2);
}

// The keys are looked at once a line and every few pieces of a long one: a file of one long
// line still stops at the caller's Ctrl-K before its end.
int windows_before_ctrl_k;
// The counter passes zero once, so the key is pushed a single time; later calls only take it
// further below zero. It is a global because the hook takes no arguments.
void ctrl_k_after_windows() {
    if (--windows_before_ctrl_k == 0) test_machine::line(1).push(std::string(1, CTRL_K));
}

TEST_F(ScreenFileTest, CtrlKInTheMiddleOfALongLineStopsIt) {
    constexpr std::size_t LINE_BYTES = 4000;
    call_in();
    write_file("ART", std::string(LINE_BYTES, 'x'));
    // The count has to fall inside the display: late enough that some bytes are out before the key
    // arrives, early enough that less than half of the 4000 are.
    windows_before_ctrl_k = 2000;
    window_hook_add(ctrl_k_after_windows);
    const std::string sent = shown_to_caller("ART", true);
    EXPECT_GT(sent.size(), 0u);
    EXPECT_LT(sent.size(), LINE_BYTES / 2) << "the key waited for the line's end";
}

TEST_F(ScreenFileTest, CtrlZEndsTheDisplay) {
    call_in();
    // The literal is split because a hex escape takes every hex digit that follows it, and the
    // "af" of "after" would be read as part of the number. Byte 1A is Ctrl-Z, the end-of-file mark
    // in DOS text files.
    write_file("ART", "before\x1a" "after");
    EXPECT_EQ(shown_to_caller("ART", true), "before");
    EXPECT_EQ(trimmed(test_machine::row_text(1)), "before");
}

TEST_F(ScreenFileTest, NotFoundLineNamesTheFileAsPassed) {
    struct Case {
        const char* name;
        std::uint8_t graphics_mode;
        const char* expected;
    };
    // The message gives the name as the door passed it: at level 3 it says GONE, not one of the
    // extended names that were tried. An empty name leaves two spaces in a row.
    const Case cases[] = {
        {"GONE", 3, "Whoops! file GONE not found... Ah well."},
        {"GONE.ANS", 1, "Whoops! file GONE.ANS not found... Ah well."},
        {"", 1, "Whoops! file  not found... Ah well."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Not the default 7, so the check at the end can tell that a missing file leaves the
        // colour alone, unlike a display that reaches its normal end.
        door_session.sent_foreground = 2;
        door_session.graphics_mode = c.graphics_mode;
        call_in();
        EXPECT_EQ(shown_to_caller(c.name, true), std::string(c.expected) + "\r\n");
        EXPECT_EQ(trimmed(test_machine::row_text(1)), c.expected);
        EXPECT_EQ(test_machine::cursor_row(), 2);
        EXPECT_FALSE(door_session.local_ansi_on);
        EXPECT_EQ(door_session.sent_foreground, 2) << "the foreground is not changed";
    }
}

// The file found under the name ERROR is shown in place of the message.
TEST_F(ScreenFileTest, FileNamedErrorStandsInForAMissingOne) {
    write_file("ERROR", "the stand-in");
    display_screen_file("GONE", true);
    EXPECT_EQ(trimmed(test_machine::row_text(1)), "the stand-in");
}

TEST_F(ScreenFileTest, EmptyNameLeavesStandardInputAlone) {
    test_machine::set_standard_input("frame one\r\n");
    display_screen_file("", true);
    EXPECT_EQ(trimmed(test_machine::row_text(1)), "Whoops! file  not found... Ah well.");
    TextFile input;
    // An empty name opens standard input. Had the display opened the name it was given, "frame
    // one" would have been read already and this read_line would not get it.
    assign(input, "");
    reset(input);
    Text line;
    read_line(input, line);
    EXPECT_EQ(line, "frame one");
}

TEST_F(ScreenFileTest, LocalAnsiIsForcedOnAndRestoredOnEveryWayOut) {
    struct Case {
        const char* name;
        const char* file;     // nullptr: no file
        std::string keys;     // at one second
        bool nonstop;
    };
    const Case cases[] = {
        {"normal end", "ART", "", true},
        {"stop answer", "ART", "S", false},
        {"abort", "ART", std::string("x") + CTRL_K, false},
        {"not found", nullptr, "", true},
    };
    // Both starting values are needed: a display that always left the setting off, or always on,
    // would pass with one of them.
    for (bool before : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (before ? ", on before" : ", off before"));
            fresh();
            DoorSession& s = door_session;
            s.local_ansi_on = before;
            // The file may be left from the case before, and the "not found" case depends on its
            // absence. Removing a file that is not there is no error.
            std::filesystem::remove("ART");
            if (c.file) write_file(c.file, numbered_lines(1, 30));
            if (!c.keys.empty()) test_machine::push_keys_at(1000, c.keys);
            display_screen_file("ART", c.nonstop);
            EXPECT_EQ(s.local_ansi_on, before);
        }
    }
}

TEST_F(ScreenFileTest, FilesOwnSequencesAreCarriedOutLocally) {
    write_file("ART", "\x1b[1;31mRED");
    display_screen_file("ART", true);
    EXPECT_EQ(trimmed(test_machine::row_text(1)), "RED");
    // Bold adds 8 to the PC colour red, which is 4, giving 12 or 0x0C on black. The session starts
    // with local ANSI off, so the display itself must have turned it on.
    EXPECT_EQ(test_machine::attr_at(1, 1), 0x0C);
}

TEST_F(ScreenFileTest, NormalEndSetsTheDefaultForegroundOnlyWhenItIsNotInForce) {
    struct Case {
        const char* name;
        std::uint8_t sent_before;
        std::string tail;
    };
    // The end of the display compares the default 7 with the remembered colour, not with what the
    // file did. With 7 remembered nothing is sent, although the caller is left in bright red; with
    // 2 the reset goes out and 7 is remembered.
    const Case cases[] = {
        {"already in force: nothing", 7, ""},
        {"another colour remembered: the reset", 2, "\x1b[0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        door_session.sent_foreground = c.sent_before;
        call_in();
        // The file leaves the caller in bright red, which the kit does not track.
        write_file("ART", "\x1b[1;31mRED\r\n");
        EXPECT_EQ(shown_to_caller("ART", true), "\x1b[1;31mRED\r\n" + c.tail);
        EXPECT_EQ(door_session.sent_foreground, 7);
    }
}

TEST_F(ScreenFileTest, CarrierLossDuringTheDisplayEndsTheSession) {
    call_in();
    write_file("ART", numbered_lines(1, 10));
    test_machine::line(1).set_carrier(false);
    // The display runs in a child process, because losing the carrier ends the whole process, with
    // exit code 0, instead of returning to the caller of the function.
    EXPECT_EXIT(display_screen_file("ART", true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
