// SPDX-License-Identifier: MIT
// The caller's page and the chat with the sysop.
#include "door/chat.h"

#include "comm/driver.h"
#include "door/box.h"
#include "door/colour.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/screen_area.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "platform/console.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr char BACKSPACE = 8;
constexpr char DELETE = 127;
constexpr char ENTER = 13;
constexpr char ESCAPE = 27;
constexpr char BELL = 7;
constexpr char FIRST_PRINTABLE = ' ';
constexpr char HORIZONTAL_LINE = static_cast<char>(196);
constexpr std::uint8_t CHAT_BACKGROUND = 0;
constexpr std::uint8_t FIRST_FREE_COMMAND = 2;  // F1, F3, F9 and F10 are the kit's own
constexpr std::uint8_t LAST_FREE_COMMAND = 8;
constexpr std::uint16_t PAGE_POLL_MS = 50;
constexpr std::uint32_t PAGE_BEEP_EVERY_MS = 3000;
constexpr std::uint32_t MS_PER_SECOND = 1000;
constexpr std::uint8_t LAST_BAR_COLUMN = 79;

struct ChatState {
    ChatOptions options{};
    std::uint8_t command = 0;  // the sysop command that enters a chat; 0 for none
};
constinit ChatState chat_state{};
ZELVORAN_MODULE_STATE(chat_state);

DoorSession& s = door_session;

// --- the chat ---

enum class Side : std::uint8_t { none, caller, sysop };

// The part of the screen one side types in: in a split screen its rows; in a line chat the one
// line both share.
struct Pane {
    std::uint8_t top = 1, bottom = 1, row = 1;
    ShortText<CHAT_WIDTH> line;  // what stands on the current row
};

// The caller's terminal keys (ESC "[" ... final) are skipped, not typed.
enum class CallerSequence : std::uint8_t { none, escape, parameters };

struct Chat {
    bool split = false;
    Pane caller_pane, sysop_pane;
    Side active = Side::none;  // whose cursor and colour are in force
    CallerSequence sequence = CallerSequence::none;

    Pane& pane(Side side) { return !split || side == Side::caller ? caller_pane : sysop_pane; }
    std::uint8_t colour(Side side) const {
        return side == Side::caller ? chat_state.options.caller_colour : chat_state.options.sysop_colour;
    }
};

// The colour of one side: sent to a caller with ANSI, the sysop's alone for a plain caller.
void use_colour(std::uint8_t colour) {
    if (door_caller_has_ansi()) {
        door_set_colours(colour, CHAT_BACKGROUND);
    } else {
        set_local_foreground(colour);
        set_local_background(CHAT_BACKGROUND);
    }
}

void clear_pane(const Pane& pane) {
    for (std::uint8_t row = pane.top; row <= pane.bottom; ++row) {
        door_goto(1, row);
        door_write(repeated_char(' ', CHAT_WIDTH));
    }
}

void new_line(Chat& chat, Pane& pane) {
    pane.line.clear();
    if (!chat.split) {
        door_write_line(Text());
        return;
    }
    if (++pane.row > pane.bottom) {
        clear_pane(pane);
        pane.row = pane.top;
    }
    door_goto(1, pane.row);
}

// The cursor and colour of `side` in force, for the next character it types.
void activate(Chat& chat, Side side) {
    if (chat.active == side) return;
    Pane& pane = chat.pane(side);
    if (chat.split) {
        door_goto(static_cast<std::int16_t>(pane.line.size() + 1), pane.row);
    } else if (!pane.line.empty()) {
        new_line(chat, pane);  // in a line chat each side's turn starts a line
    }
    use_colour(chat.colour(side));
    chat.active = side;
}

void rub_out(std::size_t count) {
    Text text;
    for (std::size_t i = 0; i < count; ++i) text.append(BACKSPACE).append(' ').append(BACKSPACE);
    door_write(text);
}

// A full line: its last word (when it has a blank before it) moves down to the next.
void wrap(Chat& chat, Pane& pane) {
    std::size_t blank = pane.line.size();
    while (blank > 0 && pane.line[blank - 1] != ' ') --blank;
    ShortText<CHAT_WIDTH> word;
    if (blank > 0) word = pane.line.view().substr(blank);
    rub_out(word.size());
    new_line(chat, pane);
    door_write(Text(word));
    pane.line = word;
}

void type(Chat& chat, Side side, char key) {
    activate(chat, side);
    Pane& pane = chat.pane(side);
    if (key == ENTER) {
        new_line(chat, pane);
    } else if (key == BACKSPACE || key == DELETE) {
        if (pane.line.empty()) return;
        rub_out(1);
        --pane.line.length;
    } else if (key_byte(key) >= key_byte(FIRST_PRINTABLE)) {
        if (pane.line.size() == CHAT_WIDTH) wrap(chat, pane);
        door_write(repeated_char(key, 1));
        pane.line.append(key);
    }
}

// False for the bytes of a caller's terminal key sequence, which are skipped.
bool caller_types(Chat& chat, char key) {
    switch (chat.sequence) {
        case CallerSequence::escape:
            chat.sequence = key == '[' || key == 'O' ? CallerSequence::parameters : CallerSequence::none;
            return false;
        case CallerSequence::parameters:
            if (key_byte(key) >= 0x40 && key_byte(key) <= 0x7E) chat.sequence = CallerSequence::none;
            return false;
        default:
            if (key != ESCAPE) return true;
            chat.sequence = CallerSequence::escape;
            return false;
    }
}

void draw_divider(std::uint8_t row) {
    Text title(chat_state.options.title);
    Text line;
    std::size_t before = (CHAT_WIDTH - (title.size() + 2)) / 2;
    line.append(repeated_char(HORIZONTAL_LINE, before)).append(' ').append(title).append(' ');
    line.append(repeated_char(HORIZONTAL_LINE, CHAT_WIDTH - line.size()));
    door_goto(1, row);
    door_set_colours(chat_state.options.divider_colour, CHAT_BACKGROUND);
    door_write(line);
}

void open_chat(Chat& chat) {
    chat.split = door_caller_has_ansi();
    if (!chat.split) {
        door_write_line(Text());
        use_colour(chat_state.options.divider_colour);
        door_write_line(chat_state.options.title);
        return;
    }
    std::uint8_t bottom = window_bottom_row();
    auto divider = static_cast<std::uint8_t>((bottom + 1) / 2);
    chat.caller_pane.top = chat.caller_pane.row = 1;
    chat.caller_pane.bottom = static_cast<std::uint8_t>(divider - 1);
    chat.sysop_pane.top = chat.sysop_pane.row = static_cast<std::uint8_t>(divider + 1);
    chat.sysop_pane.bottom = bottom;
    door_set_colours(chat_state.options.caller_colour, CHAT_BACKGROUND);
    door_clear_screen();
    draw_divider(divider);
}

void close_chat(const Chat& chat, ScreenArea& before) {
    if (!chat.split) {
        if (!chat.caller_pane.line.empty()) door_write_line(Text());
        use_colour(chat_state.options.divider_colour);
        door_write_line(chat_state.options.end_text);
    }
    switch (chat_state.options.end) {
        case ChatEnd::restore: door_restore_area(before); break;
        case ChatEnd::clear: door_clear_screen(); break;
        default: break;
    }
    if (chat_state.options.redraw != nullptr) chat_state.options.redraw();
}

// --- the page ---

// A line on the status bar's row, for the sysop alone; the cursor and colours are left as found.
void show_on_bar(const Text& text) {
    if (s.screen_rows == 0) return;
    std::uint8_t x = console_where_x(), y = console_where_y();
    auto foreground = static_cast<std::uint8_t>(s.local_foreground);
    auto background = static_cast<std::uint8_t>(s.local_background);
    console_window(1, 1, SCREEN_COLUMNS, s.screen_rows);
    console_goto(1, s.screen_rows);
    set_local_foreground(s.main_colour);
    set_local_background(s.bar_background);
    console_clear_eol();
    console_write(text.chars, text.length < LAST_BAR_COLUMN ? text.length : LAST_BAR_COLUMN);
    set_local_foreground(foreground);
    set_local_background(background);
    console_window(1, 1, SCREEN_COLUMNS, static_cast<std::uint8_t>(s.screen_rows - 1));
    console_goto(x, y);
}

Text page_text() {
    Text text(" ");
    return text.append(s.user_name).append(" is paging you: any key answers, Esc does not");
}

// The sysop's key during a page, if one came: true, with `answered` set.
bool sysop_replied(bool& answered) {
    if (!console_key_pressed()) return false;
    char key = console_read_key();
    if (key == 0 && console_key_pressed()) console_read_key();  // an extended key answers too
    answered = key != ESCAPE;
    return true;
}

void serve_chat_key(std::uint8_t command) {
    if (chat_state.command != 0 && command == chat_state.command) door_chat();
}

}  // namespace

constinit ChatKeyHandler chat_key_handler = nullptr;
ZELVORAN_MODULE_STATE(chat_key_handler);

void door_allow_chat(const ChatOptions& options, std::uint8_t command) {
    chat_state.options = options;
    chat_state.command = command >= FIRST_FREE_COMMAND && command <= LAST_FREE_COMMAND &&
                                 command != sysop_command::SHELL
                             ? command
                             : CHAT_COMMAND;
    chat_key_handler = serve_chat_key;
}

void door_forbid_chat() { chat_state.command = 0; }

void door_chat() {
    door_log("chat begins");
    ScreenArea before;
    if (chat_state.options.end == ChatEnd::restore) door_save_area(before, 1, 1, SCREEN_COLUMNS, window_bottom_row());
    Chat chat;
    open_chat(chat);
    for (;;) {
        char key = 0;
        wait_key(key);
        if (!s.last_key_remote) {
            if (s.last_local_first_byte == 0) {  // a function or cursor key: no part in a chat
                s.sysop_key_code = 0;
                continue;
            }
            if (key == ESCAPE) break;
            type(chat, Side::sysop, key);
        } else if (caller_types(chat, key)) {
            type(chat, Side::caller, key);
        }
    }
    close_chat(chat, before);
    restart_inactivity_clock();
    door_log("chat ends");
}

bool door_page_sysop(std::uint16_t seconds, const Text& bar_text) {
    door_log("caller pages the sysop");
    show_on_bar(bar_text.empty() ? page_text() : bar_text);
    bool answered = false;
    const std::uint32_t wait_ms = seconds * MS_PER_SECOND;
    const std::uint32_t start = clock_ms();
    std::uint32_t next_beep_ms = 0;
    for (std::uint32_t waited = 0; waited < wait_ms; waited = ms_since(start)) {
        if (waited >= next_beep_ms) {
            console_write_char(BELL);
            next_beep_ms += PAGE_BEEP_EVERY_MS;
        }
        if (!s.local_mode && !port_carrier()) carrier_lost();
        if (sysop_replied(answered)) break;
        console_delay(PAGE_POLL_MS);
    }
    s.status_dirty = true;
    if (s.status_bar_on) show_status_bar(s.status_style);
    door_log(answered ? "the sysop answers the page" : "the page is not answered");
    return answered;
}

}  // namespace zelvoran
