// The local text console: the 80x25 text page with a window, a cursor and an attribute, the
// local keyboard and a millisecond delay. Coordinates are 1-based and window-relative.
#pragma once

#include <cstddef>
#include <cstdint>

#include "short_text.h"

inline constexpr std::uint8_t SCREEN_COLUMNS = 80;
inline constexpr std::uint8_t SCREEN_ROWS = 25;
inline constexpr std::size_t TEXT_PAGE_BYTES = SCREEN_COLUMNS * SCREEN_ROWS * 2;  // 4000

// Text modes as the video BIOS numbers them.
inline constexpr std::uint16_t TEXT_MODE_BW80 = 2;
inline constexpr std::uint16_t TEXT_MODE_CO80 = 3;
inline constexpr std::uint16_t TEXT_MODE_MONO = 7;

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
inline constexpr std::uint8_t ATTR_BLINK = 0x80;

void console_window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
void console_clear();
void console_clear_eol();
void console_goto(std::uint8_t x, std::uint8_t y);  // outside the window (0 included): ignored
std::uint8_t console_where_x();
std::uint8_t console_where_y();
void console_foreground(std::uint8_t colour);  // 16 or more: colour mod 16 with blink on
void console_background(std::uint8_t colour);  // colour mod 8
std::uint8_t console_attribute();              // the attribute text is written in now

void console_write(const char* chars, std::size_t count);
template <std::size_t N>
inline void console_write(const ShortText<N>& text) { console_write(text.chars, text.length); }
inline void console_write(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    console_write(text, n);
}
void console_write_char(char ch);
void console_write_int(std::int32_t value);
void console_write_line();  // CR LF

bool console_key_pressed();
char console_read_key();  // waits; an extended key comes as 0, then its scan code
void console_delay(std::uint16_t ms);

// Who the session is for, told to the sysop's tools (the listing of the running doors).
void console_describe_session(std::uint16_t node, const char* user_name, std::size_t length);

std::uint16_t console_text_mode();
void console_set_text_mode(std::uint16_t mode);
void console_direct_video(bool on);
bool console_direct_video_on();

// Scan codes of the extended keys the kit and its tests name.
namespace scan {
inline constexpr std::uint8_t F1 = 59;
inline constexpr std::uint8_t F10 = 68;
inline constexpr std::uint8_t HOME = 71;
inline constexpr std::uint8_t UP = 72;
inline constexpr std::uint8_t PAGE_UP = 73;
inline constexpr std::uint8_t LEFT = 75;
inline constexpr std::uint8_t RIGHT = 77;
inline constexpr std::uint8_t END = 79;
inline constexpr std::uint8_t DOWN = 80;
inline constexpr std::uint8_t PAGE_DOWN = 81;
inline constexpr std::uint8_t INSERT = 82;
inline constexpr std::uint8_t DELETE = 83;
}  // namespace scan
