// Inside the platform: what the runtime, the console, the files and the test machine share with
// the host layer and with each other. Nothing outside platform/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace zelvoran {

// --- Host binding (host.cpp) ---
// The test machine's clock: `now_ms` counts from `bind`, the time of day is `day_base_ms` + now.
inline constexpr std::uint32_t MICROSECONDS_PER_MS = 1000;
inline constexpr std::uint32_t NANOSECONDS_PER_US = 1000;
struct TestClock {
    std::uint64_t now_ms = 0;
    std::uint32_t extra_us = 0;  // microseconds past now_ms, below 1000
    std::uint64_t day_base_ms = 0;
    std::uint64_t idle_ms = 0;  // time spent in idle waits since the last activity
};
void host_bind_test_machine(bool bound);
TestClock& host_test_clock();
// Called whenever the test clock moves (due scheduled keys enter the queue).
using ClockListener = void (*)();
void host_set_clock_listener(ClockListener listener);
// Puts the idle detector back to its start.
void host_reset();
// Runs the halt hooks once.
void host_run_halt_hooks();
// The work due before the program blocks: gathered line output written.
void host_run_before_wait_hooks();

// --- Stop signals (terminal.cpp) ---
// Waits until `descriptor` can be read (or has hung up or failed: the read that follows tells),
// for at most `timeout_ms` (-1: no limit); false when the time ran out or a signal came. A stop
// signal that has come, or comes during the wait, ends the program through the exit chain.
bool host_wait_readable(int descriptor, int timeout_ms);

// --- Display (display.cpp) ---
// Shows the page when it or the cursor changed, at most ~60 times a second; `final` shows it
// at once (before the program ends or lends the terminal).
void display_refresh(bool final);
// Milliseconds until a pending change may be shown (0 when nothing waits to be shown).
std::uint32_t display_pending_ms();
void display_window_hook();
void display_reset();  // forget what was shown: the next refresh redraws

// --- Console (console.cpp) ---
PageView console_page_view();
void console_reset();  // whole-screen window, attribute 7, mode 3, cleared page, cursor (1,1)

// --- Runtime (runtime.cpp) ---
// Keeps the message that `halt` prints on stderr once the terminal is back.
void runtime_error_message(std::uint16_t code, std::string_view detail);
[[noreturn]] void runtime_error_halt(std::uint16_t code, std::string_view detail);
// A line for standard error when the program ends, after the terminal is back.
void runtime_add_exit_note(const std::string& line);
const char* runtime_error_text(std::uint16_t code);
void runtime_reset();  // command line, heap, exit chain, pending message (test machine)
void runtime_set_command_line(const std::string& program, const std::string& tail);
void runtime_set_heap_limit(std::size_t bytes);
std::size_t runtime_heap_in_use();
inline constexpr std::size_t DEFAULT_HEAP_LIMIT = 64u * 1024u * 1024u;

// --- Test machine (test_machine.cpp) ---
// Keeps a line handed over while the test machine is bound, for the test to read back.
void test_machine_hand_over(std::uint8_t com, HandedLine kind, std::int32_t handle);

// --- Files (files.cpp) ---
void files_reset();  // closes what the files opened, checking on, standard files reopened
// The test machine's standard input (reading a file with an empty name); unset on the host.
void files_set_test_input(std::string_view bytes);
void files_use_test_input(bool on);

}  // namespace zelvoran
