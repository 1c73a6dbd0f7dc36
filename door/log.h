// SPDX-License-Identifier: MIT
/// @file
/// The door log: a file the sysop names (ZELVORAN_LOG, or `log_file_name`), one line per event,
/// each with the date, the time, the node and the process: the session's start and its end and why,
/// the sysop's commands, and lines of the door's own. Each line is appended in one write, so that
/// the doors of several nodes share one log without tearing each other's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../platform/short_text.h"

namespace zelvoran {

/// Why the session ends, as the end line of the log says it.
enum class SessionEnd : std::uint8_t {
    exit_code,     ///< the door's own end, or a runtime error: the exit code says which
    time_limit,    ///< the caller's time ran out
    inactivity,    ///< the caller sent nothing for `inactivity_seconds`
    sysop_exit,    ///< the sysop's Exit key
    sysop_hangup,  ///< the sysop's Hangup key
};

/// The most characters of a log line, its date, time, node and process included; the rest of a
/// longer text is cut.
inline constexpr std::size_t LOG_LINE_MOST = 320;

/// A line of the door's own in the log (nothing when there is no log). Line ends and other
/// control characters in it are written as blanks, so that a text never makes two lines.
void door_log(std::string_view text);
/// A line of the door's own in the log, as `door_log(std::string_view)`.
template <std::size_t N>
inline void door_log(const ShortText<N>& text) { door_log(text.view()); }
/// A line of the door's own in the log: a text ending in a NUL.
inline void door_log(const char* text) { door_log(std::string_view(text)); }

/// The log the session writes to: `log_file_name`, else the one ZELVORAN_LOG names; empty for none.
Text door_log_name();

/// The kit's own lines: the start (door, caller, line and speed), called by `door_start`.
void log_session_start();
/// The end and why (the reason noted last, a lost carrier, the exit code), called by the kit's
/// exit procedure.
void log_session_end();
/// A start refused before the session began, with the message the sysop was shown.
void log_refused_start(const Text& message);
/// Notes why the session is about to end, for its end line.
void note_session_end(SessionEnd why);
/// Logs a sysop command of the local function keys, and notes the end that Exit and Hangup bring.
void note_sysop_command(std::uint8_t command);

}  // namespace zelvoran
