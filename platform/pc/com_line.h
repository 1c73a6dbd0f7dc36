// SPDX-License-Identifier: MIT
// Inside the PC model: the line behind one COM port as the UART and the FOSSIL resident share it,
// found when it is first wanted (the wiring may hand a line over after the reset) and opened once,
// by the first of them to use it.
#pragma once

#include <cstdint>

#include "platform/pc/line.h"

namespace zelvoran {

class ComLine {
public:
    // Where the port's line is found: the backend's wiring, or a test's own line.
    using Find = Line* (*)(std::uint8_t com);

    ComLine() = default;
    ComLine(std::uint8_t com, Find find) : com_(com), find_(find) {}

    std::uint8_t com() const { return com_; }
    // The line, opened (`Line::open`) on the first call; nullptr when the port has no wiring, of
    // which the sysop is told once.
    Line* opened();

private:
    std::uint8_t com_ = 0;
    Find find_ = nullptr;
    bool opened_ = false;
    bool told_unwired_ = false;
};

}  // namespace zelvoran
