// SPDX-License-Identifier: MIT
#include "door/input.h"

#include "comm/driver.h"
#include "door/chat.h"
#include "door/colour.h"
#include "door/log.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "door/warnings.h"
#include "env/multitasker.h"
#include "env/video.h"
#include "platform/caller_terminal.h"
#include "platform/console.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

// Doubles as the "read again" mark: `read_key` drops this key and goes round once more, so the
// door never gets it from there.
constexpr char CTRL_A = 1;
constexpr char CTRL_N = 14;
constexpr char ESCAPE = 27;
constexpr std::uint16_t ESCAPE_PAUSE_MS = 20;
constexpr std::int16_t RELEASE_EVERY_PASSES = 100;
constexpr std::int16_t REFRESH_CYCLE_PASSES = 1000;
constexpr char SHELL_MESSAGE[] = "*** Sysop is in Dos... ***";
// `/K` runs the Prompt command and then keeps the command interpreter open, so the sysop stays in
// the shell until typing EXIT.
constexpr char SHELL_COMMAND_TAIL[] = " /KPrompt [ZELVORAN] $P$G";

// A caller whose modem ignores DTR must not keep the door alive for ever: after this many quick
// tries the hang-up goes on trying with short pauses, then ends the program all the same.
constexpr int HANGUP_QUICK_TRIES = 1000;
constexpr int HANGUP_PAUSED_TRIES = 500;
constexpr std::uint16_t HANGUP_PAUSE_MS = 10;

// Codes the local function keys F1 .. F10 give `sysop_key_code`.
constexpr std::uint8_t FUNCTION_KEY_CODES[10] = {17, 23, 5, 18, 20, 25, 21, 9, 15, 16};

struct InputState {
    // A caller character taken in a pass of `wait_key` in which a local key came too: the local
    // key wins that pass, and the caller's character is handed out by the next one.
    char held_remote_char = 0;
    bool remote_char_held = false;
    // When the last key came (or the session started), for `inactivity_seconds`, and whether
    // the caller has been warned since.
    std::uint32_t active_ms = 0;
    bool inactivity_warned = false;
    // The scan code of the local extended key the last `wait_key` gave, unless a function key
    // of the sysop's; 0 when that key was none.
    std::uint8_t local_extended_scan = 0;
    // The same for the key the last `read_key` handed out as it came (`named_keys_on` false).
    std::uint8_t handed_local_scan = 0;
};
constinit InputState input_state{};
ZELVORAN_MODULE_STATE(input_state);

DoorSession& s = door_session;

constexpr char FILLED_SQUARE = static_cast<char>(254);
constexpr const char* INACTIVITY_MESSAGE = " Inactivity Time Exceeded - Exiting";
constexpr std::uint32_t MS_PER_SECOND = 1000;
constexpr std::uint32_t MS_PER_HUNDREDTH = 10;
constexpr std::uint32_t MS_PER_DAY = 24u * 60u * 60u * MS_PER_SECOND;

// The caller sent nothing for too long: told so on both sides, then the end of a time limit.
[[noreturn]] void end_for_inactivity() {
    note_session_end(SessionEnd::inactivity);
    cursor_on();
    Text line;
    line.append(FILLED_SQUARE).append(INACTIVITY_MESSAGE);
    door_write_line(line);
    door_write_line(Text());
    halt(0);
}

// The caller has been quiet for a while: the warning once per quiet spell, then the end.
void serve_inactivity() {
    if (s.inactivity_seconds == 0) return;
    std::uint32_t quiet_ms = ms_since(input_state.active_ms);
    std::uint32_t limit_ms = s.inactivity_seconds * MS_PER_SECOND;
    if (quiet_ms >= limit_ms) end_for_inactivity();
    if (s.inactivity_warning_seconds == 0 || input_state.inactivity_warned) return;
    std::uint32_t warning_ms = s.inactivity_warning_seconds * MS_PER_SECOND;
    if (quiet_ms + warning_ms < limit_ms) return;
    input_state.inactivity_warned = true;
    std::uint32_t seconds_left = (limit_ms - quiet_ms + MS_PER_SECOND - 1) / MS_PER_SECOND;
    warn_caller(worded(s.inactivity_warning_text, static_cast<std::int32_t>(seconds_left)));
}

// The status bar enforces the time limit; a wait that does not reach its refresh ends the session
// through it all the same, at the moment the time is up, so that the bar and the end are those of
// the refresh.
void serve_time_limit() {
    if (s.status_bar_on && time_is_up()) show_status_bar(s.status_style);
}

// What is left of `total` milliseconds after `spent`.
std::uint32_t ms_left(std::uint32_t total, std::uint32_t spent) { return spent >= total ? 0 : total - spent; }

// Milliseconds until the inactivity limit or its warning falls due; NOTHING_DUE when neither can.
std::uint32_t ms_until_inactivity_due() {
    if (s.inactivity_seconds == 0) return NOTHING_DUE;
    const std::uint32_t quiet_ms = ms_since(input_state.active_ms);
    const std::uint32_t limit_ms = s.inactivity_seconds * MS_PER_SECOND;
    std::uint32_t due = ms_left(limit_ms, quiet_ms);
    if (s.inactivity_warning_seconds != 0 && !input_state.inactivity_warned) {
        const std::uint32_t warning_ms = s.inactivity_warning_seconds * MS_PER_SECOND;
        const std::uint32_t warn_at = warning_ms >= limit_ms ? 0 : limit_ms - warning_ms;
        const std::uint32_t warning_due = ms_left(warn_at, quiet_ms);
        if (warning_due < due) due = warning_due;
    }
    return due;
}

// What every wait of the kit does for a caller who has sent nothing yet; the platform is told
// when the inactivity limit falls due (the time left counts in minutes: the platform's idle
// waits end at every second anyway). Returns that moment, in milliseconds from now.
std::uint32_t serve_waiting_caller() {
    serve_time_limit();
    serve_inactivity();
    serve_time_left_warnings();
    const std::uint32_t due = ms_until_inactivity_due();
    console_next_due(due);
    return due;
}

// A wait's limits beyond the session's own.
struct WaitLimit {
    std::uint32_t start_ms = 0;
    std::uint32_t timeout_ms = NO_TIMEOUT;
    bool report_carrier_loss = false;

    bool passed() const { return timeout_ms != NO_TIMEOUT && ms_since(start_ms) >= timeout_ms; }
    std::uint32_t ms_until_passed() const {
        return timeout_ms == NO_TIMEOUT ? NOTHING_DUE : ms_left(timeout_ms, ms_since(start_ms));
    }
};

// The place in the table is the command number less one: code 5 stands at index 2, so it gives 3,
// `SHELL`. No entry is 0, so a cleared code gives `NONE`.
std::uint8_t command_for_key_code(std::uint8_t code) {
    for (std::uint8_t i = 0; i < 10; ++i) {
        if (FUNCTION_KEY_CODES[i] == code) return static_cast<std::uint8_t>(i + 1);
    }
    return sysop_command::NONE;
}

char cursor_key_for(char letter) {
    switch (letter) {
        case 'A': return cursor_key::UP;
        case 'B': return cursor_key::DOWN;
        case 'C': return cursor_key::RIGHT;
        case 'D': return cursor_key::LEFT;
        // 0 makes `read_key` drop the whole sequence and wait for another key.
        default: return 0;
    }
}

// The first number of a sequence's parameters; false when there is none or it has over 3 digits.
bool first_parameter(const char* parameters, std::size_t count, std::uint16_t& number) {
    constexpr std::size_t MAX_DIGITS = 3;
    number = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < count && parameters[i] >= '0' && parameters[i] <= '9'; ++i) {
        if (++digits > MAX_DIGITS) return false;
        number = static_cast<std::uint16_t>(number * 10 + (parameters[i] - '0'));
    }
    return digits > 0;
}

// ESC [ n ~ of the VT220 and its followers (1 and 4 as PuTTY and the Linux console, 7 and 8 as rxvt).
std::uint8_t named_key_for_tilde(std::uint16_t n) {
    switch (n) {
        case 1: case 7: return named_key::HOME;
        case 2: return named_key::INSERT;
        case 3: return named_key::DELETE;
        case 4: case 8: return named_key::END;
        case 5: return named_key::PAGE_UP;
        case 6: return named_key::PAGE_DOWN;
        case 11: case 12: case 13: case 14: case 15:
            return static_cast<std::uint8_t>(named_key::F1 + (n - 11));
        case 17: case 18: case 19: case 20: case 21:
            return static_cast<std::uint8_t>(named_key::F1 + 5 + (n - 17));
        case 23: return named_key::F11;
        case 24: return named_key::F12;
        default: return named_key::NONE;
    }
}

// A final letter that names a key whatever the parameters (a modifier such as ";5" is passed over).
std::uint8_t named_key_for_letter(char letter) {
    switch (letter) {
        case 'H': return named_key::HOME;
        case 'F': return named_key::END;
        case 'P': case 'Q': case 'R': case 'S':
            return static_cast<std::uint8_t>(named_key::F1 + (letter - 'P'));
        default: return named_key::NONE;
    }
}

// What the local keyboard's extended key gives while `named_keys_on`: the caller's codes.
DecodedKey decode_local_key(std::uint8_t scan_code) {
    DecodedKey key;
    switch (scan_code) {
        case scan::UP: key.ch = cursor_key::UP; break;
        case scan::DOWN: key.ch = cursor_key::DOWN; break;
        case scan::LEFT: key.ch = cursor_key::LEFT; break;
        case scan::RIGHT: key.ch = cursor_key::RIGHT; break;
        case named_key::HOME: case named_key::END: case named_key::PAGE_UP:
        case named_key::PAGE_DOWN: case named_key::INSERT: case named_key::DELETE:
        case named_key::F11: case named_key::F12: key.named = scan_code; break;
        default: break;  // no key a door is handed
    }
    return key;
}

void dos_shell() {
    save_screen();
    door_goto(1, 12);
    door_set_foreground(15);
    // Goes out through `door_write`, so the caller too sees why the door has stopped answering.
    door_write(s.shell_text.empty() ? Text(SHELL_MESSAGE) : s.shell_text);
    // The two swaps must stay paired around `dos_exec`: the child runs with the original interrupt
    // vectors, and the runtime gets its own back afterwards.
    dos_swap_vectors();
    Text program = dos_get_env("COMSPEC");
    dos_exec(program, SHELL_COMMAND_TAIL);
    dos_swap_vectors();
    restore_screen();
}

}  // namespace

// The caller's window, when the line has been told it.
void note_caller_window() {
    CallerWindow window;
    // Until a size is known, the session keeps the columns and rows it had.
    if (!caller_window(s.com_port, window)) return;
    s.caller_columns = window.columns;
    s.caller_rows = window.rows;
}

namespace {

[[noreturn]] void hang_up() {
    if (!s.local_mode) {
        // Carrier is tested after every drop of DTR, so the loop ends as soon as the line is down.
        // At worst the last 500 tries pause 10 ms each, about 5 seconds.
        for (int tries = 0; tries < HANGUP_QUICK_TRIES + HANGUP_PAUSED_TRIES; ++tries) {
            port_set_dtr(false);
            if (!port_carrier()) break;
            if (tries >= HANGUP_QUICK_TRIES) console_delay(HANGUP_PAUSE_MS);
        }
    }
    halt(0);
}

// The session ends while the line holds the door up: nothing more is sent, and the way out waits
// for no line.
[[noreturn]] void end_while_line_waits(bool hanging_up) {
    set_line_wait_service(nullptr);
    port_purge_output();
    if (hanging_up) hang_up();
    halt(0);
}

}  // namespace

void serve_sysop_while_line_waits() {
    while (console_key_pressed()) {
        const char k = console_read_key();
        if (k != 0) {
            s.pending_input.append(k);  // read_key hands it out once the line moves again
            continue;
        }
        if (!console_key_pressed()) break;
        const auto scan_code = static_cast<std::uint8_t>(console_read_key());
        if (scan_code < scan::F1 || scan_code > scan::F10) continue;
        const std::uint8_t command = command_for_key_code(FUNCTION_KEY_CODES[scan_code - scan::F1]);
        if (command == sysop_command::EXIT) end_while_line_waits(false);
        if (command == sysop_command::HANGUP) end_while_line_waits(true);
    }
    if (time_is_up()) end_while_line_waits(false);
}

bool poll_remote_char(char& ch) {
    // The held character was taken before anything still queued, so it must go first. On false
    // `ch` is left untouched, and `wait_key` relies on that to keep its 0.
    if (input_state.remote_char_held) {
        ch = input_state.held_remote_char;
        input_state.remote_char_held = false;
        return true;
    }
    if (!s.remote_typeahead.empty()) {
        ch = s.remote_typeahead.take_first();
        return true;
    }
    if (port_char_waiting()) {
        std::uint8_t byte = 0;
        port_receive_char(byte);
        ch = static_cast<char>(byte);
        return true;
    }
    return false;
}

namespace {

// `wait_key` within a limit: ends with a key in `ch`, or with the limit's end and `ch` 0.
KeyWaitEnd wait_key_within(char& ch, const WaitLimit& limit) {
    s.idle_counter = 0;
    char k = 0;
    s.last_key_remote = false;
    while (k == 0) {
        bool remote_this_pass = false;
        if (!s.local_mode) {
            if (!port_carrier()) {
                if (!limit.report_carrier_loss) carrier_lost();
                ch = 0;
                return KeyWaitEnd::carrier;
            }
            note_caller_window();
            if (poll_remote_char(k)) {
                s.last_key_remote = true;
                remote_this_pass = true;
            }
        }
        bool extended = false;
        if (console_key_pressed()) {
            char remote = k;
            k = console_read_key();
            s.last_local_first_byte = k;
            if (k == 0 && console_key_pressed()) {
                k = console_read_key();
                extended = true;
            }
            if (remote_this_pass) {
                input_state.held_remote_char = remote;
                input_state.remote_char_held = true;
                s.last_key_remote = false;
            }
        }
        input_state.local_extended_scan = 0;
        if (extended) {
            auto scan_code = key_byte(k);
            if (scan_code >= scan::F1 && scan_code <= scan::F10)
                s.sysop_key_code = FUNCTION_KEY_CODES[scan_code - scan::F1];
            else
                input_state.local_extended_scan = scan_code;
        }
        if (k == 0 && s.idle_counter % RELEASE_EVERY_PASSES == RELEASE_EVERY_PASSES - 1) {
            release_time_slice();
        }
        ++s.idle_counter;
        if (s.status_bar_on) {
            if (s.idle_counter == 1) {
                show_status_bar(s.status_style);
            } else if (s.idle_counter > REFRESH_CYCLE_PASSES) {
                s.idle_counter = 0;
            }
        }
        if (k == 0) {
            const std::uint32_t inactivity_due = serve_waiting_caller();
            if (limit.passed()) {
                ch = 0;
                console_next_due(NOTHING_DUE);
                return KeyWaitEnd::timeout;
            }
            const std::uint32_t limit_due = limit.ms_until_passed();
            if (limit_due < inactivity_due) console_next_due(limit_due);
        }
    }
    console_next_due(NOTHING_DUE);
    restart_inactivity_clock();
    ch = k;
    return KeyWaitEnd::key;
}

// The next byte of a caller's key sequence, allowing it the escape pause to arrive.
bool next_sequence_byte(char& ch) {
    if (poll_remote_char(ch)) return true;
    console_delay(ESCAPE_PAUSE_MS);
    return poll_remote_char(ch);
}

// The caller's key sequence after ESC while `named_keys_on`: a cursor key in `ch`, a named key
// in `named_key`, ESC with the next byte pushed back when no sequence follows, or neither (a
// sequence not known or not complete is dropped).
void read_caller_sequence(char& ch) {
    // Longer than any key's sequence; past it the rest of what was sent comes as keys.
    constexpr std::size_t MAX_SEQUENCE_BYTES = 12;
    ch = 0;
    char introducer = 0;
    if (!poll_remote_char(introducer)) {
        ch = ESCAPE;
        return;
    }
    if (introducer != '[' && introducer != 'O') {
        ch = ESCAPE;
        s.pushed_back_key = introducer;
        return;
    }
    char parameters[MAX_SEQUENCE_BYTES];
    std::size_t count = 0;
    char b = 0;
    while (count < MAX_SEQUENCE_BYTES && next_sequence_byte(b)) {
        // The Linux console's F1 to F5 are ESC [ [ A to E: the second '[' is a parameter.
        bool parameter = (key_byte(b) >= 0x20 && key_byte(b) <= 0x3F) ||
                         (introducer == '[' && count == 0 && b == '[');
        if (!parameter) {
            DecodedKey key = decode_key_sequence(introducer, parameters, count, b);
            ch = key.ch;
            s.named_key = key.named;
            return;
        }
        parameters[count++] = b;
    }
}

// The key `wait_key` gave while `named_keys_on`: the local keyboard's extended keys and the
// caller's sequences become the same cursor and named keys.
void translate_named_key(char key, char& ch) {
    if (input_state.local_extended_scan != 0) {
        DecodedKey decoded = decode_local_key(input_state.local_extended_scan);
        input_state.local_extended_scan = 0;
        ch = decoded.ch;
        s.named_key = decoded.named;
    } else if (key == ESCAPE && s.last_key_remote) {
        read_caller_sequence(ch);
    } else {
        ch = key;
    }
}

// The sequence after ESC as the kit has always read it: ESC [ letter, one digit skipped.
void read_cursor_sequence(char& ch) {
    char k2;
    wait_key(k2);
    if (k2 == '[') {
        char k3;
        wait_key(k3);
        if (k3 >= '1' && k3 <= '9' && key_waiting()) wait_key(k3);
        ch = cursor_key_for(k3);
    } else {
        ch = ESCAPE;
        s.pushed_back_key = k2;
    }
}

// `read_key` within a limit, which only its wait for a first key can reach.
KeyWaitEnd read_key_within(char& ch, const WaitLimit& limit) {
    s.cursor_row = 1;
    s.named_key = named_key::NONE;
    input_state.handed_local_scan = 0;
    for (;;) {
        if (!s.pending_input.empty()) {
            ch = s.pending_input.take_first();
        } else {
            do {
                ch = 0;
                if (s.pushed_back_key != 0) {
                    ch = s.pushed_back_key;
                    s.pushed_back_key = 0;
                    continue;
                }
                char k1;
                KeyWaitEnd end = wait_key_within(k1, limit);
                if (end != KeyWaitEnd::key) return end;
                if (k1 == CTRL_N) {
                    k1 = CTRL_A;
                    s.pending_input = s.macro_text;
                }
                console_delay(ESCAPE_PAUSE_MS);
                if (s.named_keys_on) {
                    translate_named_key(k1, ch);
                } else if (k1 == ESCAPE && key_waiting()) {
                    read_cursor_sequence(ch);
                } else {
                    ch = k1;
                    input_state.handed_local_scan = input_state.local_extended_scan;
                }
            } while (ch == 0 && s.named_key == named_key::NONE);
        }
        if (ch != CTRL_A) return KeyWaitEnd::key;
    }
}

// Carries out the sysop command of the key `read_key` gave, if it was one.
void carry_out_sysop_key(char& ch) {
    std::uint8_t command = command_for_key_code(s.sysop_key_code);
    if (command != sysop_command::NONE) {
        s.sysop_command = command;
        ch = 0;
    }
    note_sysop_command(s.sysop_command);
    switch (s.sysop_command) {
        case sysop_command::BAR: show_status_bar(static_cast<std::uint8_t>(s.status_style + 1)); break;
        case sysop_command::SHELL: dos_shell(); break;
        case sysop_command::EXIT: halt(0);
        case sysop_command::HANGUP: hang_up();
        default: break;
    }
    if (chat_key_handler != nullptr) chat_key_handler(s.sysop_command);
}

}  // namespace

DecodedKey decode_key_sequence(char introducer, const char* parameters, std::size_t count,
                               char final) {
    DecodedKey key;
    if (introducer == '[' && count > 0 && parameters[0] == '[') {
        if (final >= 'A' && final <= 'E')
            key.named = static_cast<std::uint8_t>(named_key::F1 + (final - 'A'));
        return key;
    }
    if (introducer != '[' && introducer != 'O') return key;
    key.ch = cursor_key_for(final);
    if (key.ch != 0) return key;
    std::uint16_t n = 0;
    if (final == '~') {
        if (introducer == '[' && first_parameter(parameters, count, n)) key.named = named_key_for_tilde(n);
        return key;
    }
    key.named = named_key_for_letter(final);
    return key;
}

void wait_key(char& ch) { wait_key_within(ch, WaitLimit{}); }

std::uint32_t clock_ms() {
    std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    dos_get_time(hour, minute, second, hundredths);
    return ((hour * 60u + minute) * 60u + second) * MS_PER_SECOND + hundredths * MS_PER_HUNDREDTH;
}

std::uint32_t ms_since(std::uint32_t start) {
    std::uint32_t now = clock_ms();
    return now >= start ? now - start : now + MS_PER_DAY - start;
}

void restart_inactivity_clock() {
    input_state.active_ms = clock_ms();
    input_state.inactivity_warned = false;
}

void read_key(char& ch) { read_key_within(ch, WaitLimit{}); }

void door_get_key(char& ch) {
    s.sysop_command = sysop_command::NONE;
    s.sysop_key_code = 0;
    read_key(ch);
    carry_out_sysop_key(ch);
}

KeyWaitEnd door_wait_for_key(char& ch, std::uint32_t timeout_ms, bool report_carrier_loss) {
    s.sysop_command = sysop_command::NONE;
    s.sysop_key_code = 0;
    KeyWaitEnd end = read_key_within(ch, WaitLimit{clock_ms(), timeout_ms, report_carrier_loss});
    if (end != KeyWaitEnd::key) {
        ch = 0;
        return end;
    }
    carry_out_sysop_key(ch);
    return KeyWaitEnd::key;
}

bool door_get_key_for(char& ch, std::uint32_t milliseconds) {
    if (milliseconds == NO_TIMEOUT) --milliseconds;  // a limit, however long
    return door_wait_for_key(ch, milliseconds, false) == KeyWaitEnd::key;
}

bool last_key_local_extended(std::uint8_t& scan_code) {
    scan_code = input_state.handed_local_scan;
    return scan_code != 0;
}

bool key_waiting_while_sending() {
    bool answer;
    if (!s.local_mode && (input_state.remote_char_held || port_char_waiting())) {
        answer = true;
    } else {
        answer = console_key_pressed();
    }
    if (!s.pending_input.empty()) answer = true;
    return answer;
}

bool key_waiting() {
    bool answer = key_waiting_while_sending();
    if (!answer) serve_waiting_caller();
    return answer;
}

}  // namespace zelvoran
