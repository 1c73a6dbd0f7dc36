// SPDX-License-Identifier: MIT
// Inside the PC model: the cursor shape the video BIOS has set, for the display to show.
#pragma once

#include <cstdint>

namespace zelvoran {

struct CursorShape {
    std::uint8_t start_line;
    std::uint8_t end_line;
    bool hidden;  // bit 5 of the start line set
};

CursorShape video_cursor_shape();

}  // namespace zelvoran
