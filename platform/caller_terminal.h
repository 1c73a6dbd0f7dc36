// SPDX-License-Identifier: MIT
/// @file
/// What the platform knows of the caller's terminal behind a COM port besides the line's bytes:
/// its window size, when the line has told it (TELNET NAWS), and whether it speaks UTF-8. On
/// Linux the wiring answers, from the host line behind the port (the PC model's lines carry
/// bytes and modem lines only); on a line that says nothing (a real PC's UART, a modem) there is
/// no window and the caller gets code page 437. Part of the platform contract: every platform
/// provides it (a real PC's answers are "no window" and "no UTF-8").
#pragma once

#include <cstdint>

namespace zelvoran {

/// The size of the caller's window.
struct CallerWindow {
    std::uint16_t columns = 0;  ///< characters a row
    std::uint16_t rows = 0;     ///< rows
};

/// The caller's window in characters; false while the line has not told it.
bool caller_window(std::uint8_t com, CallerWindow& window);

/// How a door that has learnt the caller's charset itself (from a drop file of its own, say) says
/// that the caller's terminal speaks UTF-8 (or not); the kit never calls it. From then on the
/// line behind the port shows the caller code page 437 as UTF-8 and takes what it types back to
/// code page 437, folding its Enter and cursor keys as for a TELNET caller. A port with no such
/// line ignores it.
void caller_set_utf8(std::uint8_t com, bool on);
/// True when the caller behind port `com` speaks UTF-8 (as the wiring said, as the line found out
/// with `auto`, or as the door said).
bool caller_utf8(std::uint8_t com);

}  // namespace zelvoran
