// SPDX-License-Identifier: MIT
// Session start-up and shut-down.
#include "door/start.h"

#include "ansi/ansi.h"
#include "comm/driver.h"
#include "door/colour.h"
#include "door/drop_file.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/remote_access.h"
#include "door/session.h"
#include "door/start_storage.h"
#include "door/text_device.h"
#include "door/warnings.h"
#include "env/multitasker.h"
#include "env/text.h"
#include "env/video.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace zelvoran {

constinit DoorStartStorage door_start_storage;
ZELVORAN_MODULE_STATE(door_start_storage);

namespace {

constexpr const char* SCRATCH_FILE_NAME = "KARSTOLM.$X$";
constexpr std::uint8_t SCRATCH_PARAMETERS = 5;

constexpr std::int32_t LOCKED_BAUD = 38400;
constexpr std::int16_t DEFAULT_TIME_LIMIT_MINUTES = 30;
constexpr std::uint16_t MAX_TIME_LIMIT_MINUTES = 32767;
constexpr std::uint8_t STATUS_BAR_ROW = 25;
constexpr std::uint16_t FOSSIL_FAILURE_PAUSE_MS = 1500;

constexpr char ESC = 27;
constexpr char FORM_FEED = 12;  // a plain-text terminal's clear screen
constexpr char CARRIER_LOST_MARK = static_cast<char>(254);  // a filled square on a PC
constexpr const char* CARRIER_LOST_MESSAGE = " Carrier's Carried Away... Returning To BBS";

constexpr std::uint8_t LOCAL_OFF_MARKER_ROW = 10;
constexpr std::uint8_t LOCAL_OFF_NOTICE_COLUMN = 26;
constexpr std::uint8_t LOCAL_OFF_NOTICE_ROW = 12;
constexpr const char* LOCAL_OFF_NOTICE = "Local screen mode turned off.";

// PC colours the session starts with.
constexpr std::uint8_t GREEN = 2;
constexpr std::uint8_t BLUE = 1;
constexpr std::uint8_t WHITE = 15;
constexpr std::uint8_t BLACK = 0;

// The banner of status style 4, each character raised by one random(10) under BANNER_SEED.
constexpr std::uint8_t STORED_BANNER[] = {
    0x60, 0x6D, 0x6C, 0x78, 0x6F, 0x78, 0x6A, 0x76, 0x22, 0x6B, 0x72, 0x71,
    0x78, 0x20, 0x71, 0x6F, 0x7A, 0x28, 0x30, 0x20, 0x6B, 0x70, 0x77, 0x74,
    0x7C, 0x29, 0x66, 0x73, 0x79, 0x26, 0x64, 0x68, 0x75, 0x6C, 0x69, 0x7B,
    0x77, 0x28, 0x6A, 0x73, 0x64, 0x25, 0x7B, 0x7F, 0x76, 0x71, 0x76, 0x73,
    0x22,
};

// The file work of start-up stops the program on any failure, whatever checking the door program
// has set: checking is on for the stretch and put back as it was after it.
bool checking_on() {
    bool before = io_checking();
    set_io_checking(true);
    return before;
}

// The runtime finds the name whatever its case on disk, as DOS does (sysops' files are usually
// CONFIG.RA and EXITINFO.BBS).
void read_first_record(RecordFile& file, const char* name, std::uint16_t record_size, void* into) {
    assign(file, Text(name));
    reset(file, record_size);
    seek(file, 0);
    read_record(file, into);
    close(file);
}

// A text of a record: a length byte, then that many characters, cut to the field's capacity,
// with its control characters replaced.
template <std::size_t N>
void copy_record_text(ShortText<N>& into, const std::uint8_t* record, std::size_t offset) {
    std::size_t length = record[offset];
    into.assign(std::string_view(reinterpret_cast<const char*>(record + offset + 1), length));
    mask_control_characters(into);
}

std::uint16_t record_word(const std::uint8_t* record, std::size_t offset) {
    return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}

// The scratch file is the program's own: doors started together in one directory each have
// theirs, and a door in a directory it may not write still starts.
void write_scratch_file() {
    DoorStartStorage& s = door_start_storage;
    bool checking_before = checking_on();
    assign(s.scratch_file, private_file_name(Text(SCRATCH_FILE_NAME)));
    rewrite(s.scratch_file);
    for (std::uint8_t i = 1; i <= SCRATCH_PARAMETERS; ++i) {
        write_text(s.scratch_file, param_text(i));
        write_line(s.scratch_file);
    }
    close(s.scratch_file);
    set_io_checking(checking_before);
}

void read_scratch_file() {
    DoorSession& s = door_session;
    DoorStartStorage& w = door_start_storage;
    bool checking_before = checking_on();
    reset(w.scratch_file);
    w.port_parameter = static_cast<std::uint16_t>(read_integer(w.scratch_file));
    read_ln(w.scratch_file);
    w.speed_parameter = read_integer(w.scratch_file);
    read_ln(w.scratch_file);
    read_line(w.scratch_file, s.screen_file_name);
    read_ln(w.scratch_file);
    read_line(w.scratch_file, s.prompt_file_name);
    read_ln(w.scratch_file);
    read_line(w.scratch_file, s.fifth_parameter);
    read_ln(w.scratch_file);
    close(w.scratch_file);
    set_io_checking(checking_before);
    // Read back: a door killed later leaves no working file behind.
    private_file_done(w.scratch_file.name);
}

void read_remote_access_files() {
    DoorSession& s = door_session;
    DoorStartStorage& w = door_start_storage;
    bool checking_before = checking_on();
    read_first_record(w.config_file, CONFIG_FILE_NAME, CONFIG_RECORD_BYTES, w.config_record);
    read_first_record(w.exitinfo_file, EXITINFO_FILE_NAME, EXITINFO_RECORD_BYTES,
                      w.exitinfo_record);
    set_io_checking(checking_before);
    const std::uint8_t* exitinfo = w.exitinfo_record;
    const std::uint8_t* config = w.config_record;
    copy_record_text(s.user_name, exitinfo, EXITINFO_USER_NAME_OFFSET);
    // A time limit is never negative: a word above the signed range (which would read negative
    // and end the session at once) is taken as the longest limit the field holds.
    std::uint16_t time_limit = record_word(exitinfo, EXITINFO_TIME_LIMIT_OFFSET);
    s.time_limit_minutes = static_cast<std::int16_t>(time_limit > MAX_TIME_LIMIT_MINUTES ? MAX_TIME_LIMIT_MINUTES : time_limit);
    s.security_level = record_word(exitinfo, EXITINFO_SECURITY_OFFSET);
    copy_record_text(s.config_text, config, CONFIG_TEXT_OFFSET);
    copy_record_text(s.sysop_name, config, CONFIG_SYSOP_NAME_OFFSET);
    copy_record_text(s.user_location, exitinfo, EXITINFO_LOCATION_OFFSET);
    copy_record_text(s.voice_phone, exitinfo, EXITINFO_VOICE_PHONE_OFFSET);
    copy_record_text(s.data_phone, exitinfo, EXITINFO_DATA_PHONE_OFFSET);
}

// What start-up takes beyond the command line: the drop file and the kit's variables.
struct StartSettings {
    bool have_drop_file = false;
    DropFileData drop_file;
    bool have_node = false;
    std::uint8_t node = 0;
    bool have_inactivity = false;
    std::uint16_t inactivity_seconds = 0;
    bool have_inactivity_warning = false;
    std::uint16_t inactivity_warning_seconds = 0;
    bool have_named_keys = false;
    bool named_keys_on = false;
};

constexpr const char* DROP_FILE_VARIABLE = "ZELVORAN_DROP_FILE";
constexpr const char* NODE_VARIABLE = "ZELVORAN_NODE";
constexpr const char* INACTIVITY_VARIABLE = "ZELVORAN_INACTIVITY";
constexpr const char* INACTIVITY_WARNING_VARIABLE = "ZELVORAN_INACTIVITY_WARNING";
constexpr const char* TIME_WARNINGS_VARIABLE = "ZELVORAN_TIME_WARNINGS";
constexpr const char* NAMED_KEYS_VARIABLE = "ZELVORAN_NAMED_KEYS";
constexpr std::int32_t MAX_NODE = 255;
constexpr std::int32_t MAX_INACTIVITY_SECONDS = 65535;

// Ends start-up before anything has reached the caller: the message on the local screen and on
// standard error, the exit chain not yet joined.
[[noreturn]] void refuse_start(std::uint16_t code, const Text& message) {
    log_refused_start(message);
    console_write(message);
    console_write_line();
    refuse_start_with_message(code, message);
}

// A variable holding a number in 0..high: false when it is not set.
bool number_variable(const char* name, std::int32_t high, std::int32_t& value) {
    Text text = dos_get_env(Text(name));
    if (text.empty()) return false;
    if (!decimal_number(text.view(), value) || value < 0 || value > high) {
        Text message(name);
        message.append('=').append(text).append(": not a number from 0 to ").append(decimal_text(high));
        refuse_start(BAD_SETTING_EXIT, message);
    }
    return true;
}

void take_start_settings(StartSettings& settings) {
    DoorSession& s = door_session;
    std::int32_t value = 0;
    if (number_variable(NODE_VARIABLE, MAX_NODE, value)) {
        settings.have_node = true;
        settings.node = static_cast<std::uint8_t>(value);
    }
    if (number_variable(INACTIVITY_VARIABLE, MAX_INACTIVITY_SECONDS, value)) {
        settings.have_inactivity = true;
        settings.inactivity_seconds = static_cast<std::uint16_t>(value);
    }
    if (number_variable(INACTIVITY_WARNING_VARIABLE, MAX_INACTIVITY_SECONDS, value)) {
        settings.have_inactivity_warning = true;
        settings.inactivity_warning_seconds = static_cast<std::uint16_t>(value);
    }
    if (number_variable(NAMED_KEYS_VARIABLE, 1, value)) {
        settings.have_named_keys = true;
        settings.named_keys_on = value == 1;
    }
    Text warnings = dos_get_env(Text(TIME_WARNINGS_VARIABLE));
    if (!warnings.empty() && !set_time_left_warnings(warnings.view())) {
        Text message(TIME_WARNINGS_VARIABLE);
        message.append('=').append(warnings).append(": not a list of minutes such as 5,2,1");
        refuse_start(BAD_SETTING_EXIT, message);
    }
    if (s.drop_file_name.empty()) s.drop_file_name = dos_get_env(Text(DROP_FILE_VARIABLE));
    if (s.drop_file_name.empty()) return;
    DropFileError error;
    if (!read_drop_file(s.drop_file_name, settings.drop_file, error))
        refuse_start(drop_file_exit_code(error), drop_file_error_text(s.drop_file_name, error));
    const DropFileData& drop = settings.drop_file;
    if (drop.remote && drop.com_port > COM_PORTS) {
        Text message(s.drop_file_name);
        message.append(": COM").append(decimal_text(drop.com_port))
            .append(": the door drives COM1 to COM4 only");
        refuse_start(BAD_SETTING_EXIT, message);
    }
    settings.have_drop_file = true;
}

// The port the session uses: the command line's, else the one the drop file names for its
// caller (COM1 for a DOOR32.SYS line).
std::uint8_t session_port(const StartSettings& settings) {
    auto port = static_cast<std::uint8_t>(door_start_storage.port_parameter);
    const DropFileData& drop = settings.drop_file;
    if (port != 0 || !settings.have_drop_file || !drop.remote) return port;
    return drop.com_port != 0 ? drop.com_port : 1;
}

// A DOOR32.SYS caller's line is the handle the BBS gave, unless the port has wiring of its own.
void take_drop_file_line(const StartSettings& settings) {
    const DropFileData& drop = settings.drop_file;
    if (!settings.have_drop_file || drop.kind != DropFileKind::door32_sys || !drop.remote) return;
    take_handed_line(session_port(settings),
                     drop.line == DropFileLine::telnet ? HandedLine::telnet : HandedLine::serial,
                     drop.line_handle);
}

// The caller's data of the drop file, over the defaults or the RemoteAccess records.
void take_drop_file_caller_data(const DropFileData& drop) {
    DoorSession& s = door_session;
    s.user_name = drop.user_name.empty() ? drop.user_alias : drop.user_name;
    s.user_alias = drop.user_alias;
    if (drop.has_location) s.user_location = drop.user_location;
    if (drop.has_phones) {
        s.voice_phone = drop.voice_phone;
        s.data_phone = drop.data_phone;
    }
    if (drop.has_sysop_name) s.sysop_name = drop.sysop_name;
    s.security_level = drop.security_level;
    s.time_limit_minutes = drop.time_left_minutes;
}

void take_default_caller_data() {
    DoorSession& s = door_session;
    s.user_name = "Unknown";
    s.user_location = "Unknown";
    s.time_limit_minutes = DEFAULT_TIME_LIMIT_MINUTES;
    s.security_level = 0;
    s.sysop_name = "Sysop";
    s.voice_phone = "Sorry, Unknown";
    s.data_phone = "Sorry, Unknown";
}

void clear_local_window() {
    console_clear();
    console_window(1, 1, SCREEN_COLUMNS, static_cast<std::uint8_t>(door_session.screen_rows - 1));
}

// Any value outside the known environments reads as none.
const char* multitasker_report_line(Multitasker environment) {
    switch (environment) {
        case Multitasker::desqview: return "DESQview Detected";
        case Multitasker::windows: return "Windows 3.xx Detected";
        case Multitasker::os2: return "OS/2 Detected";
        case Multitasker::windows_nt: return "Win/NT Detected";
        case Multitasker::dos5_network: return "Dos 5.0 with Network Detected";
        case Multitasker::dos5: return "Dos 5.0+ Detected";
        default: return "No Multiplexer Detected";
    }
}

}  // namespace

const std::int16_t BANNER_SEED = 4451;

Text stored_banner() {
    Text banner;
    for (std::uint8_t byte : STORED_BANNER) banner.append(static_cast<char>(byte));
    return banner;
}

void unscramble_text(Text& text, std::int16_t seed) {
    random_seed = seed;
    for (std::size_t i = 0; i < text.length; ++i) {
        text.chars[i] = static_cast<char>(static_cast<std::uint8_t>(text.chars[i]) - random(10));
    }
}

void door_start(bool read_ra_files) {
    DoorSession& s = door_session;

    write_scratch_file();
    read_scratch_file();
    StartSettings settings;
    take_start_settings(settings);
    take_drop_file_line(settings);

    ansi_reset();
    s.saved_text_mode = console_text_mode();
    s.remote_typeahead.clear();
    s.local_ansi_on = true;
    s.screen_rows = STATUS_BAR_ROW;
    s.idle_counter = 0;
    clear_local_window();
    s.node_number = 1;
    s.main_colour = WHITE;
    s.bar_background = BLUE;
    s.com_port = 0;
    s.pushed_back_key = 0;
    s.banner_text = stored_banner();
    unscramble_text(s.banner_text, BANNER_SEED);
    hex_filter_on = false;
    s.port_is_open = false;
    s.carrier_was_lost = false;

    // From here on every end of the program passes through door_exit_handler.
    door_start_storage.saved_exit_proc = exit_proc;
    exit_proc = door_exit_handler;

    s.status_dirty = true;
    get_default_ports(s.port_base[0], s.port_base[1], s.port_base[2], s.port_base[3],
                      s.port_irq[0], s.port_irq[1], s.port_irq[2], s.port_irq[3]);
    s.local_display_off = false;
    s.status_bar_on = true;
    s.local_colour_on = true;
    if (s.use_bios_video) console_direct_video(false);
    clear_local_window();
    // The caller's terminal is taken to be in its reset state.
    set_local_foreground(RESET_FOREGROUND);
    set_local_background(RESET_BACKGROUND);
    s.default_foreground = RESET_FOREGROUND;
    s.default_background = RESET_BACKGROUND;

    std::uint16_t hundredths = 0;
    dos_get_time(s.start_hour, s.start_minute, s.start_second, hundredths);

    s.com_port = static_cast<std::uint8_t>(door_start_storage.port_parameter);
    s.caller_baud = door_start_storage.speed_parameter;
    s.node_number = 1;
    // A drop file gives the caller's line where the command line gives none.
    if (settings.have_drop_file) {
        s.com_port = session_port(settings);
        if (s.caller_baud == 0) s.caller_baud = settings.drop_file.speed;
        if (settings.drop_file.has_node) s.node_number = settings.drop_file.node;
    }
    if (settings.have_node) s.node_number = settings.node;

    if (read_ra_files) {
        read_remote_access_files();
        s.locked_baud = LOCKED_BAUD;
        if (s.caller_baud == 0) s.local_mode = true;
    } else {
        if (s.caller_baud == 0) s.local_mode = true;
        take_default_caller_data();
        s.locked_baud = LOCKED_BAUD;
    }
    if (settings.have_drop_file) take_drop_file_caller_data(settings.drop_file);
    s.graphics_mode = graphics_level::START;
    if (settings.have_drop_file) {
        s.graphics_mode = settings.drop_file.ansi ? graphics_level::ANSI : graphics_level::ASCII;
        s.caller_emulation = settings.drop_file.caller_emulation;
    }
    if (settings.have_inactivity) s.inactivity_seconds = settings.inactivity_seconds;
    if (settings.have_inactivity_warning) s.inactivity_warning_seconds = settings.inactivity_warning_seconds;
    if (settings.have_named_keys) s.named_keys_on = settings.named_keys_on;

    set_active_ports(s.port_base[0], s.port_base[1], s.port_base[2], s.port_base[3],
                     s.port_irq[0], s.port_irq[1], s.port_irq[2], s.port_irq[3]);
    if (!s.local_mode) {
        if (s.use_fossil) {
            use_fossil_driver();
        } else {
            use_uart_driver();
        }
        open_session_port();
    }
    if (s.use_fossil && !port_selected_ok && !s.local_mode) {
        console_write_line();
        console_write("Fossil was not initialized properly! You should change to INTERNAL");
        console_write_line();
        console_write("communications routines.");
        console_write_line();
        console_delay(FOSSIL_FAILURE_PAUSE_MS);
    }

    if (check_desqview()) dv_present = true;  // DESQview's installation check

    s.sent_foreground = s.default_foreground;
    s.sent_background = s.default_background;
    s.cursor_row = 1;
    s.time_limit_on = true;
    s.extra_minutes = 0;
    s.macro_text.clear();
    s.pending_input.clear();
    s.time_warning_minutes = 1;
    s.show_time_exceeded = false;
    s.user_name = upper_case_text(s.user_name);
    restart_inactivity_clock();
    console_describe_session(s.node_number, s.user_name.chars, s.user_name.length);

    assign_door_text(s.door_text);
    bool checking_before = checking_on();
    rewrite(s.door_text);
    set_io_checking(checking_before);

    if (!s.network_present && multitasker == Multitasker::dos5_network) multitasker = Multitasker::dos5;
    report_multitasker();
    // What the caller's line has been told by now: a client sends its window size as it connects.
    if (!s.local_mode) note_caller_window();
    log_session_start();
}

void door_use_drop_file(const Text& name) { door_session.drop_file_name = name; }

void open_session_port() {
    DoorSession& s = door_session;
    select_port(s.com_port);
    port_set_baud(s.locked_baud != 0 ? s.locked_baud : s.caller_baud);
    // A caller who pastes faster than the door reads is held back, not cut off at the ring.
    port_use_rts_flow_control();
    set_line_wait_service(serve_sysop_while_line_waits);
    s.port_is_open = true;  // also when the driver failed: port_selected_ok says that
}

void close_session_port() {
    DoorSession& s = door_session;
    if (s.port_is_open) port_flush_output();
    if (!keep_port_as_found) port_close(s.com_port);
    s.port_is_open = false;
}

void door_exit_handler() {
    DoorSession& s = door_session;
    log_session_end();
    if (!s.local_mode) close_session_port();
    if (console_text_mode() != s.saved_text_mode) console_set_text_mode(s.saved_text_mode);
    cursor_on();
    exit_proc = door_start_storage.saved_exit_proc;
}

void carrier_lost() {
    DoorSession& s = door_session;
    console_write_line();
    console_goto(1, 1);
    set_local_foreground(WHITE);
    if (!s.carrier_lost_text.empty()) {
        console_write(s.carrier_lost_text);
    } else {
        console_write_char(CARRIER_LOST_MARK);
        console_write(CARRIER_LOST_MESSAGE);
    }
    console_write_line();
    s.carrier_was_lost = true;
    halt(0);
}

void door_clear_screen() {
    DoorSession& s = door_session;
    if (!s.local_mode) {
        Text clear_sequence;
        if (caller_takes_sequences())
            clear_sequence.append(ESC).append("[2J");
        else
            clear_sequence.append(FORM_FEED);
        send_remote(clear_sequence);
    }
    if (s.local_display_off) {
        set_local_foreground(s.main_colour);
        set_local_background(s.bar_background);
    }
    console_clear();
    if (s.local_display_off) show_local_off_screen();
    s.cursor_row = 1;
}

void show_local_off_screen() {
    const DoorSession& s = door_session;
    console_goto(static_cast<std::uint8_t>((SCREEN_COLUMNS - s.local_off_marker.length) / 2),
                 LOCAL_OFF_MARKER_ROW);
    console_write(s.local_off_marker);
    console_goto(LOCAL_OFF_NOTICE_COLUMN, LOCAL_OFF_NOTICE_ROW);
    console_write(LOCAL_OFF_NOTICE);
    console_goto(1, 1);
}

void report_multitasker() {
    door_set_colours(GREEN, BLACK);
    console_write(multitasker_report_line(multitasker));
    console_write_line();
    release_time_slice();
}

}  // namespace zelvoran
