// SPDX-License-Identifier: MIT
// Inside the PC model: the two cascaded 8259 interrupt controllers as the PC programs them
// (edge-triggered, fixed priority, the slave on master input 2). Of the end-of-interrupt commands
// the non-specific EOI the PC gives and the specific EOI are carried out; rotation is ignored.
#pragma once

#include <cstdint>

#include "platform/hw/pic.h"
#include "platform/pc/bus.h"

namespace zelvoran {

// The masks the BIOS leaves: timer, keyboard, cascade and diskette open on the master; the slave
// all masked.
inline constexpr std::uint8_t PIC_MASTER_MASK_AT_START = 0xB8;
inline constexpr std::uint8_t PIC_SLAVE_MASK_AT_START = 0xFF;

// One 8259: the input levels and the IRR (the pins the devices' lines reach), the ISR and the
// mask, the vector base and where an initialisation stands. Made as the BIOS leaves it.
struct Pic {
    Pic() = default;
    Pic(std::uint8_t vector_base, std::uint8_t mask);
    IrqPins pins{};
    std::uint8_t isr = 0;
    std::uint8_t imr = 0xFF;
    std::uint8_t open = 0;  // the requests it would take: unmasked, above every level in service
    std::uint8_t vector_base = 0;
    std::uint8_t init_step = 0;
    bool icw4_needed = false;
    bool read_isr = false;  // OCW3: the command port reads the ISR instead of the IRR
};

// What a test or a fuzz target may look at without the side effects of a port access.
struct PicSnapshot {
    std::uint8_t irr, isr, imr, vector_base;
};

// The master and the slave on its input 2, as the PC wires them; made as the BIOS leaves them.
struct CascadedPics {
    CascadedPics();
    Pic master;
    Pic slave;

    // Claims their ports on the bus and works out the request to the processor.
    void map();
    // Where IRQ 0 to 15 of the bus meets them.
    IrqInput input(std::uint8_t irq);
    // The requests taken while the flag is set (`pic_deliver`).
    void deliver();
    PicSnapshot snapshot(bool of_slave) const;
};

// The machine's controllers, without the side effects of a port access.
PicSnapshot pic_snapshot(bool slave);


}  // namespace zelvoran
