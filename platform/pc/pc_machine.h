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
};

// The machine the model runs (the program's PC).
extern PcMachine pc_machine;

}  // namespace zelvoran
