// SPDX-License-Identifier: MIT
// The bytes the serial tests and their door program send: every value, in an order that changes
// from one run of 256 to the next, so that a lost, repeated or reordered block shows.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint8_t pattern_byte(std::size_t i) {
    return static_cast<std::uint8_t>((i & 0xFF) ^ (((i >> 8) * 0x9D) & 0xFF));
}
