// SPDX-License-Identifier: MIT
// Inside the platform: the machine under the host binding, a table of what the binding needs of
// it, as the PC model has its `PcBackend`. Linux (platform/host/linux_machine.cpp) is bound from
// the program's load; the test machine (platform/test/) binds its own in `test_machine::bind`.
// The binding names neither: it calls the table.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/runtime.h"

namespace zelvoran {

struct HostMachine {
    // The monotonic clock (now_ms() is always now_ns() divided by a million), the time of day
    // (hour 0 to 23), the date, and a clock for rate limits: cheap to read, a few milliseconds
    // coarse.
    std::uint64_t (*now_ms)();
    std::uint64_t (*now_ns)();
    void (*time_of_day)(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                        std::uint16_t& hundredths);
    void (*date)(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day);
    std::uint64_t (*coarse_now_ms)();
    // Sleeping, the idle wait, and the idle wait until a moment of now_ns(), as host_sleep_ms,
    // host_wait_for_input and host_wait_until_ns describe them; the binding has done the work
    // due before a wait and brought the page up to date first.
    void (*sleep_ms)(std::uint32_t ms);
    void (*wait_for_input)(std::uint32_t timeout_ms);
    void (*wait_until_ns)(std::uint64_t deadline_ns);
    // The program starts with this command line (platform_start).
    void (*start)(int argc, char** argv);
    // How standard input is read: the fill hook of a text file with the empty name.
    TextHook (*standard_input_reader)();
    // The BBS handed the caller's line to COM `com` under `handle` (take_handed_line).
    void (*take_handed_line)(std::uint8_t com, HandedLine kind, std::int32_t handle);
    // The program's working files (private_file_name, private_file_done).
    Text (*private_file_name)(const Text& name);
    void (*private_file_done)(const Text& name);
};

// Binds the machine the host runs on from now on (copied); Linux until another is bound.
void host_set_machine(const HostMachine& machine);
extern HostMachine host_machine;

// --- The Linux machine's parts kept beside what they serve ---
// The Linux machine's start: the command line, the wiring, the PC model on the host's backend,
// the terminal or the console server, the files (runtime.cpp).
void linux_start(int argc, char** argv);
// The handed line to its port through the wiring (runtime.cpp).
void linux_take_handed_line(std::uint8_t com, HandedLine kind, std::int32_t handle);
// Standard input: the sysop's keyboard when the console is this terminal, else the process's
// own, waited on before it is read (files.cpp).
TextHook linux_standard_input_reader();
// Working files in a private folder, removed when the program ends (files.cpp).
Text linux_private_file_name(const Text& name);
void linux_private_file_done(const Text& name);

}  // namespace zelvoran
