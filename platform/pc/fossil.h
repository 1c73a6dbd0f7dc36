// SPDX-License-Identifier: MIT
// Inside the PC model: the FOSSIL resident on int 14h (functions by the published FOSSIL
// standard, revision 5) and, where no FOSSIL is loaded, the BIOS's own int 14h.
#pragma once

#include <cstdint>

#include "platform/hw/fossil.h"

namespace zelvoran {

inline constexpr std::uint8_t FOSSIL_REVISION = 5;         // BH after init
inline constexpr std::uint8_t FOSSIL_MAX_FUNCTION = 0x0C;  // BL after init
inline constexpr std::uint16_t FOSSIL_BUFFER_SIZE = 4096;  // each of input and output, per port

}  // namespace zelvoran
