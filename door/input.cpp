#include "door/input.h"

#include "comm/driver.h"
#include "door/colour.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "env/multitasker.h"
#include "env/video.h"
#include "platform/caller_terminal.h"
#include "platform/console.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr char CTRL_A = 1;
constexpr char CTRL_N = 14;
constexpr char ESCAPE = 27;
constexpr std::uint16_t ESCAPE_PAUSE_MS = 20;
constexpr std::int16_t RELEASE_EVERY_PASSES = 100;
constexpr std::int16_t REFRESH_CYCLE_PASSES = 1000;
constexpr char SHELL_MESSAGE[] = "*** Sysop is in Dos... ***";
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
    // When the last key came (or the session started), for `inactivity_seconds`.
    std::uint16_t active_hour = 0;
    std::uint16_t active_minute = 0;
    std::uint16_t active_second = 0;
};
constinit InputState input_state{};
ZELVORAN_MODULE_STATE(input_state);

DoorSession& s = door_session;

constexpr char FILLED_SQUARE = static_cast<char>(254);
constexpr const char* INACTIVITY_MESSAGE = " Inactivity Time Exceeded - Exiting";
constexpr std::int32_t SECONDS_PER_HOUR = 3600;
constexpr std::int32_t SECONDS_PER_MINUTE = 60;

std::int32_t seconds_inactive() {
    std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    dos_get_time(hour, minute, second, hundredths);
    std::uint16_t hours = 0, minutes = 0, seconds = 0;
    elapsed_since(hour, minute, second, input_state.active_hour, input_state.active_minute,
                  input_state.active_second, hours, minutes, seconds);
    return hours * SECONDS_PER_HOUR + minutes * SECONDS_PER_MINUTE + seconds;
}

// The caller sent nothing for too long: told so on both sides, then the end of a time limit.
[[noreturn]] void end_for_inactivity() {
    cursor_on();
    Text line;
    line.append(FILLED_SQUARE).append(INACTIVITY_MESSAGE);
    door_write_line(line);
    door_write_line(Text());
    halt(0);
}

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
        default: return 0;
    }
}

void dos_shell() {
    save_screen();
    door_goto(1, 12);
    door_set_foreground(15);
    door_write(s.shell_text.empty() ? Text(SHELL_MESSAGE) : s.shell_text);
    dos_swap_vectors();
    Text program = dos_get_env("COMSPEC");
    dos_exec(program, SHELL_COMMAND_TAIL);
    dos_swap_vectors();
    restore_screen();
}

}  // namespace

void note_caller_window() {
    CallerWindow window;
    if (!caller_window(s.com_port, window)) return;
    s.caller_columns = window.columns;
    s.caller_rows = window.rows;
}

namespace {

[[noreturn]] void hang_up() {
    if (!s.local_mode) {
        for (int tries = 0; tries < HANGUP_QUICK_TRIES + HANGUP_PAUSED_TRIES; ++tries) {
            port_set_dtr(false);
            if (!port_carrier()) break;
            if (tries >= HANGUP_QUICK_TRIES) console_delay(HANGUP_PAUSE_MS);
        }
    }
    halt(0);
}

}  // namespace

bool poll_remote_char(char& ch) {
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

void wait_key(char& ch) {
    s.idle_counter = 0;
    char k = 0;
    s.last_key_remote = false;
    while (k == 0) {
        bool remote_this_pass = false;
        if (!s.local_mode) {
            if (!port_carrier()) carrier_lost();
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
        if (extended) {
            auto scan_code = static_cast<std::uint8_t>(k);
            if (scan_code >= scan::F1 && scan_code <= scan::F10) {
                s.sysop_key_code = FUNCTION_KEY_CODES[scan_code - scan::F1];
            }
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
        if (k == 0 && s.inactivity_seconds != 0 && seconds_inactive() >= s.inactivity_seconds)
            end_for_inactivity();
    }
    restart_inactivity_clock();
    ch = k;
}

void restart_inactivity_clock() {
    std::uint16_t hundredths = 0;
    dos_get_time(input_state.active_hour, input_state.active_minute, input_state.active_second,
                 hundredths);
}

void read_key(char& ch) {
    s.cursor_row = 1;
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
                wait_key(k1);
                if (k1 == CTRL_N) {
                    k1 = CTRL_A;
                    s.pending_input = s.macro_text;
                }
                console_delay(ESCAPE_PAUSE_MS);
                if (k1 == ESCAPE && key_waiting()) {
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
                } else {
                    ch = k1;
                }
            } while (ch == 0);
        }
        if (ch != CTRL_A) return;
    }
}

void door_get_key(char& ch) {
    s.sysop_command = sysop_command::NONE;
    s.sysop_key_code = 0;
    read_key(ch);
    std::uint8_t command = command_for_key_code(s.sysop_key_code);
    if (command != sysop_command::NONE) {
        s.sysop_command = command;
        ch = 0;
    }
    switch (s.sysop_command) {
        case sysop_command::BAR: show_status_bar(static_cast<std::uint8_t>(s.status_style + 1)); break;
        case sysop_command::SHELL: dos_shell(); break;
        case sysop_command::EXIT: halt(0);
        case sysop_command::HANGUP: hang_up();
        default: break;
    }
}

bool key_waiting() {
    bool answer;
    if (!s.local_mode && (input_state.remote_char_held || port_char_waiting())) {
        answer = true;
    } else {
        answer = console_key_pressed();
    }
    if (!s.pending_input.empty()) answer = true;
    return answer;
}

}  // namespace zelvoran
