// SPDX-License-Identifier: MIT
#include "door/line_editor.h"

#include "comm/driver.h"
#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console.h"

namespace zelvoran {

namespace {

constexpr char BACKSPACE = 8;
constexpr char DEL = 127;  // what today's terminals send for Backspace
constexpr char ENTER = 13;
constexpr char CTRL_Y = 25;
constexpr char MASK = '*';
constexpr char BLANK = ' ';
constexpr char FIRST_PRINTABLE = 32;

// The line being edited, the cursor's place in it, and the echo gathered for one key.
struct Field {
    Text& text;
    const LineRequest& request;
    std::size_t max_length;
    std::size_t cursor = 0;
    Text echo;
};

void echo_from(Field& f, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) f.echo.append(f.request.masked ? MASK : f.text[i]);
}

void echo_back(Field& f, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) f.echo.append(BACKSPACE);
}

// Shows the line again from the cursor on, with `blanks` blanks over what it no longer covers,
// and puts the cursor back.
void echo_tail(Field& f, std::size_t blanks) {
    echo_from(f, f.cursor, f.text.size());
    for (std::size_t i = 0; i < blanks; ++i) f.echo.append(BLANK);
    echo_back(f, f.text.size() - f.cursor + blanks);
}

void send_echo(Field& f) {
    if (!f.echo.empty()) door_write(f.echo);
    f.echo.clear();
}

// The character as the filter takes it; false when it does not.
bool filter_takes(const LineRequest& request, char& ch) {
    unsigned char byte = key_byte(ch);
    if (byte < FIRST_PRINTABLE || ch == DEL) return false;
    switch (request.filter) {
        case LineFilter::printable: return true;
        case LineFilter::digits: return ch >= '0' && ch <= '9';
        case LineFilter::upper:
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            return true;
        case LineFilter::allowed:
            for (char allowed : request.allowed)
                if (allowed == ch) return true;
            return false;
    }
    return false;
}

void insert(Field& f, char ch) {
    if (f.text.size() >= f.max_length) return;
    for (std::size_t i = f.text.size(); i > f.cursor; --i) f.text[i] = f.text[i - 1];
    f.text[f.cursor] = ch;
    ++f.text.length;
    echo_from(f, f.cursor, f.cursor + 1);
    ++f.cursor;
    echo_tail(f, 0);
}

void remove_at_cursor(Field& f) {
    for (std::size_t i = f.cursor; i + 1 < f.text.size(); ++i) f.text[i] = f.text[i + 1];
    --f.text.length;
    echo_tail(f, 1);
}

void erase_before(Field& f) {
    if (f.cursor == 0) return;
    --f.cursor;
    echo_back(f, 1);
    remove_at_cursor(f);
}

void erase_at(Field& f) {
    if (f.cursor < f.text.size()) remove_at_cursor(f);
}

void move_to(Field& f, std::size_t place) {
    if (place < f.cursor) echo_back(f, f.cursor - place);
    else echo_from(f, f.cursor, place);
    f.cursor = place;
}

void clear(Field& f) {
    move_to(f, 0);
    std::size_t shown = f.text.size();
    f.text.clear();
    echo_tail(f, shown);
}

void edit(Field& f, char key) {
    switch (key) {
        case BACKSPACE:
        case DEL: erase_before(f); break;
        case cursor_key::LEFT: if (f.cursor > 0) move_to(f, f.cursor - 1); break;
        case cursor_key::RIGHT: if (f.cursor < f.text.size()) move_to(f, f.cursor + 1); break;
        case CTRL_Y: clear(f); break;
        default:
            if (filter_takes(f.request, key)) insert(f, key);
            break;
    }
}

void edit_named(Field& f, std::uint8_t named) {
    switch (named) {
        case named_key::HOME: move_to(f, 0); break;
        case named_key::END: move_to(f, f.text.size()); break;
        case named_key::DELETE: erase_at(f); break;
        default: break;
    }
}

// The sysop's own arrows, Home, End and Delete, which reach the line as scan codes while
// `named_keys_on` is false.
void edit_local_extended(Field& f, std::uint8_t scan_code) {
    switch (scan_code) {
        case scan::LEFT: edit(f, cursor_key::LEFT); break;
        case scan::RIGHT: edit(f, cursor_key::RIGHT); break;
        default: edit_named(f, scan_code); break;  // the named codes are the scan codes
    }
}

// The sysop commands the kit leaves to the door: the line ends so that the door sees them.
bool for_the_door(SysopCommand command) {
    return command != sysop_command::NONE && command != sysop_command::BAR &&
           command != sysop_command::SHELL;
}

// A line that ends before Enter leaves the cursor at the start of its field, where a call with
// the text as the default shows it again.
LineEnd leave_field(Field& f, LineEnd end) {
    move_to(f, 0);
    send_echo(f);
    return end;
}

}  // namespace

LineEnd door_read_line(Text& line, const LineRequest& request) {
    DoorSession& s = door_session;
    Field f{line, request, request.max_length, 0, Text()};
    if (f.max_length > Text::capacity) f.max_length = Text::capacity;
    if (line.size() > f.max_length) line.length = static_cast<std::uint8_t>(f.max_length);
    if (request.report_carrier_loss && !s.local_mode && !port_carrier()) return LineEnd::carrier;
    echo_from(f, 0, line.size());
    f.cursor = line.size();
    send_echo(f);
    PcColour foreground = s.sent_foreground;
    PcColour background = s.sent_background;
    std::uint32_t timeout_ms = request.timeout_ms == 0 ? NO_TIMEOUT : request.timeout_ms;
    for (;;) {
        char key = 0;
        switch (door_wait_for_key(key, timeout_ms, request.report_carrier_loss)) {
            case KeyWaitEnd::timeout: return leave_field(f, LineEnd::timeout);
            case KeyWaitEnd::carrier: return LineEnd::carrier;  // nothing more can be sent
            case KeyWaitEnd::key: break;
        }
        if (key == ENTER) {
            door_write_line(Text());
            return LineEnd::enter;
        }
        std::uint8_t scan_code = 0;
        if (key != 0 && last_key_local_extended(scan_code)) {
            edit_local_extended(f, scan_code);
        } else if (key != 0) {
            edit(f, key);
        } else if (s.sysop_command == sysop_command::SHELL) {
            // The caller saw the shell's message: the cursor and the colours come back to the line.
            door_set_colours(foreground, background);
            door_goto(console_where_x(), console_where_y());
        } else if (for_the_door(s.sysop_command)) {
            return leave_field(f, LineEnd::sysop_key);
        } else {
            edit_named(f, s.named_key);
        }
        send_echo(f);
    }
}

}  // namespace zelvoran
