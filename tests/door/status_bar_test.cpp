// SPDX-License-Identifier: MIT
// The status bar on row 25 of the text page, its five styles, and the time accounting.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/session.h"
#include "door/status_bar.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

// Checks what show_status_bar paints on row 25 of the text page and how the session's time is
// counted. The fixture binds the test machine, sets its clock to 10:00:00 and fills the global
// door_session with a known caller. A test then changes the session or moves the clock, calls
// show_status_bar and reads characters and attributes back from the page. Running out of time ends
// the whole program, so those cases run as death tests in a child process. The elapsed_since table
// needs neither session nor machine.
constexpr std::uint8_t BAR_ROW = 25;
constexpr std::uint8_t MAIN = 15, HIGHLIGHT = 14, BACKGROUND = 3;

// Packs a text-mode attribute with the background in the high four bits: 15 on 3 gives 0x3F.
// Nothing is masked, so a foreground above 15 would spill into the background bits.
std::uint8_t attribute(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}

// The text of the bar row from a column on, as many characters as `expected` has.
std::string bar_text(std::uint8_t column, std::size_t length) {
    // Columns count from 1 and the string from 0, so column 45 starts at index 44. Column 0 would
    // wrap to a huge index and make substr throw.
    return test_machine::row_text(BAR_ROW).substr(column - 1, length);
}

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_machine::bind();
        test_machine::set_time_of_day(10, 0, 0);
        DoorSession& s = door_session;
        s.screen_rows = 25;
        // The door's window stops at row 24, which keeps ordinary output off the bar's row.
        console_window(1, 1, 80, 24);
        s.main_colour = MAIN;
        s.highlight_colour = HIGHLIGHT;
        s.bar_background = BACKGROUND;
        s.local_colour_on = true;
        // Makes the first show_status_bar of a test paint the fixed part of the bar as well as the
        // time.
        s.status_dirty = true;
        s.time_limit_on = true;
        s.time_warning_minutes = 1;
        s.time_limit_minutes = 30;
        // Matches the hour of the clock set above, so a test starts with no time used.
        s.start_hour = 10;
        s.user_name = "JOE SMITH";
        s.security_level = 10;
        s.caller_baud = 2400;
        s.node_number = 1;
        s.user_location = "Springfield";
        s.voice_phone = "555-1234";
        s.data_phone = "555-9876";
        s.banner_text = "Zelvoran door kit: every byte to the caller, safe";
        s.status_title = "A title";
    }
};

TEST_F(StatusBarTest, StyleOneShowsCallerLineAndTime) {
    show_status_bar(1);
    struct Field {
        std::uint8_t column;
        const char* text;
        std::uint8_t foreground;
    };
    // With a limit of 30 minutes and none used the bar shows 29, one less than minutes_left counts
    // for the same moment.
    const Field fields[] = {
        {1, " JOE SMITH", MAIN},  {33, "Sec: 10", HIGHLIGHT}, {45, "Baud: 2400", HIGHLIGHT},
        {58, "Node: ", HIGHLIGHT}, {64, "1", MAIN},           {68, "Time: ", HIGHLIGHT},
        {74, "29", MAIN},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(bar_text(f.column, std::string(f.text).size()), f.text);
        // Checks the colour cell by cell, so a field that changes colour halfway fails even when
        // its text is right.
        for (std::size_t i = 0; i < std::string(f.text).size(); ++i) {
            EXPECT_EQ(test_machine::attr_at(static_cast<std::uint8_t>(f.column + i), BAR_ROW),
                      attribute(f.foreground, BACKGROUND));
        }
    }
    // The rest of the row is painted in the bar's background.
    EXPECT_EQ(test_machine::attr_at(80, BAR_ROW) & 0x70, BACKGROUND << 4);
}

TEST_F(StatusBarTest, StyleOneSaysLocalWithoutACaller) {
    // A speed of 0 stands for a session with no caller on the line, and the bar then shows a word
    // in place of the number.
    door_session.caller_baud = 0;
    show_status_bar(1);
    EXPECT_EQ(bar_text(45, 11), "Baud: Local");
}

TEST_F(StatusBarTest, StyleTwoIsTheKeyLegend) {
    // Each key takes eight columns, its digit highlighted and its label in the main colour, so the
    // tenth key's digit stands at 1 + 9 * 8 = 73.
    show_status_bar(2);
    EXPECT_EQ(bar_text(1, 79),
              "1Bar    2       3Shell  4       5       6       7       8       9Exit   0Hangup");
    EXPECT_EQ(test_machine::attr_at(1, BAR_ROW), attribute(HIGHLIGHT, BACKGROUND));
    EXPECT_EQ(test_machine::attr_at(2, BAR_ROW), attribute(MAIN, BACKGROUND));
    EXPECT_EQ(test_machine::attr_at(73, BAR_ROW), attribute(HIGHLIGHT, BACKGROUND));
}

TEST_F(StatusBarTest, StyleThreeOverwritesALongFieldWithTheNext) {
    // The label "  Group: " fills columns 1 to 9 and the voice field starts at column 34, so only
    // the first 24 characters of the location survive.
    door_session.user_location = "A place with a very long name indeed";
    show_status_bar(3);
    EXPECT_EQ(bar_text(1, 33), "  Group: A place with a very long");
    EXPECT_EQ(bar_text(34, 15), "Voice: 555-1234");
    EXPECT_EQ(bar_text(59, 14), "Data: 555-9876");
    EXPECT_EQ(test_machine::attr_at(1, BAR_ROW), attribute(HIGHLIGHT, BACKGROUND));
}

TEST_F(StatusBarTest, StyleFourFramesTheBannerToColumn79) {
    show_status_bar(4);
    // The left frame is 15 characters long, which puts the banner's first character in column 16,
    // where its colour is checked below.
    std::string expected = "         .xoXO[" + std::string(door_session.banner_text.view()) + " ]OXox.        ";
    EXPECT_EQ(bar_text(1, 79), expected.substr(0, 79));
    EXPECT_EQ(test_machine::attr_at(16, BAR_ROW), attribute(MAIN, BACKGROUND));
}

TEST_F(StatusBarTest, StyleFiveShowsTheTitle) {
    show_status_bar(5);
    EXPECT_EQ(bar_text(1, 8), "A title ");
    EXPECT_EQ(test_machine::attr_at(1, BAR_ROW), attribute(MAIN, BACKGROUND));
}

TEST_F(StatusBarTest, StylesOutOfRangeShowStyleOne) {
    for (std::uint8_t style : {0, 6, 7, 255}) {
        SCOPED_TRACE(int(style));
        // Starting from style 2 proves that the call itself stores 1, and not that an earlier
        // round left it there.
        door_session.status_style = 2;
        show_status_bar(style);
        EXPECT_EQ(door_session.status_style, 1);
        EXPECT_EQ(bar_text(1, 10), " JOE SMITH");
    }
}

TEST_F(StatusBarTest, RefreshWithoutDirtyLeavesTheFixedPart) {
    show_status_bar(3);
    // Changing a field without raising status_dirty leaves the old text on the bar, so code that
    // alters the session must set the flag to have the change shown.
    door_session.user_location = "Elsewhere";
    show_status_bar(3);
    EXPECT_EQ(bar_text(1, 20), "  Group: Springfield");
    door_session.status_dirty = true;
    show_status_bar(3);
    // The new name is two characters shorter than the old one, and the two blanks at the end prove
    // that the old tail is gone.
    EXPECT_EQ(bar_text(1, 20), "  Group: Elsewhere  ");
}

TEST_F(StatusBarTest, TimeFieldShrinksWithoutStaleDigits) {
    door_session.time_limit_minutes = 11;
    show_status_bar(1);
    EXPECT_EQ(bar_text(68, 9), "Time: 10 ");
    // One more minute takes the number from 10 to 9. Without a blank written after it the old zero
    // would stay and the field would read 90.
    test_machine::advance_ms(60 * 1000);
    show_status_bar(1);
    EXPECT_EQ(bar_text(68, 9), "Time: 9  ");
}

TEST_F(StatusBarTest, RestoresWindowColoursAndCursor) {
    // Painting row 25 means leaving the window and changing the colours, so the test picks a
    // position and an attribute that the bar does not use itself.
    console_goto(7, 3);
    door_session.local_foreground = 2;
    door_session.local_background = 0;
    show_status_bar(1);
    EXPECT_EQ(console_where_x(), 7);
    EXPECT_EQ(console_where_y(), 3);
    EXPECT_EQ(console_attribute(), attribute(2, 0));
    EXPECT_TRUE(test_machine::cursor_visible());
    // The window is rows 1 to 24 again: a goto to row 25 is outside it.
    console_goto(1, 25);
    EXPECT_EQ(console_where_y(), 3);
}

TEST_F(StatusBarTest, CursorStaysHiddenWhileTheLocalDisplayIsOff) {
    door_session.local_display_off = true;
    show_status_bar(1);
    EXPECT_FALSE(test_machine::cursor_visible());
}

TEST_F(StatusBarTest, TimeLimitEndsTheSessionAtThirtyWholeMinutes) {
    // This is 1,799 seconds. The one second added in the child completes the thirtieth minute.
    test_machine::advance_ms((29 * 60 + 59) * 1000);
    show_status_bar(1);  // 29 minutes and 59 seconds: still on
    EXPECT_EXIT(
        {
            test_machine::advance_ms(1000);
            show_status_bar(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Prints the page's window rows on the way out, so that a death test can see them.
void print_page_at_exit() {
    // Goes to stderr because EXPECT_EXIT matches its pattern against the child's stderr, while the
    // message itself is written to the page.
    for (std::uint8_t row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", test_machine::row_text(row).c_str());
}

TEST_F(StatusBarTest, TimeExceededLineWhenAsked) {
    door_session.show_time_exceeded = true;
    door_session.local_mode = true;
    door_session.local_ansi_on = true;
    EXPECT_EXIT(
        {
            exit_proc = print_page_at_exit;
            test_machine::advance_ms(30 * 60 * 1000);
            show_status_bar(2);
        },
        ::testing::ExitedWithCode(0), "Time Limit Exceeded - Exiting");
}

TEST_F(StatusBarTest, NoLimitWhileEnforcementIsOff) {
    door_session.time_limit_on = false;
    // Five hours is far past the 30-minute limit. If the limit still held, show_status_bar would
    // end the test program instead of returning.
    test_machine::advance_ms(5 * 60 * 60 * 1000);
    show_status_bar(1);
    EXPECT_EQ(bar_text(68, 6), "Time: ");
}

TEST(ElapsedSince, Table) {
    struct Case {
        const char* name;
        std::int32_t h, m, s, h0, m0, s0;
        std::uint16_t hours, minutes, seconds;
    };
    // The current time comes first and the start second. A start in a later hour counts as
    // yesterday's, so 0:00:10 after 23:59:50 gives 20 seconds, but 10:05 against 10:20 gives zero
    // and not 23 hours 45 minutes.
    const Case cases[] = {
        {"same moment", 10, 0, 0, 10, 0, 0, 0, 0, 0},
        {"over midnight", 0, 0, 10, 23, 59, 50, 0, 0, 20},
        {"hours minutes seconds", 12, 34, 56, 10, 0, 0, 2, 34, 56},
        {"earlier in the same hour counts nothing", 10, 5, 0, 10, 20, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint16_t hours, minutes, seconds;
        elapsed_since(c.h, c.m, c.s, c.h0, c.m0, c.s0, hours, minutes, seconds);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST_F(StatusBarTest, MinutesLeftCountsWholeMinutes) {
    // Extra minutes add to the limit, 30 + 5 = 35, and a minute comes off only once all its 60
    // seconds have passed.
    door_session.extra_minutes = 5;
    EXPECT_EQ(minutes_left(), 35);
    test_machine::advance_ms(59 * 1000);
    EXPECT_EQ(minutes_left(), 35);
    test_machine::advance_ms(1000);
    EXPECT_EQ(minutes_left(), 34);
}

}  // namespace
