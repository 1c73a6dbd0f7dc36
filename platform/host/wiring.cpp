// Placeholder until the host lines land: no port has wiring.
#include "platform/host/wiring.h"

void host_wiring_check() {}
Line* host_wired_line(std::uint8_t) { return nullptr; }
