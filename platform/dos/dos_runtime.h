// SPDX-License-Identifier: MIT
// Inside the DOS platform: the runtime's error stop, which the files call.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace zelvoran {

// Ends the program with the runtime error `code`, naming the file when there is one.
[[noreturn]] void dos_runtime_error_halt(std::uint16_t code, const Text& file_name);

}  // namespace zelvoran
