// SPDX-License-Identifier: MIT
#include "caller.h"

#include <cstdlib>

std::uint16_t waiting_port(const std::string& stderr_text) {
    std::size_t at = stderr_text.find(WAITING_NOTICE);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::atoi(stderr_text.c_str() + at + std::string(WAITING_NOTICE).size()));
}
