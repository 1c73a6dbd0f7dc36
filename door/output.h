// The output path: every text the caller sees goes to the line through `send_remote`, and
// `door_write` and `door_write_line` show it on both sides, the local echo taking one of three
// roads: through the ANSI interpreter, straight to the console, or (local display off) nowhere.
#pragma once

#include "platform/short_text.h"

inline constexpr char CARRIAGE_RETURN = 13;
inline constexpr char LINE_FEED = 10;

// To the caller only, byte by byte; ends the session when carrier is gone. Called only when
// `local_mode` is false.
void send_remote(const Text& text);
// To both sides, no line end.
void door_write(const Text& text);
// To both sides, then a line end (CR LF) on both sides.
void door_write_line(const Text& text);
