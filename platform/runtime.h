// SPDX-License-Identifier: MIT
/// @file
/// The runtime and DOS services the kit relies on: the program's end and its exit chain, the heap,
/// the command line, the random generator, the clock, the environment and program execution.
/// Part of the platform contract: every platform provides all of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime_core.h"
#include "short_text.h"

namespace zelvoran {

/// The exit chain: one current exit procedure. A module saves it, installs its own, and puts the
/// saved one back when its own runs; `halt` keeps calling the current one until none is left.
using ExitProc = void (*)();
/// The current exit procedure; nullptr when none is left.
extern ExitProc exit_proc;
extern std::uint16_t exit_code;  ///< the code the program is ending with, readable by exit procedures

// `halt(code)` (platform/runtime_core.h) ends the program after running the chain.

/// Runtime error numbers used as exit codes.
namespace runtime_error {
inline constexpr std::uint16_t FILE_NOT_FOUND = 2;             ///< file not found
inline constexpr std::uint16_t PATH_NOT_FOUND = 3;             ///< path not found
inline constexpr std::uint16_t TOO_MANY_OPEN_FILES = 4;        ///< too many open files
inline constexpr std::uint16_t ACCESS_DENIED = 5;              ///< file access denied
inline constexpr std::uint16_t DISK_READ_ERROR = 100;          ///< a read came short
inline constexpr std::uint16_t DISK_WRITE_ERROR = 101;         ///< a write failed (a full disk)
inline constexpr std::uint16_t FILE_NOT_ASSIGNED = 102;        ///< file not assigned
inline constexpr std::uint16_t FILE_NOT_OPEN = 103;            ///< file not open
inline constexpr std::uint16_t FILE_NOT_OPEN_FOR_INPUT = 104;  ///< file not open for input
inline constexpr std::uint16_t FILE_NOT_OPEN_FOR_OUTPUT = 105; ///< file not open for output
inline constexpr std::uint16_t INVALID_NUMERIC_FORMAT = 106;   ///< a number read is no number
inline constexpr std::uint16_t HEAP_OVERFLOW = 203;            ///< the heap is exhausted
}  // namespace runtime_error

/// Ends the program as `halt` does, with `message` on standard error once the terminal is back.
[[noreturn]] void halt_with_message(std::uint16_t code, const Text& message);

/// Ends start-up refused, as `halt_with_message` does; a caller already on a line is told first,
/// in one short line, that the door cannot start (the reason is the sysop's alone).
[[noreturn]] void refuse_start_with_message(std::uint16_t code, const Text& message);

/// A line the BBS handed to the program already connected (the handle a DOOR32.SYS names): a
/// serial one, or a telnet socket the door speaks TELNET on.
enum class HandedLine : std::uint8_t {
    serial = 1,  ///< a serial device or a socket spoken to as it is
    telnet = 2,  ///< a socket the door speaks TELNET on
};
/// Wires COM `com` to the inherited `handle`, unless the port is wired otherwise already. A
/// handle that is not open, was not open when the program started, or is already another port's
/// line ends the program with a message and exit code 1. A line on the sysop's own terminal
/// leaves the local console headless, the terminal given back as it was found.
void take_handed_line(std::uint8_t com, HandedLine kind, std::int32_t handle);

// Heap blocks: `allocate` and `release` (platform/runtime_core.h).

/// The command tail: parameters are runs of bytes above code 32. `param_text(i)` is 1-based and
/// empty when absent.
Text param_text(std::uint8_t index);
std::uint8_t param_count();  ///< how many parameters the command tail holds

/// The runtime generator's seed: the sequence of `random` depends only on it.
extern std::int32_t random_seed;
/// The runtime's generator: a number from 0 to n-1. The same on every platform, so that a seed
/// gives a door the same numbers wherever it runs.
inline std::uint16_t random(std::uint16_t n) {
    std::uint32_t seed = static_cast<std::uint32_t>(random_seed) * 134775813u + 1u;
    random_seed = static_cast<std::int32_t>(seed);
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
}

/// The time of day from the DOS clock.
void dos_get_time(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                  std::uint16_t& hundredths);
/// The date from the DOS clock: the year (1980 on), month 1 to 12, day 1 to 31. The test
/// machine's date is 1 January 2000.
void dos_get_date(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day);
/// The number the system knows the running program by: its process id (on DOS, where one program
/// runs at a time, the segment of its program prefix).
std::uint32_t program_id();
Text dos_get_env(const Text& name);  ///< an environment variable; empty when absent
/// Runs a program with a command tail and waits for it; `dos_exit_status` gives its result.
void dos_exec(const Text& program, const Text& command_tail);
std::uint16_t dos_error();        ///< DOS error of the last dos_exec, 0 when it ran
std::uint16_t dos_exit_status();  ///< the program's own exit code
void dos_swap_vectors();          ///< around dos_exec: the runtime's vectors and the saved ones

/// Program start-up, called once by the entry point before any module start-up routine: binds the
/// platform to the host (or keeps the test machine when one is bound) and readies the console.
void platform_start(int argc, char** argv);

/// Runs the door's main routine, `call(routine)`, and ends the program with the code it returns;
/// called once by the entry point after the module start-up routines. Where the platform has
/// exceptions, a halt while the routine runs unwinds the routine's stack to here (its locals are
/// destroyed) before the exit chain runs, and an exception that escapes the routine ends the
/// program with `ESCAPED_EXCEPTION_EXIT` through the chain, its message on standard error and
/// given to `note_escape` (when not nullptr) before the chain runs.
[[noreturn]] void platform_run_main(int (*call)(void* routine), void* routine,
                                    void (*note_escape)(const char* message));

/// The exit code of a door whose main routine let an exception escape.
inline constexpr std::uint16_t ESCAPED_EXCEPTION_EXIT = 250;

}  // namespace zelvoran
