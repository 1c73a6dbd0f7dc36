// SPDX-License-Identifier: MIT
// A caller on COM1 for the output and colour tests: the port opened through the driver layer on
// the test machine's line, and what the door has sent so far.
#pragma once

#include <string>

#include "comm/driver.h"
#include "comm/uart.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/test_machine.h"
#include "support/serial_drivers.h"

using namespace zelvoran;

namespace door_test {

inline constexpr std::uint8_t CALLER_PORT = 1;

// A session on a new test machine with the door's window above the bar's row and neither the
// bar nor the time limit in the way.
inline void bind_quiet_session() {
    test_machine::bind();
    DoorSession& s = door_session;
    s.screen_rows = 25;
    console_window(1, 1, 80, 24);
    s.status_bar_on = false;
    s.time_limit_on = false;
}

// The UART driver on COM1 at 38400 bps, as a remote session has it.
inline void open_caller_port() {
    start_serial_drivers();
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
