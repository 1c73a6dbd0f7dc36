// SPDX-License-Identifier: MIT
// The console's two pure rules: which glyph a byte shows as, and which PC key bytes a terminal
// key arrives as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437_rows.h"
#include "platform/console.h"
#include "platform/host/console/terminal.h"
#include "screen_cells.h"

#define NCURSES_NOMACROS
#include <curses.h>

using namespace zelvoran;

namespace {

TEST(TerminalGlyphs, EveryByteShowsItsCodePage437Glyph) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        std::vector<std::string> row = utf8_glyphs(CP437_ROWS[byte / 16]);
        ASSERT_EQ(row.size(), 16u);
        EXPECT_EQ(utf8_encode(terminal_glyph(static_cast<std::uint8_t>(byte))), row[byte % 16]);
    }
}

TEST(TerminalGlyphs, NamedGlyphsOfTheControlRangeAndTheBlanks) {
    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {{0, U' '},        {1, U'\u263A'},  {13, U'\u266A'}, {27, U'\u2190'},
                          {127, U'\u2302'}, {176, U'\u2591'}, {219, U'\u2588'}, {254, U'\u25A0'},
                          {255, U' '}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(terminal_glyph(c.byte), c.glyph);
    }
}

struct KeyCase {
    const char* name;
    bool function_key;
    std::uint32_t code;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> bytes_of(const PcKey& key) {
    return std::vector<std::uint8_t>(key.bytes, key.bytes + key.count);
}

TEST(TerminalKeys, TerminalKeysArriveAsPcKeys) {
    const KeyCase cases[] = {
        {"letter", false, 'a', {'a'}},
        {"control A", false, 1, {1}},
        {"lone escape", false, 27, {27}},
        {"carriage return", false, 13, {13}},
        {"line feed stays", false, 10, {10}},
        {"delete is backspace", false, 127, {8}},
        {"backspace byte", false, 8, {8}},
        {"curses backspace", true, KEY_BACKSPACE, {8}},
        {"keypad enter", true, KEY_ENTER, {13}},
        {"F1", true, KEY_F(1), {0, scan::F1}},
        {"F5", true, KEY_F(5), {0, 63}},
        {"F10", true, KEY_F(10), {0, scan::F10}},
        {"F11", true, KEY_F(11), {0, 133}},
        {"F12", true, KEY_F(12), {0, 134}},
        {"up", true, KEY_UP, {0, scan::UP}},
        {"down", true, KEY_DOWN, {0, scan::DOWN}},
        {"left", true, KEY_LEFT, {0, scan::LEFT}},
        {"right", true, KEY_RIGHT, {0, scan::RIGHT}},
        {"home", true, KEY_HOME, {0, scan::HOME}},
        {"end", true, KEY_END, {0, scan::END}},
        {"page up", true, KEY_PPAGE, {0, scan::PAGE_UP}},
        {"page down", true, KEY_NPAGE, {0, scan::PAGE_DOWN}},
        {"insert", true, KEY_IC, {0, scan::INSERT}},
        {"delete", true, KEY_DC, {0, scan::DELETE}},
        {"keypad home", true, KEY_A1, {0, scan::HOME}},
        {"keypad page down", true, KEY_C3, {0, scan::PAGE_DOWN}},
        {"shift tab", true, KEY_BTAB, {0, 15}},
        {"e acute", false, U'\u00E9', {130}},
        {"light shade", false, U'\u2591', {176}},
        {"no-break space", false, U'\u00A0', {255}},
        {"not in the code page", false, U'\u4E00', {}},
        {"a key the PC lacks", true, KEY_MOUSE, {}},
        {"F13", true, KEY_F(13), {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes_of(terminal_pc_key(c.function_key, c.code)), c.bytes);
    }
}

TEST(TerminalKeys, EveryUpperGlyphTypedArrivesAsItsByte) {
    for (int byte = 128; byte < 255; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(bytes_of(terminal_pc_key(false, terminal_glyph(static_cast<std::uint8_t>(byte)))),
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(byte)});
    }
}

}  // namespace
