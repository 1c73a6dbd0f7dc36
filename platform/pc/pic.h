// Inside the PC model: the two cascaded 8259 interrupt controllers as the PC programs them
// (edge-triggered, fixed priority, the slave on master input 2, non-specific EOI).
#pragma once

#include <cstdint>

namespace zelvoran {

inline constexpr std::uint16_t PIC_MASTER_COMMAND = 0x20;
inline constexpr std::uint16_t PIC_MASTER_DATA = 0x21;  // the mask register (IMR) between inits
inline constexpr std::uint16_t PIC_SLAVE_COMMAND = 0xA0;
inline constexpr std::uint16_t PIC_SLAVE_DATA = 0xA1;

// Command port writes.
inline constexpr std::uint8_t PIC_ICW1 = 0x10;          // bit 4: start of an initialisation
inline constexpr std::uint8_t PIC_ICW1_NEED_ICW4 = 0x01;
inline constexpr std::uint8_t PIC_OCW3 = 0x08;          // bit 3 (bit 4 clear): OCW3, else OCW2
inline constexpr std::uint8_t PIC_OCW3_READ_REGISTER = 0x02;  // with bit 0: 1 ISR, 0 IRR
inline constexpr std::uint8_t PIC_OCW3_READ_ISR = 0x01;
inline constexpr std::uint8_t PIC_OCW2_COMMAND_MASK = 0xE0;
inline constexpr std::uint8_t PIC_EOI = 0x20;           // non-specific end of interrupt
inline constexpr std::uint8_t PIC_SPECIFIC_EOI = 0x60;  // plus the level 0 to 7
inline constexpr std::uint8_t PIC_LEVEL_MASK = 0x07;

inline constexpr std::uint8_t PIC_CASCADE_INPUT = 2;  // master input the slave drives
inline constexpr std::uint8_t PIC_MASTER_VECTOR_BASE = 0x08;
inline constexpr std::uint8_t PIC_SLAVE_VECTOR_BASE = 0x70;

// The masks the BIOS leaves: timer, keyboard, cascade and diskette open on the master; the slave
// all masked.
inline constexpr std::uint8_t PIC_MASTER_MASK_AT_START = 0xB8;
inline constexpr std::uint8_t PIC_SLAVE_MASK_AT_START = 0xFF;

// What a test or a fuzz target may look at without the side effects of a port access.
struct PicSnapshot {
    std::uint8_t irr, isr, imr, vector_base;
};
PicSnapshot pic_snapshot(bool slave);


}  // namespace zelvoran
