// Colours and the cursor on both sides: the console directly, and the caller's terminal by the
// shortest SGR or cursor-position sequence, with the caller's colours remembered so that a colour
// already in force is not sent again.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

// Foreground colour classes: normal 0-7, bright 8-15, blink 16-23, bright blink 24-31.
enum class ColourClass : std::uint8_t { normal, bright, blink, bright_blink };

inline constexpr std::uint8_t MAX_FOREGROUND = 31;
inline constexpr std::uint8_t MAX_BACKGROUND = 7;
inline constexpr std::uint8_t RESET_FOREGROUND = 7;  // the caller's terminal after ESC[0m
inline constexpr std::uint8_t RESET_BACKGROUND = 0;

constexpr ColourClass colour_class(std::uint8_t foreground) {
    return static_cast<ColourClass>((foreground >> 3) & 3);
}

// The console's colour (while `local_colour_on`), always remembered in the session.
void set_local_foreground(std::uint8_t colour);
void set_local_background(std::uint8_t colour);

// Both sides; a value out of range is ignored, and so is one already in force on the caller's side.
void door_set_foreground(std::uint8_t colour);
void door_set_background(std::uint8_t colour);
void door_set_colours(std::uint8_t foreground, std::uint8_t background);
// Column x, row y on both sides (the caller gets row first).
void door_goto(std::int16_t x, std::int16_t y);

// Decimal, no leading blanks or zeros, a minus sign when negative.
ShortText<6> int_to_text(std::int16_t value);
