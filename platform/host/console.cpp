// SPDX-License-Identifier: MIT
// The local text console on the PC's text page: window, cursor, attribute, writing with wrap and
// scroll, the keyboard through the bound host console, delays and the text mode.
#include "platform/console.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/module_state.h"
#include "platform/pc/bus.h"
#include "platform/pc/video.h"
#include "platform/text_window.h"

namespace zelvoran {

namespace {

// The window, cursor and attribute, and what the console keeps besides.
struct ConsoleState : TextWindow {
    std::uint16_t text_mode = TEXT_MODE_CO80;
    bool direct_video = true;
};

constinit ConsoleState console;
ZELVORAN_MODULE_STATE(console);

// The bytes that are not written as glyphs.
struct ControlTable {
    bool control[256] = {};
    constexpr ControlTable() {
        control[CH_BELL] = control[CH_BACKSPACE] = control[CH_LF] = control[CH_CR] = true;
    }
};
constexpr ControlTable controls;

std::uint8_t* page() { return screen_memory(SEGMENT_COLOUR); }

inline std::uint8_t* cell(std::uint8_t* base, unsigned column, unsigned row) {
    return base + (row * SCREEN_COLUMNS + column) * 2u;
}

void blank_cells(std::uint8_t* at, unsigned count, std::uint8_t attribute) {
    for (unsigned i = 0; i < count; ++i) {
        at[2 * i] = BLANK;
        at[2 * i + 1] = attribute;
    }
}

// Moves the window's rows up by one and blanks its last row in the current attribute.
void scroll_up(std::uint8_t* base) {
    unsigned width = console.width();
    if (width == SCREEN_COLUMNS) {
        std::uint8_t* first = cell(base, 0, console.top);
        std::size_t bytes = static_cast<std::size_t>(console.bottom - console.top) * SCREEN_COLUMNS * 2u;
        std::memmove(first, first + SCREEN_COLUMNS * 2u, bytes);
    } else {
        for (unsigned r = console.top; r < console.bottom; ++r)
            std::memmove(cell(base, console.left, r), cell(base, console.left, r + 1), width * 2u);
    }
    blank_cells(cell(base, console.left, console.bottom), width, console.attribute);
}

inline void line_feed(std::uint8_t* base, unsigned& row) {
    if (row < console.bottom) {
        ++row;
    } else {
        scroll_up(base);
    }
}

}  // namespace

void console_window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
    console.set(x1, y1, x2, y2);
}

void console_clear() {
    host_note_activity();
    std::uint8_t* base = page();
    unsigned width = console.width();
    for (unsigned r = console.top; r <= console.bottom; ++r)
        blank_cells(cell(base, console.left, r), width, console.attribute);
    console.home();
}

void console_clear_eol() {
    blank_cells(cell(page(), console.column, console.row), console.right - console.column + 1u,
                console.attribute);
}

void console_goto(std::uint8_t x, std::uint8_t y) {
    if (console.go_to(x, y)) host_note_activity();
}

std::uint8_t console_where_x() { return console.where_x(); }
std::uint8_t console_where_y() { return console.where_y(); }

void console_foreground(std::uint8_t colour) { console.set_foreground(colour); }
void console_background(std::uint8_t colour) { console.set_background(colour); }

std::uint8_t console_attribute() { return console.attribute; }

void console_write(const char* chars, std::size_t count) {
    host_note_activity();  // a program that draws is not idle
    std::uint8_t* base = page();
    const auto* text = reinterpret_cast<const std::uint8_t*>(chars);
    const std::uint8_t attribute = console.attribute;
    unsigned column = console.column;
    unsigned row = console.row;
    std::size_t i = 0;
    while (i < count) {
        std::uint8_t ch = text[i];
        if (controls.control[ch]) {
            switch (ch) {
                case CH_CR: column = console.left; break;
                case CH_LF: line_feed(base, row); break;
                case CH_BACKSPACE:
                    if (column > console.left) --column;
                    break;
                default: host_console().bell(); break;
            }
            ++i;
            continue;
        }
        // A run of glyphs up to the window's right edge, written straight into the cells.
        std::size_t room = console.right - column + 1u;
        std::size_t end = count - i < room ? count : i + room;
        std::uint8_t* at = cell(base, column, row);
        std::size_t start = i;
        while (i < end && !controls.control[text[i]]) {
            at[0] = text[i];
            at[1] = attribute;
            at += 2;
            ++i;
        }
        column += static_cast<unsigned>(i - start);
        if (column > console.right) {
            // Writing the last column wraps at once, scrolling at the window's bottom row.
            column = console.left;
            line_feed(base, row);
        }
    }
    console.column = static_cast<std::uint8_t>(column);
    console.row = static_cast<std::uint8_t>(row);
}

bool console_key_pressed() {
    interrupt_window();
    if (host_console().key_available()) {
        host_note_activity();
        return true;
    }
    host_idle_poll();
    return host_console().key_available();
}

char console_read_key() {
    for (;;) {
        interrupt_window();
        HostConsole& keyboard = host_console();
        if (keyboard.key_available()) {
            host_note_activity();
            return static_cast<char>(keyboard.read_key_byte());
        }
        host_idle_wait();
    }
}

void console_next_due(std::uint32_t ms) { host_program_due_in(ms); }

void console_delay(std::uint16_t ms) {
    interrupt_window();
    host_sleep_ms(ms);
    interrupt_window();
}

void console_describe_session(std::uint16_t node, const char* user_name, std::size_t length) {
    host_console().describe_session(node, user_name, length);
}

std::uint16_t console_text_mode() { return console.text_mode; }

void console_set_text_mode(std::uint16_t mode) {
    // As a mode set does: the whole screen is the window again and the page is cleared.
    console.text_mode = mode;
    console.whole_screen();
    console_clear();
}

void console_direct_video(bool on) { console.direct_video = on; }
bool console_direct_video_on() { return console.direct_video; }

// --- inside the platform ---

PageView console_page_view() {
    CursorShape shape = video_cursor_shape();
    return PageView{page(),
                    static_cast<std::uint8_t>(console.column + 1),
                    static_cast<std::uint8_t>(console.row + 1),
                    !shape.hidden,
                    shape.start_line,
                    shape.end_line};
}

void console_reset() {
    console = ConsoleState{};
    console_clear();
}

}  // namespace zelvoran
