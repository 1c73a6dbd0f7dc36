// SPDX-License-Identifier: MIT
/// @file
/// The PC underneath the kit: software interrupts with a register record, the I/O port bus, the
/// processor interrupt flag, the interrupt vector table and the text screen memory.
/// Part of the platform contract: every platform provides all of it (on Linux the PC model of
/// platform/pc, on DOS the machine itself); the calls marked below are compiler barriers.
#pragma once

#include <cstdint>

#include "platform/interrupt_types.h"

namespace zelvoran {

/// Software interrupt numbers the kit issues.
namespace intr {
inline constexpr std::uint8_t VIDEO = 0x10;
inline constexpr std::uint8_t EQUIPMENT = 0x11;
inline constexpr std::uint8_t FOSSIL = 0x14;
inline constexpr std::uint8_t SYSTEM = 0x15;  ///< DESQview's programming interface
inline constexpr std::uint8_t DOS = 0x21;
inline constexpr std::uint8_t MULTIPLEX = 0x2F;
}  // namespace intr

void interrupt_call(std::uint8_t number, Registers& registers);
void dos_call(Registers& registers);  ///< interrupt 21h


/// A vector as the processor's table holds it: a far code address, segment in the high word,
/// offset in the low word. The kit keeps it and puts it back whole; only the platform knows what it
/// points at. 0 is an empty vector.
using InterruptVector = std::uint32_t;

InterruptVector get_interrupt_vector(std::uint8_t number);
/// Puts a vector read by get_interrupt_vector back exactly as it was.
void set_interrupt_vector(std::uint8_t number, InterruptVector vector);
/// Installs a handler: the vector then points at the platform's entry for `number`, which saves
/// every register, calls `handler` on a stack of its own and returns from the interrupt.
void set_interrupt_vector(std::uint8_t number, InterruptHandler handler);

// Compiler barriers: every call below is one, so that memory an interrupt handler changes is read
// again after it. A loop that waits for the handler must make one of these calls on each turn.

/// Each access is followed by an interrupt window.
std::uint8_t port_in(std::uint16_t address);
void port_out(std::uint16_t address, std::uint8_t value);

void interrupts_off();
void interrupts_on();  ///< an interrupt window follows
bool interrupts_enabled();

/// One turn of a wait loop, with interrupts enabled, for memory that only an interrupt handler
/// changes: an interrupt window. The processor may sleep here until the next interrupt.
void cpu_pause();
/// One turn of a wait loop that polls I/O ports, which no interrupt may come to end: an interrupt
/// window, but the processor never sleeps here.
void port_poll_pause();

/// The 80x25 text page (4000 bytes, character then attribute) at segment B000h or B800h.
inline constexpr std::uint16_t SEGMENT_MONO = 0xB000;
inline constexpr std::uint16_t SEGMENT_COLOUR = 0xB800;
std::uint8_t* screen_memory(std::uint16_t segment);

}  // namespace zelvoran
