// SPDX-License-Identifier: MIT
// The interpreter on the test machine's text page: each row is the bytes fed (as one or more texts)
// and what the page, the cursor and the attribute must then show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "screen.h"

using namespace zelvoran;

namespace {

using namespace ansi_test;

constexpr std::uint8_t GREY_ON_BLACK = 0x07;
constexpr std::uint8_t DARK_GREY = 0x08;
constexpr std::uint8_t RED = 0x04;
constexpr std::uint8_t LIGHT_RED = 0x0C;
constexpr std::uint8_t LIGHT_GREEN = 0x0A;
constexpr std::uint8_t WHITE = 0x0F;
constexpr std::uint8_t GREY_ON_BLUE = 0x17;
constexpr std::uint8_t WHITE_ON_BLUE = 0x1F;
constexpr char ESC = 27;
constexpr char CTRL_N = 14;

struct Cell {
    std::uint8_t column;
    std::uint8_t row;
    char character;
    int attribute = -1;  // -1: not checked
};

struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::uint8_t start_column = 1;
    std::uint8_t start_row = 1;
    std::uint8_t column = 1;  // the cursor afterwards
    std::uint8_t row = 1;
    int attribute = GREY_ON_BLACK;  // the console's attribute afterwards; -1: not checked
    std::vector<Cell> cells = {};
    int bold = -1;  // the interpreter's flags afterwards; -1: not checked
    int blink = -1;
};

std::string e(const std::string& rest) { return std::string(1, ESC) + rest; }

std::string long_sequence(std::size_t separators, const std::string& tail) {
    return e("[") + std::string(separators, ';') + tail;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Colours.
        {.name = "reset", .texts = {e("[1;5;33;44m"), e("[0m")}, .bold = 0, .blink = 0},
        {.name = "bold and blink with background", .texts = {e("[1;5;33;44m")}, .attribute = 0x9E},
        {.name = "bold red", .texts = {e("[1;31m")}, .attribute = LIGHT_RED},
        {.name = "blinking red", .texts = {e("[5;31m")}, .attribute = RED | ATTR_BLINK},
        {.name = "blinking white", .texts = {e("[1;5;37m")}, .attribute = WHITE | ATTR_BLINK},
        {.name = "reset, bold, blink ends without blink", .texts = {e("[0;1;5m")},
         .attribute = WHITE, .bold = 1, .blink = 1},
        {.name = "first bold is dark grey", .texts = {e("[1m")}, .attribute = DARK_GREY},
        {.name = "bold drops blink from the console", .texts = {e("[5;31m"), e("[1m")},
         .attribute = LIGHT_RED, .bold = 1, .blink = 1},
        {.name = "m without parameters", .texts = {e("[m")}, .attribute = DARK_GREY},
        {.name = "m without parameters after green", .texts = {e("[32m"), e("[m")},
         .attribute = LIGHT_GREEN},
        {.name = "J without parameters clears nothing", .texts = {"AB", e("[J")}, .column = 3,
         .attribute = DARK_GREY, .cells = {{1, 1, 'A'}, {2, 1, 'B'}}},
        {.name = "unknown parameter 3", .texts = {e("[3m")}, .attribute = DARK_GREY},
        {.name = "blink alone changes nothing", .texts = {e("[5m")}, .blink = 1},
        {.name = "blink shows with the next colour", .texts = {e("[5m"), e("[31m")},
         .attribute = RED | ATTR_BLINK},
        {.name = "reset turns a pending blink off", .texts = {e("[5m"), e("[0;31m")},
         .attribute = RED, .blink = 0},
        {.name = "blink alone while bold", .texts = {e("[1;5;31m"), e("[5m")},
         .attribute = LIGHT_RED},
        {.name = "reset with blue background", .texts = {e("[1;31m"), e("[0;44m")},
         .attribute = GREY_ON_BLUE},
        {.name = "reset with red", .texts = {e("[1;32;45m"), e("[0;31m")}, .attribute = RED},
        {.name = "100 is 10 then 0", .texts = {e("[1;32;44m"), e("[100m")}},
        {.name = "background alone", .texts = {e("[44m")}, .attribute = GREY_ON_BLUE},
        {.name = "reset then bold", .texts = {e("[0;1m")}, .attribute = WHITE},
        {.name = "reset then blink", .texts = {e("[0;5m")}, .attribute = GREY_ON_BLACK | ATTR_BLINK},
        {.name = "reset, bold, background", .texts = {e("[0;1;44m")}, .attribute = WHITE_ON_BLUE},
        {.name = "0J resets like 0m", .texts = {e("[1;31m"), e("[0J")}},
        {.name = "2J clears", .texts = {"Hello", e("[2J")}, .cells = {{1, 1, ' '}, {5, 1, ' '}}},
        {.name = "2J clears in the current attribute", .texts = {e("[44mHello"), e("[2J")},
         .attribute = GREY_ON_BLUE, .cells = {{1, 1, ' ', GREY_ON_BLUE}, {80, 25, ' ', GREY_ON_BLUE}}},
        {.name = "2m clears", .texts = {"Hello", e("[2m")}, .cells = {{1, 1, ' '}}},
        {.name = "letters do not end a sequence", .texts = {e("[31xm")}, .attribute = RED},

        // Cursor moves.
        {.name = "up past row 1 does nothing", .texts = {e("[5A")}, .start_column = 10, .start_row = 3,
         .column = 10, .row = 3},
        {.name = "up to row 1", .texts = {e("[2A")}, .start_column = 10, .start_row = 3, .column = 10, .row = 1},
        {.name = "up by default 1", .texts = {e("[A")}, .start_column = 10, .start_row = 3, .column = 10, .row = 2},
        {.name = "up 0 stays", .texts = {e("[0A")}, .start_column = 10, .start_row = 3, .column = 10, .row = 3},
        {.name = "down past row 25 does nothing", .texts = {e("[3B")}, .start_column = 10,
         .start_row = 23, .column = 10, .row = 23},
        {.name = "down to row 25", .texts = {e("[2B")}, .start_column = 10, .start_row = 23,
         .column = 10, .row = 25},
        {.name = "down 99 does nothing", .texts = {e("[99B")}},
        {.name = "right past column 80 does nothing", .texts = {e("[10C")}, .start_column = 75,
         .start_row = 5, .column = 75, .row = 5},
        {.name = "right to column 80", .texts = {e("[5C")}, .start_column = 75, .start_row = 5,
         .column = 80, .row = 5},
        {.name = "right by two digits", .texts = {e("[12C")}, .column = 13},
        {.name = "right reads two digits of three", .texts = {e("[123C")}, .column = 13},
        {.name = "left to column 1", .texts = {e("[4D")}, .start_column = 5, .start_row = 5, .column = 1, .row = 5},
        {.name = "left past column 1 does nothing", .texts = {e("[5D")}, .start_column = 5,
         .start_row = 5, .column = 5, .row = 5},
        {.name = "H alone is home", .texts = {e("[H")}, .start_column = 30, .start_row = 10},
        {.name = "H row and column", .texts = {e("[12;40H")}, .start_column = 30, .start_row = 10,
         .column = 40, .row = 12},
        {.name = "f row and column", .texts = {e("[12;40f")}, .column = 40, .row = 12},
        {.name = "H row only", .texts = {e("[5H")}, .start_column = 30, .start_row = 10, .column = 1, .row = 5},
        {.name = "H row and separator only", .texts = {e("[5;H")}, .start_column = 30,
         .start_row = 10, .column = 1, .row = 5},
        {.name = "H column only", .texts = {e("[;5H")}, .start_column = 30, .start_row = 10, .column = 5},
        {.name = "H three-digit row", .texts = {e("[123;5H")}, .start_column = 30, .start_row = 10,
         .column = 1, .row = 12},
        {.name = "H three-digit column", .texts = {e("[12;123H")}, .column = 12, .row = 12},
        {.name = "H 0;0 does nothing", .texts = {e("[0;0H")}, .start_column = 30, .start_row = 10,
         .column = 30, .row = 10},
        {.name = "H bottom right", .texts = {e("[25;80H")}, .column = 80, .row = 25},
        {.name = "H below the window is ignored", .texts = {e("[26;1H")}, .start_column = 30,
         .start_row = 10, .column = 30, .row = 10},
        {.name = "H right of the window is ignored", .texts = {e("[1;81H")}, .start_column = 30,
         .start_row = 10, .column = 30, .row = 10},
        {.name = "H third field ignored", .texts = {e("[7;3;9H")}, .column = 3, .row = 7},
        {.name = "u before any s does nothing", .texts = {e("[u")}, .start_column = 30,
         .start_row = 10, .column = 30, .row = 10},
        {.name = "s then u", .texts = {e("[s"), e("[H"), e("[u")}, .start_column = 30,
         .start_row = 10, .column = 30, .row = 10},
        {.name = "?7h Hi positions to column 7", .texts = {e("[?7hHi")}, .column = 8,
         .cells = {{7, 1, 'i'}, {1, 1, ' '}, {8, 1, ' '}}},
        {.name = "K clears to the end of the line", .texts = {"ABCDE", e("[3D"), e("[K")}, .column = 3,
         .cells = {{1, 1, 'A'}, {2, 1, 'B'}, {3, 1, ' '}, {5, 1, ' '}}},
        {.name = "k with a parameter", .texts = {"ABCDE", e("[3D"), e("[2k")}, .column = 3,
         .cells = {{2, 1, 'B'}, {3, 1, ' '}}},
        {.name = "K in the current attribute", .texts = {"ABCDE" + e("[3D") + e("[44m") + e("[K")},
         .column = 3, .attribute = GREY_ON_BLUE,
         .cells = {{2, 1, 'B', GREY_ON_BLACK}, {3, 1, ' ', GREY_ON_BLUE}, {80, 1, ' ', GREY_ON_BLUE}}},

        // The collector.
        {.name = "ESC X shows glyph 27 and drops X", .texts = {"A" + e("XB")}, .column = 4,
         .cells = {{1, 1, 'A'}, {2, 1, ESC}, {3, 1, 'B'}}},
        {.name = "a given-up escape clears bold and blink",
         .texts = {e("[1;5m") + e("X") + e("[31m")}, .column = 2, .attribute = RED,
         .cells = {{1, 1, ESC, DARK_GREY}}, .bold = 0, .blink = 0},
        {.name = "ESC ESC [ opens one sequence", .texts = {e(e("[31m"))}, .attribute = RED,
         .cells = {{1, 1, ' '}}},
        {.name = "ESC CR gives up and drops the CR", .texts = {"A" + e("\rB")}, .column = 4,
         .cells = {{2, 1, ESC}, {3, 1, 'B'}}},
        {.name = "ESC at the end of a text, [2J at the start of the next",
         .texts = {"Hello" + e(""), "[2J"}, .cells = {{1, 1, ' '}}},
        {.name = "a sequence split over three texts", .texts = {e("[1"), ";3", "1m"}, .attribute = LIGHT_RED},
        {.name = "unfinished sequence then a line end", .texts = {"AB" + e("[12\r\nC")}, .column = 4,
         .row = 2, .cells = {{1, 1, 'A'}, {2, 1, 'B'}, {3, 1, ' '}, {3, 2, 'C'}}},
        {.name = "unfinished sequence prefixes the next", .texts = {e("[12\r"), e("[5H")}, .row = 12},
        {.name = "unfinished bold prefixes the next colour", .texts = {e("[1\r"), e("[31m")},
         .attribute = LIGHT_RED},
        {.name = "Ctrl-N ends a sequence shown as text", .texts = {e("[") + CTRL_N}, .row = 2,
         .cells = {{1, 1, '['}, {2, 1, CTRL_N}, {3, 1, ' '}}},
        {.name = "Ctrl-N after parameters", .texts = {e("[31") + CTRL_N}, .row = 2,
         .cells = {{1, 1, '['}, {2, 1, '3'}, {3, 1, '1'}, {4, 1, CTRL_N}}},
        {.name = "console controls in plain text", .texts = {"AB\bC\aD"}, .column = 4,
         .cells = {{1, 1, 'A'}, {2, 1, 'C'}, {3, 1, 'D'}}},
        {.name = "empty text", .texts = {""}},

        // Form feed and tab, in every state.
        {.name = "form feed clears", .texts = {"Hello\f"}, .cells = {{1, 1, ' '}}},
        {.name = "form feed in the current attribute", .texts = {e("[44m") + "\f"},
         .attribute = GREY_ON_BLUE, .cells = {{1, 1, ' ', GREY_ON_BLUE}}},
        {.name = "form feed while collecting", .texts = {"Hello" + e("[3\f1mX")}, .column = 2,
         .attribute = RED, .cells = {{1, 1, 'X', RED}, {2, 1, ' '}}},
        {.name = "form feed after ESC", .texts = {"Hello" + e("\f[31mX")}, .column = 2,
         .attribute = RED, .cells = {{1, 1, 'X', RED}, {2, 1, ' '}}},
        {.name = "tab on column 1", .texts = {"ABCDEFGHIJ\r\t"}, .column = 8,
         .cells = {{1, 1, ' '}, {7, 1, ' '}, {8, 1, 'H'}}},
        {.name = "tab on column 8", .texts = {"\t"}, .start_column = 8, .column = 16},
        {.name = "tab on column 80 wraps", .texts = {"ABCDEFGHIJ", e("[1;80H\t")}, .start_row = 2,
         .column = 8, .row = 2, .cells = {{80, 1, ' '}, {1, 2, ' '}, {7, 2, ' '}, {8, 2, 'H'}}},
        {.name = "tab while collecting", .texts = {e("[1\t;31mX")}, .column = 9,
         .attribute = LIGHT_RED, .cells = {{7, 1, ' '}, {8, 1, 'X', LIGHT_RED}}},
        {.name = "tab after ESC", .texts = {e("\t[31mX")}, .column = 9, .attribute = RED,
         .cells = {{8, 1, 'X', RED}}},
        {.name = "tab in the current attribute", .texts = {e("[44m") + "\t"}, .column = 8,
         .attribute = GREY_ON_BLUE, .cells = {{1, 1, ' ', GREY_ON_BLUE}, {7, 1, ' ', GREY_ON_BLUE}}},

        // The capacity of a sequence: 255 characters from "[" on.
        {.name = "sequence of 255 characters runs", .texts = {long_sequence(251, "31m")}, .attribute = RED},
        {.name = "sequence of 256 characters is shown as text", .texts = {long_sequence(252, "31m")},
         .row = 5, .cells = {{1, 1, '['}, {2, 1, ';'}, {80, 3, ';'}, {14, 4, '3'}, {15, 4, '1'}, {16, 4, ' '}}},
        {.name = "characters past the capacity are lost", .texts = {long_sequence(260, "m")}, .row = 5,
         .cells = {{1, 1, '['}, {15, 4, ';'}, {16, 4, ' '}, {1, 5, ' '}}},
        {.name = "a carriage return past the capacity still ends the collection",
         .texts = {long_sequence(254, "\rX"), e("[31m")}, .row = 5,
         .cells = {{1, 1, 'X'}, {2, 1, '['}, {3, 1, ';'}, {16, 4, ';'}, {17, 4, ' '}}},
    };
    return table;
}

std::string joined(const Case& c) {
    std::string all;
    for (const std::string& t : c.texts) all += t;
    return all;
}

void start(const Case& c) {
    fresh_screen();
    console_goto(c.start_column, c.start_row);
}

TEST(AnsiInterpreter, Cases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        start(c);
        for (const std::string& t : c.texts) feed_in_pieces(t);
        EXPECT_EQ(test_machine::cursor_column(), c.column);
        EXPECT_EQ(test_machine::cursor_row(), c.row);
        if (c.attribute >= 0) {
            EXPECT_EQ(console_attribute(), c.attribute);
        }
        for (const Cell& cell : c.cells) {
            SCOPED_TRACE("cell " + std::to_string(cell.column) + "," + std::to_string(cell.row));
            EXPECT_EQ(test_machine::char_at(cell.column, cell.row),
                      static_cast<std::uint8_t>(cell.character));
            if (cell.attribute >= 0) {
                EXPECT_EQ(test_machine::attr_at(cell.column, cell.row), cell.attribute);
            }
        }
        if (c.bold >= 0) {
            EXPECT_EQ(ansi_state.bold, c.bold != 0);
        }
        if (c.blink >= 0) {
            EXPECT_EQ(ansi_state.blink, c.blink != 0);
        }
        EXPECT_FALSE(ansi_state.reset_seen || ansi_state.attribute_given ||
                     ansi_state.foreground_given || ansi_state.background_given);
    }
}

// However the bytes are cut into texts, the page comes out the same.
TEST(AnsiInterpreter, CasesWholeBytewiseAndSplit) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string all = joined(c);
        start(c);
        feed_in_pieces(all);
        Screen whole = capture();

        start(c);
        feed_in_pieces(all, 1);
        EXPECT_EQ(capture(), whole) << "byte by byte";

        start(c);
        ansi_feed(all.data(), all.size());
        EXPECT_EQ(capture(), whole) << "as one run of bytes";

        for (std::size_t offset = 1; offset < all.size(); ++offset) {
            start(c);
            feed_split(all, offset);
            if (capture() != whole) {
                ADD_FAILURE() << "split at " << offset;
                break;
            }
        }
    }
}

TEST(AnsiInterpreter, ReadNumber) {
    struct NumberCase {
        const char* sequence;
        std::size_t position;
        std::int16_t value;
        std::uint8_t digits;
    };
    const NumberCase table[] = {
        {"[A", 2, 1, 0},   {"[5A", 2, 5, 1},   {"[12A", 2, 12, 2}, {"[123A", 2, 12, 2},
        {"[0A", 2, 0, 1},  {"[05A", 2, 5, 2},  {"[99B", 2, 99, 2}, {"[;5H", 3, 5, 1},
        {"[12;40H", 5, 40, 2}, {"[5", 2, 5, 1}, {"[5", 3, 1, 0},   {"[5", 9, 1, 0},
    };
    for (const NumberCase& n : table) {
        SCOPED_TRACE(std::string(n.sequence) + " at " + std::to_string(n.position));
        std::uint8_t digits = 9;
        EXPECT_EQ(ansi_read_number(Text(n.sequence), n.position, &digits), n.value);
        EXPECT_EQ(digits, n.digits);
    }
}

TEST(AnsiInterpreter, ResetEndsACollection) {
    fresh_screen();
    ansi_feed(Text(e("[1;5;32m") + e("[12")));
    ASSERT_EQ(ansi_state.collector, AnsiCollector::collecting);
    ansi_reset();
    EXPECT_EQ(ansi_state.collector, AnsiCollector::idle);
    EXPECT_TRUE(ansi_state.sequence.empty());
    EXPECT_FALSE(ansi_state.bold);
    EXPECT_FALSE(ansi_state.blink);
    EXPECT_EQ(ansi_state.current_colour, 2);  // left as it was
    ansi_feed(Text("34m"));
    EXPECT_EQ(test_machine::row_text(1).substr(0, 3), "34m");
}

TEST(AnsiInterpreter, ExecuteTakesTheLastCharacter) {
    fresh_screen();
    ansi_execute(Text("[3;4H"));
    EXPECT_EQ(test_machine::cursor_column(), 4);
    EXPECT_EQ(test_machine::cursor_row(), 3);
    ansi_apply_attribute(34);
    EXPECT_EQ(console_attribute(), 0x01);
    EXPECT_EQ(ansi_state.current_colour, 4);
    EXPECT_TRUE(ansi_state.foreground_given);  // until a J or m sequence closes
    ansi_execute(Text("[m"));
    EXPECT_FALSE(ansi_state.foreground_given);
}

// The interpreter works in the console's window, with its fixed bounds of 25 rows and 80 columns.
TEST(AnsiInterpreter, WorksInTheWindow) {
    fresh_screen();
    console_window(1, 1, 80, 24);
    ansi_feed(Text(e("[24;1HX") + e("[B")));
    EXPECT_EQ(test_machine::char_at(1, 24), 'X');
    EXPECT_EQ(test_machine::cursor_row(), 24);  // row 25 is outside the window: ignored
    ansi_feed(Text(e("[2J")));
    EXPECT_EQ(test_machine::char_at(1, 24), ' ');
}

// A window narrower than a tab stop: a tab still ends.
TEST(AnsiInterpreter, TabInANarrowWindowEnds) {
    fresh_screen();
    console_window(1, 1, 5, 5);
    ansi_feed(Text("\tX"));
    EXPECT_LE(test_machine::cursor_row(), 5);
    EXPECT_LE(test_machine::cursor_column(), 5);
}

}  // namespace
