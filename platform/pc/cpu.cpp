// SPDX-License-Identifier: MIT
// The processor of the PC model: the interrupt flag, the vector table, software interrupts with a
// register record, the I/O port instructions and the text page in screen memory.
#include "platform/cpu.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/pc/backend.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"
#include "platform/pc/uart.h"

namespace zelvoran {

bool cpu_interrupt_flag = true;
unsigned cpu_pauses_in_a_row = 0;

namespace {

struct Cpu {
    InterruptVector vectors[256];
    InterruptHandler handlers[256];  // the handler each vector enters, found when it is set
    SoftwareInterrupt services[256];
    std::uint8_t text_page[TEXT_PAGE_BYTES];
};
Cpu cpu;

// The model's handlers sit at far addresses of their own: one segment, an entry each, so that a
// vector is a 32-bit value as on a PC and only the model turns it back into a call.
constexpr std::uint16_t HANDLER_SEGMENT = 0xC800;
constexpr std::size_t MAX_HANDLERS = 256;
constinit InterruptHandler handler_entries[MAX_HANDLERS] = {};
constinit std::size_t handler_entry_count = 0;

// A handler's far address, given an entry the first time it is installed.
InterruptVector entry_of(InterruptHandler handler) {
    std::size_t index = 0;
    while (index < handler_entry_count && handler_entries[index] != handler) ++index;
    if (index == handler_entry_count) {
        if (handler_entry_count == MAX_HANDLERS) std::abort();  // raise MAX_HANDLERS
        handler_entries[handler_entry_count++] = handler;
    }
    return static_cast<InterruptVector>(HANDLER_SEGMENT) << 16 | static_cast<std::uint16_t>(index);
}

// The handler at a far address, or nullptr when it is none of the model's entries.
InterruptHandler handler_of_vector(InterruptVector vector) {
    const std::uint16_t index = static_cast<std::uint16_t>(vector);
    if (vector >> 16 != HANDLER_SEGMENT || index >= handler_entry_count) return nullptr;
    return handler_entries[index];
}

inline constexpr std::uint8_t BLANK_CHAR = 0x20;
inline constexpr std::uint8_t NORMAL_ATTRIBUTE = 0x07;

}  // namespace

void cpu_reset() {
    cpu_interrupt_flag = true;
    cpu_pauses_in_a_row = 0;
    for (auto& vector : cpu.vectors) vector = 0;
    for (auto& handler : cpu.handlers) handler = nullptr;
    for (auto& service : cpu.services) service = nullptr;
    for (std::size_t i = 0; i < TEXT_PAGE_BYTES; i += 2) {
        cpu.text_page[i] = BLANK_CHAR;
        cpu.text_page[i + 1] = NORMAL_ATTRIBUTE;
    }
}

void software_interrupt_set(std::uint8_t number, SoftwareInterrupt service) {
    cpu.services[number] = service;
}

void interrupt_call(std::uint8_t number, Registers& registers) {
    if (pc_backend.interrupt_called) pc_backend.interrupt_called(number, registers);
    if (SoftwareInterrupt service = cpu.services[number]) {
        service(registers);
        return;
    }
    // No service: an INT reaches whatever handler sits in the vector, with the flag clear as the
    // instruction leaves it; an empty vector is an IRET.
    if (InterruptHandler handler = interrupt_handler(number)) {
        const bool flag = cpu_interrupt_flag;
        cpu_interrupt_flag = false;
        handler();
        cpu_interrupt_flag = flag;
    }
}


void dos_call(Registers& registers) { interrupt_call(intr::DOS, registers); }

InterruptHandler interrupt_handler(std::uint8_t number) { return cpu.handlers[number]; }

InterruptVector get_interrupt_vector(std::uint8_t number) { return cpu.vectors[number]; }

void set_interrupt_vector(std::uint8_t number, InterruptVector vector) {
    cpu.vectors[number] = vector;
    cpu.handlers[number] = handler_of_vector(vector);
}

void set_interrupt_vector(std::uint8_t number, InterruptHandler handler) {
    cpu.vectors[number] = handler ? entry_of(handler) : 0;
    cpu.handlers[number] = handler;
}

void interrupts_off() { cpu_interrupt_flag = false; }

void interrupts_on() {
    cpu_interrupt_flag = true;
    interrupt_window();
}

bool interrupts_enabled() { return cpu_interrupt_flag; }

namespace {

// A turn of a wait loop. Whatever the loop waits for, on the model's PC only the host's input and
// the paced lines' clock can bring it: after a few turns in a row the host waits for those.
void wait_turn() {
    interrupt_window();
    if (cpu_pauses_in_a_row < PAUSES_BEFORE_WAIT) {
        ++cpu_pauses_in_a_row;
        return;
    }
    if (uart_wait_for_transmitters()) interrupt_window();
}

}  // namespace

void cpu_pause() { wait_turn(); }

// The processor stays awake polling; the host may still wait, as it knows when the ports change.
void port_poll_pause() { wait_turn(); }

std::uint8_t* screen_memory(std::uint16_t segment) {
    // One page serves both segments: the adapter the program thinks it has decides which it uses.
    if (segment == SEGMENT_MONO || segment == SEGMENT_COLOUR) return cpu.text_page;
    return nullptr;
}

}  // namespace zelvoran
