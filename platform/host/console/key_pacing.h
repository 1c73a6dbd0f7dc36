// SPDX-License-Identifier: MIT
// Inside the platform: how often a console looks for keys. Doors poll the keyboard after every
// byte they send, and looking costs system calls: a console looks at most once a millisecond,
// unless the idle wait has just woken on its descriptor, and reads the clock on every
// POLLS_PER_CLOCK-th poll only.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace zelvoran {

class KeyLookPacer {
public:
    static constexpr std::uint64_t LOOK_INTERVAL_MS = 1;
    static constexpr std::uint32_t POLLS_PER_CLOCK = 16;

    // True when this poll should look (at most once every `interval_ms`).
    bool due(std::uint64_t interval_ms = LOOK_INTERVAL_MS) {
        if (!look_now_) {
            if (polls_to_clock_ > 0) {
                --polls_to_clock_;
                return false;
            }
            polls_to_clock_ = POLLS_PER_CLOCK - 1;
            std::uint64_t now = host_now_ms();
            if (now - last_look_ms_ < interval_ms) return false;
            last_look_ms_ = now;
            return true;
        }
        look_now_ = false;
        polls_to_clock_ = POLLS_PER_CLOCK - 1;
        last_look_ms_ = host_now_ms();
        return true;
    }
    // A key that woke the wait is taken at the next poll; after any wait the next poll reads the
    // clock, since the wait may have been long.
    void waited(bool input_ready) {
        if (input_ready) look_now_ = true;
        polls_to_clock_ = 0;
    }
    // A wait watched the descriptor and nothing came: as good as a look now.
    void covered() {
        polls_to_clock_ = POLLS_PER_CLOCK - 1;
        last_look_ms_ = host_now_ms();
    }

private:
    bool look_now_ = true;  // the first poll, and the first after waking on the descriptor
    std::uint32_t polls_to_clock_ = 0;
    std::uint64_t last_look_ms_ = 0;
};

// PC key bytes waiting to be read, in a fixed ring.
template <std::size_t Capacity>
class KeyQueue {
public:
    std::size_t room() const { return Capacity - count_; }
    bool empty() const { return count_ == 0; }
    void push(std::uint8_t byte) {
        if (count_ == Capacity) return;
        bytes_[(head_ + count_) % Capacity] = byte;
        ++count_;
    }
    void clear() { count_ = 0; }
    std::uint8_t pop() {
        if (count_ == 0) return 0;
        std::uint8_t byte = bytes_[head_];
        head_ = (head_ + 1) % Capacity;
        --count_;
        return byte;
    }

private:
    std::uint8_t bytes_[Capacity] = {};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace zelvoran
