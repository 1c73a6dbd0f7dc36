// SPDX-License-Identifier: MIT
// Inside the session core: what the boxes, the pop-ups and the chat share about the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/short_text.h"

namespace zelvoran {

// A text of `count` times `ch` (at most 255).
Text repeated_char(char ch, std::size_t count);
// The last row of the window above the status bar (the screen's last before start-up).
std::uint8_t window_bottom_row();

}  // namespace zelvoran
