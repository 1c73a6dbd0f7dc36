// SPDX-License-Identifier: MIT
/// @file
/// Driver selection: one set of serial port operations, forwarded to the FOSSIL driver or to the
/// kit's own UART driver, with the selected port and the ring sizes the UART driver opens with.
#pragma once

#include <cstdint>

namespace zelvoran {

/// The serial driver every port operation goes to.
enum class DriverKind : std::uint8_t {
    fossil,  ///< a FOSSIL resident, through interrupt 14h
    uart,    ///< the kit's own interrupt-driven UART driver
};

/// The size of each ring the UART driver opens a port with, unless changed before the open.
inline constexpr std::uint16_t DEFAULT_RING_SIZE = 2048;

/// The layer's whole state, constant-initialised to its load values.
struct DriverSelectionState {
    DriverKind driver_kind = DriverKind::uart;  ///< the driver every operation goes to
    std::uint8_t selected_port = 1;       ///< 1 = COM1 to 4 = COM4
    bool port_selected_ok = false;        ///< the last select_port opened or initialised the port
    bool keep_port_as_found = false;      ///< use the port as the caller left it
    std::uint16_t uart_rx_size = DEFAULT_RING_SIZE;  ///< receive ring of the UART driver's open
    std::uint16_t uart_tx_size = DEFAULT_RING_SIZE;  ///< transmit ring of the UART driver's open
    void (*line_wait_service)() = nullptr;  ///< see `set_line_wait_service`
    bool line_given_up = false;  ///< a send or a flush waited out its patience on this port
};
/// The layer's state; the names below refer into it.
extern DriverSelectionState driver_selection;

/// The driver every operation goes to (set by `use_fossil_driver` or `use_uart_driver`).
inline DriverKind& driver_kind = driver_selection.driver_kind;
/// The port of the last `select_port`: 1 = COM1 to 4 = COM4.
inline std::uint8_t& selected_port = driver_selection.selected_port;
/// The last `select_port` opened the UART port or initialised the FOSSIL.
inline bool& port_selected_ok = driver_selection.port_selected_ok;
/// Set before `door_start`: the port is used as the BBS left it (no FOSSIL initialisation, no
/// speed change, not closed at the end).
inline bool& keep_port_as_found = driver_selection.keep_port_as_found;
/// The receive ring size the UART driver opens a port with.
inline std::uint16_t& uart_rx_size = driver_selection.uart_rx_size;
/// The transmit ring size the UART driver opens a port with.
inline std::uint16_t& uart_tx_size = driver_selection.uart_tx_size;

/// The layer's start-up routine: the UART driver, port 1, rings of 2048 bytes.
void init_driver_selection();
/// Sends every port operation from now on to the FOSSIL driver.
void use_fossil_driver();
/// Sends every port operation from now on to the kit's UART driver.
void use_uart_driver();

/// The UART driver's built-in bases and IRQs of COM1 to COM4: 3F8h, 2F8h, 3E8h, 2E8h and 4, 3, 4, 3.
void get_default_ports(std::uint16_t& base1, std::uint16_t& base2, std::uint16_t& base3,
                       std::uint16_t& base4, std::uint8_t& irq1, std::uint8_t& irq2,
                       std::uint8_t& irq3, std::uint8_t& irq4);
/// The bases and IRQs of COM1 to COM4 the UART driver is to use; called before `select_port`.
void set_active_ports(std::uint16_t base1, std::uint16_t base2, std::uint16_t base3,
                      std::uint16_t base4, std::uint8_t irq1, std::uint8_t irq2, std::uint8_t irq3,
                      std::uint8_t irq4);

/// Opens port 1 to 4 (COM1 to COM4) on the active driver; `port_selected_ok` says whether it did.
void select_port(std::uint8_t port);
/// Sets the port's speed in bits per second (8 data bits, no parity, 1 stop bit on the UART).
void port_set_baud(std::int32_t speed);
/// Holds the caller back while the door cannot take more: with the UART driver, RTS drops as
/// the receive ring fills and rises as the door empties it (`HS_RTS`), so a line that honours it
/// keeps the caller's bytes until there is room. The FOSSIL resident does its own flow control.
void port_use_rts_flow_control();
/// What a send or a flush on the UART driver runs about every 55 ms while the line holds it up
/// (CTS low, a transmitter that does not empty): the door serves the sysop's keys and the time
/// limit there. nullptr for nothing.
void set_line_wait_service(void (*service)());
/// Sends one byte to the caller; with the UART driver a lost carrier while it waits ends the
/// program with exit code 0, and so does a line that holds the byte back for `LINE_PATIENCE_MS`
/// (30 s): from then on the port has no carrier until it is selected again.
void port_send_char(std::uint8_t ch);
/// Takes the next received byte, 0 when none has come (test `port_char_waiting` first).
void port_receive_char(std::uint8_t& ch);
/// True when a received byte is waiting.
bool port_char_waiting();
/// True while the caller is connected (the modem's DCD).
bool port_carrier();
/// Raises or drops DTR; dropping it hangs up.
void port_set_dtr(bool raise);
/// Waits until everything queued for the caller has been sent: with the UART driver until the
/// transmitter is empty, at most `LINE_PATIENCE_MS` (after which the port has no carrier), and
/// not at all once a wait has given up.
void port_flush_output();
/// Throws away what is still queued for the caller.
void port_purge_output();
/// Closes the port (the UART driver's port `port`; the FOSSIL's selected port).
void port_close(std::uint8_t port);

}  // namespace zelvoran
