// SPDX-License-Identifier: MIT
// The local console under real-mode DOS: the program keeps the text page in its data segment
// (where the kit's near pointers reach it) and shows what changed of it on the real page at B800h
// (B000h in the monochrome mode) before every keyboard poll and delay and at the end; the cursor
// through int 10h, the keyboard through int 16h, delays on the BIOS timer tick.
#include "platform/console.h"

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/text_window.h"

namespace zelvoran {

namespace {

// Video BIOS (int 10h) functions.
constexpr std::uint8_t VIDEO_SET_MODE = 0x00;
constexpr std::uint8_t VIDEO_SET_CURSOR = 0x02;
constexpr std::uint8_t VIDEO_GET_CURSOR = 0x03;
constexpr std::uint8_t VIDEO_TELETYPE = 0x0E;
constexpr std::uint8_t VIDEO_GET_MODE = 0x0F;
constexpr std::uint8_t VIDEO_MODE_MASK = 0x7F;  // bit 7: the page was not cleared

// Keyboard BIOS (int 16h) functions.
constexpr std::uint8_t KEYBOARD = 0x16;
constexpr std::uint8_t KEYBOARD_READ = 0x00;
constexpr std::uint8_t KEYBOARD_STATUS = 0x01;
constexpr std::uint16_t FLAG_ZERO = 0x0040;
constexpr std::uint8_t ENHANCED_KEY_PREFIX = 0xE0;  // the cursor block's keys on a 101-key board

// The BIOS data area's timer count, 1193182 / 65536 ticks a second.
constexpr std::uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr std::uint16_t BIOS_TIMER_COUNT = 0x006C;
constexpr std::uint32_t TICK_MICROSECONDS = 54925;

// The window, cursor and attribute, and what the console keeps besides.
struct ConsoleState : TextWindow {
    std::uint16_t text_mode = TEXT_MODE_CO80;
    bool direct_video = true;
    std::uint8_t pending_scan = 0;  // the second byte of an extended key
    // What of the page the real one does not show yet: bytes [dirty_from, dirty_to).
    std::uint16_t dirty_from = 0, dirty_to = 0;
    std::uint8_t shown_column = 0xFF, shown_row = 0xFF;  // the hardware cursor
};

constinit ConsoleState console;
alignas(4) constinit std::uint8_t page[TEXT_PAGE_BYTES] = {};

inline std::uint16_t cell_offset(unsigned column, unsigned row) {
    return static_cast<std::uint16_t>((row * SCREEN_COLUMNS + column) * 2u);
}

void mark(std::uint16_t from, std::uint16_t to) {
    if (console.dirty_from == console.dirty_to) {
        console.dirty_from = from;
        console.dirty_to = to;
        return;
    }
    if (from < console.dirty_from) console.dirty_from = from;
    if (to > console.dirty_to) console.dirty_to = to;
}

void blank_cells(unsigned column, unsigned row, unsigned count, std::uint8_t attribute) {
    std::uint16_t at = cell_offset(column, row);
    near_fill_words(page + at, static_cast<std::uint16_t>(attribute << 8 | BLANK),
                    static_cast<std::uint16_t>(count));
    mark(at, static_cast<std::uint16_t>(at + 2 * count));
}

// Moves the window's rows up by one and blanks its last row in the current attribute: a window
// as wide as the screen in one move, another a row at a time.
void scroll_up() {
    unsigned width = console.width();
    if (width == SCREEN_COLUMNS) {
        near_copy_forward(page + cell_offset(0, console.top), page + cell_offset(0, console.top + 1u),
                          static_cast<std::uint16_t>((console.bottom - console.top) * SCREEN_COLUMNS * 2u));
    } else {
        for (unsigned r = console.top; r < console.bottom; ++r)
            near_copy_forward(page + cell_offset(console.left, r), page + cell_offset(console.left, r + 1),
                              static_cast<std::uint16_t>(width * 2u));
    }
    mark(cell_offset(console.left, console.top), cell_offset(console.right + 1u, console.bottom));
    blank_cells(console.left, console.bottom, width, console.attribute);
}

inline void line_feed(unsigned& row) {
    if (row < console.bottom) {
        ++row;
    } else {
        scroll_up();
    }
}

void video_call(std::uint8_t function, Registers& r) {
    r.set_ah(function);
    interrupt_call(intr::VIDEO, r);
}

std::uint16_t video_segment() {
    return console.text_mode == TEXT_MODE_MONO ? SEGMENT_MONO : SEGMENT_COLOUR;
}

std::uint32_t timer_count() {
    return static_cast<std::uint32_t>(far_word(BIOS_DATA_SEGMENT, BIOS_TIMER_COUNT + 2)) << 16 |
           far_word(BIOS_DATA_SEGMENT, BIOS_TIMER_COUNT);
}

}  // namespace

void console_show_page() {
    if (console.dirty_from != console.dirty_to) {
        far_copy_out(video_segment(), console.dirty_from, page + console.dirty_from,
                     static_cast<std::uint16_t>(console.dirty_to - console.dirty_from));
        console.dirty_from = console.dirty_to = 0;
    }
    if (console.column != console.shown_column || console.row != console.shown_row) {
        Registers r;
        r.set_bh(0);
        r.dx = static_cast<std::uint16_t>(console.row << 8 | console.column);
        video_call(VIDEO_SET_CURSOR, r);
        console.shown_column = console.column;
        console.shown_row = console.row;
    }
}

void console_start() {
    Registers r;
    video_call(VIDEO_GET_MODE, r);
    console.text_mode = r.al() & VIDEO_MODE_MASK;
    // The page and the cursor as DOS left them.
    far_copy_in(page, video_segment(), 0, TEXT_PAGE_BYTES);
    Registers cursor;
    cursor.set_bh(0);
    video_call(VIDEO_GET_CURSOR, cursor);
    const auto column = static_cast<std::uint8_t>(cursor.dx), row = static_cast<std::uint8_t>(cursor.dx >> 8);
    if (column < SCREEN_COLUMNS && row < SCREEN_ROWS) {
        console.column = column;
        console.row = row;
    }
}

std::uint8_t* screen_memory(std::uint16_t) {
    // Whoever holds the page may change any of it.
    mark(0, TEXT_PAGE_BYTES);
    return page;
}

void console_window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
    console.set(x1, y1, x2, y2);
}

void console_clear() {
    unsigned width = console.width();
    for (unsigned r = console.top; r <= console.bottom; ++r)
        blank_cells(console.left, r, width, console.attribute);
    console.home();
}

void console_clear_eol() {
    blank_cells(console.column, console.row, console.right - console.column + 1u, console.attribute);
}

void console_goto(std::uint8_t x, std::uint8_t y) { console.go_to(x, y); }

std::uint8_t console_where_x() { return console.where_x(); }
std::uint8_t console_where_y() { return console.where_y(); }

void console_foreground(std::uint8_t colour) { console.set_foreground(colour); }
void console_background(std::uint8_t colour) { console.set_background(colour); }

std::uint8_t console_attribute() { return console.attribute; }

void console_write(const char* chars, std::size_t count) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(chars);
    const std::uint8_t attribute = console.attribute;
    unsigned column = console.column;
    unsigned row = console.row;
    // The cells written, marked once at the end (a scroll marks the window itself).
    std::uint16_t lowest = 0xFFFF, highest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t ch = text[i];
        switch (ch) {
            case CH_CR: column = console.left; continue;
            case CH_LF: line_feed(row); continue;
            case CH_BACKSPACE:
                if (column > console.left) --column;
                continue;
            case CH_BELL: {
                Registers r;
                r.set_al(CH_BELL);
                video_call(VIDEO_TELETYPE, r);
                continue;
            }
            default: break;
        }
        std::uint16_t at = cell_offset(column, row);
        page[at] = ch;
        page[at + 1] = attribute;
        if (at < lowest) lowest = at;
        if (at > highest) highest = at;
        if (++column > console.right) {
            // Writing the last column wraps at once, scrolling at the window's bottom row.
            column = console.left;
            line_feed(row);
        }
    }
    if (lowest <= highest) mark(lowest, static_cast<std::uint16_t>(highest + 2));
    console.column = static_cast<std::uint8_t>(column);
    console.row = static_cast<std::uint8_t>(row);
}

bool console_key_pressed() {
    console_show_page();
    if (console.pending_scan != 0) return true;
    Registers r;
    r.set_ah(KEYBOARD_STATUS);
    interrupt_call(KEYBOARD, r);
    return (r.flags & FLAG_ZERO) == 0;
}

char console_read_key() {
    console_show_page();
    if (console.pending_scan != 0) {
        char scan = static_cast<char>(console.pending_scan);
        console.pending_scan = 0;
        return scan;
    }
    while (!console_key_pressed()) cpu_pause();
    Registers r;
    r.set_ah(KEYBOARD_READ);
    interrupt_call(KEYBOARD, r);
    // An extended key (the cursor block's on a 101-key board come with E0h; a character E0h typed
    // on the keypad comes with scan code 0): 0 now, its scan code at the next read.
    if (r.al() == 0 || (r.al() == ENHANCED_KEY_PREFIX && r.ah() != 0)) {
        console.pending_scan = r.ah();
        return 0;
    }
    return static_cast<char>(r.al());
}

// Waits on the BIOS tick (about 55 ms), sleeping between interrupts: at least the ticks that
// cover `ms`, as the timer counts them.
void console_delay(std::uint16_t ms) {
    console_show_page();
    std::uint32_t ticks = (static_cast<std::uint32_t>(ms) * 1000u + TICK_MICROSECONDS - 1) / TICK_MICROSECONDS;
    std::uint32_t last = timer_count();
    while (ticks > 0) {
        cpu_pause();
        std::uint32_t now = timer_count();
        if (now == last) continue;
        // The count goes back to 0 at midnight: one tick then.
        std::uint32_t passed = now > last ? now - last : 1u;
        ticks = passed >= ticks ? 0 : ticks - passed;
        last = now;
    }
}

// The polls never block here: the time-slice release gives the processor away.
void console_next_due(std::uint32_t) {}

void console_describe_session(std::uint16_t, const char*, std::size_t) {}

std::uint16_t console_text_mode() { return console.text_mode; }

void console_set_text_mode(std::uint16_t mode) {
    Registers r;
    r.set_al(static_cast<std::uint8_t>(mode));
    video_call(VIDEO_SET_MODE, r);
    // As the mode set does: the whole screen is the window again and the page is cleared.
    console.text_mode = mode;
    console.whole_screen();
    console.shown_column = console.shown_row = 0xFF;
    console_clear();
}

// Characters always reach the page this way; the switch is kept for the kit to read back.
void console_direct_video(bool on) { console.direct_video = on; }
bool console_direct_video_on() { return console.direct_video; }

}  // namespace zelvoran
