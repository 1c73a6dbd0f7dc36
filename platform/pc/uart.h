// Inside the PC model: the four 8250/16450/16550 UARTs of COM1 to COM4, their registers and bits
// by the datasheet's names (tests use the same names), and a side-effect-free view for tests.
#pragma once

#include <cstdint>

namespace zelvoran {

inline constexpr std::uint8_t COM_PORTS = 4;
inline constexpr std::uint16_t COM_BASE[COM_PORTS] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::uint8_t COM_IRQ[COM_PORTS] = {4, 3, 4, 3};
inline constexpr std::uint16_t UART_REGISTER_COUNT = 8;

// Register offsets from the base.
inline constexpr std::uint16_t UART_RBR = 0;  // read; DLL while LCR_DLAB
inline constexpr std::uint16_t UART_THR = 0;  // write; DLL while LCR_DLAB
inline constexpr std::uint16_t UART_DLL = 0;
inline constexpr std::uint16_t UART_IER = 1;  // DLM while LCR_DLAB
inline constexpr std::uint16_t UART_DLM = 1;
inline constexpr std::uint16_t UART_IIR = 2;  // read
inline constexpr std::uint16_t UART_FCR = 2;  // write (16550)
inline constexpr std::uint16_t UART_LCR = 3;
inline constexpr std::uint16_t UART_MCR = 4;
inline constexpr std::uint16_t UART_LSR = 5;
inline constexpr std::uint16_t UART_MSR = 6;
inline constexpr std::uint16_t UART_SCR = 7;

inline constexpr std::uint8_t IER_RX_DATA = 0x01;
inline constexpr std::uint8_t IER_TX_EMPTY = 0x02;
inline constexpr std::uint8_t IER_LINE_STATUS = 0x04;
inline constexpr std::uint8_t IER_MODEM_STATUS = 0x08;
inline constexpr std::uint8_t IER_WRITABLE = 0x0F;

inline constexpr std::uint8_t IIR_NO_INTERRUPT = 0x01;
inline constexpr std::uint8_t IIR_MODEM_STATUS = 0x00;
inline constexpr std::uint8_t IIR_TX_EMPTY = 0x02;
inline constexpr std::uint8_t IIR_RX_DATA = 0x04;
inline constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
inline constexpr std::uint8_t IIR_CAUSE_MASK = 0x0F;
inline constexpr std::uint8_t IIR_FIFOS_ENABLED = 0xC0;

inline constexpr std::uint8_t FCR_ENABLE = 0x01;
inline constexpr std::uint8_t FCR_CLEAR_RX = 0x02;
inline constexpr std::uint8_t FCR_CLEAR_TX = 0x04;

inline constexpr std::uint8_t LCR_WORD_LENGTH = 0x03;  // data bits - 5
inline constexpr std::uint8_t LCR_TWO_STOP = 0x04;
inline constexpr std::uint8_t LCR_PARITY = 0x08;
inline constexpr std::uint8_t LCR_EVEN_PARITY = 0x10;
inline constexpr std::uint8_t LCR_STICK_PARITY = 0x20;
inline constexpr std::uint8_t LCR_BREAK = 0x40;
inline constexpr std::uint8_t LCR_DLAB = 0x80;

inline constexpr std::uint8_t MCR_DTR = 0x01;
inline constexpr std::uint8_t MCR_RTS = 0x02;
inline constexpr std::uint8_t MCR_OUT1 = 0x04;
inline constexpr std::uint8_t MCR_OUT2 = 0x08;  // gates the interrupt output onto the bus
inline constexpr std::uint8_t MCR_LOOPBACK = 0x10;
inline constexpr std::uint8_t MCR_WRITABLE = 0x1F;

inline constexpr std::uint8_t LSR_DR = 0x01;
inline constexpr std::uint8_t LSR_OE = 0x02;
inline constexpr std::uint8_t LSR_PE = 0x04;
inline constexpr std::uint8_t LSR_FE = 0x08;
inline constexpr std::uint8_t LSR_BI = 0x10;
inline constexpr std::uint8_t LSR_THRE = 0x20;
inline constexpr std::uint8_t LSR_TEMT = 0x40;
inline constexpr std::uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

inline constexpr std::uint8_t MSR_DCTS = 0x01;
inline constexpr std::uint8_t MSR_DDSR = 0x02;
inline constexpr std::uint8_t MSR_TERI = 0x04;
inline constexpr std::uint8_t MSR_DDCD = 0x08;
inline constexpr std::uint8_t MSR_DELTAS = 0x0F;
inline constexpr std::uint8_t MSR_CTS = 0x10;
inline constexpr std::uint8_t MSR_DSR = 0x20;
inline constexpr std::uint8_t MSR_RI = 0x40;
inline constexpr std::uint8_t MSR_DCD = 0x80;

// The divisor latch divides this rate (the 1.8432 MHz clock over 16).
inline constexpr std::uint32_t UART_BASE_BPS = 115200;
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
