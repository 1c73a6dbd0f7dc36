// SPDX-License-Identifier: MIT
// What the PC model needs of the machine it runs on, as a device model in an emulator holds a
// front-end handle to its backend: the clock, the idle waits, the lines behind the COM ports and
// a note of activity. The model names no backend; the host binding installs its own at start-up
// and the test machine its own when it is bound, each before the machine is reset.
#pragma once

#include <cstdint>

#include "platform/interrupt_types.h"
#include "platform/pc/line.h"

namespace zelvoran {

struct PcBackend {
    // The monotonic clock; now_ms() is always now_ns() divided by a million.
    std::uint64_t (*now_ms)();
    std::uint64_t (*now_ns)();
    // The time of day the BIOS and DOS report, hour 0 to 23.
    void (*time_of_day)(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                        std::uint16_t& hundredths);
    // The idle wait: until input may have come (a key, a byte on a line) or the timeout; and
    // the same until a moment of now_ns() (a paced line's next frame).
    void (*wait_for_input)(std::uint32_t timeout_ms);
    void (*wait_until_ns)(std::uint64_t deadline_ns);
    // Work to do before each idle wait blocks, and when the program ends; each kept once
    // however often it is given.
    void (*before_wait)(void (*work)());
    void (*on_halt)(void (*work)());
    // A byte came in or went out: the program is not idle.
    void (*note_activity)();
    // The line wired to COM1 to COM4, or nullptr when the port has none; and telling the
    // sysop once that a port the program opened has none.
    Line* (*com_line)(std::uint8_t com);
    void (*say_unwired)(std::uint8_t com);
    // The backend's own part of a machine reset (a test machine empties its lines and its
    // interrupt log); and each software interrupt the program makes (a test machine logs them).
    // Either may be nullptr.
    void (*reset)();
    void (*interrupt_called)(std::uint8_t number, const Registers& registers);
};

// Installs the backend the model uses from now on (copied).
void pc_backend_set(const PcBackend& backend);

// The backend in use: until one is installed, a machine with a clock standing at 0, no lines and
// waits that return at once.
extern PcBackend pc_backend;

}  // namespace zelvoran
