// SPDX-License-Identifier: MIT
// The 8250/16450/16550 UART: its registers by offset from the port's base and their bits, by the
// datasheet's names. The driver programs these and the PC model answers them.
#pragma once

#include <cstdint>

namespace zelvoran {

inline constexpr std::uint16_t UART_REGISTER_COUNT = 8;

// Register offsets from the base.
inline constexpr std::uint16_t UART_RBR = 0;  // read: received byte
inline constexpr std::uint16_t UART_THR = 0;  // write: byte to send
inline constexpr std::uint16_t UART_DLL = 0;  // divisor low byte while LCR_DLAB is set
inline constexpr std::uint16_t UART_IER = 1;
inline constexpr std::uint16_t UART_DLM = 1;  // divisor high byte while LCR_DLAB is set
inline constexpr std::uint16_t UART_IIR = 2;  // read
inline constexpr std::uint16_t UART_FCR = 2;  // write (16550)
inline constexpr std::uint16_t UART_LCR = 3;
inline constexpr std::uint16_t UART_MCR = 4;
inline constexpr std::uint16_t UART_LSR = 5;
inline constexpr std::uint16_t UART_MSR = 6;
inline constexpr std::uint16_t UART_SCR = 7;

// The divisor latch divides this rate (the 1.8432 MHz clock over 16): the speed of divisor 1.
inline constexpr std::uint32_t UART_BASE_BPS = 115200;

// Interrupt enable register.
inline constexpr std::uint8_t IER_RX_DATA = 0x01;
inline constexpr std::uint8_t IER_TX_EMPTY = 0x02;
inline constexpr std::uint8_t IER_LINE_STATUS = 0x04;
inline constexpr std::uint8_t IER_MODEM_STATUS = 0x08;
inline constexpr std::uint8_t IER_WRITABLE = 0x0F;

// Interrupt identification register: bit 0 clear means a cause is pending.
inline constexpr std::uint8_t IIR_NO_INTERRUPT = 0x01;
inline constexpr std::uint8_t IIR_MODEM_STATUS = 0x00;
inline constexpr std::uint8_t IIR_TX_EMPTY = 0x02;
inline constexpr std::uint8_t IIR_RX_DATA = 0x04;
inline constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
inline constexpr std::uint8_t IIR_RX_TIMEOUT = 0x0C;     // 16550 with FIFOs on: data waiting
inline constexpr std::uint8_t IIR_CAUSE_MASK = 0x0F;     // the cause, FIFO bits masked off
inline constexpr std::uint8_t IIR_FIFOS_ENABLED = 0xC0;  // 16550 with FIFOs on

// FIFO control register (16550).
inline constexpr std::uint8_t FCR_ENABLE = 0x01;
inline constexpr std::uint8_t FCR_CLEAR_RX = 0x02;
inline constexpr std::uint8_t FCR_CLEAR_TX = 0x04;

// Line control register: its bits, then the values of its fields.
inline constexpr std::uint8_t LCR_WORD_LENGTH = 0x03;  // data bits - 5
inline constexpr std::uint8_t LCR_STOP_2 = 0x04;       // 2 stop bits (1.5 with 5 data bits)
inline constexpr std::uint8_t LCR_PARITY_ENABLE = 0x08;
inline constexpr std::uint8_t LCR_EVEN_PARITY = 0x10;
inline constexpr std::uint8_t LCR_STICK_PARITY = 0x20;
inline constexpr std::uint8_t LCR_BREAK = 0x40;
inline constexpr std::uint8_t LCR_DLAB = 0x80;  // divisor latch access
inline constexpr std::uint8_t LCR_DATA_5 = 0x00;
inline constexpr std::uint8_t LCR_DATA_8 = 0x03;
inline constexpr std::uint8_t LCR_STOP_1 = 0x00;
inline constexpr std::uint8_t LCR_PARITY_NONE = 0x00;
inline constexpr std::uint8_t LCR_PARITY_ODD = LCR_PARITY_ENABLE;
inline constexpr std::uint8_t LCR_PARITY_EVEN = LCR_PARITY_ENABLE | LCR_EVEN_PARITY;
inline constexpr std::uint8_t LCR_PARITY_MARK = LCR_PARITY_ENABLE | LCR_STICK_PARITY;
inline constexpr std::uint8_t LCR_PARITY_SPACE =
    LCR_PARITY_ENABLE | LCR_EVEN_PARITY | LCR_STICK_PARITY;

// Modem control register.
inline constexpr std::uint8_t MCR_DTR = 0x01;
inline constexpr std::uint8_t MCR_RTS = 0x02;
inline constexpr std::uint8_t MCR_OUT1 = 0x04;
inline constexpr std::uint8_t MCR_OUT2 = 0x08;  // gates the interrupt output onto the bus
inline constexpr std::uint8_t MCR_LOOPBACK = 0x10;
inline constexpr std::uint8_t MCR_WRITABLE = 0x1F;

// Line status register.
inline constexpr std::uint8_t LSR_DR = 0x01;
inline constexpr std::uint8_t LSR_OE = 0x02;
inline constexpr std::uint8_t LSR_PE = 0x04;
inline constexpr std::uint8_t LSR_FE = 0x08;
inline constexpr std::uint8_t LSR_BI = 0x10;
inline constexpr std::uint8_t LSR_THRE = 0x20;  // transmitter holding register empty
inline constexpr std::uint8_t LSR_TEMT = 0x40;  // holding and shift register both empty
inline constexpr std::uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

// Modem status register: deltas in the low half, the inputs in the high half.
inline constexpr std::uint8_t MSR_DCTS = 0x01;
inline constexpr std::uint8_t MSR_DDSR = 0x02;
inline constexpr std::uint8_t MSR_TERI = 0x04;
inline constexpr std::uint8_t MSR_DDCD = 0x08;
inline constexpr std::uint8_t MSR_DELTAS = 0x0F;
inline constexpr std::uint8_t MSR_CTS = 0x10;
inline constexpr std::uint8_t MSR_DSR = 0x20;
inline constexpr std::uint8_t MSR_RI = 0x40;
inline constexpr std::uint8_t MSR_DCD = 0x80;

}  // namespace zelvoran
