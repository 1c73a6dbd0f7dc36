// SPDX-License-Identifier: MIT
// Inside the platform: the console's window, cursor and attribute on the text page, which every
// platform's console keeps alike. They are held 0-based and absolute; the console's interface
// speaks 1-based and relative to the window. How the page itself is written is each platform's.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace zelvoran {

// The controls both consoles act on, and the blank a cleared cell holds.
inline constexpr std::uint8_t CH_BELL = 7;
inline constexpr std::uint8_t CH_BACKSPACE = 8;
inline constexpr std::uint8_t CH_LF = 10;
inline constexpr std::uint8_t CH_CR = 13;
inline constexpr std::uint8_t BLANK = ' ';

inline constexpr std::uint8_t NORMAL_ATTRIBUTE = 0x07;
inline constexpr std::uint8_t ATTR_FOREGROUND = 0x0F;
inline constexpr std::uint8_t ATTR_BACKGROUND = 0x70;
inline constexpr std::uint8_t BLINK_FOREGROUND_FROM = 16;  // foregrounds 16 to 31 blink

struct TextWindow {
    std::uint8_t left = 0, top = 0, right = SCREEN_COLUMNS - 1, bottom = SCREEN_ROWS - 1;
    std::uint8_t column = 0, row = 0;
    std::uint8_t attribute = NORMAL_ATTRIBUTE;

    constexpr unsigned width() const { return right - left + 1u; }
    constexpr unsigned height() const { return bottom - top + 1u; }

    constexpr void home() {
        column = left;
        row = top;
    }

    // A window that does not fit the screen is ignored; a new one puts the cursor at its top left.
    constexpr void set(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
        if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > SCREEN_COLUMNS || y2 > SCREEN_ROWS) return;
        left = static_cast<std::uint8_t>(x1 - 1);
        top = static_cast<std::uint8_t>(y1 - 1);
        right = static_cast<std::uint8_t>(x2 - 1);
        bottom = static_cast<std::uint8_t>(y2 - 1);
        home();
    }

    // The whole screen, as a mode set leaves it (the cursor is not moved).
    constexpr void whole_screen() {
        left = 0;
        top = 0;
        right = SCREEN_COLUMNS - 1;
        bottom = SCREEN_ROWS - 1;
    }

    // False, and nothing moved, for a place outside the window.
    constexpr bool go_to(std::uint8_t x, std::uint8_t y) {
        if (x < 1 || y < 1 || x > width() || y > height()) return false;
        column = static_cast<std::uint8_t>(left + x - 1);
        row = static_cast<std::uint8_t>(top + y - 1);
        return true;
    }

    constexpr std::uint8_t where_x() const { return static_cast<std::uint8_t>(column - left + 1); }
    constexpr std::uint8_t where_y() const { return static_cast<std::uint8_t>(row - top + 1); }

    constexpr void set_foreground(std::uint8_t colour) {
        std::uint8_t next = static_cast<std::uint8_t>((attribute & ATTR_BACKGROUND) | (colour & ATTR_FOREGROUND));
        if (colour >= BLINK_FOREGROUND_FROM) next |= ATTR_BLINK;
        attribute = next;
    }

    constexpr void set_background(std::uint8_t colour) {
        attribute = static_cast<std::uint8_t>((attribute & (ATTR_BLINK | ATTR_FOREGROUND)) | ((colour & 0x07) << 4));
    }
};

}  // namespace zelvoran
