// Inside the PC model: the two cascaded 8259 interrupt controllers as the PC programs them
// (edge-triggered, fixed priority, the slave on master input 2, non-specific EOI).
#pragma once

#include <cstdint>

#include "platform/hw/pic.h"

namespace zelvoran {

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
