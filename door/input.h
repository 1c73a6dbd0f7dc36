// SPDX-License-Identifier: MIT
/// @file
/// Keys from both sides: the caller over the line and the sysop on the local keyboard, with the
/// caller's ANSI cursor keys translated, pending input, the Ctrl-N macro, and the sysop's function
/// keys carried out as commands (status bar, DOS shell, exit, hang-up).
#pragma once

#include <cstddef>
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

/// Codes of the caller's and the sysop's other keys, handed out in `named_key` while
/// `named_keys_on`: the PC keyboard's scan codes of those keys, the same from either side.
namespace named_key {
inline constexpr std::uint8_t NONE = 0;        ///< the key was no named key
inline constexpr std::uint8_t F1 = 59;         ///< F1; F2 to F10 follow it (60 to 68)
inline constexpr std::uint8_t F10 = 68;        ///< F10
inline constexpr std::uint8_t HOME = 71;       ///< Home
inline constexpr std::uint8_t PAGE_UP = 73;    ///< Page Up
inline constexpr std::uint8_t END = 79;        ///< End
inline constexpr std::uint8_t PAGE_DOWN = 81;  ///< Page Down
inline constexpr std::uint8_t INSERT = 82;     ///< Insert
inline constexpr std::uint8_t DELETE = 83;     ///< Delete
inline constexpr std::uint8_t F11 = 133;       ///< F11
inline constexpr std::uint8_t F12 = 134;       ///< F12
}  // namespace named_key

/// What a caller's key sequence (the bytes after ESC) stands for while `named_keys_on`.
struct DecodedKey {
    char ch = 0;  ///< a cursor key (5, 24, 4, 19), or 0
    std::uint8_t named = named_key::NONE;  ///< a named key, or `named_key::NONE`
};
/// The key a caller's sequence ESC `introducer` `parameters` `final` stands for: `introducer` is
/// '[' or 'O', `parameters` the bytes between it and the final byte (digits, ';', or a second
/// '[' of the Linux console's F1 to F5). Neither a cursor nor a named key for one it does not know.
DecodedKey decode_key_sequence(char introducer, const char* parameters, std::size_t count,
                               char final);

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
/// Run while the line holds a send up (the driver's line-wait service): F9 and F10 end the
/// session (F10 hanging up), the time limit ends it as it would at a key, other local keys are
/// kept for `read_key`.
void serve_sysop_while_line_waits();
/// The key for the door program; 0 when it was a sysop key (then `sysop_command` says which)
/// or, while `named_keys_on`, a named key (then `named_key` says which).
void door_get_key(char& ch);
/// The key for the door program, as `door_get_key(ch)` gives it: `char key = door_get_key();`.
inline char door_get_key() {
    char key = 0;
    door_get_key(key);
    return key;
}

/// `door_get_key` that gives up when `milliseconds` pass without a key: true with a key in `ch`
/// (0 for a sysop or named key, as `door_get_key` gives it), false with `ch` 0 when the time
/// passed. Carrier, the sysop's keys, the status bar, the time limit and inactivity are served
/// meanwhile, as by `door_get_key`.
bool door_get_key_for(char& ch, std::uint32_t milliseconds);

/// True when the key the last `read_key` handed out was an extended key of the local keyboard,
/// given as it always is, as its scan code (`named_keys_on` false; function keys of the sysop's
/// aside): a service that edits tells the sysop's Left arrow from a typed 'K' by it.
bool last_key_local_extended(std::uint8_t& scan_code);

/// A wait without a time limit (`door_wait_for_key`).
inline constexpr std::uint32_t NO_TIMEOUT = 0xFFFFFFFFu;

/// How a wait for a key ended.
enum class KeyWaitEnd : std::uint8_t {
    key,      ///< a key came (`door_get_key`'s)
    timeout,  ///< the time given passed without one
    carrier,  ///< the caller's carrier went (only when the wait was asked to say so)
};
/// The wait behind `door_get_key_for`, for the kit's own services: `timeout_ms` `NO_TIMEOUT`
/// waits without a limit; with `report_carrier_loss` a lost carrier ends the wait instead of the session.
KeyWaitEnd door_wait_for_key(char& ch, std::uint32_t timeout_ms, bool report_carrier_loss);

/// True when a key can be had without waiting. While none can, it serves the waiting caller as
/// every wait of the kit does: the inactivity limit and the opt-in warnings.
bool key_waiting();
/// `key_waiting` for a loop that is sending, not waiting (a screen file): the same answer, and
/// nothing served, so a long display is not taken for a silent caller.
bool key_waiting_while_sending();
/// Takes the caller's window into `caller_columns` and `caller_rows` when the line has told it.
void note_caller_window();
/// The caller counts as active from now (start-up and every key `wait_key` hands out): with
/// `inactivity_seconds` set, a wait for a key that lasts that long from here ends the session.
void restart_inactivity_clock();

/// The time of day on the DOS clock in milliseconds since midnight.
std::uint32_t clock_ms();
/// Milliseconds from `start` (a `clock_ms` value) to now, over one midnight.
std::uint32_t ms_since(std::uint32_t start);

}  // namespace zelvoran
