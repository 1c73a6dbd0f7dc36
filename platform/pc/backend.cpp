// SPDX-License-Identifier: MIT
// The backend the PC model uses, and the one it has before any is installed.
#include "platform/pc/backend.h"

namespace zelvoran {

namespace {

std::uint64_t clock_at_zero() { return 0; }
void midnight(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
              std::uint16_t& hundredths) {
    hour = minute = second = hundredths = 0;
}
void no_wait(std::uint32_t) {}
void no_wait_until(std::uint64_t) {}
void no_work(void (*)()) {}
void nothing() {}
Line* no_line(std::uint8_t) { return nullptr; }
void no_word(std::uint8_t) {}

}  // namespace

PcBackend pc_backend{clock_at_zero, clock_at_zero, midnight,  no_wait, no_wait_until, no_work,
                     no_work,       nothing,       no_line,   no_word, nullptr,       nullptr};

void pc_backend_set(const PcBackend& backend) { pc_backend = backend; }

}  // namespace zelvoran
