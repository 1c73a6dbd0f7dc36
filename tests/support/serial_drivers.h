// SPDX-License-Identifier: MIT
// The serial drivers on the test machine as a program's start-up leaves them: both started, the
// default port table in force, and interrupts on.
#pragma once

#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/cpu.h"

using namespace zelvoran;

inline void start_serial_drivers() {
    uart_start();
    init_driver_selection();
    set_active_ports(default_port_table.base[0], default_port_table.base[1],
                     default_port_table.base[2], default_port_table.base[3],
                     default_port_table.irq[0], default_port_table.irq[1],
                     default_port_table.irq[2], default_port_table.irq[3]);
    interrupts_on();
}
