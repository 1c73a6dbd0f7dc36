// SPDX-License-Identifier: MIT
// Inside the platform: the test machine's in-memory lines and its log of software interrupts, as
// the PC model reaches them.
#pragma once

#include <cstdint>

#include "platform/cpu.h"
#include "platform/pc/line.h"

namespace zelvoran {

// The test line of COM1 to COM4 as the model's `Line`.
Line* test_line_for(std::uint8_t com);
// Every test line back to a connected caller: carrier and CTS on, nothing pushed or sent.
void test_lines_reset();
// The test clock has moved to `now_ms`: bytes pushed for that time reach their lines.
void test_lines_clock_moved(std::uint64_t now_ms);
// The earliest moment bytes are pushed for on any line, as a byte arriving wakes a wait;
// UINT64_MAX when none are.
std::uint64_t test_lines_next_arrival_ms();

void test_interrupt_log_record(std::uint8_t number, const Registers& in);
void test_interrupt_log_reset();

}  // namespace zelvoran
