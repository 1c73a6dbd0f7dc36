// SPDX-License-Identifier: MIT
/// @file
/// The local text console: the 80x25 text page with a window, a cursor and an attribute, the
/// local keyboard and a millisecond delay. Coordinates are 1-based and window-relative.
/// Part of the platform contract: every platform provides all of it. The keyboard polls
/// (`console_key_pressed`, `console_read_key`) and `console_delay` are compiler barriers and let
/// pending interrupts in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "short_text.h"

namespace zelvoran {

inline constexpr std::uint8_t SCREEN_COLUMNS = 80;  ///< columns of the text page
inline constexpr std::uint8_t SCREEN_ROWS = 25;     ///< rows of the text page
inline constexpr std::size_t TEXT_PAGE_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2;  ///< 4000

inline constexpr std::uint16_t TEXT_MODE_BW80 = 2;  ///< 80x25 grey (video BIOS mode 2)
inline constexpr std::uint16_t TEXT_MODE_CO80 = 3;  ///< 80x25 colour (mode 3)
inline constexpr std::uint16_t TEXT_MODE_MONO = 7;  ///< 80x25 monochrome (mode 7)

/// The blink bit of an attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
inline constexpr std::uint8_t ATTR_BLINK = 0x80;

/// Sets the window to columns x1 to x2, rows y1 to y2 of the screen, the cursor to its top left
/// corner; a window that does not fit the screen is ignored.
void console_window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
/// Clears the window in the current background; the cursor goes to its top left corner.
void console_clear();
/// Clears from the cursor to the end of its row in the window.
void console_clear_eol();
/// Moves the cursor to column x, row y of the window; a place outside it (0 included) is ignored.
void console_goto(std::uint8_t x, std::uint8_t y);
std::uint8_t console_where_x();  ///< the cursor's column in the window
std::uint8_t console_where_y();  ///< the cursor's row in the window
/// Sets the colour of what is written next; 16 or more is colour mod 16 with blink on.
void console_foreground(std::uint8_t colour);
void console_background(std::uint8_t colour);  ///< sets the background: colour mod 8
std::uint8_t console_attribute();              ///< the attribute text is written in now

/// Writes characters at the cursor, for the sysop alone (the caller sees none of it).
void console_write(const char* chars, std::size_t count);
/// Writes a text at the cursor, for the sysop alone.
template <std::size_t N>
inline void console_write(const ShortText<N>& text) { console_write(text.chars, text.length); }
/// Writes a NUL-terminated text at the cursor, for the sysop alone.
inline void console_write(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    console_write(text, n);
}
/// Writes one character, for the sysop alone.
inline void console_write_char(char ch) { console_write(&ch, 1); }
/// Writes a number in decimal, for the sysop alone.
inline void console_write_int(std::int32_t value) { console_write(decimal_text(value)); }
/// Ends the line (CR LF), for the sysop alone.
inline void console_write_line() { console_write("\r\n", 2); }

bool console_key_pressed();  ///< true when a local key is waiting
char console_read_key();  ///< waits for a local key; an extended key comes as 0, then its scan code
void console_delay(std::uint16_t ms);  ///< waits `ms` milliseconds
/// A program that polls the keyboard and its line says when it next has something to do if no
/// key comes: in `ms` milliseconds (`NOTHING_DUE`: nothing is due). A platform that keeps the
/// processor idle between polls wakes by then; one that never does ignores it.
void console_next_due(std::uint32_t ms);
inline constexpr std::uint32_t NOTHING_DUE = 0xFFFFFFFFu;  ///< `console_next_due`: nothing is due

/// Who the session is for, told to the sysop's tools (the listing of the running doors).
void console_describe_session(std::uint16_t node, const char* user_name, std::size_t length);

std::uint16_t console_text_mode();               ///< the video mode in force
void console_set_text_mode(std::uint16_t mode);  ///< sets a text mode, clearing the screen
/// Writes straight to the text page (true) or through the BIOS (false).
void console_direct_video(bool on);
bool console_direct_video_on();  ///< true while writing straight to the text page

/// Scan codes of the extended keys the kit and its tests name.
namespace scan {
inline constexpr std::uint8_t F1 = 59;         ///< F1; F2 to F10 follow it
inline constexpr std::uint8_t F10 = 68;        ///< F10
inline constexpr std::uint8_t HOME = 71;       ///< Home
inline constexpr std::uint8_t UP = 72;         ///< cursor up
inline constexpr std::uint8_t PAGE_UP = 73;    ///< Page Up
inline constexpr std::uint8_t LEFT = 75;       ///< cursor left
inline constexpr std::uint8_t RIGHT = 77;      ///< cursor right
inline constexpr std::uint8_t END = 79;        ///< End
inline constexpr std::uint8_t DOWN = 80;       ///< cursor down
inline constexpr std::uint8_t PAGE_DOWN = 81;  ///< Page Down
inline constexpr std::uint8_t INSERT = 82;     ///< Insert
inline constexpr std::uint8_t DELETE = 83;     ///< Delete
}  // namespace scan

}  // namespace zelvoran
