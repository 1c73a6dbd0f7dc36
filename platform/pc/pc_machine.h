// SPDX-License-Identifier: MIT
// Inside the PC model: the machine that holds its devices, the port bus, the two interrupt
// controllers, the IRQ lines, the lines behind the COM ports and their four UARTs. `machine_reset`
// builds it anew: each part starts as it is made.
#pragma once

#include "platform/hw/com_ports.h"
#include "platform/hw/pic.h"
#include "platform/pc/bus.h"
#include "platform/pc/com_line.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"

namespace zelvoran {

struct PcMachine {
    PcMachine();
    PcMachine(const PcMachine&) = delete;  // its parts point at one another
    PcMachine& operator=(const PcMachine&) = delete;

    Bus bus;
    CascadedPics pics;
    SharedIrq irqs[IRQ_COUNT];  // the bus's IRQ lines, each at its controller's input
    ComLine lines[COM_PORTS];
    Uart uarts[COM_PORTS];
    // Some UART's line is paced, as the windows' look at the lines found (the first window after
    // a line opens has that look): the wait loops' turns ask no UART while none is.
    bool any_paced = false;
};

// The machine the model runs (the program's PC).
extern PcMachine pc_machine;

}  // namespace zelvoran
