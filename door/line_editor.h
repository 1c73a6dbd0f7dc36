// SPDX-License-Identifier: MIT
/// @file
/// The line editor: a line typed by the caller or the sysop, echoed to both sides as it is
/// typed, with a length limit, a filter, a default text, masking and an optional timeout, while
/// carrier, the sysop's keys, the status bar, the time limit and inactivity are served.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

namespace zelvoran {

/// Which typed characters a line takes; the others are ignored.
enum class LineFilter : std::uint8_t {
    printable,  ///< any character but the controls (0 to 31 and 127)
    digits,     ///< 0 to 9
    upper,      ///< any printable character, letters upper-cased
    allowed,    ///< the characters of `LineRequest::allowed`
};

/// How `door_read_line` ended.
enum class LineEnd : std::uint8_t {
    enter,      ///< Enter: the line is complete
    timeout,    ///< no key came for `LineRequest::timeout_ms`
    carrier,    ///< the caller's carrier went (only with `LineRequest::report_carrier_loss`)
    sysop_key,  ///< a sysop key the kit does not carry out (F2, F4 to F8): see `sysop_command`
};

/// What `door_read_line` is asked for.
struct LineRequest {
    std::uint8_t max_length = 255;             ///< characters the line may hold at most
    LineFilter filter = LineFilter::printable;  ///< which characters it takes
    ShortText<255> allowed;                     ///< the characters of `LineFilter::allowed`
    bool masked = false;                        ///< each character echoed as '*' (passwords)
    /// Milliseconds without a key after which the line ends with `LineEnd::timeout`; 0 for none
    std::uint32_t timeout_ms = 0;
    /// A lost carrier ends the line with `LineEnd::carrier` instead of ending the session
    bool report_carrier_loss = false;
};

/// Reads a line at the cursor into `line`, which holds the default text on entry (shown, the
/// cursor after it; cut to `max_length`) and the text typed on return, however the line ended.
/// Keys: Backspace (8 or 127) and, with `named_keys_on`, Delete erase; Left and Right (19 and 4,
/// the cursor keys of either side) and, with `named_keys_on`, Home and End move; Ctrl-Y clears;
/// Enter ends the line and the cursor goes to the next line; any other end leaves the cursor at
/// the start of the field, so that a call with the text returned as the default goes on with the
/// same line (after a sysop key, say). The echo moves the cursor back with
/// backspaces, so the field must fit on its row; it works on plain callers as on ANSI ones.
LineEnd door_read_line(Text& line, const LineRequest& request = LineRequest());

}  // namespace zelvoran
