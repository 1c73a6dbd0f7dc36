// SPDX-License-Identifier: MIT
// The kit's own serial driver: interrupt-driven 8250/16450/16550 UARTs on COM1 to COM4, each open
// port with a receive ring and a transmit ring in heap memory, served by `uart_interrupt`.
#pragma once

#include <cstdint>

#include "platform/cpu.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/pic.h"
#include "platform/hw/uart.h"

namespace zelvoran {

// `status` bits of a port: ring and flow-control state.
inline constexpr std::uint8_t RX_EMPTY = 0x01;
inline constexpr std::uint8_t RX_FULL = 0x02;
inline constexpr std::uint8_t TX_EMPTY = 0x04;
inline constexpr std::uint8_t TX_FULL = 0x08;
inline constexpr std::uint8_t RX_LOST = 0x10;
inline constexpr std::uint8_t TX_LOST = 0x20;
inline constexpr std::uint8_t TX_HELD_CTS = 0x40;
inline constexpr std::uint8_t TX_HELD_XOFF = 0x80;

// `handshake` bits of a port: flow-control modes (off until `uart_set_handshake`).
inline constexpr std::uint8_t HS_RTS = 0x01;       // drop RTS as the receive ring fills
inline constexpr std::uint8_t HS_CTS = 0x02;       // hold transmission while CTS is low
inline constexpr std::uint8_t HS_XON_XOFF = 0x04;  // received XOFF/XON hold and resume it

inline constexpr std::uint8_t XON = 0x11;
inline constexpr std::uint8_t XOFF = 0x13;

// I/O base address and IRQ of each port; entry 0 is COM1.
struct PortTable {
    std::uint8_t port_count = 0;
    std::uint16_t base[COM_PORTS] = {};
    std::uint8_t irq[COM_PORTS] = {};
};

inline constexpr PortTable default_port_table = {
    COM_PORTS, {COM_BASE[0], COM_BASE[1], COM_BASE[2], COM_BASE[3]},
    {COM_IRQ[0], COM_IRQ[1], COM_IRQ[2], COM_IRQ[3]}};

// One port's state. A ring of n slots uses all n: the next byte is stored at head + 1 and taken
// from tail + 1 (mod n); equal indices mean empty or full, as `status` says.
struct UartPort {
    bool is_open = false;
    std::uint8_t* rx_buffer = nullptr;
    std::uint8_t* tx_buffer = nullptr;
    std::uint16_t rx_size = 0;
    std::uint16_t tx_size = 0;
    std::uint16_t rx_head = 0;  // newest received byte; the handler advances it
    std::uint16_t rx_tail = 0;  // slot the reader emptied last
    std::uint16_t tx_head = 0;  // newest queued byte; the writer advances it
    std::uint16_t tx_tail = 0;  // slot handed to the UART last
    std::uint16_t rts_off_mark = 0xFFFF;  // receive fill at or above which RTS drops
    std::uint16_t rts_on_mark = 0xFFFF;   // receive fill at or below which RTS rises again
    std::uint8_t xon_char = XON;
    std::uint8_t xoff_char = XOFF;
    std::uint8_t status = RX_EMPTY | TX_EMPTY;
    std::uint8_t handshake = 0;
    std::uint8_t irq = 0;  // the IRQ the open installed the handler on (the table may change)
};

// The driver's whole state, constant-initialised to its load values.
struct UartState {
    PortTable active_ports = {};  // the bases and IRQs really used; zero until set
    UartPort ports[COM_PORTS] = {};
    std::uint8_t saved_ier = 0;     // IER found by the most recent open, put back by every close
    bool irq_on_slave = false;      // some open port's IRQ is 8 to 15
    InterruptVector saved_vectors[IRQ_COUNT] = {};  // each IRQ's vector before the handler
};
extern UartState uart_state;

inline PortTable& active_ports = uart_state.active_ports;
inline std::uint8_t& saved_ier = uart_state.saved_ier;
inline bool& irq_on_slave = uart_state.irq_on_slave;
inline InterruptVector (&saved_vectors)[IRQ_COUNT] = uart_state.saved_vectors;

// How long the driver waits for the line to take a byte (CTS to rise again, the transmitter to
// empty) before it takes the line for gone: as long as the Linux build lets a caller who stops
// reading hold the door (STUCK_PEER_PATIENCE_MS there).
inline constexpr std::uint32_t LINE_PATIENCE_MS = 30'000;

// A wait loop for the line, counted against LINE_PATIENCE_MS on the DOS clock: quick polls first
// (longer than a byte takes at 300 bps on any PC), then delays of a BIOS timer tick, before each
// of which `service` (when given) runs, so that the layer above can serve what must not wait
// meanwhile.
class LineWait {
public:
    explicit LineWait(void (*service)() = nullptr) : service_(service) {}
    // One turn of the wait; false once the patience is spent.
    bool next_turn();

private:
    void (*service_)();
    std::uint32_t quick_turns_ = 0;
    bool stepping_ = false;
    std::uint32_t started_ = 0;  // the clock when the steps began, in hundredths since midnight
};

// The record of port 1 to 4.
inline UartPort& uart_port(std::uint8_t port) { return uart_state.ports[port - 1]; }

void uart_start();
bool uart_open(std::uint8_t port, std::uint16_t rx_size, std::uint16_t tx_size);
void uart_close(std::uint8_t port);
void uart_close_all();
void uart_set_line(std::uint8_t port, std::int32_t speed, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits);
void uart_set_dtr(std::uint8_t port, bool raise);
bool uart_cts_low(std::uint8_t port);
bool uart_transmitter_busy(std::uint8_t port);
bool uart_carrier(std::uint8_t port);
void uart_purge(std::uint8_t port, char which);
// What the rings of an open port hold, 0 for a port not open: the free slots of the receive
// ring, and the bytes of the transmit ring still to go to the UART.
std::uint16_t uart_input_room(std::uint8_t port);
std::uint16_t uart_output_held(std::uint8_t port);
// The two above by the side's letter, as the drivers' callers name it: 'I' (or 'i') gives the
// receive ring's free space, not the bytes held; 'O' (or 'o') the bytes held to send; any other
// letter 0.
std::uint16_t uart_buffer_count(std::uint8_t port, char which);
// Waits until everything queued has left the transmitter (LSR TEMT: the last stop bit is on the
// line), at most LINE_PATIENCE_MS (`service` runs as in LineWait); false when it gave up.
bool uart_wait_sent(std::uint8_t port, void (*service)() = nullptr);
// The flow-control modes (`HS_RTS`, `HS_CTS`, `HS_XON_XOFF`) of an open port; they stay until
// changed, across a close and a new open, and `uart_start` turns them off.
void uart_set_handshake(std::uint8_t port, std::uint8_t modes);

// The divisor `uart_set_line` programs for a speed (clamped to 300..115200): 115200 / speed,
// rounded to the nearest integer, a half going up.
std::uint16_t uart_divisor(std::int32_t speed);

// The hardware interrupt handler, installed on the vector of each open port's IRQ.
void uart_interrupt();

std::uint8_t uart_get_char(std::uint8_t port);
std::uint8_t uart_wait_char(std::uint8_t port);
void uart_put_char(std::uint8_t port, std::uint8_t byte);
void uart_wait_put_char(std::uint8_t port, std::uint8_t byte);

}  // namespace zelvoran
