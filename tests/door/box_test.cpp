// SPDX-License-Identifier: MIT
// Boxes and pop-ups: the frame on both sides, boxes that do not fit refused, and a pop-up painted
// back cell for cell on the sysop's page and on the caller's screen.
#include <gtest/gtest.h>

#include <string>

#include "ansi/ansi.h"
#include "caller_screen.h"
#include "door/box.h"
#include "door/colour.h"
#include "door/output.h"
#include "door/session.h"
#include "door/text_codes.h"
#include "platform/console.h"
#include "remote_line.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using door_test::sent;
using test_machine::attr_at;
using test_machine::char_at;

constexpr std::uint8_t GRAPHICS_ANSI = 3;
constexpr std::uint8_t GRAPHICS_PLAIN = 2;

// Packs two colours as the text page stores them, background in the high four bits: white on blue
// is 1 << 4 | 15 = 0x1F.
std::uint8_t attribute(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}

class BoxTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        door_test::open_caller_port();
        DoorSession& s = door_session;
        s.local_ansi_on = true;
        s.local_colour_on = true;
        s.screen_rows = 25;
        s.graphics_mode = GRAPHICS_ANSI;
        // These must match the terminal the replay in caller_page starts from. A setter whose
        // colour is already remembered sends nothing, so a wrong value here would leave the caller
        // without a sequence it needs.
        s.sent_foreground = 7;
        s.sent_background = 0;
        console_window(1, 1, SCREEN_COLUMNS, door_test::WINDOW_ROWS);
        ansi_reset();
    }

    // A screen full of text in several colours, on both sides.
    void draw_picture() {
        for (int row = 1; row <= door_test::WINDOW_ROWS; ++row) {
            door_goto(1, static_cast<std::int16_t>(row));
            // Row 10 gives "|10|18row 10 ", foreground 10 on background 18 - 16 = 2. Foregrounds
            // below 10 get a leading zero to keep the code at two digits. Six of the 85 characters
            // are codes, so 79 cells are filled and no line reaches column 80.
            std::string line = "|" + std::string(row % 16 < 10 ? "0" : "") + std::to_string(row % 16) + "|" +
                               std::to_string(16 + row % 8) + "row " + std::to_string(row) + " ";
            while (line.size() < 85) line += static_cast<char>('a' + line.size() % 26);
            door_write_codes(line);
        }
        // A cursor and colours unlike the defaults, so that a pop-up failing to put them back
        // would show.
        door_goto(7, 3);
        door_set_colours(12, 2);
    }

    std::string caller;  // everything the caller has been sent
    // Kept whole and in order: the replay starts from a reset terminal, and later bytes rely on
    // earlier moves and colours.
    void take_sent() { caller += sent(); }
};

TEST_F(BoxTest, AFrameOnBothSidesWithItsTitle) {
    BoxStyle style;
    style.lines = BoxLines::double_line;
    style.frame_colour = 15;
    style.title_colour = 14;
    style.text_colour = 7;
    style.background = 1;
    ASSERT_TRUE(door_draw_box(10, 5, 30, 9, style, Text("Scores")));
    take_sent();
    struct Cell {
        std::uint8_t column, row, character, attribute;
    };
    // The frame codes are the double-line characters of code page 437. The blank at (20, 7) shows
    // that the inside is filled in the frame's colour, not the text colour.
    const Cell cells[] = {
        {10, 5, 201, attribute(15, 1)}, {30, 5, 187, attribute(15, 1)}, {10, 9, 200, attribute(15, 1)},
        {30, 9, 188, attribute(15, 1)}, {11, 5, 205, attribute(15, 1)}, {10, 7, 186, attribute(15, 1)},
        {30, 7, 186, attribute(15, 1)}, {20, 7, ' ', attribute(15, 1)},  {17, 5, 'S', attribute(14, 1)},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        EXPECT_EQ(char_at(c.column, c.row), c.character);
        EXPECT_EQ(attr_at(c.column, c.row), c.attribute);
    }
    // The box is 21 cells wide, 19 between the corners. The title with a space on each side takes
    // 8, and the odd one of the 11 left over goes to the right: five and six.
    EXPECT_EQ(test_machine::row_text(5).substr(9, 21), "\xC9\xCD\xCD\xCD\xCD\xCD Scores \xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(test_machine::cursor_column(), 11);
    EXPECT_EQ(test_machine::cursor_row(), 6);
    EXPECT_EQ(console_attribute(), attribute(7, 1)) << "the inside's colours in force";
    // The caller's screen is the sysop's.
    door_test::Page local = door_test::window_page();
    // The local page was copied first because caller_page binds the machine afresh; nothing of the
    // session can be read after this.
    EXPECT_EQ(door_test::caller_page(caller), local) << door_test::first_difference(door_test::caller_page(caller), local);
}

TEST_F(BoxTest, ABoxThatDoesNotFitIsRefusedAndNothingDrawn) {
    struct Case {
        const char* name;
        std::uint8_t x1, y1, x2, y2;
    };
    // Row 25 lies below the 24-row window. Cell (80, 24) is refused because a character written
    // there would scroll the window.
    const Case cases[] = {
        {"column 0", 0, 1, 10, 5},         {"one column wide", 5, 5, 5, 9},
        {"one row high", 5, 5, 9, 5},      {"past column 80", 70, 1, 81, 5},
        {"on the status bar", 1, 20, 10, 25}, {"on the window's last cell", 70, 20, 80, 24},
        {"corners swapped", 30, 9, 10, 5},
    };
    door_test::Page before = door_test::window_page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(door_draw_box(c.x1, c.y1, c.x2, c.y2));
        // Destroyed at the end of each pass, so the checks after the loop also prove that a pop-up
        // never shown paints nothing back.
        PopUp pop_up(c.x1, c.y1, c.x2, c.y2);
        EXPECT_FALSE(pop_up.shown());
    }
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(door_test::window_page(), before);
    EXPECT_TRUE(door_draw_box(70, 20, 80, 23)) << "column 80 above the last row is fine";
    EXPECT_TRUE(door_draw_box(70, 20, 79, 24)) << "the last row short of column 80 too";
}

TEST_F(BoxTest, APopUpIsPaintedBackCellForCellOnBothSides) {
    draw_picture();
    take_sent();
    door_test::Page before = door_test::window_page();
    std::uint8_t column = test_machine::cursor_column(), row = test_machine::cursor_row();
    {
        // The inner scope matters: the pop-up paints the old cells back when it is destroyed at
        // the closing brace.
        PopUp pop_up(20, 5, 80, 15, BoxStyle(), Text("Help"));
        ASSERT_TRUE(pop_up.shown());
        door_write_codes("|14Inside the |04|23pop-up");
        EXPECT_NE(door_test::window_page(), before);
    }
    take_sent();
    door_test::Page after = door_test::window_page();
    EXPECT_EQ(after, before) << door_test::first_difference(after, before);
    EXPECT_EQ(test_machine::cursor_column(), column);
    EXPECT_EQ(test_machine::cursor_row(), row);
    EXPECT_EQ(door_session.sent_foreground, 12);
    EXPECT_EQ(door_session.sent_background, 2);
    EXPECT_EQ(console_attribute(), attribute(12, 2));
    door_write("x");  // the caller's cursor and colours are back too
    take_sent();
    EXPECT_EQ(char_at(7, 3), 'x');
    door_test::Page local = door_test::window_page();
    door_test::Page callers = door_test::caller_page(caller);
    EXPECT_EQ(callers, local) << door_test::first_difference(callers, local);
}

TEST_F(BoxTest, APlainCallerGetsNoneOfItAndTheSysopsPageComesBack) {
    door_session.graphics_mode = GRAPHICS_PLAIN;
    draw_picture();
    // Throws the picture's bytes away, so the check below sees the pop-up's alone.
    sent();
    door_test::Page before = door_test::window_page();
    {
        PopUp pop_up(2, 2, 40, 10, BoxStyle(), Text("Sysop only"));
        ASSERT_TRUE(pop_up.shown());
        EXPECT_EQ(char_at(2, 2), 218);
    }
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(door_test::window_page(), before);
}

}  // namespace
