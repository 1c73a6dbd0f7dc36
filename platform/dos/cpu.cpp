// SPDX-License-Identifier: MIT
// The processor under real-mode DOS: the port instructions, the interrupt flag, the waits, the
// interrupt vectors through DOS and software interrupts with a register record. Every call here
// is a compiler barrier ("memory" clobber), as the contract in platform/cpu.h asks.
#include "platform/cpu.h"

#include "platform/dos/dos.h"
#include "platform/hw/pic.h"

namespace zelvoran {

namespace {

constexpr std::uint16_t FLAG_INTERRUPT = 0x0200;
constexpr std::uint8_t DOS_SET_VECTOR = 0x25;
constexpr std::uint8_t DOS_GET_VECTOR = 0x35;

constexpr std::uint8_t NO_IRQ = 0xFF;

using Entry = void (*)();
constexpr Entry IRQ_ENTRIES[IRQ_COUNT] = {
    dos_irq_entry_0,  dos_irq_entry_1,  dos_irq_entry_2,  dos_irq_entry_3,
    dos_irq_entry_4,  dos_irq_entry_5,  dos_irq_entry_6,  dos_irq_entry_7,
    dos_irq_entry_8,  dos_irq_entry_9,  dos_irq_entry_10, dos_irq_entry_11,
    dos_irq_entry_12, dos_irq_entry_13, dos_irq_entry_14, dos_irq_entry_15,
};

// The IRQ a vector serves, or NO_IRQ.
std::uint8_t irq_of_vector(std::uint8_t number) {
    if (number >= PIC_MASTER_VECTOR_BASE && number < PIC_MASTER_VECTOR_BASE + IRQS_PER_PIC)
        return static_cast<std::uint8_t>(number - PIC_MASTER_VECTOR_BASE);
    if (number >= PIC_SLAVE_VECTOR_BASE && number < PIC_SLAVE_VECTOR_BASE + IRQS_PER_PIC)
        return static_cast<std::uint8_t>(number - PIC_SLAVE_VECTOR_BASE + IRQS_PER_PIC);
    return NO_IRQ;
}

// A near code address of the program as the offset of a far one.
std::uint16_t offset_of(Entry entry) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entry));
}

}  // namespace

extern "C" {
constinit InterruptHandler dos_irq_handlers[IRQ_COUNT] = {};
alignas(4) constinit std::uint8_t dos_irq_stack[DOS_IRQ_STACK_BYTES] = {};
constinit std::uint8_t dos_interrupt_number = 0;
constinit Registers dos_interrupt_registers{};
}

std::uint16_t dos_program_segment() {
    std::uint16_t segment;
    asm volatile("movw %%cs, %0" : "=r"(segment));
    return segment;
}

std::uint16_t dos_data_segment() {
    std::uint16_t segment;
    asm volatile("movw %%ss, %0" : "=r"(segment));
    return segment;
}

void interrupt_call(std::uint8_t number, Registers& registers) {
    dos_interrupt_number = number;
    dos_interrupt_registers = registers;
    asm volatile("" ::: "memory");
    dos_software_interrupt();
    asm volatile("" ::: "memory");
    registers = dos_interrupt_registers;
}

void dos_call(Registers& registers) { interrupt_call(intr::DOS, registers); }

InterruptVector get_interrupt_vector(std::uint8_t number) {
    Registers r;
    r.set_ah(DOS_GET_VECTOR);
    r.set_al(number);
    dos_call(r);
    return static_cast<InterruptVector>(r.es) << 16 | r.bx;
}

void set_interrupt_vector(std::uint8_t number, InterruptVector vector) {
    Registers r;
    r.set_ah(DOS_SET_VECTOR);
    r.set_al(number);
    r.ds = static_cast<std::uint16_t>(vector >> 16);
    r.dx = static_cast<std::uint16_t>(vector);
    dos_call(r);
}

// Only the IRQ vectors have entries; a handler for any other vector is not installed.
void set_interrupt_vector(std::uint8_t number, InterruptHandler handler) {
    const std::uint8_t irq = irq_of_vector(number);
    if (irq == NO_IRQ || handler == nullptr) return;
    dos_irq_handlers[irq] = handler;
    const InterruptVector entry =
        static_cast<InterruptVector>(dos_program_segment()) << 16 | offset_of(IRQ_ENTRIES[irq]);
    set_interrupt_vector(number, entry);
}

std::uint8_t port_in(std::uint16_t address) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(address) : "memory");
    return value;
}

void port_out(std::uint16_t address, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(address) : "memory");
}

void interrupts_off() { asm volatile("cli" ::: "memory"); }

void interrupts_on() { asm volatile("sti" ::: "memory"); }

bool interrupts_enabled() {
    std::uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags) : : "memory");
    return flags & FLAG_INTERRUPT;
}

// The processor sleeps until the next interrupt: the handler's, or at the latest the timer's.
void cpu_pause() { asm volatile("sti\n\thlt" ::: "memory"); }

void port_poll_pause() { asm volatile("pause" ::: "memory"); }

}  // namespace zelvoran
