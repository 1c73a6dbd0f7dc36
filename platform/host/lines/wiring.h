// SPDX-License-Identifier: MIT
// Inside the platform: the real lines behind COM1 to COM4, from ZELVORAN_COM1 .. ZELVORAN_COM4.
//
// Each variable holds one of
//   listen:[HOST:]PORT  a TCP caller accepted on HOST (default 127.0.0.1) when the port is opened
//   connect:HOST:PORT   a TCP connection made when the port is opened
//   fd:N                a socket or terminal descriptor inherited from the BBS
//   stdio               standard input and output (the local console then runs headless)
//   /dev/...            a serial device, raw, at the speed the UART's divisor sets
//   pty                 a new pseudo-terminal, its slave's name printed at start
// followed by options after commas: `telnet` (speak TELNET), `paced` (the UART model paces at
// the divisor's speed), `paced=BPS` (at BPS, the speed shown to the caller, whatever the divisor),
// `utf8` (the caller's terminal speaks UTF-8: code page 437 shown to it as UTF-8 and read back),
// `auto` (whether the caller's terminal speaks UTF-8 is found out as it calls: over TELNET too
// with `telnet`), `esc=MS` (the start of a caller's key sequence waits this long for the rest,
// so the door gets it whole: 250 unless said, 0 on a serial device, 0 for no wait).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/backend.h"
#include "platform/pc/line.h"

namespace zelvoran {

namespace host_lines {
class HostLine;
}

// Reads and checks the four wiring variables; a bad value ends start-up with a message naming the
// variable and a nonzero exit. Called once by `platform_start`.
void host_wiring_check();
// Wires a port with no wiring to a descriptor the BBS handed over (as a DOOR32.SYS names it),
// speaking TELNET when `telnet`; a port that has wiring keeps it. Gives the reason the descriptor
// cannot be the line (not open, not open when the program started, so one of the kit's own, or
// already another port's line), empty when it is wired. `fd:N` wiring of a descriptor not open
// at the start is refused like any bad value.
std::string host_wiring_hand_over(std::uint8_t com, int fd, bool telnet);
// Start-up is refused: a caller already on a wired line is told so in one short line (the
// reason is the sysop's, on standard error).
void host_wiring_tell_refusal();
// Tells the sysop, on standard error and the local screen, that a port the door opens has no
// line, naming the variable that would give it one.
void host_wiring_say_unwired(std::uint8_t com);
// The line wired to a COM port on the real machine, or nullptr when the port has no wiring. The
// model sees it as a `Line`; the caller-terminal queries ask it the rest.
host_lines::HostLine* host_wired_line(std::uint8_t com);

// The real machine as the PC model's backend: the host's clock and idle waits, its hooks before
// a wait and at the end, and the wired lines. `platform_start` installs it.
const PcBackend& host_pc_backend();

// True when a port is wired to standard input and output: the caller owns the terminal on
// standard output, so the local console runs headless.
bool host_wiring_uses_stdio();

// True when a wired line reads or writes the terminal open on `terminal_fd` (a door run on the
// caller's own terminal): the local console must not use it, or the caller gets the sysop's
// screen and keys.
bool host_wiring_uses_terminal(int terminal_fd);

// Where a wired port's line goes, for messages: "127.0.0.1:2323" for a TCP line (the port really
// bound for `listen:0`), the slave's name for a pty, the path of a device, "fd 5", "stdio"; empty
// when the port has no wiring.
std::string host_wiring_address(std::uint8_t com);

// What the lines tell the sysop while the door waits (a listening line waiting for its caller, a
// pty waiting to be opened, a connection that failed). Without a notice hook the text is written
// on the local screen when a terminal is the console (and shown at once), else to standard error
// as one line. While it waits, Esc on the local keyboard gives up (the port then has no carrier).
using HostNotice = void (*)(const char* text);
void host_wiring_set_notice(HostNotice notice);

// For tests and benchmarks: how many read and write system calls the lines have made.
struct HostLineCounters {
    std::uint64_t read_calls = 0;
    std::uint64_t write_calls = 0;
};
HostLineCounters host_line_counters();

// For tests: how long an idle line lets pass between two reads of its descriptor, 100
// microseconds unless set (carrier is looked at once per ten of them); 0 makes every call look.
void host_lines_set_poll_interval_us(std::uint32_t interval_us);

// For tests: how long a peer that takes nothing may hold up the door's output before its line
// drops carrier (30 seconds unless set).
void host_lines_set_stuck_patience_ms(int patience_ms);

// For tests: every descriptor open now is taken as given by the BBS (a test opens its
// descriptors after the program started).
void host_lines_trust_open_descriptors(bool trust);

// For tests and the fuzz target: what the check makes of one variable's value, opening nothing:
// empty when it names a line, else why it does not.
std::string host_wiring_value_problem(std::string_view value);

// For tests: closes every wired line, forgets the wiring and any hang-up signal, so that
// `host_wiring_check` can run again.
void host_wiring_reset();

}  // namespace zelvoran
