// SPDX-License-Identifier: MIT
/// @file
/// The door session record: all session-wide state of the kit, one instance for the program, read
/// and set by the kit's operations and by the door program by field name.
///
/// What a door may touch: the caller's data (`user_name`, `time_limit_minutes`, ...) and the
/// command-line texts to read; the fields marked "door program" to set; `caller_emulation` and
/// `graphics_mode` to read or set. The fields marked "the kit's own" are the kit's bookkeeping:
/// a door reads them at most. Start-up's working storage (the raw RemoteAccess records, the
/// scratch file, the command line as read) is not here at all: it is the kit's alone.
#pragma once

#include <cstdint>

#include "remote_access.h"
#include "../platform/files.h"
#include "../platform/hw/com_ports.h"
#include "../platform/runtime.h"
#include "../platform/short_text.h"

namespace zelvoran {

using PcColour = std::uint8_t;      ///< 0 to 15; a foreground of 16 to 31 adds blink
using StatusStyle = std::uint8_t;   ///< 1 to 5; any other value shows style 1
using SysopCommand = std::uint8_t;  ///< 0 none, 1 to 10 for F1 to F10

inline constexpr std::size_t SCREEN_FILE_EXTENSIONS = 5;  ///< entries of `screen_file_extensions`
inline constexpr std::size_t TIME_LEFT_WARNINGS = 8;      ///< places of `time_left_warnings`

/// A file variable as it is at load: every byte zero (not yet assigned).
constexpr TextFile unassigned_text_file() {
    TextFile file;
    file.handle = 0;
    file.mode = static_cast<FileMode>(0);
    return file;
}
/// A record file variable as it is at load: every byte zero (not yet assigned).
constexpr RecordFile unassigned_record_file() {
    RecordFile file;
    file.handle = 0;
    file.mode = static_cast<FileMode>(0);
    return file;
}

/// What the caller's terminal understands, as DOOR32.SYS numbers it.
enum class CallerEmulation : std::uint8_t {
    /// Plain text: the kit sends no escape sequence at all (colour calls and cursor moves send
    /// nothing, a clear screen is a form feed) and screen files are the `.ASC` ones.
    none = 0,
    ansi = 1,    ///< ANSI colour and cursor sequences: the kit's start-up value
    /// Avatar: the kit sends ANSI, screen files are `.AVT` where one is present, else ANSI
    avatar = 2,
    /// RIPscrip: the kit sends ANSI, screen files are `.RIP` where one is present, else ANSI
    rip = 3,
};

/// Values of `graphics_mode`: the entry of `screen_file_extensions` that `display_screen_file`
/// tries first, trying the entries below it after it.
namespace graphics_level {
inline constexpr std::uint8_t NAME_ONLY = 0;   ///< the bare name only
inline constexpr std::uint8_t START = 1;       ///< start-up without a drop file: the bare name
inline constexpr std::uint8_t ASCII = 2;       ///< `.ASC` first: plain text
inline constexpr std::uint8_t ANSI = 3;        ///< `.ANS` first, then `.ASC`
inline constexpr std::uint8_t ANSI_MUSIC = 4;  ///< `.MUS` first (ANSI music), then `.ANS`
}  // namespace graphics_level

/// The session record: every field by its name, read and set by the kit and by the door program.
struct DoorSession {
    /// The session ends when fewer minutes than this are left (1 after start-up)
    std::uint8_t time_warning_minutes = 0;
    bool show_time_exceeded = false;  ///< the time-limit end writes the time-exceeded line first
    ShortText<255> pending_input;  ///< keys `read_key` hands out before any other input
    ShortText<255> macro_text;  ///< the text Ctrl-N replays (door program)
    std::uint8_t node_number = 0;  ///< the node, shown by status style 1
    std::int16_t extra_minutes = 0;  ///< minutes added to the caller's time limit (door program)
    bool last_key_remote = false;  ///< the last key `wait_key` gave came from the caller
    /// The key after an ESC that opened no sequence, for the next `read_key` (the kit's own)
    char pushed_back_key = 0;
    /// The local colour setters change the console (else they only remember)
    bool local_colour_on = false;
    /// The local echo goes through the ANSI interpreter (else straight to the console)
    bool local_ansi_on = false;
    bool time_limit_on = false;  ///< the status bar enforces the time limit
    /// The row of the last `door_goto`; 1 after a clear screen and every `read_key`
    std::int16_t cursor_row = 0;
    /// The foreground in force on the caller's side (the kit's own): kept by the colour setters
    /// and by the colour sequences of the door's own text that the local echo carries out
    PcColour sent_foreground = 0;
    /// The background in force on the caller's side (the kit's own; see `sent_foreground`)
    PcColour sent_background = 0;
    /// The caller's foreground at start-up; a screen file ends in it
    PcColour default_foreground = 0;
    PcColour default_background = 0;  ///< the caller's background at start-up
    bool carrier_was_lost = false;  ///< the session ended because the caller's carrier went
    /// The caller's time limit in minutes (30, or from EXITINFO.BBS or a drop file)
    std::int16_t time_limit_minutes = 0;
    std::uint8_t com_port = 0;  ///< the COM port, command-line parameter 1
    /// The caller's speed, command-line parameter 2; 0 is local mode
    std::int32_t caller_baud = 0;
    PcColour main_colour = 0;  ///< the status bar's text colour
    PcColour highlight_colour = 0;  ///< the status bar's label colour
    PcColour bar_background = 0;  ///< the status bar's background
    bool status_bar_on = false;  ///< `wait_key` refreshes the status bar
    /// The first screen-file extension tried, a `graphics_level` (0 to 4): `START` without a
    /// drop file, `ANSI` or `ASCII` from one; a door may set it after `door_start`
    std::uint8_t graphics_mode = 0;
    /// No caller: nothing is sent or read on the port, which is never opened
    bool local_mode = false;
    ShortText<30> user_name;  ///< the caller's name, upper-cased
    ShortText<30> user_location;  ///< where the caller is from (status style 3)
    ShortText<30> sysop_name;  ///< the sysop's name
    ShortText<70> config_text;  ///< a text of the BBS's configuration (CONFIG.RA)
    /// The clock's hour at start-up, for the time accounting (the kit's own)
    std::uint16_t start_hour = 0;
    std::uint16_t start_minute = 0;  ///< its minute (the kit's own)
    std::uint16_t start_second = 0;  ///< its second (the kit's own)
    /// Door program, before `door_start`: DOS 5 or later is on a network
    bool network_present = false;
    /// The local screen is blanked: the echo only moves the cursor
    bool local_display_off = false;
    /// Caller characters handed out before the driver's (door program)
    ShortText<255> remote_typeahead;
    /// Door program, before `door_start`: use the FOSSIL driver, not the kit's UART driver
    bool use_fossil = false;
    std::uint16_t security_level = 0;  ///< the caller's security level (status style 1)
    std::uint8_t screen_rows = 0;  ///< the status bar's row (25); the window is the rows above it
    /// The text mode at start-up, put back at the end (the kit's own)
    std::uint16_t saved_text_mode = 0;
    std::int16_t idle_counter = 0;  ///< `wait_key`'s pass counter (the kit's own)
    /// A text file bound to the door: writes reach both sides, reads take a local line
    TextFile door_text = unassigned_text_file();
    /// Door program, before `door_start`: write the console through the BIOS
    bool use_bios_video = false;
    std::int32_t locked_baud = 0;  ///< the speed the port is set to (38400); 0: `caller_baud`
    std::uint16_t port_base[COM_PORTS] = {};  ///< [0] is COM1
    std::uint8_t port_irq[COM_PORTS] = {};    ///< [0] is COM1
    /// The status bar's style, 1 to 5; 0 before the first `show_status_bar`
    StatusStyle status_style = 0;
    /// The sysop command of the last `door_get_key` (`sysop_command::NONE` for none)
    SysopCommand sysop_command = 0;
    ShortText<255> voice_phone;  ///< the caller's voice phone (status style 3)
    ShortText<255> data_phone;  ///< the caller's data phone (status style 3)
    ShortText<255> screen_file_name;  ///< command-line parameter 3
    ShortText<255> prompt_file_name;  ///< command-line parameter 4
    ShortText<255> fifth_parameter;  ///< command-line parameter 5
    ShortText<255> status_title;  ///< the text of status style 5 (door program)
    ShortText<255> banner_text;  ///< the text of status style 4
    /// Written instead of the built-in carrier-lost message when not empty
    ShortText<255> carrier_lost_text;
    ShortText<255> shell_text;  ///< shown instead of the built-in shell message when not empty
    /// The first byte of the last local key, 0 for an extended key (the kit's own)
    char last_local_first_byte = 0;
    /// The code of the local function key pressed (the kit's own; a door reads `sysop_command`)
    std::uint8_t sysop_key_code = 0;
    bool port_is_open = false;  ///< the session's port is open (the kit's own)
    /// The last value given to `set_local_foreground` (the kit's own)
    std::uint16_t local_foreground = 0;
    /// The last value given to `set_local_background` (the kit's own)
    std::uint16_t local_background = 0;
    /// The status bar's fixed part is drawn again at the next refresh (the kit's own)
    bool status_dirty = false;
    char door_text_last_char = 0;  ///< the last key the door text device read (the kit's own)
    /// The caller's window in characters as the line last told it (TELNET NAWS); 0 by 0 while
    /// it has not. Kept up to date while the door waits for keys.
    std::uint16_t caller_columns = 0;
    std::uint16_t caller_rows = 0;  ///< the caller's window's rows (see `caller_columns`)

    // Beyond the fields above: what today's BBSes hand a door.

    /// The drop file `door_start` reads (door program, before `door_start`; empty: the one
    /// ZELVORAN_DROP_FILE names, if any).
    ShortText<255> drop_file_name;
    ShortText<30> user_alias;  ///< the caller's alias, from a drop file that has one; else empty
    /// Seconds a caller may send nothing while the door waits for a key before the session ends
    /// as at the time limit; 0 is no limit (ZELVORAN_INACTIVITY at start, the door program after).
    std::uint16_t inactivity_seconds = 0;
    /// Seconds before the inactivity end at which the caller is warned (`inactivity_warning_text`);
    /// 0 is no warning (ZELVORAN_INACTIVITY_WARNING at start, the door program after).
    std::uint16_t inactivity_warning_seconds = 0;
    /// The minutes left at which the caller is warned (`time_left_warning_text`) while the time
    /// limit is on, in any order, 0 for an unused place; none unless asked for
    /// (ZELVORAN_TIME_WARNINGS=5,2,1 at start, the door program after).
    std::uint8_t time_left_warnings[TIME_LEFT_WARNINGS] = {};
    /// `door_get_key` hands out the caller's and the sysop's Home, End, Insert, Delete, Page Up,
    /// Page Down and F1 to F12 as named keys (the sysop's F1 to F10 stay the sysop's keys), and
    /// the sysop's cursor keys as the caller's; off, every key comes as it always has (the door
    /// program, or ZELVORAN_NAMED_KEYS=1 at start).
    bool named_keys_on = false;
    /// The named key of the last `door_get_key` (`named_key::NONE` for none); it then gave 0
    std::uint8_t named_key = 0;
    /// The door log the sysop names: a file every node may share, one line per event (door
    /// program, before `door_start`; empty: the one ZELVORAN_LOG names, if any; none: no log).
    ShortText<255> log_file_name;
    ShortText<30> door_name;  ///< the door's name, for the door log's start line (door program)

    /// Initialised constants: these values at load, changeable at run time like any field.
    ShortText<66> local_off_marker = ":ZELVORAN:";
    /// What the caller's terminal understands: ANSI at load; a drop file's emulation at
    /// `door_start` when there is one. The door program may set it before or after `door_start`.
    CallerEmulation caller_emulation = CallerEmulation::ansi;
    /// The extensions `display_screen_file` tries, by `graphics_mode`
    ShortText<4> screen_file_extensions[SCREEN_FILE_EXTENSIONS] = {"", "", ".ASC", ".ANS", ".MUS"};
    /// The time-left warning; "%d" in it stands for the minutes left
    ShortText<79> time_left_warning_text = "You have %d minute(s) left.";
    /// The inactivity warning; "%d" in it stands for the seconds until the end
    ShortText<79> inactivity_warning_text = "Are you still there? The door closes in %d seconds.";
    /// SGR foreground code of each PC colour 0 to 7
    std::int16_t ansi_foreground_codes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
    /// SGR background code of each PC colour 0 to 7
    std::int16_t ansi_background_codes[8] = {40, 44, 42, 46, 41, 45, 43, 47};
};

/// The session record of the program.
extern DoorSession door_session;

}  // namespace zelvoran
