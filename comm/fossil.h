// SPDX-License-Identifier: MIT
// The FOSSIL driver: every serial operation as one or two calls of a FOSSIL resident through
// software interrupt 14h, the function in AH and the port in DX.
#pragma once

#include <cstdint>

#include "platform/hw/fossil.h"

namespace zelvoran {

// The FOSSIL port, 0 for COM1; every call passes it in DX.
extern std::uint16_t fossil_port;

// AL for a speed: the exact value looked up in the speed table, 19200's code when absent.
std::uint8_t fossil_speed_code(std::int32_t speed);

void fossil_set_speed(std::int32_t speed);
void fossil_send(std::uint8_t ch);
bool fossil_receive(std::uint8_t& ch);
bool fossil_char_waiting();
bool fossil_carrier();
bool fossil_init();
void fossil_deinit();
void fossil_set_dtr(bool raise);
void fossil_flush_output();
void fossil_purge_output();
void fossil_purge_input();

}  // namespace zelvoran
