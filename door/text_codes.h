// SPDX-License-Identifier: MIT
/// @file
/// Text with colour codes and formatting: BBS pipe codes (`|00` to `|23`) turned into the shortest
/// SGR through the colour setters, and a printf-style formatter into a `Text`.
///
/// Pipe codes: a `|` and two decimal digits. `|00` to `|15` set the foreground to that PC colour
/// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, 8 to 15 their bright
/// forms: 14 yellow, 15 white); `|16` to `|23` set the background to colour 0 to 7. A `|` that
/// does not begin one of these 24 codes is written as it stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "../platform/short_text.h"

namespace zelvoran {

inline constexpr char PIPE_CODE_MARK = '|';          ///< begins a pipe code
inline constexpr std::uint8_t PIPE_BACKGROUND_FROM = 16;  ///< `|16` is background 0
inline constexpr std::uint8_t PIPE_CODE_MOST = 23;   ///< `|23` is background 7, the last code

/// Writes a text to both sides, its pipe codes carried out through `door_set_foreground` and
/// `door_set_background` (so a colour already in force is not sent again) and the rest written
/// as `door_write` writes it.
void door_write_codes(std::string_view text);
/// Writes a text with pipe codes to both sides, as `door_write_codes(std::string_view)`.
template <std::size_t N>
inline void door_write_codes(const ShortText<N>& text) { door_write_codes(text.view()); }
/// Writes a text ending in a NUL with pipe codes to both sides.
inline void door_write_codes(const char* text) { door_write_codes(std::string_view(text)); }

/// A text made as `printf` makes it, cut to 255 characters. Takes the flags `-`, `0`, `+` and
/// blank, a width and a precision (digits or `*`), the sizes `hh`, `h`, `l`, `ll`, `z`, `j` and
/// `t`, and the conversions `d`, `i`, `u`, `x`, `X`, `o`, `c`, `s` and `%`; a `Text` is passed as
/// `"%.*s", int(text.length), text.chars`. Anything else is written as it stands.
[[gnu::format(printf, 1, 2)]] Text text_printf(const char* format, ...);
/// Writes a text made as `text_printf` makes it to both sides (pipe codes in it are not carried
/// out: pass the text to `door_write_codes` for that).
[[gnu::format(printf, 1, 2)]] void door_printf(const char* format, ...);

}  // namespace zelvoran
