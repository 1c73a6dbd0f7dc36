// SPDX-License-Identifier: MIT
// Colours and the cursor on both sides: the bytes the caller receives for every change of colour
// class, what is remembered, and what the console shows.
#include <string>

#include "door/colour.h"
#include "door/output.h"
#include "door/session.h"
#include "ansi/ansi.h"
#include "platform/console.h"
#include "remote_line.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using door_test::sent;

const std::string ESC = "\x1b";

std::string sgr(const std::string& body) { return ESC + "[" + body + "m"; }

class ColourTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        door_test::open_caller_port();
        door_session.local_colour_on = true;
        remember(7, 0);
        console_foreground(7);
        console_background(0);
        console_clear();
    }
    static void remember(std::uint8_t foreground, std::uint8_t background) {
        door_session.sent_foreground = foreground;
        door_session.sent_background = background;
    }
    static void expect_remembered(std::uint8_t foreground, std::uint8_t background) {
        EXPECT_EQ(door_session.sent_foreground, foreground);
        EXPECT_EQ(door_session.sent_background, background);
    }
};

TEST_F(ColourTest, Examples) {
    struct Case {
        std::uint8_t foreground, background;  // remembered
        void (*call)();
        const char* call_name;
        std::string expected;
        std::uint8_t then_foreground, then_background;
    };
    const Case cases[] = {
        {7, 0, [] { door_set_foreground(14); }, "foreground 14", sgr("1;33"), 14, 0},
        {14, 1, [] { door_set_foreground(3); }, "foreground 3", sgr("0;36;44"), 3, 1},
        {12, 0, [] { door_set_foreground(7); }, "foreground 7", sgr("0"), 7, 0},
        {12, 4, [] { door_set_foreground(7); }, "foreground 7", sgr("0;37;41"), 7, 4},
        {20, 0, [] { door_set_foreground(28); }, "foreground 28", sgr("1;31"), 28, 0},
        {15, 1, [] { door_set_background(0); }, "background 0", sgr("40"), 15, 0},
        {7, 3, [] { door_set_background(0); }, "background 0", sgr("0"), 7, 0},
        {7, 0, [] { door_set_colours(15, 1); }, "colours 15, 1", sgr("1;37;44"), 15, 1},
        {15, 1, [] { door_set_colours(2, 0); }, "colours 2, 0", sgr("0;32"), 2, 0},
        {15, 1, [] { door_set_colours(18, 3); }, "colours 18, 3", sgr("0;5;32;46"), 18, 3},
        {9, 5, [] { door_goto(1, 12); }, "goto 1, 12", ESC + "[12;1f", 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background) + ", " +
                     c.call_name);
        remember(c.foreground, c.background);
        c.call();
        EXPECT_EQ(sent(), c.expected);
        expect_remembered(c.then_foreground, c.then_background);
    }
}

// One foreground of each colour class, all red (31) as new and green as old.
constexpr std::uint8_t NEW_BY_CLASS[4] = {4, 12, 20, 28};
constexpr std::uint8_t OLD_BY_CLASS[4] = {2, 10, 18, 26};
const char* const CLASS_NAMES[4] = {"normal", "bright", "blink", "bright blink"};

TEST_F(ColourTest, ForegroundChangeForEveryPairOfClasses) {
    // With a cyan background remembered: the reset forms name it again.
    const char* const on_cyan[4][4] = {
        {"31", "0;31;46", "0;31;46", "0;31;46"},
        {"1;31", "31", "0;1;31;46", "0;1;31;46"},
        {"5;31", "0;5;31;46", "31", "0;5;31;46"},
        {"1;5;31", "5;31", "1;31", "31"},
    };
    // With black remembered there is no background to name again.
    const char* const on_black[4][4] = {
        {"31", "0;31", "0;31", "0;31"},
        {"1;31", "31", "0;1;31", "0;1;31"},
        {"5;31", "0;5;31", "31", "0;5;31"},
        {"1;5;31", "5;31", "1;31", "31"},
    };
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(std::string("new ") + CLASS_NAMES[row] + ", old " + CLASS_NAMES[column]);
            remember(OLD_BY_CLASS[column], 3);
            door_set_foreground(NEW_BY_CLASS[row]);
            EXPECT_EQ(sent(), sgr(on_cyan[row][column]));
            expect_remembered(NEW_BY_CLASS[row], 3);

            remember(OLD_BY_CLASS[column], 0);
            door_set_foreground(NEW_BY_CLASS[row]);
            EXPECT_EQ(sent(), sgr(on_black[row][column]));
            expect_remembered(NEW_BY_CLASS[row], 0);
        }
    }
}

TEST_F(ColourTest, BothColoursForEveryPairOfClasses) {
    // New background cyan: always named.
    const char* const to_cyan[4][4] = {
        {"31;46", "0;31;46", "0;31;46", "0;31;46"},
        {"1;31;46", "31;46", "0;1;31;46", "0;1;31;46"},
        {"5;31;46", "0;5;31;46", "31;46", "0;5;31;46"},
        {"1;5;31;46", "5;31;46", "1;31;46", "31;46"},
    };
    // New background black: left out only where a reset has made it black already.
    const char* const to_black[4][4] = {
        {"31;40", "0;31", "0;31", "0;31"},
        {"1;31;40", "31;40", "0;1;31", "0;1;31"},
        {"5;31;40", "0;5;31", "31;40", "0;5;31"},
        {"1;5;31;40", "5;31;40", "1;31;40", "31;40"},
    };
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(std::string("new ") + CLASS_NAMES[row] + ", old " + CLASS_NAMES[column]);
            remember(OLD_BY_CLASS[column], 1);
            door_set_colours(NEW_BY_CLASS[row], 3);
            EXPECT_EQ(sent(), sgr(to_cyan[row][column]));
            expect_remembered(NEW_BY_CLASS[row], 3);

            remember(OLD_BY_CLASS[column], 1);
            door_set_colours(NEW_BY_CLASS[row], 0);
            EXPECT_EQ(sent(), sgr(to_black[row][column]));
            expect_remembered(NEW_BY_CLASS[row], 0);
        }
    }
}

TEST_F(ColourTest, ResetForegroundOnBlackIsAlwaysTheFullReset) {
    for (std::uint8_t old : {12, 20, 28, 3}) {
        SCOPED_TRACE(static_cast<int>(old));
        remember(old, 0);
        door_set_foreground(7);
        EXPECT_EQ(sent(), sgr("0"));
        remember(old, 1);
        door_set_colours(7, 0);
        EXPECT_EQ(sent(), sgr("0"));
    }
}

TEST_F(ColourTest, BlackBackgroundUnderAnotherForegroundIsNeverAReset) {
    for (std::uint8_t foreground : {15, 20, 2}) {
        SCOPED_TRACE(static_cast<int>(foreground));
        remember(foreground, 6);
        door_set_background(0);
        EXPECT_EQ(sent(), sgr("40"));
    }
}

TEST_F(ColourTest, RepeatsSendNothingAndLeaveTheConsoleAlone) {
    remember(14, 1);
    door_session.local_foreground = 3;
    door_session.local_background = 5;
    std::uint8_t attribute = console_attribute();
    door_set_foreground(14);
    door_set_background(1);
    door_set_colours(14, 1);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(console_attribute(), attribute);
    EXPECT_EQ(door_session.local_foreground, 3);
    EXPECT_EQ(door_session.local_background, 5);
    expect_remembered(14, 1);
}

TEST_F(ColourTest, OutOfRangeIsIgnored) {
    remember(14, 1);
    door_set_foreground(32);
    door_set_background(8);
    door_set_colours(32, 2);
    door_set_colours(2, 8);
    EXPECT_EQ(sent(), "");
    expect_remembered(14, 1);
    EXPECT_EQ(console_attribute(), 0x07);
}

TEST_F(ColourTest, OneColourChangedSendsWhatTheSingleSetterSends) {
    remember(14, 1);
    door_set_colours(3, 1);
    std::string by_colours = sent();
    remember(14, 1);
    door_set_foreground(3);
    EXPECT_EQ(by_colours, sent());

    remember(15, 1);
    door_set_colours(15, 0);
    by_colours = sent();
    remember(15, 1);
    door_set_background(0);
    EXPECT_EQ(by_colours, sent());
    EXPECT_EQ(by_colours, sgr("40"));
}

TEST_F(ColourTest, TheConsoleFollows) {
    door_set_foreground(14);
    EXPECT_EQ(console_attribute(), 0x0E);
    EXPECT_EQ(door_session.local_foreground, 14);
    door_set_background(1);
    EXPECT_EQ(console_attribute(), 0x1E);
    EXPECT_EQ(door_session.local_background, 1);
    door_set_foreground(20);  // red with blink
    EXPECT_EQ(console_attribute(), 0x14 | ATTR_BLINK);
    door_set_colours(15, 2);
    EXPECT_EQ(console_attribute(), 0x2F);
    EXPECT_EQ(door_session.local_foreground, 15);
    EXPECT_EQ(door_session.local_background, 2);
}

TEST_F(ColourTest, LocalDisplayOffStillSendsAndRemembers) {
    door_session.local_display_off = true;
    door_session.local_foreground = 3;
    door_session.local_background = 5;
    door_set_foreground(14);
    door_set_background(1);
    door_set_colours(2, 0);
    EXPECT_EQ(sent(), sgr("1;33") + sgr("44") + sgr("0;32"));
    expect_remembered(2, 0);
    EXPECT_EQ(console_attribute(), 0x07);
    EXPECT_EQ(door_session.local_foreground, 3);
    EXPECT_EQ(door_session.local_background, 5);
    door_goto(10, 5);
    EXPECT_EQ(sent(), ESC + "[5;10f");
    EXPECT_EQ(test_machine::cursor_column(), 10);
    EXPECT_EQ(test_machine::cursor_row(), 5);
}

TEST_F(ColourTest, LocalColourOffOnlyRemembers) {
    door_session.local_colour_on = false;
    set_local_foreground(14);
    set_local_background(1);
    EXPECT_EQ(console_attribute(), 0x07);
    EXPECT_EQ(door_session.local_foreground, 14);
    EXPECT_EQ(door_session.local_background, 1);
    door_session.local_colour_on = true;
    set_local_foreground(20);
    set_local_background(3);
    EXPECT_EQ(console_attribute(), 0x34 | ATTR_BLINK);
    EXPECT_EQ(door_session.local_foreground, 20);
}

TEST_F(ColourTest, LocalModeRemembersButSendsNothing) {
    door_session.local_mode = true;
    door_set_foreground(14);
    expect_remembered(14, 0);
    door_set_background(1);
    expect_remembered(14, 1);
    door_set_colours(18, 3);
    expect_remembered(18, 3);
    door_set_colours(7, 0);
    expect_remembered(7, 0);
    door_goto(3, 4);
    EXPECT_EQ(door_session.cursor_row, 4);
    EXPECT_EQ(test_machine::cursor_column(), 3);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(console_attribute(), 0x07);  // the last change put 7 on 0 back
}

// A plain-text caller gets no sequence at all; both sides' colours change as for any caller.
TEST_F(ColourTest, APlainTextCallerRemembersButIsSentNothing) {
    door_session.caller_emulation = CallerEmulation::none;
    door_set_foreground(14);
    expect_remembered(14, 0);
    door_set_background(1);
    expect_remembered(14, 1);
    EXPECT_EQ(console_attribute(), 0x1E);
    door_set_colours(18, 3);
    expect_remembered(18, 3);
    door_set_colours(7, 0);
    expect_remembered(7, 0);
    door_goto(3, 4);
    EXPECT_EQ(door_session.cursor_row, 4);
    EXPECT_EQ(test_machine::cursor_column(), 3);
    EXPECT_EQ(sent(), "");
}

// Colour sequences in the door's own text change what is in force on the caller's side: the
// next setter sends what that change needs, or nothing when the colour is already in force.
TEST_F(ColourTest, ColourSequencesInTheDoorsTextKeepTheRememberedColoursInStep) {
    struct Case {
        const char* text;
        void (*call)();
        const char* call_name;
        std::string expected;
        std::uint8_t then_foreground, then_background;
    };
    const Case cases[] = {
        {"A\x1b[1;31mB", [] { door_set_foreground(2); }, "foreground 2", sgr("0;32"), 2, 0},
        {"\x1b[1;31m", [] { door_set_foreground(12); }, "foreground 12", "", 12, 0},
        {"\x1b[44m", [] { door_set_background(0); }, "background 0", sgr("40"), 2, 0},
        {"\x1b[5;32m", [] { door_set_foreground(18); }, "foreground 18", "", 18, 0},
        {"\x1b[1;33;44m", [] { door_set_colours(14, 1); }, "colours 14, 1", "", 14, 1},
        {"\x1b[0;36m", [] { door_set_foreground(3); }, "foreground 3", "", 3, 0},
        {"\x1b[2;5Hplace", [] { door_set_foreground(2); }, "foreground 2", "", 2, 0},
    };
    door_session.local_ansi_on = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("after ") + (c.text + 1) + ", " + c.call_name);
        remember(2, 0);
        console_foreground(2);
        console_background(0);
        ansi_reset();
        door_write(c.text);
        EXPECT_EQ(sent(), c.text);
        c.call();
        EXPECT_EQ(sent(), c.expected);
        expect_remembered(c.then_foreground, c.then_background);
    }
}

TEST_F(ColourTest, GotoOutsideTheWindow) {
    struct Case {
        std::int16_t x, y;
        std::string expected;
    };
    const Case cases[] = {
        {81, 3, ESC + "[3;81f"},
        {0, 0, ESC + "[0;0f"},
        {5, 26, ESC + "[26;5f"},
        {-5, 2, ESC + "[2;-5f"},
        {257, 1, ESC + "[1;257f"},  // no byte: outside, not column 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(1));
        console_goto(20, 10);
        door_goto(c.x, c.y);
        EXPECT_EQ(sent(), c.expected);
        EXPECT_EQ(door_session.cursor_row, c.y);
        EXPECT_EQ(test_machine::cursor_column(), 20);
        EXPECT_EQ(test_machine::cursor_row(), 10);
    }
}

TEST_F(ColourTest, IntToText) {
    struct Case {
        std::int16_t value;
        const char* text;
    };
    const Case cases[] = {{-5, "-5"}, {0, "0"}, {7, "7"}, {40, "40"}, {100, "100"},
                          {32767, "32767"}, {-32768, "-32768"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(int_to_text(c.value), c.text);
    }
}

}  // namespace
