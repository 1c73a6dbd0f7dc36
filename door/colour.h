// SPDX-License-Identifier: MIT
/// @file
/// Colours and the cursor on both sides: the console directly, and the caller's terminal by the
/// shortest SGR or cursor-position sequence, with the caller's colours remembered so that a colour
/// already in force is not sent again.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

namespace zelvoran {

/// Foreground colour classes: normal 0-7, bright 8-15, blink 16-23, bright blink 24-31.
enum class ColourClass : std::uint8_t {
    normal,        ///< 0 to 7: bold and blink off
    bright,        ///< 8 to 15: bold
    blink,         ///< 16 to 23: blink
    bright_blink,  ///< 24 to 31: bold and blink
};

/// The highest foreground the door setters take (15 and blink).
inline constexpr std::uint8_t MAX_FOREGROUND = 31;
/// The highest background the door setters take.
inline constexpr std::uint8_t MAX_BACKGROUND = 7;
inline constexpr std::uint8_t RESET_FOREGROUND = 7;  ///< the caller's terminal after ESC[0m
inline constexpr std::uint8_t RESET_BACKGROUND = 0;  ///< the caller's terminal after ESC[0m

/// The class of a foreground 0 to 31.
constexpr ColourClass colour_class(std::uint8_t foreground) {
    return static_cast<ColourClass>((foreground >> 3) & 3);
}

/// True when the caller's side gets colour and cursor sequences: a caller is on line and their
/// terminal is not plain text (`caller_emulation` is not `none`).
bool caller_takes_sequences();

/// The door's own text has changed the colours of the local echo (colour sequences the local
/// ANSI interpreter carried out): the console's colours now are the ones in force on the caller's
/// side too, so a setter after them sends what it must.
void take_colours_from_local_echo();

/// Sets the console's foreground (while `local_colour_on`) and remembers it in `local_foreground`.
void set_local_foreground(std::uint8_t colour);
/// Sets the console's background (while `local_colour_on`) and remembers it in `local_background`.
void set_local_background(std::uint8_t colour);

/// Sets the foreground (0 to 31) on both sides, sending the shortest SGR sequence (nothing to a
/// plain-text caller); a value out of range, or the one already in force on the caller's side,
/// is ignored.
void door_set_foreground(std::uint8_t colour);
/// Sets the background (0 to 7) on both sides, as `door_set_foreground` does.
void door_set_background(std::uint8_t colour);
/// Sets both colours on both sides, with one sequence when both change.
void door_set_colours(std::uint8_t foreground, std::uint8_t background);
/// Column x, row y on both sides (the caller gets row first; a plain-text caller nothing).
void door_goto(std::int16_t x, std::int16_t y);

/// The decimal text of a number: no leading blanks or zeros, a minus sign when negative.
ShortText<6> int_to_text(std::int16_t value);

}  // namespace zelvoran
