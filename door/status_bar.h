// SPDX-License-Identifier: MIT
/// @file
/// The sysop's status bar on the last row of the local screen, in five styles, and the time
/// accounting behind its "Time:" field and the caller's time limit.
#pragma once

#include <cstdint>

namespace zelvoran {

/// Draws or refreshes the bar in `style` (anything but 1 to 5 shows style 1) and checks the time
/// limit, which may end the program.
void show_status_bar(std::uint8_t style);

/// The time from the start time (h0, m0, s0) to the current time (h, m, s), allowing for one
/// pass over midnight.
void elapsed_since(std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t h0, std::int32_t m0,
                   std::int32_t s0, std::uint16_t& hours, std::uint16_t& minutes,
                   std::uint16_t& seconds);

/// The caller's allowance minus the whole minutes used since start-up.
std::int16_t minutes_left();
/// The caller's minutes are used up: with `time_limit_on`, fewer minutes are left than
/// `time_warning_minutes`. The bar's refresh then ends the session.
bool time_is_up();

}  // namespace zelvoran
