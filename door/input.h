/// @file
/// Keys from both sides: the caller over the line and the sysop on the local keyboard, with the
/// caller's ANSI cursor keys translated, pending input, the Ctrl-N macro, and the sysop's function
/// keys carried out as commands (status bar, DOS shell, exit, hang-up).
#pragma once

#include <cstdint>

namespace zelvoran {

/// Control keys that cursor movement reaches door programs as.
namespace cursor_key {
inline constexpr char UP = 5;     ///< Ctrl-E
inline constexpr char DOWN = 24;  ///< Ctrl-X
inline constexpr char RIGHT = 4;  ///< Ctrl-D
inline constexpr char LEFT = 19;  ///< Ctrl-S
}  // namespace cursor_key

/// Sysop commands of the local function keys F1 to F10.
namespace sysop_command {
inline constexpr std::uint8_t NONE = 0;    ///< the key was no sysop key
inline constexpr std::uint8_t BAR = 1;     ///< F1: the next status-bar style
inline constexpr std::uint8_t SHELL = 3;   ///< F3: a shell for the sysop
inline constexpr std::uint8_t EXIT = 9;    ///< F9: the door ends with exit code 0
inline constexpr std::uint8_t HANGUP = 10; ///< F10: hang up, then end with exit code 0
}  // namespace sysop_command

/// A key as the byte it is (0 to 255): keys are `char`, which may be signed, so a key above 127
/// compares and indexes as a byte only through this.
constexpr unsigned char key_byte(char key) { return static_cast<unsigned char>(key); }

/// One caller character, without waiting: from the caller type-ahead text, else from the driver.
bool poll_remote_char(char& ch);
/// Waits for a key from either side; never gives 0. Watches carrier, notes the sysop's function
/// keys, refreshes the status bar and releases time slices while it waits.
void wait_key(char& ch);
/// The next key after pending input, the macro and the caller's cursor-key sequences.
void read_key(char& ch);
/// The key for the door program; 0 when it was a sysop key (then `sysop_command` says which).
void door_get_key(char& ch);
/// True when a key can be had without waiting.
bool key_waiting();
/// Takes the caller's window into `caller_columns` and `caller_rows` when the line has told it.
void note_caller_window();
/// The caller counts as active from now (start-up and every key `wait_key` hands out): with
/// `inactivity_seconds` set, a wait for a key that lasts that long from here ends the session.
void restart_inactivity_clock();

}  // namespace zelvoran
