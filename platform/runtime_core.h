// SPDX-License-Identifier: MIT
/// @file
/// What a freestanding module needs of the runtime: heap blocks and the program's end. Nothing
/// else comes with it, so that it builds for a bare PC as it is. Part of the platform contract:
/// every platform provides both.
#pragma once

#include <cstdint>

namespace zelvoran {

/// A heap block of `size` bytes. When the heap cannot give it the program ends with exit code 203.
void* allocate(std::uint32_t size);
/// Gives back a heap block of `size` bytes that `allocate` gave.
void release(void* block, std::uint32_t size);

/// Ends the program: runs the exit chain, gives the terminal and the lines back, exits with `code`.
[[noreturn]] void halt(std::uint16_t code);

}  // namespace zelvoran
