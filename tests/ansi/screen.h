// SPDX-License-Identifier: MIT
// Helpers of the interpreter's tests: feeding byte strings in different splits, and the text page
// as a value that can be compared and shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/ansi.h"
#include "platform/console.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace ansi_test {

// The whole text page with the cursor and the attribute text is written in.
struct Screen {
    std::vector<std::uint8_t> characters;  // 2000, row by row
    std::vector<std::uint8_t> attributes;
    std::uint8_t cursor_column = 0;
    std::uint8_t cursor_row = 0;
    std::uint8_t attribute = 0;
    bool operator==(const Screen&) const = default;
};

inline Screen capture() {
    Screen s;
    s.characters.reserve(SCREEN_COLUMNS * SCREEN_ROWS);
    s.attributes.reserve(SCREEN_COLUMNS * SCREEN_ROWS);
    for (std::uint8_t row = 1; row <= SCREEN_ROWS; ++row) {
        for (std::uint8_t column = 1; column <= SCREEN_COLUMNS; ++column) {
            s.characters.push_back(test_machine::char_at(column, row));
            s.attributes.push_back(test_machine::attr_at(column, row));
        }
    }
    s.cursor_column = test_machine::cursor_column();
    s.cursor_row = test_machine::cursor_row();
    s.attribute = console_attribute();
    return s;
}

// A fresh machine with a blank page in light grey on black.
inline void fresh_screen() {
    test_machine::bind();
    console_foreground(7);
    console_background(0);
    console_clear();
}

// Feeds bytes as texts of at most `piece` characters each (255: as whole as a text can be).
inline void feed_in_pieces(std::string_view bytes, std::size_t piece = Text::capacity) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
        ansi_feed(Text(bytes.substr(at, n)));
    }
}

inline void feed_split(std::string_view bytes, std::size_t offset) {
    feed_in_pieces(bytes.substr(0, offset));
    feed_in_pieces(bytes.substr(offset));
}

// The glyph the console shows for each byte, for readable screens.
inline constexpr const char* cp437_glyphs[256] = {
    "␀", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// The page as text: 25 rows of glyphs, a blank line, 25 rows of foreground digits (0-F), a blank
// line, 25 rows of background digits (8-F where the cell blinks), then the cursor line.
inline std::string render(const Screen& s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            out += cp437_glyphs[s.characters[row * SCREEN_COLUMNS + column]];
        out += '\n';
    }
    out += '\n';
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            out += hex[s.attributes[row * SCREEN_COLUMNS + column] & 0x0F];
        out += '\n';
    }
    out += '\n';
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            out += hex[s.attributes[row * SCREEN_COLUMNS + column] >> 4];
        out += '\n';
    }
    out += "cursor " + std::to_string(s.cursor_column) + "," + std::to_string(s.cursor_row) +
           " attribute " + std::to_string(s.attribute) + "\n";
    return out;
}

// The lines of two renderings that differ, numbered, for a failure message.
inline std::string line_diff(const std::string& expected, const std::string& actual) {
    auto split = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    };
    std::vector<std::string> a = split(expected), b = split(actual);
    std::string out;
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
        std::string x = i < a.size() ? a[i] : "", y = i < b.size() ? b[i] : "";
        if (x != y)
            out += "line " + std::to_string(i + 1) + "\n  expected: " + x + "\n  actual:   " + y + "\n";
    }
    return out;
}

}  // namespace ansi_test
