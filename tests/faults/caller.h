// SPDX-License-Identifier: MIT
// The door's notice that it waits for a caller on its listening line, and the port it names; the
// caller itself is support/tcp_caller.h.
#pragma once

#include <cstdint>
#include <string>

#include "support/tcp_caller.h"

inline constexpr const char* WAITING_NOTICE = "waiting for a caller on 127.0.0.1:";
// The port in the door's notice "waiting for a caller on 127.0.0.1:PORT"; 0 when absent.
std::uint16_t waiting_port(const std::string& stderr_text);
