// SPDX-License-Identifier: MIT
// The console on the test machine's text page.
#include <string>

#include "platform/console.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace tmach = test_machine;

namespace {

// Drives the console calls and compares the result with the simulated machine's 80 by 25 page,
// cursor, keyboard, clock and display counter. Console positions count from 1 within the current
// window, while the tmach calls count from 1 on the whole screen, so many checks convert between
// the two. Time is simulated as well: delays and waits for keys move the test clock, which lets
// the later tests cover hours of waiting.
class ConsoleTest : public KitTest {};

std::string row_start(std::uint8_t row, std::size_t n) { return tmach::row_text(row).substr(0, n); }

TEST_F(ConsoleTest, StartsWithWholeScreenClearedInAttributeSeven) {
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);
    EXPECT_EQ(console_attribute(), 0x07);
    EXPECT_EQ(console_text_mode(), TEXT_MODE_CO80);
    EXPECT_EQ(tmach::row_text(1), std::string(80, ' '));
    EXPECT_EQ(tmach::attr_at(80, 25), 0x07);
}

TEST_F(ConsoleTest, WritesInTheCurrentAttributeAndAdvances) {
    console_foreground(14);
    console_background(1);
    console_write("Hi");
    EXPECT_EQ(row_start(1, 3), "Hi ");
    // Background 1 in the high half and foreground 14 in the low half give 0x1E.
    EXPECT_EQ(tmach::attr_at(1, 1), 0x1E);
    EXPECT_EQ(tmach::attr_at(3, 1), 0x07);
    EXPECT_EQ(console_where_x(), 3);
    EXPECT_EQ(tmach::cursor_column(), 3);
    EXPECT_EQ(tmach::cursor_row(), 1);
}

TEST_F(ConsoleTest, WrapsAtColumnEighty) {
    console_write(std::string(79, 'a').c_str());
    EXPECT_EQ(console_where_x(), 80);
    EXPECT_EQ(console_where_y(), 1);
    console_write("b");  // the last column: the cursor wraps at once
    EXPECT_EQ(tmach::char_at(80, 1), 'b');
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 2);
    console_write("cd");
    EXPECT_EQ(row_start(2, 3), "cd ");
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheScreenScrolls) {
    console_goto(1, 1);
    console_write("top");
    console_goto(80, 25);
    console_write("z");
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 25);
    // The scroll comes as soon as the last cell is written, so the z has already moved from row 25
    // to row 24.
    EXPECT_EQ(tmach::char_at(80, 24), 'z');
    EXPECT_EQ(tmach::row_text(25), std::string(80, ' '));
    EXPECT_NE(row_start(1, 3), "top");
}

TEST_F(ConsoleTest, ScrollsOnlyItsWindow) {
    for (std::uint8_t row = 1; row <= 24; ++row) {  // row 25 full would scroll the screen
        console_goto(1, row);
        // Each row is filled with its own letter, row 1 with A and row 24 with X, so a moved row
        // can be told by its letter.
        console_write(std::string(80, static_cast<char>('A' + row - 1)).c_str());
    }
    console_window(11, 6, 20, 10);  // 10 columns, 5 rows
    console_background(4);
    // Row 5 of the window is screen row 10, its bottom row, so the line feed has to scroll.
    console_goto(1, 5);
    console_write("\n");
    EXPECT_EQ(console_where_y(), 5);
    // Inside the window the rows moved up by one and the last one is blank in the attribute.
    EXPECT_EQ(tmach::row_text(6).substr(10, 10), std::string(10, 'G'));
    EXPECT_EQ(tmach::row_text(9).substr(10, 10), std::string(10, 'J'));
    EXPECT_EQ(tmach::row_text(10).substr(10, 10), std::string(10, ' '));
    // The blank row takes the current attribute: background 4 over foreground 7, 0x47.
    EXPECT_EQ(tmach::attr_at(11, 10), 0x47);
    // Outside it nothing moved.
    EXPECT_EQ(tmach::row_text(5), std::string(80, 'E'));
    EXPECT_EQ(tmach::row_text(11), std::string(80, 'K'));
    // Row 6 now holds G inside the window but must keep its F in columns 1 to 10.
    EXPECT_EQ(tmach::row_text(6).substr(0, 10), std::string(10, 'F'));
    EXPECT_EQ(tmach::row_text(10).substr(20), std::string(60, 'J'));
}

TEST_F(ConsoleTest, WrapsAtTheWindowsRightEdge) {
    console_window(5, 3, 8, 4);
    // The window is 4 columns by 2 rows. "abcd" and "efgh" fill it, the wrap after h scrolls, and
    // "ij" lands on the bottom row with the cursor in window column 3, which is screen column 5 +
    // 3 - 1 = 7.
    console_write("abcdefghij");
    EXPECT_EQ(tmach::row_text(3).substr(4, 4), "efgh");  // "abcd" scrolled away
    EXPECT_EQ(tmach::row_text(4).substr(4, 4), "ij  ");
    EXPECT_EQ(console_where_x(), 3);
    EXPECT_EQ(console_where_y(), 2);
    EXPECT_EQ(tmach::cursor_column(), 7);
    EXPECT_EQ(tmach::cursor_row(), 4);
}

TEST_F(ConsoleTest, GotoOutsideTheWindowIsIgnored) {
    // This window is 21 columns by 11 rows, so column 22 and row 12 in the cases are the first
    // positions outside it.
    console_window(10, 5, 30, 15);
    console_goto(3, 4);
    struct Case {
        const char* name;
        std::uint8_t x, y;
    } cases[] = {
        {"column 0", 0, 2}, {"row 0", 2, 0},          {"both 0", 0, 0},
        {"past the right edge", 22, 2}, {"below the bottom", 2, 12}, {"far away", 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console_goto(c.x, c.y);
        EXPECT_EQ(console_where_x(), 3);
        EXPECT_EQ(console_where_y(), 4);
    }
    // The far corner is still inside: 10 + 21 - 1 is screen column 30 and 5 + 11 - 1 is row 15.
    console_goto(21, 11);
    EXPECT_EQ(console_where_x(), 21);
    EXPECT_EQ(tmach::cursor_column(), 30);
    EXPECT_EQ(tmach::cursor_row(), 15);
}

TEST_F(ConsoleTest, ForegroundOfSixteenOrMoreSetsBlink) {
    console_background(2);
    struct Case {
        std::uint8_t colour;
        std::uint8_t attribute;
    } cases[] = {
        {0, 0x20}, {7, 0x27}, {15, 0x2F}, {16, 0xA0}, {17, 0xA1}, {31, 0xAF}, {32, 0xA0}, {200, 0xA8},
    };
    // The low four bits give the colour and any value of 16 or more adds 0x80. So 32 gives colour
    // 0 with blink, and 200, which is 0xC8, gives colour 8 with blink; over background 2 these are
    // 0xA0 and 0xA8.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.colour));
        console_foreground(c.colour);
        EXPECT_EQ(console_attribute(), c.attribute);
    }
}

TEST_F(ConsoleTest, BackgroundIsTakenModuloEightAndKeepsForegroundAndBlink) {
    console_foreground(20);  // 4 with blink
    console_background(9);
    // Background 9 becomes 1, and foreground 20 is 16 + 4, so the three parts are blink,
    // background 1 and colour 4.
    EXPECT_EQ(console_attribute(), 0x80 | 0x10 | 0x04);
}

TEST_F(ConsoleTest, ControlCharacters) {
    console_write("abc\rX");
    // A carriage return moves to column 1 and erases nothing, so X replaces only the a.
    EXPECT_EQ(row_start(1, 3), "Xbc");
    console_write("\n");
    EXPECT_EQ(console_where_x(), 2);  // LF keeps the column
    EXPECT_EQ(console_where_y(), 2);
    console_write("\b\b\b");  // not past column 1
    EXPECT_EQ(console_where_x(), 1);
    console_write("\a");  // bell: no glyph, no move
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(tmach::char_at(1, 2), ' ');
    const char glyphs[] = {14, 27, 0, 9, 12, static_cast<char>(255)};
    // The length is passed because the array holds a zero byte, which would end a plain C string
    // early.
    console_write(glyphs, sizeof glyphs);
    EXPECT_EQ(tmach::char_at(1, 2), 14);
    EXPECT_EQ(tmach::char_at(2, 2), 27);
    EXPECT_EQ(tmach::char_at(3, 2), 0);
    EXPECT_EQ(tmach::char_at(4, 2), 9);
    EXPECT_EQ(tmach::char_at(5, 2), 12);
    EXPECT_EQ(tmach::char_at(6, 2), 255);
    EXPECT_EQ(console_where_x(), 7);
}

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrolls) {
    console_write("first");
    console_goto(3, 25);
    console_write_line();
    // Unlike a bare line feed, console_write_line also goes back to column 1.
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 25);
    EXPECT_EQ(tmach::row_text(1), std::string(80, ' '));
}

TEST_F(ConsoleTest, ClearAndClearToEndOfLine) {
    console_write(std::string(80 * 3, '#').c_str());
    console_window(2, 1, 5, 2);
    console_background(3);
    console_clear();
    // The window covers columns 2 to 5, so the marks in columns 1 and 6 must survive the clear.
    EXPECT_EQ(tmach::row_text(1).substr(0, 6), "#    #");
    EXPECT_EQ(tmach::row_text(2).substr(0, 6), "#    #");
    EXPECT_EQ(tmach::attr_at(2, 1), 0x37);
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);
    // The full window has to come back first; in the 4 by 2 window the goto to column 78 would be
    // ignored.
    console_window(1, 1, 80, 25);
    console_goto(78, 3);
    console_clear_eol();
    // Index 75 is column 76, so columns 76 and 77 keep their marks and the clear starts at the
    // cursor in column 78.
    EXPECT_EQ(tmach::row_text(3).substr(75), "##   ");
    EXPECT_EQ(console_where_x(), 78);
}

TEST_F(ConsoleTest, InvalidWindowIsIgnored) {
    console_window(10, 5, 20, 15);
    console_window(0, 1, 10, 10);
    console_window(5, 5, 4, 10);
    console_window(1, 1, 81, 25);
    console_window(1, 1, 80, 26);
    // This lands on screen column 20, row 15 only if the first window still holds after the four
    // bad ones: left edge 0, right edge before the left, column 81 and row 26.
    console_goto(11, 11);
    EXPECT_EQ(tmach::cursor_column(), 20);
    EXPECT_EQ(tmach::cursor_row(), 15);
}

TEST_F(ConsoleTest, WriteIntAndChar) {
    // The smallest value is written as a subtraction because 2147483648 does not fit in an int.
    console_write_int(-2147483647 - 1);
    console_write_char(' ');
    console_write_int(0);
    console_write_char(' ');
    console_write_int(38400);
    EXPECT_EQ(row_start(1, 19), "-2147483648 0 38400");
}

TEST_F(ConsoleTest, TextModeSetClearsWholeScreen) {
    console_window(5, 5, 10, 10);
    console_write("x");
    console_set_text_mode(TEXT_MODE_BW80);
    EXPECT_EQ(console_text_mode(), TEXT_MODE_BW80);
    // With the old 6 by 6 window still set this goto would be ignored, so reaching column 80 shows
    // that the mode change also restored the full window.
    console_goto(80, 25);
    EXPECT_EQ(tmach::cursor_column(), 80);
    EXPECT_EQ(tmach::char_at(5, 5), ' ');
}

TEST_F(ConsoleTest, DirectVideoSwitch) {
    EXPECT_TRUE(console_direct_video_on());
    console_direct_video(false);
    EXPECT_FALSE(console_direct_video_on());
}

TEST_F(ConsoleTest, KeysComeInOrderAndExtendedKeysAsZeroThenScanCode) {
    EXPECT_FALSE(console_key_pressed());
    tmach::push_key('a');
    tmach::push_extended(scan::F1);
    EXPECT_TRUE(console_key_pressed());
    EXPECT_EQ(console_read_key(), 'a');
    // One extended key takes two reads, and the zero tells the caller that a scan code follows.
    EXPECT_EQ(console_read_key(), 0);
    EXPECT_EQ(console_read_key(), static_cast<char>(scan::F1));
    EXPECT_FALSE(console_key_pressed());
    EXPECT_EQ(tmach::keys_pending(), 0u);
}

TEST_F(ConsoleTest, DelayAdvancesTheTestClock) {
    console_delay(35);
    console_delay(35);
    EXPECT_EQ(tmach::now_ms(), 70u);
}

TEST_F(ConsoleTest, EmptyPollsTurnIntoIdleWaits) {
    // A few polls cost nothing; a long run of them waits for input in short idle waits.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(console_key_pressed());
    EXPECT_EQ(tmach::now_ms(), 0u);
    for (int i = 0; i < 1000; ++i) console_key_pressed();
    EXPECT_GT(tmach::now_ms(), 0u);
    EXPECT_LT(tmach::now_ms(), 1000u * 60u);
}

TEST_F(ConsoleTest, PollsBetweenOutputAreNotIdle) {
    // A display loop that checks for a key after every character never waits.
    for (int i = 0; i < 2000; ++i) {
        console_write_char('x');
        EXPECT_FALSE(console_key_pressed());
    }
    EXPECT_EQ(tmach::now_ms(), 0u);
}

TEST_F(ConsoleTest, ReadKeyWaitsUntilAScheduledKeyArrives) {
    tmach::push_keys_at(500, "\r");
    EXPECT_EQ(console_read_key(), '\r');
    EXPECT_GE(tmach::now_ms(), 500u);
    // The upper bound keeps the idle waits short enough that a key is noticed within 100 ms of its
    // arrival.
    EXPECT_LT(tmach::now_ms(), 600u);
}

TEST_F(ConsoleTest, ReadKeyWithNothingToComeAbortsInsteadOfHanging) {
    // The death test runs the read in a child process, so the abort does not end the whole test
    // program.
    EXPECT_DEATH(console_read_key(), "waited a simulated day");
}

TEST_F(ConsoleTest, AKeyEveryFewHoursKeepsAProgramWaitingPastADay) {
    // The simulated day counts from the last activity, not from the start.
    constexpr std::uint64_t HOURS_MS = 60ull * 60 * 1000;
    // Keys at 6, 12, 18, 24 and 30 hours: each gap is well under a day, though the whole wait is
    // longer than one.
    for (std::uint64_t hour = 6; hour <= 30; hour += 6) tmach::push_keys_at(hour * HOURS_MS, "k");
    for (int key = 0; key < 5; ++key) EXPECT_EQ(console_read_key(), 'k');
    EXPECT_GE(tmach::now_ms(), 30 * HOURS_MS);
}

TEST_F(ConsoleTest, PageIsShownWhenItChangesAtMostSixtyTimesASecond) {
    std::size_t before = tmach::display_shows();
    console_write("x");
    console_delay(1);
    std::size_t after_first = tmach::display_shows();
    EXPECT_EQ(after_first, before + 1);
    for (int i = 0; i < 100; ++i) {
        console_write("y");
        console_delay(1);
    }
    std::size_t shows = tmach::display_shows() - after_first;
    // 100 ms at one show per 16 ms is about 6 shows; the bounds leave room for where the first
    // interval starts.
    EXPECT_GE(shows, 4u);   // 100 ms of changes
    EXPECT_LE(shows, 7u);   // at most every 16 ms
    console_delay(100);     // nothing changed: nothing shown
    // Counted after a first quiet wait, since the last y may still have been waiting for its turn
    // to be shown.
    std::size_t settled = tmach::display_shows();
    console_delay(100);
    EXPECT_EQ(tmach::display_shows(), settled);
}

}  // namespace
