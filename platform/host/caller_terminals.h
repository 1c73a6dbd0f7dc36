// SPDX-License-Identifier: MIT
// Inside the host: who answers the platform's questions about the caller's terminal
// (platform/caller_terminal.h). The wiring does, from the host line behind each port (the window
// TELNET NAWS told, the charset the line shows); a machine with lines of its own (the test
// machine) installs its own answers.
#pragma once

#include <cstdint>

#include "platform/caller_terminal.h"

namespace zelvoran {

struct CallerTerminals {
    bool (*window)(std::uint8_t com, CallerWindow& window);
    void (*set_utf8)(std::uint8_t com, bool on);
    bool (*utf8)(std::uint8_t com);
};

// From now on `terminals` answers (kept, not copied); nullptr: the wiring again.
void caller_terminals_set(const CallerTerminals* terminals);

}  // namespace zelvoran
