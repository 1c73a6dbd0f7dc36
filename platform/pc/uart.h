// Inside the PC model: the four 8250/16450/16550 UARTs of COM1 to COM4, their registers and bits
// by the datasheet's names (tests use the same names), and a side-effect-free view for tests.
#pragma once

#include <cstdint>

#include "platform/hw/com_ports.h"
#include "platform/hw/uart.h"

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
UartSnapshot uart_snapshot(std::uint8_t com);  // com 1 to 4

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
