// SPDX-License-Identifier: MIT
/// @file
/// The PC's serial ports COM1 to COM4: their usual I/O bases and IRQs (COM3 and COM4 share the
/// IRQs of COM1 and COM2). Entry 0 of each table is COM1.
#pragma once

#include <cstdint>

namespace zelvoran {

inline constexpr std::uint8_t COM_PORTS = 4;  ///< COM1 to COM4
inline constexpr std::uint16_t COM_BASE[COM_PORTS] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};  ///< I/O bases
inline constexpr std::uint8_t COM_IRQ[COM_PORTS] = {4, 3, 4, 3};  ///< their IRQs

}  // namespace zelvoran
