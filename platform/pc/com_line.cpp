// SPDX-License-Identifier: MIT
// The lines behind the COM ports, as the machine's backend wires them (the host's wiring, or the
// test machine's lines), each opened once.
#include "platform/pc/com_line.h"

#include "platform/hw/com_ports.h"
#include "platform/pc/backend.h"
#include "platform/pc/model.h"

namespace zelvoran {

Line* ComLine::opened() {
    Line* line = find_ ? find_(com_) : nullptr;
    if (!line && !told_unwired_) {
        // The sysop is told why the caller will get nothing.
        told_unwired_ = true;
        pc_backend.say_unwired(com_);
    }
    if (line && !opened_) {
        opened_ = true;
        line->open();
    }
    return line;
}

Line* com_line(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS) return nullptr;
    return pc_backend.com_line(com);
}

void line_changed() { uart_lines_changed(); }

}  // namespace zelvoran
