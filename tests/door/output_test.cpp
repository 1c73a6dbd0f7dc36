// SPDX-License-Identifier: MIT
// The output path: what the caller receives on the line, and what each of the three local roads
// leaves on the console.
#include <string>

#include "door/output.h"
#include "door/session.h"
#include "env/text.h"
#include "platform/console.h"
#include "remote_line.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using door_test::sent;
using test_machine::char_at;
using test_machine::cursor_column;
using test_machine::cursor_row;

const std::string ESC = "\x1b";

class OutputTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        door_test::open_caller_port();
        door_session.local_ansi_on = true;
        console_foreground(7);
        console_background(0);
        console_clear();
    }
    void local_mode() { door_session.local_mode = true; }
};

std::string characters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

TEST_F(OutputTest, WriteSendsTheTextAndInterpretsItLocally) {
    door_write(Text("Hi" + ESC + "[1;31mX"));
    EXPECT_EQ(sent(), "Hi" + ESC + "[1;31mX");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 4), "HiX ");
    EXPECT_EQ(test_machine::attr_at(3, 1), 0x0C);
    EXPECT_EQ(console_attribute(), 0x0C);
}

TEST_F(OutputTest, WriteLineEndsTheLineOnBothSides) {
    door_write_line(Text("Hello"));
    EXPECT_EQ(sent(), "Hello\r\n");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 5), "Hello");
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 2);
}

TEST_F(OutputTest, EmptyTexts) {
    console_goto(5, 3);
    door_write(Text());
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(cursor_column(), 5);
    EXPECT_EQ(cursor_row(), 3);
    door_write_line(Text());
    EXPECT_EQ(sent(), "\r\n");
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 4);
}

TEST_F(OutputTest, SendRemoteGoesToTheCallerOnly) {
    send_remote(Text(ESC + "[2J"));
    EXPECT_EQ(sent(), ESC + "[2J");
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(test_machine::row_text(1), std::string(80, ' '));
}

// The joined line is cut to 255 characters: 254 keep the CR, 255 keep no line end at all. The
// third road writes its line end on its own, so it always has one.
TEST_F(OutputTest, LineCapacityOnBothSides) {
    struct Case {
        const char* name;
        std::size_t length;
        bool ansi;
        std::string remote_end;
        std::uint8_t column, row;  // the local cursor afterwards, from 1,1
    };
    const Case cases[] = {
        // 254 characters end on column 15 of row 4; the CR alone returns to column 1.
        {"254 through the interpreter", 254, true, "\r", 1, 4},
        {"255 through the interpreter", 255, true, "", 16, 4},
        {"254 straight to the console", 254, false, "\r", 1, 5},
        {"255 straight to the console", 255, false, "", 1, 5},
        {"253 through the interpreter", 253, true, "\r\n", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console_clear();
        door_session.local_ansi_on = c.ansi;
        std::string text = characters(c.length);
        door_write_line(Text(text));
        EXPECT_EQ(sent(), text + c.remote_end);
        EXPECT_EQ(cursor_column(), c.column);
        EXPECT_EQ(cursor_row(), c.row);
        EXPECT_EQ(char_at(c.length - 240, 4), static_cast<std::uint8_t>(text.back()));
    }
}

TEST_F(OutputTest, LocalDisplayOffOnlyMovesTheCursor) {
    door_session.local_display_off = true;
    door_write(Text("0123456789"));
    EXPECT_EQ(sent(), "0123456789");
    EXPECT_EQ(cursor_column(), 11);
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(test_machine::row_text(1), std::string(80, ' '));

    door_write_line(Text("abc"));
    EXPECT_EQ(sent(), "abc\r\n");
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 2);
    EXPECT_EQ(test_machine::row_text(1), std::string(80, ' '));
}

TEST_F(OutputTest, LocalDisplayOffPastTheRightEdgeStays) {
    door_session.local_display_off = true;
    struct Case {
        std::uint8_t column;
        std::size_t length;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {70, 10, 80},  // lands on the last column
        {75, 10, 75},  // past the edge: stays
        {10, 250, 10},  // past the byte range too: stays, rather than wrap round to column 4
        {1, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " + " + std::to_string(c.length));
        console_goto(c.column, 7);
        door_write(Text(characters(c.length)));
        EXPECT_EQ(cursor_column(), c.expected);
        EXPECT_EQ(cursor_row(), 7);
    }
    sent();
    console_goto(1, 7);
    door_write_line(Text(characters(255)));
    EXPECT_EQ(sent(), characters(255));
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 8);
}

TEST_F(OutputTest, WithoutTheInterpreterSequencesShowAsCharacters) {
    door_session.local_ansi_on = false;
    door_write(Text(ESC + "[31mA"));
    EXPECT_EQ(sent(), ESC + "[31mA");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 6), ESC + "[31mA");
    EXPECT_EQ(console_attribute(), 0x07);
}

TEST_F(OutputTest, LocalModeSendsNothing) {
    local_mode();
    test_machine::line(door_test::CALLER_PORT).set_carrier(false);  // never tested
    door_write(Text("abc"));
    door_write_line(Text("def"));
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 4), "abcd");
    EXPECT_EQ(cursor_row(), 2);
}

TEST_F(OutputTest, HexFilterChangesBothSides) {
    hex_filter_on = true;
    Text expected("Room 255 of 4096");
    numbers_to_hex(expected);
    ASSERT_NE(expected, "Room 255 of 4096");
    door_write(Text("Room 255 of 4096"));
    EXPECT_EQ(sent(), std::string(expected.view()));
    EXPECT_EQ(test_machine::row_text(1).substr(0, expected.length), std::string(expected.view()));

    // The filter sees the text without its line end.
    console_clear();
    door_write_line(Text("Room 255 of 4096"));
    EXPECT_EQ(sent(), std::string(expected.view()) + "\r\n");
    EXPECT_EQ(cursor_row(), 2);
}

// Texts of any length: a std::string, a literal or a view goes out whole, in Text pieces, and the
// line end of door_write_line is never cut; up to a Text's capacity the bytes are the Text path's.
TEST_F(OutputTest, LongerTextsGoOutWhole) {
    struct Case {
        const char* name;
        std::size_t length;
        bool line;
        bool ansi;
    };
    const Case cases[] = {
        {"255 written", 255, false, true},
        {"600 written", 600, false, true},
        {"253 as a line", 253, true, true},
        {"254 as a line", 254, true, true},
        {"255 as a line", 255, true, true},
        {"510 as a line", 510, true, true},
        {"600 as a line, straight to the console", 600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console_clear();
        door_session.local_ansi_on = c.ansi;
        const std::string text = characters(c.length);
        if (c.line)
            door_write_line(text);
        else
            door_write(text);
        EXPECT_EQ(sent(), text + (c.line ? "\r\n" : ""));
        // The text starts on row 1; the cursor stands right after it, or on the next row after
        // a line end. (No length here is a whole number of rows.)
        const auto row = static_cast<std::uint8_t>(c.length / SCREEN_COLUMNS + 1);
        const auto column = static_cast<std::uint8_t>(c.length % SCREEN_COLUMNS);
        EXPECT_EQ(char_at(column, row), static_cast<std::uint8_t>(text.back()));
        EXPECT_EQ(cursor_column(), c.line ? 1 : column + 1);
        EXPECT_EQ(cursor_row(), c.line ? row + 1 : row);
    }
}

TEST_F(OutputTest, LiteralsAndViewsTakeTheSameRoad) {
    door_write("literal ");
    door_write(std::string_view("view ").substr(0, 4));
    door_write_line(std::string("string"));
    EXPECT_EQ(sent(), "literal viewstring\r\n");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 19), "literal viewstring ");
}

// With the hex filter on, a longer text is filtered whole before it is cut into pieces: a number
// across the 255th character, or whose following word runs past it, is read as one.
TEST_F(OutputTest, HexFilterSeesALongerTextWhole) {
    hex_filter_on = true;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string a253(253, 'a');
    const Case cases[] = {
        {"a number across the cut", a253 + " 4096 blocks", a253 + " 1000h blocks"},
        {"its word marked past the cut", a253 + " 12xyzh end", a253 + " 12xyzh end"},
        {"a long run of digits, left as written", std::string(300, '7'), std::string(300, '7')},
        {"a result longer than a Text", [] {
             std::string t;
             for (int i = 0; i < 100; ++i) t += "12 ";
             return t;
         }(),
         [] {
             std::string t;
             for (int i = 0; i < 100; ++i) t += "0Ch ";
             return t;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        door_write(c.text);
        EXPECT_EQ(sent(), c.expected);
        door_write_line(c.text);
        EXPECT_EQ(sent(), c.expected + "\r\n");
    }
}

TEST_F(OutputTest, CarrierGoneEndsTheSession) {
    test_machine::line(door_test::CALLER_PORT).set_carrier(false);
    EXPECT_EXIT(send_remote(Text()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(door_write(Text("x")), testing::ExitedWithCode(0), "");
}

}  // namespace
