// A caller on COM1 for the output and colour tests: the port opened through the driver layer on
// the test machine's line, and what the door has sent so far.
#pragma once

#include <string>

#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/test_machine.h"

namespace door_test {

inline constexpr std::uint8_t CALLER_PORT = 1;

// The UART driver on COM1 at 38400 bps, as a remote session has it.
inline void open_caller_port() {
    uart_start();
    init_driver_selection();
    set_active_ports(default_port_table.base[0], default_port_table.base[1],
                     default_port_table.base[2], default_port_table.base[3],
                     default_port_table.irq[0], default_port_table.irq[1],
                     default_port_table.irq[2], default_port_table.irq[3]);
    interrupts_on();
    use_uart_driver();
    select_port(CALLER_PORT);
    port_set_baud(38400);
}

// Everything sent since the last call, once the driver has passed it all to the line.
inline std::string sent() {
    port_flush_output();
    for (int turn = 0; turn < 16; ++turn) cpu_pause();
    return test_machine::line(CALLER_PORT).take_sent();
}

}  // namespace door_test
