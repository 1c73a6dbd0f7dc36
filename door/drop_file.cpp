// SPDX-License-Identifier: MIT
// Drop files: the four kinds' line layouts, their reading through the runtime's text files and
// the messages of what went wrong.
#include "door/drop_file.h"

#include "platform/files.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

// Bounds the digits before the sign is applied, so the lowest number accepted is -2147483647.
constexpr std::int32_t INT32_LIMIT = 2147483647;
constexpr std::int32_t MAX_SECURITY_LEVEL = 65535;
constexpr std::int32_t MAX_MINUTES = 32767;
constexpr std::int32_t MAX_NODE = 255;
constexpr std::int32_t MAX_COM_PORT = 255;
constexpr std::int32_t SECONDS_PER_MINUTE = 60;

// The last line each kind's reader takes; a file that ends before it is short.
constexpr std::uint16_t DOOR32_LINES = 11;
constexpr std::uint16_t DOOR_SYS_LINES = 20;  // of the 31-line form; 35 and 36 when present
constexpr std::uint16_t DORINFO_LINES = 12;
constexpr std::uint16_t CHAIN_LINES = 24;

namespace door32 {
// Line numbers count from 1, as an editor shows them; Lines::text takes one off to index the
// array.
constexpr std::uint16_t COMM_TYPE = 1, HANDLE = 2, BAUD = 3, REAL_NAME = 6, ALIAS = 7,
                        SECURITY = 8, MINUTES_LEFT = 9, EMULATION = 10, NODE = 11;
}
namespace door_sys {
constexpr std::uint16_t COM_PORT = 1, BAUD = 2, NODE = 4, USER_NAME = 10, LOCATION = 11,
                        HOME_PHONE = 12, DATA_PHONE = 13, SECURITY = 15, MINUTES_LEFT = 19,
                        GRAPHICS = 20, SYSOP_NAME = 35, ALIAS = 36;
}
namespace dorinfo {
constexpr std::uint16_t SYSOP_FIRST = 2, SYSOP_LAST = 3, COM_PORT = 4, BAUD = 5, USER_FIRST = 7,
                        USER_LAST = 8, LOCATION = 9, GRAPHICS = 10, SECURITY = 11, MINUTES_LEFT = 12;
}
namespace chain {
constexpr std::uint16_t ALIAS = 2, REAL_NAME = 3, SECURITY = 11, ANSI = 14, SECONDS_LEFT = 16,
                        BAUD = 21, COM_PORT = 22, SYSOP_NAME = 24;
}

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Only the letters a to z are folded, so accented characters must match exactly. The length test
// comes first and keeps the index inside both texts.
bool same_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool starts_blind(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_blind(text.substr(0, prefix.size()), prefix);
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Without the blanks and control characters at either end.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<std::uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// An optional sign and decimal digits fitting 32 bits; with `fraction`, a "." and digits may
// follow, which are dropped (CHAIN.TXT writes its seconds as "2183.000").
bool decimal_value(std::string_view text, bool fraction, std::int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At least one digit must follow the sign, so an empty line, a lone "-" and ".5" are refused.
    if (text.empty() || !is_digit(text.front())) return false;
    // Held in 64 bits and checked after each digit: the largest value that passes, times ten plus
    // nine, still fits, so a long run of digits is refused before it can overflow.
    std::int64_t magnitude = 0;
    while (!text.empty() && is_digit(text.front())) {
        magnitude = magnitude * 10 + (text.front() - '0');
        if (magnitude > INT32_LIMIT) return false;
        text.remove_prefix(1);
    }
    if (fraction && !text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        while (!text.empty() && is_digit(text.front())) text.remove_prefix(1);
    }
    // Whatever is left after the digits refuses the text, such as "12a", or "12.5" without
    // `fraction`. The caller's value is written only on success.
    if (!text.empty()) return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// DOOR32.SYS's and DORINFOn.DEF's number of the caller's emulation: 0 plain text, 1 ANSI,
// 2 Avatar, 3 RIP; any other (DOOR32.SYS's 4, "the most the caller has") is ANSI.
CallerEmulation emulation_of_number(std::int32_t number) {
    switch (number) {
        case 0: return CallerEmulation::none;
        case 2: return CallerEmulation::avatar;
        case 3: return CallerEmulation::rip;
        default: return CallerEmulation::ansi;
    }
}

std::int32_t clamped(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// The lines of one file and the first problem found in them.
class Lines {
public:
    // Keeps a pointer to the lines and a reference to the error, so both must outlive the object.
    // The error must start as `none`, because ok() reads its state from there.
    Lines(const Text* lines, std::size_t count, DropFileError& error)
        : lines_(lines), count_(count), error_(error) {}

    // The readers do not return at the first problem; they run to their end, and the checks that
    // follow test this and stay quiet.
    bool ok() const { return error_.problem == DropFileProblem::none; }
    bool has(std::uint16_t line) const { return line <= count_; }

    // The file must reach `line`.
    void need(std::uint16_t line) {
        // The line reported is the first one missing: a file of 5 lines gives 6, whatever line was
        // asked for.
        if (!has(line)) fail(DropFileProblem::short_file, static_cast<std::uint16_t>(count_ + 1));
    }

    std::string_view text(std::uint16_t line) const {
        // A line past the end reads as empty, which lets a reader carry on after need() has failed
        // without leaving the array. The view points into the stored line and is valid only as
        // long as that is.
        return has(line) ? trimmed(lines_[line - 1].view()) : std::string_view();
    }

    std::int32_t number(std::uint16_t line, bool fraction = false) {
        std::int32_t value = 0;
        // Once a problem is recorded nothing more is parsed and the result is 0, so a number means
        // something only while ok() holds.
        if (ok() && !decimal_value(text(line), fraction, value)) fail(DropFileProblem::not_a_number, line);
        return value;
    }

    // A number that must lie in low..high.
    std::int32_t number_in(std::uint16_t line, std::int32_t low, std::int32_t high) {
        std::int32_t value = number(line);
        if (ok() && (value < low || value > high)) fail(DropFileProblem::out_of_range, line);
        return value;
    }

    // "COM1:", "COM1" or "com0": the port's number (0 for local).
    std::uint8_t com_port(std::uint16_t line) {
        std::string_view port = text(line);
        if (!port.empty() && port.back() == ':') port.remove_suffix(1);
        std::int32_t value = 0;
        // The order matters: substr(3) is reached only after the prefix has shown that three
        // characters exist. "COM1:" loses its colon, then "COM", and "1" gives port 1; a bare
        // "COM" has no digits and is refused, and "COM-1" fails the range test.
        if (ok() && (!starts_blind(port, "COM") || !decimal_value(port.substr(3), false, value) ||
                     value < 0 || value > MAX_COM_PORT))
            fail(DropFileProblem::not_a_port, line);
        return static_cast<std::uint8_t>(value);
    }

    void fail(DropFileProblem problem, std::uint16_t line) {
        // The first problem is kept and later ones are dropped. As the four readers check their
        // numbers in rising line order, the message names the earliest line that failed.
        if (!ok()) return;
        error_.problem = problem;
        error_.line = line;
    }

private:
    const Text* lines_;
    std::size_t count_;
    DropFileError& error_;
};

// A remote caller whose speed the file leaves at 0 (a telnet line has none) counts at the speed
// the kit locks a port to.
constexpr std::int32_t SPEED_OF_A_LINE_WITHOUT_ONE = 38400;

void set_speed(DropFileData& data, std::int32_t speed) {
    if (speed < 0) speed = 0;
    // Reads data.remote, so a reader must settle that first. A remote caller at 0 gets 38400, one
    // at 2400 keeps 2400, and a local one is 0 whatever the file says.
    data.speed = data.remote ? (speed != 0 ? speed : SPEED_OF_A_LINE_WITHOUT_ONE) : 0;
}

// First and last name joined by a blank; one alone when the other is empty.
ShortText<30> joined_name(std::string_view first, std::string_view last) {
    ShortText<30> name(first);
    if (!first.empty() && !last.empty()) name.append(' ');
    name.append(last);
    return name;
}

void read_door32(Lines& in, DropFileData& d) {
    in.need(DOOR32_LINES);
    // A number outside 0 to 2 is still cast here, but the problem is recorded and parse_drop_file
    // returns false, so the data must not be used then.
    d.line = static_cast<DropFileLine>(in.number_in(door32::COMM_TYPE, 0, 2));
    d.remote = d.line != DropFileLine::local;
    d.line_handle = in.number(door32::HANDLE);
    std::int32_t baud = in.number(door32::BAUD);
    d.user_name = in.text(door32::REAL_NAME);
    d.has_alias = true;
    d.user_alias = in.text(door32::ALIAS);
    // Levels and minutes outside the range are pulled to its ends and not refused: -5 becomes 0
    // and 70000 becomes 65535. Without the clamp the narrowing cast would wrap 70000 to 4464.
    d.security_level = static_cast<std::uint16_t>(clamped(in.number(door32::SECURITY), 0, MAX_SECURITY_LEVEL));
    d.time_left_minutes = static_cast<std::int16_t>(clamped(in.number(door32::MINUTES_LEFT), 0, MAX_MINUTES));
    // The file's own number is kept beside the mapped caller_emulation, so a 4 stays 4 here while
    // the caller counts as ANSI.
    d.emulation = in.number(door32::EMULATION);
    d.ansi = d.emulation != 0;
    d.caller_emulation = emulation_of_number(d.emulation);
    d.has_node = true;
    d.node = static_cast<std::uint8_t>(in.number_in(door32::NODE, 0, MAX_NODE));
    set_speed(d, baud);
}

void read_door_sys(Lines& in, DropFileData& d) {
    in.need(DOOR_SYS_LINES);
    d.com_port = in.com_port(door_sys::COM_PORT);
    // Port 0 alone makes the caller local; the speed has no say in it for this kind.
    d.remote = d.com_port != 0;
    std::int32_t baud = in.number(door_sys::BAUD);
    d.has_node = true;
    d.node = static_cast<std::uint8_t>(in.number_in(door_sys::NODE, 0, MAX_NODE));
    d.user_name = in.text(door_sys::USER_NAME);
    d.has_location = true;
    d.user_location = in.text(door_sys::LOCATION);
    d.has_phones = true;
    d.voice_phone = in.text(door_sys::HOME_PHONE);
    d.data_phone = in.text(door_sys::DATA_PHONE);
    d.security_level = static_cast<std::uint16_t>(clamped(in.number(door_sys::SECURITY), 0, MAX_SECURITY_LEVEL));
    d.time_left_minutes = static_cast<std::int16_t>(clamped(in.number(door_sys::MINUTES_LEFT), 0, MAX_MINUTES));
    // GR is graphics (ANSI), NG and 7E are not; a RIP caller has ANSI too.
    std::string_view graphics = in.text(door_sys::GRAPHICS);
    // The comparison ignores case, and any text other than these two, an empty line included,
    // means plain text.
    d.ansi = same_blind(graphics, "GR") || same_blind(graphics, "RIP");
    d.caller_emulation = !d.ansi ? CallerEmulation::none
                         : same_blind(graphics, "RIP") ? CallerEmulation::rip
                                                       : CallerEmulation::ansi;
    // Only the 52-line form has these.
    if (in.has(door_sys::SYSOP_NAME)) {
        // This line and the alias are tested separately: a file of 35 lines gives a sysop name and
        // no alias. Without the line the flag keeps the value a fresh DropFileData has.
        d.has_sysop_name = true;
        d.sysop_name = in.text(door_sys::SYSOP_NAME);
    }
    if (in.has(door_sys::ALIAS)) {
        d.has_alias = true;
        d.user_alias = in.text(door_sys::ALIAS);
    }
    set_speed(d, baud);
}

void read_dorinfo(Lines& in, DropFileData& d) {
    in.need(DORINFO_LINES);
    d.has_sysop_name = true;
    d.sysop_name = joined_name(in.text(dorinfo::SYSOP_FIRST), in.text(dorinfo::SYSOP_LAST));
    d.com_port = in.com_port(dorinfo::COM_PORT);
    // "2400 BAUD,N,8,1": the number before the blank.
    std::string_view line = in.text(dorinfo::BAUD);
    // Ends as the length of the leading number: 4 for "2400 BAUD,N,8,1". A comma stops it too, so
    // "2400,N,8,1" also works. An empty line leaves 0, and the empty number is then refused.
    std::size_t blank = 0;
    while (blank < line.size() && static_cast<std::uint8_t>(line[blank]) > ' ' && line[blank] != ',') ++blank;
    std::int32_t baud = 0;
    if (in.ok() && !decimal_value(line.substr(0, blank), false, baud))
        in.fail(DropFileProblem::not_a_number, dorinfo::BAUD);
    // Both a port and a speed are needed here: COM1 with a speed of 0 counts as local, so
    // set_speed gives it 0 and not the speed for a line without one.
    d.remote = d.com_port != 0 && baud != 0;
    d.user_name = joined_name(in.text(dorinfo::USER_FIRST), in.text(dorinfo::USER_LAST));
    d.has_location = true;
    d.user_location = in.text(dorinfo::LOCATION);
    std::int32_t graphics = in.number(dorinfo::GRAPHICS);
    d.ansi = graphics != 0;
    d.caller_emulation = emulation_of_number(graphics);
    d.security_level = static_cast<std::uint16_t>(clamped(in.number(dorinfo::SECURITY), 0, MAX_SECURITY_LEVEL));
    d.time_left_minutes = static_cast<std::int16_t>(clamped(in.number(dorinfo::MINUTES_LEFT), 0, MAX_MINUTES));
    set_speed(d, baud);
}

void read_chain(Lines& in, DropFileData& d) {
    in.need(CHAIN_LINES);
    d.has_alias = true;
    d.user_alias = in.text(chain::ALIAS);
    d.user_name = in.text(chain::REAL_NAME);
    d.security_level = static_cast<std::uint16_t>(clamped(in.number(chain::SECURITY), 0, MAX_SECURITY_LEVEL));
    d.ansi = in.number(chain::ANSI) != 0;
    d.caller_emulation = d.ansi ? CallerEmulation::ansi : CallerEmulation::none;
    std::int32_t seconds = in.number(chain::SECONDS_LEFT, true);
    // Whole minutes only, with the rest dropped: "2183.000" is read as 2183 seconds and gives 36
    // minutes. Less than a minute gives 0.
    d.time_left_minutes = static_cast<std::int16_t>(clamped(seconds / SECONDS_PER_MINUTE, 0, MAX_MINUTES));
    // "KB" for a caller at the keyboard, else the speed.
    std::int32_t baud = 0;
    // "KB" leaves the speed at 0, which makes the caller local below. Any other text must be a
    // number or the file is refused.
    if (!same_blind(in.text(chain::BAUD), "KB")) baud = in.number(chain::BAUD);
    d.com_port = static_cast<std::uint8_t>(in.number_in(chain::COM_PORT, 0, MAX_COM_PORT));
    // The speed alone decides here; the port number is kept but does not make a caller remote.
    d.remote = baud > 0;
    d.has_sysop_name = true;
    d.sysop_name = in.text(chain::SYSOP_NAME);
    set_speed(d, baud);
}

// The texts as they are kept: blanks and control characters trimmed at the ends, and those left
// inside replaced.
void mask_texts(DropFileData& d) {
    mask_control_characters(d.user_name);
    mask_control_characters(d.user_alias);
    mask_control_characters(d.user_location);
    mask_control_characters(d.voice_phone);
    mask_control_characters(d.data_phone);
    mask_control_characters(d.sysop_name);
}

// DORINFOn.DEF: n, a digit, is the node (DORINFO1.DEF is node 1).
void take_dorinfo_node(std::string_view name, DropFileData& d) {
    // The length and the digit are tested because drop_file_kind lets other characters stand at
    // that place: DORINFOA.DEF is a valid name but gives no node, and neither does DORINFO0.DEF.
    if (name.size() == 12 && is_digit(name[7]) && name[7] != '0') {
        d.has_node = true;
        d.node = static_cast<std::uint8_t>(name[7] - '0');
    }
}

std::string_view base_name(std::string_view name) {
    // Both slashes and a drive's colon end the path, so "C:DOOR.SYS" gives "DOOR.SYS". A name
    // ending in a separator gives an empty base, which is of unknown kind.
    std::size_t cut = name.find_last_of("/\\:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

const char* problem_text(DropFileProblem problem) {
    switch (problem) {
        case DropFileProblem::unknown_kind:
            return "not a drop file name (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT)";
        case DropFileProblem::cannot_open: return "cannot be read";
        case DropFileProblem::short_file: return "missing (the file is short)";
        case DropFileProblem::not_a_number: return "not a number";
        case DropFileProblem::out_of_range: return "number out of range";
        case DropFileProblem::not_a_port: return "not a COM port (COM0: to COM255:)";
        case DropFileProblem::none: break;
    }
    return "";
}

}  // namespace

// Blanks around the number are allowed, a fraction is not. On false the value is left as it was.
bool decimal_number(std::string_view text, std::int32_t& value) {
    return decimal_value(trimmed(text), false, value);
}

DropFileKind drop_file_kind(std::string_view name) {
    std::string_view base = base_name(name);
    if (same_blind(base, "DOOR32.SYS")) return DropFileKind::door32_sys;
    if (same_blind(base, "DOOR.SYS")) return DropFileKind::door_sys;
    if (same_blind(base, "CHAIN.TXT")) return DropFileKind::chain_txt;
    // The length of 12 is tested first, so that base[7] and substr(8) stay inside the name: seven
    // letters, one character for n, and four for ".DEF".
    if (base.size() == 12 && starts_blind(base, "DORINFO") && same_blind(base.substr(8), ".DEF") &&
        static_cast<std::uint8_t>(base[7]) > ' ')
        return DropFileKind::dorinfo_def;
    return DropFileKind::unknown;
}

bool parse_drop_file(DropFileKind kind, const Text* lines, std::size_t count, DropFileData& data,
                     DropFileError& error) {
    // Everything is reset first, so nothing from an earlier file survives, and the cleared error
    // is what Lines needs to start from.
    data = DropFileData{};
    data.kind = kind;
    error = DropFileError{};
    Lines in(lines, count, error);
    switch (kind) {
        case DropFileKind::door32_sys: read_door32(in, data); break;
        case DropFileKind::door_sys: read_door_sys(in, data); break;
        case DropFileKind::dorinfo_def: read_dorinfo(in, data); break;
        case DropFileKind::chain_txt: read_chain(in, data); break;
        case DropFileKind::unknown: in.fail(DropFileProblem::unknown_kind, 0); break;
    }
    // Runs after a failed read too, so texts taken before the problem are masked as well.
    mask_texts(data);
    return in.ok();
}

bool read_drop_file(const Text& name, DropFileData& data, DropFileError& error) {
    data = DropFileData{};
    error = DropFileError{};
    DropFileKind kind = drop_file_kind(name.view());
    if (kind == DropFileKind::unknown) {
        error.problem = DropFileProblem::unknown_kind;
        return false;
    }
    // The caller's setting is saved and checking is turned off, so that a failed open comes back
    // through io_result(). Each way out from here on must restore it.
    bool checking_before = io_checking();
    set_io_checking(false);
    TextFile file;
    assign(file, name);
    reset(file);
    if (std::uint16_t open_error = io_result(); open_error != 0) {
        set_io_checking(checking_before);
        error.problem = DropFileProblem::cannot_open;
        error.io_error = open_error;
        return false;
    }
    // One block for the largest number of lines, to be given back below with the same size. No
    // return may be added between the two without releasing it.
    auto* lines = static_cast<Text*>(allocate(sizeof(Text) * DROP_FILE_MAX_LINES));
    std::size_t count = 0;
    // Lines beyond DROP_FILE_MAX_LINES are left unread, which is no error. Each slot is set to an
    // empty Text before it is read into, as the block comes from allocate() unfilled.
    while (count < DROP_FILE_MAX_LINES && !eof(file)) {
        lines[count] = Text();
        read_line(file, lines[count]);
        read_ln(file);
        ++count;
    }
    close(file);
    // Asked for once, after the loop and the close. If it is not 0 the lines are not parsed at
    // all, so a file cut off by a read error is not taken for a short one.
    std::uint16_t read_error = io_result();
    set_io_checking(checking_before);
    bool ok = false;
    if (read_error != 0) {
        error.problem = DropFileProblem::cannot_open;
        error.io_error = read_error;
    } else {
        ok = parse_drop_file(kind, lines, count, data, error);
        // Has to follow parse_drop_file, which clears the data and sees only the lines, not the
        // name.
        if (ok && kind == DropFileKind::dorinfo_def) take_dorinfo_node(base_name(name.view()), data);
    }
    release(lines, sizeof(Text) * DROP_FILE_MAX_LINES);
    return ok;
}

Text drop_file_error_text(const Text& name, const DropFileError& error) {
    Text message("drop file ");
    message.append(name);
    if (error.line != 0) message.append(" line ").append(decimal_text(error.line));
    message.append(": ").append(problem_text(error.problem));
    if (error.problem == DropFileProblem::cannot_open)
        message.append(" (runtime error ").append(decimal_text(error.io_error)).append(")");
    return message;
}

std::uint16_t drop_file_exit_code(const DropFileError& error) {
    switch (error.problem) {
        // The runtime's own error number is passed on as the exit code, while the problems in a
        // file's content share fixed codes. 0 comes back only for an error that holds no problem,
        // or if io_error itself is 0.
        case DropFileProblem::cannot_open: return error.io_error;
        case DropFileProblem::short_file: return runtime_error::DISK_READ_ERROR;
        case DropFileProblem::not_a_number:
        case DropFileProblem::out_of_range:
        case DropFileProblem::not_a_port: return runtime_error::INVALID_NUMERIC_FORMAT;
        case DropFileProblem::unknown_kind: return BAD_SETTING_EXIT;
        case DropFileProblem::none: break;
    }
    return 0;
}

}  // namespace zelvoran
