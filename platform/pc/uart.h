// SPDX-License-Identifier: MIT
// Inside the PC model: the 8250/16450/16550 UART (its registers and bits in platform/hw/uart.h),
// the four of COM1 to COM4 on the machine, and a side-effect-free view for tests.
#pragma once

#include <cstdint>

#include "platform/hw/com_ports.h"
#include "platform/hw/uart.h"
#include "platform/pc/bus.h"
#include "platform/pc/com_line.h"

namespace zelvoran {

// The divisor the BIOS leaves (9600 bps) and the line control (8 data bits, no parity, 1 stop).
inline constexpr std::uint16_t UART_DIVISOR_AT_START = 12;
inline constexpr std::uint8_t UART_LCR_AT_START = 0x03;

// A UART's registers as they stand, read without the side effects of a port access.
struct UartSnapshot {
    std::uint8_t ier, iir, lcr, mcr, lsr, msr;
    std::uint16_t divisor;
    bool irq_output;  // the interrupt output as the bus sees it (gated by OUT2)
    bool line_open;
};

// One UART, made with its base, the IRQ line its output drives and the line behind its port; the
// machine holds four and maps their registers on the bus. Its state is the chip's registers and
// what the model keeps to pace the line; the register code is in uart.cpp.
struct Uart {
    Uart() = default;
    Uart(std::uint16_t base, SharedIrq& irq, ComLine& line);

    // A register access with its side effects (the bus's window after it is the caller's).
    std::uint8_t read(std::uint16_t offset);
    void write(std::uint16_t offset, std::uint8_t value);
    // Claims the eight ports from the base on the bus, each register a device of its own.
    void map_registers();
    // The window's look at the line: its bytes move and its modem lines are sampled (a line that
    // gathers output writes it when it has aged, at these looks among others).
    void look();
    void flush_line();
    UartSnapshot snapshot() const;
    // A paced transmitter sending: when its shift register's frame ends (at least PACED_WAIT_NS
    // from now while THR is full too); the program waits for it in the idle wait.
    bool transmitter_due(std::uint64_t& due);
    // Waits out what the paced transmitter still holds.
    void finish_sending();

    std::uint16_t base = 0;
    SharedIrq* irq = nullptr;
    std::uint8_t irq_bit = 0;  // this UART's bit on its IRQ line
    bool irq_output = false;   // the interrupt output, as its bit on the IRQ line shows it
    ComLine* com_line = nullptr;
    Line* line = nullptr;  // once open
    std::uint8_t rbr = 0;
    std::uint8_t thr = 0;
    bool thr_full = false;
    std::uint8_t tsr = 0;
    bool tsr_full = false;
    std::uint64_t tsr_done_ns = 0;   // paced: when the shift register's byte is (or was last) out
    bool sender_waited = false;      // paced: the program waited in the idle wait for it
    std::uint64_t rx_ready_ns = 0;   // paced: when the next byte can have arrived
    std::uint64_t rbr_freed_ns = 0;  // paced: when the byte in RBR was last read
    bool rx_busy = false;            // paced: bytes have kept coming since the last one was taken
    std::uint8_t ier = 0;
    // The interrupt causes that stand, one bit each as IER enables them: received data (RBR
    // full), THR empty, line status (an error bit in LSR), modem status (a delta in MSR).
    std::uint8_t causes = 0;
    std::uint8_t fcr = 0;
    std::uint8_t lcr = UART_LCR_AT_START;
    std::uint8_t mcr = 0;
    std::uint8_t line_errors = 0;  // LSR error bits
    std::uint8_t msr = 0;          // modem inputs and their deltas
    std::uint8_t scr = 0;
    std::uint16_t divisor = UART_DIVISOR_AT_START;
    std::uint16_t divisor_told = 0;  // the divisor the line was last given
    bool line_open = false;
    bool line_moved = false;  // the line changed since the last look: an MSR read looks itself
    bool paced = false;
    std::uint32_t paced_bps = 0;  // paced at the wiring's speed; 0: at the divisor's
    bool dtr_told = false;
    bool rts_told = false;
    bool unflushed = false;  // bytes went to the line since it was last flushed
};

UartSnapshot uart_snapshot(std::uint8_t com);  // com 1 to 4 of the machine

// The IRQ level the UARTs drive, all of those sharing it together (a wired OR).
bool uart_irq_level(std::uint8_t irq);

// Writes the gathered output of every open line (before the idle wait blocks, and at the end).
void uart_flush_lines();

// A wait loop of the program that has paused a while: when a paced line is sending, blocks in the
// idle wait until its shift register's frame ends (false, at once, when none is sending). While
// THR is full as well it waits at least PACED_WAIT_NS, spanning several frames at high speeds;
// the bytes written after such a wait, or after the host woke the program late, follow on the
// line's schedule (up to PACED_CATCH_UP_NS behind it), so the line keeps its rate.
bool uart_wait_for_transmitters();

// The end of the program: what the paced transmitters still hold (the holding and the shift
// register) goes out in its frame times, as a real UART goes on sending after the program.
void uart_finish_sending();

}  // namespace zelvoran
