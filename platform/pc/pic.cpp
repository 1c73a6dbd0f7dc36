// SPDX-License-Identifier: MIT
// The two 8259 interrupt controllers of the PC model. Edge-triggered inputs latch a request in the
// IRR on a rising edge; the highest-priority unmasked request above every level in service is
// taken: its ISR bit is set, its IRR bit cleared, and its vector number handed to the processor
// (`cpu_take_interrupt`), which enters whatever handler its vector table holds there. As on
// the 8259A, a request counts only while its input stays high: a line that falls before its
// request is taken withdraws it (the chip would answer such an acknowledge with its default IR7,
// which the model never gives, as it acknowledges only requests that stand). The slave's output is
// the master's input 2, so a slave request also sets the master's ISR bit 2.
#include "platform/pc/pic.h"

#include <bit>

#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"

namespace zelvoran {

bool pic_request_pending = false;

namespace {

inline constexpr std::uint8_t INIT_DONE = 0;
inline constexpr std::uint8_t INIT_EXPECT_ICW2 = 2;
inline constexpr std::uint8_t INIT_EXPECT_ICW3 = 3;
inline constexpr std::uint8_t INIT_EXPECT_ICW4 = 4;
// The AT wires the old IRQ 2 pin of the bus to the slave's input 1 (IRQ 9).
inline constexpr std::uint8_t BUS_IRQ2 = 2;
inline constexpr std::uint8_t BUS_IRQ2_REDIRECT = 9;

// Worked out again when the mask or the levels in service change: the unmasked levels above the
// lowest ISR bit, without a loop or a branch.
void open_levels(Pic& pic) {
    const unsigned in_service = pic.isr;
    const std::uint8_t above = static_cast<std::uint8_t>((in_service & (0u - in_service)) - 1u);
    pic.open = static_cast<std::uint8_t>(~pic.imr & above);
}

std::uint8_t master_requests(const CascadedPics& pics) {
    const bool slave_output = (pics.slave.pins.requests & pics.slave.open) != 0;
    return static_cast<std::uint8_t>(pics.master.pins.requests |
                                     (slave_output ? 1u << PIC_CASCADE_INPUT : 0));
}

// Asked when a request, a mask or a level in service changes; nothing else moves the answer.
void update(const CascadedPics& pics) {
    pic_request_pending = (master_requests(pics) & pics.master.open) != 0;
}

void end_of_interrupt(Pic& pic, std::uint8_t command) {
    const std::uint8_t kind = command & PIC_OCW2_COMMAND_MASK;
    if (kind == PIC_EOI) {
        pic.isr = static_cast<std::uint8_t>(pic.isr & (pic.isr - 1u));  // the highest level ends
    } else if (kind == PIC_SPECIFIC_EOI) {
        pic.isr = static_cast<std::uint8_t>(pic.isr & ~(1u << (command & PIC_LEVEL_MASK)));
    }
    // Rotation and priority commands are not used on the PC and are ignored.
}

std::uint8_t pic_read(const Pic& pic, std::uint16_t address) {
    const bool command_port = (address & 1) == 0;
    if (command_port) return pic.read_isr ? pic.isr : pic.pins.requests;
    return pic.imr;
}

[[gnu::always_inline]] inline void pic_write(CascadedPics& pics, Pic& pic, std::uint16_t address,
                                             std::uint8_t value) {
    const bool command_port = (address & 1) == 0;
    if (command_port) {
        if (value == PIC_EOI) {  // the one command a handler gives each time
            end_of_interrupt(pic, value);
        } else if (value & PIC_ICW1) {
            pic.pins.requests = 0;
            pic.isr = 0;
            pic.imr = 0;
            pic.read_isr = false;
            pic.icw4_needed = (value & PIC_ICW1_NEED_ICW4) != 0;
            pic.init_step = INIT_EXPECT_ICW2;
        } else if (value & PIC_OCW3) {
            if (value & PIC_OCW3_READ_REGISTER) pic.read_isr = (value & PIC_OCW3_READ_ISR) != 0;
        } else {
            end_of_interrupt(pic, value);
        }
    } else {
        switch (pic.init_step) {
        case INIT_EXPECT_ICW2:
            pic.vector_base = static_cast<std::uint8_t>(value & ~PIC_LEVEL_MASK);
            pic.init_step = INIT_EXPECT_ICW3;
            break;
        case INIT_EXPECT_ICW3:
            pic.init_step = pic.icw4_needed ? INIT_EXPECT_ICW4 : INIT_DONE;
            break;
        case INIT_EXPECT_ICW4:
            pic.init_step = INIT_DONE;
            break;
        default:
            pic.imr = value;
            break;
        }
    }
    open_levels(pic);
    update(pics);
}

// The bus's devices: the pair, each controller at its two ports.
CascadedPics& pics_of(void* device) { return *static_cast<CascadedPics*>(device); }
std::uint8_t master_read(void* device, std::uint16_t address) {
    return pic_read(pics_of(device).master, address);
}
std::uint8_t slave_read(void* device, std::uint16_t address) {
    return pic_read(pics_of(device).slave, address);
}
void master_write(void* device, std::uint16_t address, std::uint8_t value) {
    pic_write(pics_of(device), pics_of(device).master, address, value);
}
void slave_write(void* device, std::uint16_t address, std::uint8_t value) {
    pic_write(pics_of(device), pics_of(device).slave, address, value);
}

}  // namespace

Pic::Pic(std::uint8_t base, std::uint8_t mask) : imr(mask), vector_base(base) {
    open_levels(*this);
}

CascadedPics::CascadedPics()
    : master(PIC_MASTER_VECTOR_BASE, PIC_MASTER_MASK_AT_START),
      slave(PIC_SLAVE_VECTOR_BASE, PIC_SLAVE_MASK_AT_START) {}

void CascadedPics::map() {
    bus_map(PIC_MASTER_COMMAND, PIC_MASTER_DATA, this, master_read, master_write);
    bus_map(PIC_SLAVE_COMMAND, PIC_SLAVE_DATA, this, slave_read, slave_write);
    update(*this);
}

PicSnapshot CascadedPics::snapshot(bool of_slave) const {
    const Pic& pic = of_slave ? slave : master;
    return PicSnapshot{pic.pins.requests, pic.isr, pic.imr, pic.vector_base};
}

IrqInput CascadedPics::input(std::uint8_t irq) {
    if (irq == BUS_IRQ2) irq = BUS_IRQ2_REDIRECT;
    return IrqInput{irq < IRQS_PER_PIC ? &master.pins : &slave.pins,
                    static_cast<std::uint8_t>(1u << (irq % IRQS_PER_PIC))};
}

void CascadedPics::deliver() {
    while (cpu_interrupt_flag && pic_request_pending) {
        const auto requests = static_cast<std::uint8_t>(master_requests(*this) & master.open);
        if (requests == 0) {  // the requests that set the flag were withdrawn or cannot be taken
            pic_request_pending = false;
            return;
        }
        const int level = std::countr_zero(requests);
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << level);
        master.isr |= bit;
        open_levels(master);
        std::uint8_t vector;
        if (master.pins.requests & bit) {
            master.pins.requests = static_cast<std::uint8_t>(master.pins.requests & ~bit);
            vector = static_cast<std::uint8_t>(master.vector_base + level);
        } else {  // the cascade: the slave's own request is taken
            const int slave_level =
                std::countr_zero(static_cast<std::uint8_t>(slave.pins.requests & slave.open));
            const std::uint8_t slave_bit = static_cast<std::uint8_t>(1u << slave_level);
            slave.pins.requests = static_cast<std::uint8_t>(slave.pins.requests & ~slave_bit);
            slave.isr |= slave_bit;
            open_levels(slave);
            vector = static_cast<std::uint8_t>(slave.vector_base + slave_level);
        }
        // Every other request stands at or below the level now in service: none can be taken
        // until an end of interrupt or a new request.
        pic_request_pending = false;
        cpu_take_interrupt(vector);
    }
}

}  // namespace zelvoran
