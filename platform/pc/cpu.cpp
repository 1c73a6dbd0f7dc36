// The processor of the PC model: the interrupt flag, the vector table, software interrupts with a
// register record, the I/O port instructions and the text page in screen memory.
#include "platform/cpu.h"

#include <cstring>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/test_line.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"

bool cpu_interrupt_flag = true;

namespace {

struct Cpu {
    InterruptHandler vectors[256];
    SoftwareInterrupt services[256];
    std::uint8_t text_page[TEXT_PAGE_BYTES];
};
Cpu cpu;

inline constexpr std::uint8_t BLANK_CHAR = 0x20;
inline constexpr std::uint8_t NORMAL_ATTRIBUTE = 0x07;

}  // namespace

void cpu_reset() {
    cpu_interrupt_flag = true;
    for (auto& vector : cpu.vectors) vector = nullptr;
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
    if (host_is_test_machine()) test_interrupt_log_record(number, registers);
    if (SoftwareInterrupt service = cpu.services[number]) {
        service(registers);
        return;
    }
    // No service: an INT reaches whatever handler sits in the vector, with the flag clear as the
    // instruction leaves it; an empty vector is an IRET.
    if (InterruptHandler handler = cpu.vectors[number]) {
        const bool flag = cpu_interrupt_flag;
        cpu_interrupt_flag = false;
        handler();
        cpu_interrupt_flag = flag;
    }
}

void dos_call(Registers& registers) { interrupt_call(intr::DOS, registers); }

InterruptHandler get_interrupt_vector(std::uint8_t number) { return cpu.vectors[number]; }

void set_interrupt_vector(std::uint8_t number, InterruptHandler handler) {
    cpu.vectors[number] = handler;
}

void interrupts_off() { cpu_interrupt_flag = false; }

void interrupts_on() {
    cpu_interrupt_flag = true;
    interrupt_window();
}

bool interrupts_enabled() { return cpu_interrupt_flag; }

void cpu_pause() { interrupt_window(); }

std::uint8_t* screen_memory(std::uint16_t segment) {
    // One page serves both segments: the adapter the program thinks it has decides which it uses.
    if (segment == SEGMENT_MONO || segment == SEGMENT_COLOUR) return cpu.text_page;
    return nullptr;
}
