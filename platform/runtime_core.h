// What a freestanding module needs of the runtime: heap blocks and the program's end. Nothing
// else comes with it, so that it builds for a bare PC as it is.
#pragma once

#include <cstdint>

// Heap blocks. When the heap cannot give a block the program ends with exit code 203.
void* allocate(std::uint32_t size);
void release(void* block, std::uint32_t size);

// Ends the program: runs the exit chain, gives the terminal and the lines back, exits with `code`.
[[noreturn]] void halt(std::uint16_t code);
