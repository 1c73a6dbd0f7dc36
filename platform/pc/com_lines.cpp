// The lines behind the COM ports, as the machine's backend wires them (the host's wiring, or the
// test machine's lines). Each is opened once, by the first of the UART model or the FOSSIL
// resident to use it.
#include "platform/pc/line.h"

#include "platform/pc/backend.h"
#include "platform/pc/model.h"
#include "platform/hw/com_ports.h"

namespace zelvoran {

namespace {

struct ComLines {
    bool opened[COM_PORTS];
    bool told_unwired[COM_PORTS];
};
ComLines com_lines;

}  // namespace

Line* com_line(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS) return nullptr;
    return pc_backend.com_line(com);
}

Line* com_line_opened(std::uint8_t com) {
    Line* line = com_line(com);
    if (!line && com >= 1 && com <= COM_PORTS && !com_lines.told_unwired[com - 1]) {
        // The sysop is told why the caller will get nothing.
        com_lines.told_unwired[com - 1] = true;
        pc_backend.say_unwired(com);
    }
    if (line && !com_lines.opened[com - 1]) {
        com_lines.opened[com - 1] = true;
        line->open();
    }
    return line;
}

void com_lines_reset() { com_lines = ComLines{}; }

void line_changed() { uart_lines_changed(); }

}  // namespace zelvoran
