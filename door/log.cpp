// SPDX-License-Identifier: MIT
// The door log.
#include "door/log.h"

#include "door/input.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr const char* LOG_VARIABLE = "ZELVORAN_LOG";

struct LogState {
    SessionEnd end = SessionEnd::exit_code;
};
constinit LogState log_state{};
ZELVORAN_MODULE_STATE(log_state);

// A line of the log under construction: cut at LOG_LINE_MOST, control characters as blanks.
struct LogLine {
    char chars[LOG_LINE_MOST];
    std::size_t length = 0;

    LogLine& add(std::string_view text) {
        for (char ch : text) {
            if (length == LOG_LINE_MOST) break;
            chars[length++] = static_cast<unsigned char>(ch) < ' ' ? ' ' : ch;
        }
        return *this;
    }
    template <std::size_t N>
    LogLine& add(const ShortText<N>& text) { return add(text.view()); }
    LogLine& add(std::int64_t number) { return add(decimal_text(number)); }
    // Two digits, with a leading zero.
    LogLine& add_two_digits(unsigned number) {
        const char digits[2] = {static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
        return add(std::string_view(digits, 2));
    }
    LogLine& add_quoted(std::string_view text) { return add("\"").add(text).add("\""); }
};

// "YYYY-MM-DD HH:MM:SS node N pid P " before every line.
void add_stamp(LogLine& line) {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0;
    dos_get_date(year, month, day);
    std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    dos_get_time(hour, minute, second, hundredths);
    line.add(static_cast<std::int64_t>(year)).add("-").add_two_digits(month).add("-").add_two_digits(day);
    line.add(" ").add_two_digits(hour).add(":").add_two_digits(minute).add(":").add_two_digits(second);
    line.add(" node ").add(static_cast<std::int64_t>(door_session.node_number));
    line.add(" pid ").add(static_cast<std::int64_t>(program_id())).add(" ");
}

void write_log_line(std::string_view first, std::string_view second = {}) {
    Text name = door_log_name();
    if (name.empty()) return;
    LogLine line;
    add_stamp(line);
    line.add(first).add(second);
    file_append_line(name, line.chars, line.length);
}

void write_log_line(const LogLine& text) { write_log_line(std::string_view(text.chars, text.length)); }

const char* end_reason(SessionEnd end) {
    switch (end) {
        case SessionEnd::time_limit: return "time limit";
        case SessionEnd::inactivity: return "inactivity";
        case SessionEnd::sysop_exit: return "sysop exit";
        case SessionEnd::sysop_hangup: return "sysop hang-up";
        default: return "door ended";
    }
}

const char* command_name(std::uint8_t command) {
    switch (command) {
        case sysop_command::BAR: return " (status bar)";
        case sysop_command::SHELL: return " (shell)";
        case sysop_command::EXIT: return " (exit)";
        case sysop_command::HANGUP: return " (hang-up)";
        default: return "";
    }
}

}  // namespace

Text door_log_name() {
    if (!door_session.log_file_name.empty()) return door_session.log_file_name;
    return dos_get_env(Text(LOG_VARIABLE));
}

void door_log(std::string_view text) { write_log_line(text); }

void log_session_start() {
    const DoorSession& s = door_session;
    LogLine text;
    text.add("start:");
    if (!s.door_name.empty()) text.add(" ").add_quoted(s.door_name.view());
    text.add(" caller ").add_quoted(s.user_name.view());
    if (s.local_mode) {
        text.add(" local");
    } else {
        text.add(" on COM").add(static_cast<std::int64_t>(s.com_port));
        text.add(" at ").add(static_cast<std::int64_t>(s.caller_baud)).add(" bps");
    }
    write_log_line(text);
}

void log_session_end() {
    LogLine text;
    text.add("end: ").add(door_session.carrier_was_lost ? "carrier lost" : end_reason(log_state.end));
    text.add(", exit code ").add(static_cast<std::int64_t>(exit_code));
    write_log_line(text);
}

void log_refused_start(const Text& message) { write_log_line("refused start: ", message.view()); }

void note_session_end(SessionEnd why) { log_state.end = why; }

void note_sysop_command(std::uint8_t command) {
    if (command == sysop_command::NONE) return;
    if (command == sysop_command::EXIT) note_session_end(SessionEnd::sysop_exit);
    if (command == sysop_command::HANGUP) note_session_end(SessionEnd::sysop_hangup);
    LogLine text;
    text.add("sysop: F").add(static_cast<std::int64_t>(command)).add(command_name(command));
    write_log_line(text);
}

}  // namespace zelvoran
