// SPDX-License-Identifier: MIT
// The door program's entry.
#include "door/program.h"

#include "comm/driver.h"
#include "comm/uart.h"
#include "door/log.h"
#include "env/multitasker.h"
#include "platform/runtime.h"

namespace zelvoran {

void door_run_routine(int argc, char** argv, int (*call)(void* routine), void* routine) {
    // The runtime and the console: ready once the platform has started.
    platform_start(argc, argv);

    // Module start-up routines, in this order; each module adds its call here:
    //   1. uart_start();              UART driver (comm/)
    //   2. init_driver_selection();   driver selection layer (comm/)
    //   3. environment_start();       multitasker, hex filter, screen-save buffer (env/)
    uart_start();
    init_driver_selection();
    environment_start();

    // An exception that escapes the routine is noted in the door log too.
    platform_run_main(call, routine, [](const char* message) { door_log(message); });
}

}  // namespace zelvoran
