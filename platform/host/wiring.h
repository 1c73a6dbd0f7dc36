// Inside the platform: the real lines behind COM1 to COM4, from ZELVORAN_COM1 .. ZELVORAN_COM4.
#pragma once

#include <cstdint>

#include "platform/pc/line.h"

// Reads and checks the four wiring variables; a bad value ends start-up with a message naming the
// variable and a nonzero exit. Called once by `platform_start`.
void host_wiring_check();
// The line wired to a COM port on the real machine, or nullptr when the port has no wiring.
Line* host_wired_line(std::uint8_t com);
