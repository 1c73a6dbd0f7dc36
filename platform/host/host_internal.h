// SPDX-License-Identifier: MIT
// Inside the platform: what the runtime, the console, the files and the machines under them
// share with the host layer and with each other. Nothing outside platform/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.h"

namespace zelvoran {

// --- Host binding (host.cpp) ---
// Puts the idle detector back to its start.
void host_reset();
// The descriptors the lines registered for the idle wait (host_watch_descriptor).
const std::vector<int>& host_watched_descriptors();
// A wait that watched the watched descriptor at `index` ended at `now_ns` with nothing on it.
void host_note_quiet(std::size_t index, std::uint64_t now_ns);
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
// The command line of platform_start's arguments: argv[0] the program, the rest its tail.
void runtime_take_command_line(int argc, char** argv);
void runtime_set_heap_limit(std::size_t bytes);
std::size_t runtime_heap_in_use();
inline constexpr std::size_t DEFAULT_HEAP_LIMIT = 64u * 1024u * 1024u;

// --- Files (files.cpp) ---
void files_reset();  // closes what the files opened, checking on, standard files reopened

}  // namespace zelvoran
