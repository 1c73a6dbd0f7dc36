// SPDX-License-Identifier: MIT
// Inside the platform: the sysop's real terminal as the console's display and keyboard.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace zelvoran {

// Opens the controlling terminal as the console when standard output is a terminal (whatever
// standard input is), or gives nullptr when there is none, when the line is on standard I/O, or
// when the environment asks for a headless console (ZELVORAN_HEADLESS=1). Either way it also installs the handlers that end the program through
// the exit chain on SIGTERM, SIGINT and SIGQUIT (at the next interrupt window with the interrupt
// flag set, or the next keyboard poll; after two seconds the program dies of the signal), and
// those that give the terminal and everything registered with `host_add_restore` back on a crash
// or an exit(). Call once, after the machine is reset: it adds an interrupt-window safe point.
HostConsole* terminal_console_open();

// After a line was wired: when it is on the terminal the console uses (a BBS that hands over
// the door's own terminal as the caller's line), the console gives that terminal back as it
// found it and drops the keys it took from it; true when it did (the console must be replaced).
bool terminal_console_leave_to_line();

// The controlling terminal as the page and keyboard of a console client (`zelvoran-console`),
// whatever the environment says: drawn by the same renderer, its keys as PC keys, the interrupt,
// quit and suspend keys among them. Only the crash handlers and the exit's restore are
// installed; nullptr when standard output is not a terminal.
HostConsole* terminal_console_open_for_client();

// How often the terminal has been asked for keys so far (a keyboard poll asks it at most once a
// millisecond, unless the idle wait has just woken on it).
std::uint64_t terminal_key_looks();

// The Unicode character the terminal shows for a code page 437 byte (0 and 255 show as blanks).
char32_t terminal_glyph(std::uint8_t byte);

// A terminal key as PC key bytes: an ASCII byte, or 0 then a scan code; none for a key the PC
// keyboard does not have. `code` is a character, or a curses key code when `function_key` is set.
struct PcKey {
    std::uint8_t count;
    std::uint8_t bytes[2];
};
PcKey terminal_pc_key(bool function_key, std::uint32_t code);

}  // namespace zelvoran
