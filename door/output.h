// SPDX-License-Identifier: MIT
/// @file
/// The output path: every text the caller sees goes to the line through `send_remote`, and
/// `door_write` and `door_write_line` show it on both sides, the local echo taking one of three
/// roads: through the ANSI interpreter, straight to the console, or (local display off) nowhere.
#pragma once

#include <string_view>

#include "../platform/short_text.h"

namespace zelvoran {

inline constexpr char CARRIAGE_RETURN = 13;  ///< CR: the first byte of a line end
inline constexpr char LINE_FEED = 10;        ///< LF: the second byte of a line end

/// To the caller only, byte by byte; ends the session when carrier is gone. Called only when
/// `local_mode` is false.
void send_remote(const Text& text);
/// To both sides, no line end.
void door_write(const Text& text);
/// To both sides, then a line end (CR LF) on both sides.
void door_write_line(const Text& text);

/// To both sides, a text of any length (a std::string, a string literal): one longer than a Text
/// goes out whole, in pieces of at most 255 characters, the hex filter seeing the whole text.
void door_write(std::string_view text);
/// To both sides, a text of any length, then a line end that is never cut.
void door_write_line(std::string_view text);
/// To both sides, a string literal or any other text ending in a NUL, of any length.
inline void door_write(const char* text) { door_write(std::string_view(text)); }
/// To both sides, a text ending in a NUL, of any length, then a line end.
inline void door_write_line(const char* text) { door_write_line(std::string_view(text)); }
/// To both sides, a short text of any capacity (`door_session.user_name`).
template <std::size_t N>
void door_write(const ShortText<N>& text) { door_write(Text(text)); }
/// To both sides, a short text of any capacity, then a line end.
template <std::size_t N>
void door_write_line(const ShortText<N>& text) { door_write_line(Text(text)); }
/// To both sides, one character (`door_write('x')`).
inline void door_write(char ch) { door_write(std::string_view(&ch, 1)); }

}  // namespace zelvoran
