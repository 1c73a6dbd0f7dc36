// SPDX-License-Identifier: MIT
/// @file
/// The types of the PC's interrupts: the register record of a software interrupt (as the kit
/// issues them and the test machine's log shows them) and a hardware interrupt handler.
#pragma once

#include <cstdint>

namespace zelvoran {

/// The register record of a software interrupt; it receives the registers on return.
struct Registers {
    std::uint16_t ax = 0;     ///< AX: the function in AH, often a sub-function in AL
    std::uint16_t bx = 0;     ///< BX
    std::uint16_t cx = 0;     ///< CX
    std::uint16_t dx = 0;     ///< DX
    std::uint16_t bp = 0;     ///< BP
    std::uint16_t si = 0;     ///< SI
    std::uint16_t di = 0;     ///< DI
    std::uint16_t ds = 0;     ///< DS
    std::uint16_t es = 0;     ///< ES
    std::uint16_t flags = 0;  ///< the flags on return (FLAG_CARRY among them)

    constexpr std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }  ///< AL
    constexpr std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }  ///< AH
    constexpr std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }  ///< BL
    constexpr std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }  ///< BH
    constexpr std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }  ///< CL
    constexpr std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }  ///< CH
    /// Sets AL, keeping AH.
    constexpr void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    /// Sets AH, keeping AL.
    constexpr void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    /// Sets BL, keeping BH.
    constexpr void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    /// Sets BH, keeping BL.
    constexpr void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
    /// Sets CL, keeping CH.
    constexpr void set_cl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
    /// Sets CH, keeping CL.
    constexpr void set_ch(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | (v << 8)); }
};

/// The carry flag in `Registers::flags`: set on return when a DOS call failed.
inline constexpr std::uint16_t FLAG_CARRY = 0x0001;

/// A hardware interrupt handler: called with the interrupt flag clear; the flag comes back as it
/// was when the handler returns (as IRET restores it). The handler acknowledges the controller.
using InterruptHandler = void (*)();

}  // namespace zelvoran
