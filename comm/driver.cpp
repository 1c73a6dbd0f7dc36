// SPDX-License-Identifier: MIT
// Driver selection: each port operation tests the active driver and forwards the call.
#include "comm/driver.h"

#include "comm/fossil.h"
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/module_state.h"
#include "platform/runtime_core.h"

namespace zelvoran {

// Holds the one state that the port operations share, and routes each call to the FOSSIL or the
// UART driver by testing driver_kind at call time. The plain names used below, such as
// selected_port, are references into this object. Choose the driver, the ring sizes and any
// changed bases or IRQs first, then call select_port; the operations after it act on the port it
// recorded.
constinit DriverSelectionState driver_selection{};
ZELVORAN_MODULE_STATE(driver_selection);

namespace {

inline bool fossil_active() { return driver_kind == DriverKind::fossil; }

// A line that held a byte back for the whole patience is taken for one whose caller has gone:
// the end of a lost carrier, with nothing waited for on the way out.
[[noreturn]] void give_up_line() {
    driver_selection.line_given_up = true;
    uart_purge(selected_port, 'O');
    halt(0);
}

}  // namespace

// Leaves keep_port_as_found and port_selected_ok as they are.
void init_driver_selection() {
    driver_kind = DriverKind::uart;
    selected_port = 1;
    uart_rx_size = DEFAULT_RING_SIZE;
    uart_tx_size = DEFAULT_RING_SIZE;
}

// Changes only the routing: no port is opened or closed here, so select_port has to follow before
// the new driver is used.
void use_fossil_driver() { driver_kind = DriverKind::fossil; }

void use_uart_driver() { driver_kind = DriverKind::uart; }

void get_default_ports(std::uint16_t& base1, std::uint16_t& base2, std::uint16_t& base3,
                       std::uint16_t& base4, std::uint8_t& irq1, std::uint8_t& irq2,
                       std::uint8_t& irq3, std::uint8_t& irq4) {
    base1 = default_port_table.base[0];
    base2 = default_port_table.base[1];
    base3 = default_port_table.base[2];
    base4 = default_port_table.base[3];
    irq1 = default_port_table.irq[0];
    irq2 = default_port_table.irq[1];
    irq3 = default_port_table.irq[2];
    irq4 = default_port_table.irq[3];
}

void set_active_ports(std::uint16_t base1, std::uint16_t base2, std::uint16_t base3,
                      std::uint16_t base4, std::uint8_t irq1, std::uint8_t irq2, std::uint8_t irq3,
                      std::uint8_t irq4) {
    // The count comes from the built-in table; the arguments replace only the bases and IRQs.
    active_ports.port_count = default_port_table.port_count;
    active_ports.base[0] = base1;
    active_ports.base[1] = base2;
    active_ports.base[2] = base3;
    active_ports.base[3] = base4;
    active_ports.irq[0] = irq1;
    active_ports.irq[1] = irq2;
    active_ports.irq[2] = irq3;
    active_ports.irq[3] = irq4;
}

void set_line_wait_service(void (*service)()) { driver_selection.line_wait_service = service; }

void select_port(std::uint8_t port) {
    selected_port = port;
    driver_selection.line_given_up = false;
    fossil_port = static_cast<std::uint16_t>(port - 1);
    if (fossil_active()) {
        if (keep_port_as_found) {
            fossil_purge_output();
            fossil_purge_input();
            port_selected_ok = true;
        } else {
            fossil_deinit();
            port_selected_ok = fossil_init();
        }
    } else {
        uart_close_all();
        port_selected_ok = uart_open(port, uart_rx_size, uart_tx_size);
    }
}

void port_set_baud(std::int32_t speed) {
    if (fossil_active()) {
        if (!keep_port_as_found) fossil_set_speed(speed);
    } else {
        uart_set_line(selected_port, speed, 8, 'N', 1);
    }
}

void port_use_rts_flow_control() {
    if (!fossil_active()) uart_set_handshake(selected_port, HS_RTS);
}

void port_send_char(std::uint8_t ch) {
    if (fossil_active()) {
        fossil_send(ch);
        return;
    }
    // Paced by the UART one byte at a time, with the CTS handshake done here (the holding
    // register empties with its interrupt off). A caller who hangs up meanwhile ends the program,
    // and so does a line that holds the byte back past the patience.
    LineWait wait(driver_selection.line_wait_service);
    while (uart_cts_low(selected_port) || uart_transmitter_busy(selected_port)) {
        if (!port_carrier()) halt(0);
        if (!wait.next_turn()) give_up_line();
    }
    uart_wait_put_char(selected_port, ch);
}

// Gives no sign of an empty queue, since the FOSSIL driver's result is dropped.
void port_receive_char(std::uint8_t& ch) {
    if (fossil_active())
        (void)fossil_receive(ch);
    else
        ch = uart_get_char(selected_port);
}

bool port_char_waiting() {
    if (fossil_active()) return fossil_char_waiting();
    if (selected_port < 1 || selected_port > COM_PORTS) return false;
    const UartPort& p = uart_port(selected_port);
    return p.is_open && uart_input_room(selected_port) != p.rx_size;
}

bool port_carrier() {
    if (fossil_active()) return fossil_carrier();
    return !driver_selection.line_given_up && uart_carrier(selected_port);
}

void port_set_dtr(bool raise) {
    if (fossil_active())
        fossil_set_dtr(raise);
    else
        uart_set_dtr(selected_port, raise);
}

void port_flush_output() {
    if (fossil_active())
        fossil_flush_output();
    else if (!driver_selection.line_given_up &&
             !uart_wait_sent(selected_port, driver_selection.line_wait_service))
        driver_selection.line_given_up = true;
}

void port_purge_output() {
    if (fossil_active())
        fossil_purge_output();
    else
        uart_purge(selected_port, 'O');
}

// Leaves selected_port and port_selected_ok unchanged.
void port_close(std::uint8_t port) {
    if (fossil_active())
        fossil_deinit();  // the port of the last select_port, whatever the argument
    else
        uart_close(port);
}

}  // namespace zelvoran
