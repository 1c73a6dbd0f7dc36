// Inside the DOS platform: what its C++ code and its machine code (start.S) share.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

inline constexpr std::uint8_t DOS_IRQ_COUNT = 16;
inline constexpr std::uint16_t DOS_IRQ_STACK_BYTES = 1024;  // start.S has the same number

extern "C" {
// The handler each IRQ's entry calls, and the stack it runs on.
extern InterruptHandler dos_irq_handlers[DOS_IRQ_COUNT];
extern std::uint8_t dos_irq_stack[DOS_IRQ_STACK_BYTES];

// The entries themselves (code in start.S): the offsets their vectors hold.
void dos_irq_entry_0();
void dos_irq_entry_1();
void dos_irq_entry_2();
void dos_irq_entry_3();
void dos_irq_entry_4();
void dos_irq_entry_5();
void dos_irq_entry_6();
void dos_irq_entry_7();
void dos_irq_entry_8();
void dos_irq_entry_9();
void dos_irq_entry_10();
void dos_irq_entry_11();
void dos_irq_entry_12();
void dos_irq_entry_13();
void dos_irq_entry_14();
void dos_irq_entry_15();

// One software interrupt with the registers of dos_interrupt_registers, which receives them back.
extern std::uint8_t dos_interrupt_number;
extern Registers dos_interrupt_registers;
void dos_software_interrupt();

// Where the start-up goes with main's result: halt with it as the exit code.
[[noreturn]] void dos_exit(int code);
}

// The segment the program runs in (CS = DS = ES = SS).
std::uint16_t dos_program_segment();
