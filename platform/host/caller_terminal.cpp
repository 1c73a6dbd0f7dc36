// The caller's terminal as the line behind each COM port knows it.
#include "platform/caller_terminal.h"

#include "platform/pc/line.h"

namespace zelvoran {

bool caller_window(std::uint8_t com, CallerWindow& window) {
    Line* line = com_line(com);
    return line != nullptr && line->window_size(window.columns, window.rows);
}

void caller_set_utf8(std::uint8_t com, bool on) {
    if (Line* line = com_line(com)) line->set_utf8(on);
}

bool caller_utf8(std::uint8_t com) {
    Line* line = com_line(com);
    return line != nullptr && line->utf8();
}

}  // namespace zelvoran
