// SPDX-License-Identifier: MIT
/// @file
/// Notices to a caller who is waited for: the time-left warnings at the minutes the door or the
/// sysop lists and the line that carries a warning, shown over the window's last row on both
/// sides and gone from the cursor's way: the cursor, its row and the colours are put back.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

namespace zelvoran {

/// A warning's text with its first "%d" replaced by `number`.
Text worded(const ShortText<79>& text, std::int32_t number);

/// Shows `line` (cut to 79 characters) on the last row of the window on both sides, in the
/// notice colours, then puts the cursor, `cursor_row` and the colours back as they were.
void warn_caller(const Text& line);

/// Warns the caller once for each minute of `time_left_warnings` that the minutes left have
/// reached, while the time limit is on; time added later arms a warning again. Called by every
/// wait of the kit.
void serve_time_left_warnings();

/// Takes a list of minutes such as "5,2,1" into `time_left_warnings`; false, the list unchanged,
/// when it is no such list (more minutes than places, a number above 255, anything else).
bool set_time_left_warnings(std::string_view list);

}  // namespace zelvoran
