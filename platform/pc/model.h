// SPDX-License-Identifier: MIT
// Inside the PC model: how its parts are put back to their start by `machine_reset` and how they
// reach one another (the lines behind the COM ports, the software interrupt services).
#pragma once

#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/line.h"

namespace zelvoran {

// The processor's interrupt flag (IF), read at every interrupt window.
extern bool cpu_interrupt_flag;

// The interrupt controllers' request to the processor (`pic_request_pending`, the cheap test an
// interrupt window makes) is taken by `pic_deliver`: while the interrupt flag is set, the
// controllers acknowledge the pending requests in priority order and hand each one's vector to
// the processor (`cpu_take_interrupt`). When nothing more can be taken it clears
// `pic_request_pending` (not the interrupt flag, which every handler's return sets again).
void pic_deliver();

// A hardware interrupt taken through `vector`, as the processor takes one: the flag cleared, the
// handler the vector table holds entered, the flag set again by the return. Where the vector
// points at none of the model's handlers (emptied, or a foreign address), the BIOS's handler of
// that IRQ stands in for whatever code is there, so that the level does not stay in service.
inline void cpu_take_interrupt(std::uint8_t vector);

// The handler the vector of interrupt `number` enters, or nullptr when it points at none of the
// model's handlers (an INT through it then does nothing, as an IRET).
InterruptHandler interrupt_handler(std::uint8_t number);

// Pauses of a wait loop since the last hardware interrupt was taken. After a few in a row the
// loop waits for something that moves only with time (a paced line's frame) in the idle wait,
// instead of spinning until it comes.
extern unsigned cpu_pauses_in_a_row;
inline constexpr unsigned PAUSES_BEFORE_WAIT = 2;
// A paced line's waits (uart_wait_for_transmitters): the shortest wait while the program has more
// to hand over, and how far behind its schedule the line may catch up afterwards.
inline constexpr std::uint64_t PACED_WAIT_NS = 5'000'000;
inline constexpr std::uint64_t PACED_CATCH_UP_NS = 20'000'000;

// The parts' resets, in the order `machine_reset` runs them once it has built the machine anew
// (the bus, the controllers, the IRQ lines, the COM lines and the UARTs): each maps its devices
// on the new bus and adds its hooks.
void cpu_reset();
void pic_reset();
void uart_reset();
void fossil_reset();
void bios_reset();
// The BIOS's handlers on the vectors of IRQ 0 to 15, run with the controllers' reset: they
// acknowledge an interrupt nobody claimed and return.
void bios_irq_handlers_install();
// The BIOS's handler of the IRQ `vector` serves, nullptr for a vector of no IRQ.
InterruptHandler bios_irq_handler(std::uint8_t vector);

// The line of COM1 to COM4, opened (`Line::open`) on the first call since the reset; the UART model
// and the FOSSIL resident share it. nullptr when the port has no wiring.
Line* com_line_opened(std::uint8_t com);

// The UART model looks at every line at the next window (and an MSR read before it reads the line).
void uart_lines_changed();

// The software interrupt services of the BIOS, DOS, the multiplex interrupt and the FOSSIL.
void bios_video_service(Registers& registers);      // int 10h
void bios_equipment_service(Registers& registers);  // int 11h
void bios_system_service(Registers& registers);     // int 15h
void dos_service(Registers& registers);             // int 21h
void multiplex_service(Registers& registers);       // int 2Fh
void fossil_service(Registers& registers);          // int 14h

// Gives up the processor for a moment, as a multitasker's time-slice release does: the host's idle
// wait with a short timeout (the test clock advances instead), then an interrupt window.
void release_processor();
inline constexpr std::uint32_t RELEASE_WAIT_MS = 5;

inline void cpu_take_interrupt(std::uint8_t vector) {
    cpu_interrupt_flag = false;
    cpu_pauses_in_a_row = 0;
    InterruptHandler handler = interrupt_handler(vector);
    if (!handler) handler = bios_irq_handler(vector);
    if (handler) handler();
    cpu_interrupt_flag = true;  // IRET restores the flag the interrupt was taken with
}

}  // namespace zelvoran
