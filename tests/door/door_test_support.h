// SPDX-License-Identifier: MIT
// Support for the session tests: the module start-up routines a program runs before its body.
#pragma once

#include "comm/driver.h"
#include "comm/uart.h"
#include "env/multitasker.h"

using namespace zelvoran;

// The start-up routines of the modules, in the order a program runs them after loading.
inline void run_module_start_up() {
    uart_start();
    init_driver_selection();
    environment_start();
}
