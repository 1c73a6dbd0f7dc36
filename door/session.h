// The door session record: all session-wide state of the kit, one instance for the program, read
// and set by the kit's operations and by the door program by field name.
#pragma once

#include <cstdint>

#include "remote_access.h"
#include "../platform/files.h"
#include "../platform/runtime.h"
#include "../platform/short_text.h"

using PcColour = std::uint8_t;      // 0 to 15; a foreground of 16 to 31 adds blink
using StatusStyle = std::uint8_t;   // 1 to 5; any other value shows style 1
using SysopCommand = std::uint8_t;  // 0 none, 1 to 10 for F1 to F10

inline constexpr std::size_t COM_PORTS = 4;
inline constexpr std::size_t SCREEN_FILE_EXTENSIONS = 5;

// A file variable as it is at load: every byte zero (not yet assigned).
constexpr TextFile unassigned_text_file() {
    TextFile file;
    file.handle = 0;
    file.mode = static_cast<FileMode>(0);
    return file;
}
constexpr RecordFile unassigned_record_file() {
    RecordFile file;
    file.handle = 0;
    file.mode = static_cast<FileMode>(0);
    return file;
}

struct DoorSession {
    std::uint8_t time_warning_minutes = 0;
    bool show_time_exceeded = false;
    ShortText<255> pending_input;
    ShortText<255> macro_text;
    std::uint8_t node_number = 0;
    std::int16_t extra_minutes = 0;
    bool last_key_remote = false;
    char pushed_back_key = 0;
    bool local_colour_on = false;
    bool local_ansi_on = false;
    bool time_limit_on = false;
    std::int16_t cursor_row = 0;
    PcColour sent_foreground = 0;
    PcColour sent_background = 0;
    PcColour default_foreground = 0;
    PcColour default_background = 0;
    bool carrier_was_lost = false;
    std::int16_t time_limit_minutes = 0;
    std::uint8_t com_port = 0;
    std::int32_t caller_baud = 0;
    PcColour main_colour = 0;
    PcColour highlight_colour = 0;
    PcColour bar_background = 0;
    bool status_bar_on = false;
    std::uint8_t graphics_mode = 0;
    bool local_mode = false;
    ShortText<30> user_name;
    ShortText<30> user_location;
    ShortText<30> sysop_name;
    ShortText<70> config_text;
    std::uint16_t start_hour = 0;
    std::uint16_t start_minute = 0;
    std::uint16_t start_second = 0;
    bool network_present = false;
    bool local_display_off = false;
    ShortText<255> remote_typeahead;
    bool use_fossil = false;
    std::uint16_t security_level = 0;
    std::uint8_t screen_rows = 0;
    std::uint16_t saved_text_mode = 0;
    std::int16_t idle_counter = 0;
    TextFile door_text = unassigned_text_file();
    bool use_bios_video = false;
    std::int32_t locked_baud = 0;
    std::uint16_t port_base[COM_PORTS] = {};  // [0] is COM1
    std::uint8_t port_irq[COM_PORTS] = {};    // [0] is COM1
    RecordFile exitinfo_file = unassigned_record_file();
    std::uint8_t exitinfo_record[EXITINFO_RECORD_BYTES] = {};
    std::uint8_t config_record[CONFIG_RECORD_BYTES] = {};
    RecordFile config_file = unassigned_record_file();
    StatusStyle status_style = 0;
    SysopCommand sysop_command = 0;
    ShortText<255> voice_phone;
    ShortText<255> data_phone;
    std::uint16_t port_parameter = 0;
    std::int32_t speed_parameter = 0;
    ShortText<255> screen_file_name;
    ShortText<255> prompt_file_name;
    ShortText<255> fifth_parameter;
    TextFile scratch_file = unassigned_text_file();
    ShortText<255> status_title;
    ShortText<255> banner_text;
    ShortText<255> carrier_lost_text;
    ShortText<255> shell_text;
    char last_local_first_byte = 0;
    std::uint8_t sysop_key_code = 0;
    bool port_is_open = false;
    ExitProc saved_exit_proc = nullptr;
    std::uint16_t local_foreground = 0;
    std::uint16_t local_background = 0;
    bool status_dirty = false;
    char door_text_last_char = 0;
    // The caller's window in characters as the line last told it (TELNET NAWS); 0 by 0 while
    // it has not. Kept up to date while the door waits for keys.
    std::uint16_t caller_columns = 0;
    std::uint16_t caller_rows = 0;

    // Beyond the fields above: what today's BBSes hand a door.
    // The drop file `door_start` reads (door program, before `door_start`; empty: the one
    // ZELVORAN_DROP_FILE names, if any).
    ShortText<255> drop_file_name;
    ShortText<30> user_alias;  // the caller's alias, from a drop file that has one; else empty
    // Seconds a caller may send nothing while the door waits for a key before the session ends
    // as at the time limit; 0 is no limit (ZELVORAN_INACTIVITY at start, the door program after).
    std::uint16_t inactivity_seconds = 0;

    // Initialised constants: these values at load, changeable at run time like any field.
    ShortText<66> local_off_marker = ":ZELVORAN:";
    ShortText<4> screen_file_extensions[SCREEN_FILE_EXTENSIONS] = {"", "", ".ASC", ".ANS", ".MUS"};
    std::int16_t ansi_foreground_codes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
    std::int16_t ansi_background_codes[8] = {40, 44, 42, 46, 41, 45, 43, 47};
};

extern DoorSession door_session;
