// SPDX-License-Identifier: MIT
// Shared by the serial driver tests: the test machine with the drivers started, the default port
// table in force, and helpers to let the machine run and to look at the UART registers.
#pragma once

#include <cstdint>
#include <string>

#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/pc/pic.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace comm_test {

inline constexpr std::uint8_t COM1_VECTOR = irq_vector(4);
inline constexpr std::uint8_t COM2_VECTOR = irq_vector(3);

// Binds the test machine and runs the drivers' start-up, with the default ports active.
void start();

// Lets the machine run (interrupt windows with the flag set) until every open port's lines have
// been taken and its transmit ring has drained, then a few turns more.
void settle();

// Bytes the caller sent, pushed and then taken in by the port's handler.
void receive(std::uint8_t com, const std::string& bytes);

std::uint8_t reg(std::uint8_t com, std::uint16_t offset);  // a UART register of a port
std::uint16_t divisor(std::uint8_t com);                   // read through the divisor latch
bool irq_masked(std::uint8_t irq);                         // the controller's mask bit

// Every byte value, repeated to `size` bytes.
std::string all_byte_values(std::size_t size);

// A handler that does nothing, to tell "put back" from "left alone" on a vector.
void sentinel_handler();

}  // namespace comm_test
