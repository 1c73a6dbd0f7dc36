// The lines behind the COM ports: the test machine's lines while it is bound, else the host's
// wiring. Each is opened once, by the first of the UART model or the FOSSIL resident to use it.
#include "platform/pc/line.h"

#include "platform/host/host.h"
#include "platform/host/test_line.h"
#include "platform/host/wiring.h"
#include "platform/pc/model.h"

namespace zelvoran {

namespace {

inline constexpr std::uint8_t COM_COUNT = 4;

struct ComLines {
    bool opened[COM_COUNT];
    bool told_unwired[COM_COUNT];
};
ComLines com_lines;

}  // namespace

Line* com_line(std::uint8_t com) {
    if (com < 1 || com > COM_COUNT) return nullptr;
    if (host_is_test_machine()) return test_line_for(com);
    return host_wired_line(com);
}

Line* com_line_opened(std::uint8_t com) {
    Line* line = com_line(com);
    if (!line && com >= 1 && com <= COM_COUNT && !com_lines.told_unwired[com - 1]) {
        // The sysop is told why the caller will get nothing.
        com_lines.told_unwired[com - 1] = true;
        host_wiring_say_unwired(com);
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
