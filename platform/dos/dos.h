// SPDX-License-Identifier: MIT
// Inside the DOS platform: what its C++ code and its machine code (start.S, interrupts.S) share.
#pragma once

#include <cstdint>

#include "platform/cpu.h"
#include "platform/hw/pic.h"

namespace zelvoran {

inline constexpr std::uint16_t DOS_IRQ_STACK_BYTES = 1024;  // interrupts.S has the same number

extern "C" {
// The handler each IRQ's entry calls, and the stack it runs on.
extern InterruptHandler dos_irq_handlers[IRQ_COUNT];
extern std::uint8_t dos_irq_stack[DOS_IRQ_STACK_BYTES];

// The entries themselves (code in interrupts.S): the offsets their vectors hold.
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

// Set by the start-up: the program's PSP, and the end of its data segment as DOS gave it (64 KB
// at most): the heap ends there, below the stack.
extern std::uint16_t dos_psp_segment;
extern std::uint32_t dos_segment_top;
}

// The program's code segment (CS: where the interrupt entries are).
std::uint16_t dos_program_segment();
// The program's data segment (DS = ES = SS): the segment of every near pointer.
std::uint16_t dos_data_segment();

// Memory outside the data segment, reached through FS: the BIOS data area, the text page, the
// PSP and the environment. A far address is a segment and an offset.
inline std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value) : "r"(segment), "r"(static_cast<std::uint32_t>(offset)) : "memory");
    return value;
}
inline std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset) {
    std::uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
                 : "=r"(value) : "r"(segment), "r"(static_cast<std::uint32_t>(offset)) : "memory");
    return value;
}
// Copies `count` bytes from the data segment to segment:offset, four at a time and then the rest
// (a string move costs a processor step for each element it moves).
inline void far_copy_out(std::uint16_t segment, std::uint16_t offset, const void* from,
                         std::uint16_t count) {
    std::uint32_t to = offset, source = reinterpret_cast<std::uintptr_t>(from), n = count / 4u;
    std::uint32_t rest = count % 4u;
    asm volatile("pushw %%es\n\tmovw %w4, %%es\n\trep movsl\n\tmovl %3, %%ecx\n\trep movsb\n\tpopw %%es"
                 : "+D"(to), "+S"(source), "+c"(n) : "r"(rest), "r"(segment) : "memory");
}
// Copies `count` bytes within the data segment, from the first byte on (so `to` may overlap
// `from` when it lies below it), four at a time and then the rest.
inline void near_copy_forward(void* to, const void* from, std::uint16_t count) {
    std::uint32_t d = reinterpret_cast<std::uintptr_t>(to), s = reinterpret_cast<std::uintptr_t>(from);
    std::uint32_t n = count / 4u, rest = count % 4u;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
                 : "+D"(d), "+S"(s), "+c"(n) : "r"(rest) : "memory");
}
// Fills `count` 16-bit words within the data segment with `word`.
inline void near_fill_words(void* to, std::uint16_t word, std::uint16_t count) {
    std::uint32_t d = reinterpret_cast<std::uintptr_t>(to), n = count;
    asm volatile("rep stosw" : "+D"(d), "+c"(n) : "a"(word) : "memory");
}
// Copies `count` bytes from segment:offset into the data segment.
inline void far_copy_in(void* into, std::uint16_t segment, std::uint16_t offset, std::uint16_t count) {
    std::uint32_t to = reinterpret_cast<std::uintptr_t>(into), source = offset, n = count;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(to), "+S"(source), "+c"(n) : "r"(segment) : "memory");
}

}  // namespace zelvoran
