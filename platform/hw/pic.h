// SPDX-License-Identifier: MIT
// The PC's two cascaded 8259 interrupt controllers: their ports, the commands the PC gives them,
// the sixteen IRQs and the vectors the BIOS programs for them.
#pragma once

#include <cstdint>

namespace zelvoran {

inline constexpr std::uint8_t IRQ_COUNT = 16;
inline constexpr std::uint8_t IRQS_PER_PIC = 8;  // IRQ 0 to 7 on the master, 8 to 15 on the slave

inline constexpr std::uint16_t PIC_MASTER_COMMAND = 0x20;
inline constexpr std::uint16_t PIC_MASTER_DATA = 0x21;  // the mask register (IMR) between inits
inline constexpr std::uint16_t PIC_SLAVE_COMMAND = 0xA0;
inline constexpr std::uint16_t PIC_SLAVE_DATA = 0xA1;

// Command port writes.
inline constexpr std::uint8_t PIC_ICW1 = 0x10;  // bit 4: start of an initialisation
inline constexpr std::uint8_t PIC_ICW1_NEED_ICW4 = 0x01;
inline constexpr std::uint8_t PIC_OCW3 = 0x08;  // bit 3 (bit 4 clear): OCW3, else OCW2
inline constexpr std::uint8_t PIC_OCW3_READ_REGISTER = 0x02;  // with bit 0: 1 ISR, 0 IRR
inline constexpr std::uint8_t PIC_OCW3_READ_ISR = 0x01;
inline constexpr std::uint8_t PIC_OCW2_COMMAND_MASK = 0xE0;
inline constexpr std::uint8_t PIC_EOI = 0x20;           // non-specific end of interrupt
inline constexpr std::uint8_t PIC_SPECIFIC_EOI = 0x60;  // plus the level 0 to 7
inline constexpr std::uint8_t PIC_LEVEL_MASK = 0x07;

inline constexpr std::uint8_t PIC_CASCADE_INPUT = 2;  // the master's input the slave drives

// The vector bases the BIOS programs (ICW2).
inline constexpr std::uint8_t PIC_MASTER_VECTOR_BASE = 0x08;  // IRQ 0 to 7
inline constexpr std::uint8_t PIC_SLAVE_VECTOR_BASE = 0x70;   // IRQ 8 to 15

// The vector that serves an IRQ 0 to 15.
constexpr std::uint8_t irq_vector(std::uint8_t irq) {
    return static_cast<std::uint8_t>(irq < IRQS_PER_PIC
                                         ? PIC_MASTER_VECTOR_BASE + irq
                                         : PIC_SLAVE_VECTOR_BASE + irq - IRQS_PER_PIC);
}

}  // namespace zelvoran
