// SPDX-License-Identifier: MIT
// Rectangles of the screen kept and painted back on both sides.
#include "door/box.h"

#include "door/screen_area.h"
#include "door/colour.h"
#include "door/output.h"
#include "door/session.h"
#include "env/video.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr std::uint8_t ATTR_FOREGROUND_BITS = 0x0F;
constexpr std::uint8_t ATTR_BACKGROUND_SHIFT = 4;
constexpr std::uint8_t ATTR_BACKGROUND_BITS = 0x07;
constexpr std::uint8_t BLINKING_FOREGROUND = 16;  // a setter's foreground 16 to 31 blinks

std::uint8_t* page_cell(std::uint8_t x, std::uint8_t y) {
    return screen_memory(video_segment()) + ((y - 1) * SCREEN_COLUMNS + (x - 1)) * 2;
}

std::uint8_t foreground_of(std::uint8_t attribute) {
    std::uint8_t colour = attribute & ATTR_FOREGROUND_BITS;
    return (attribute & ATTR_BLINK) != 0 ? static_cast<std::uint8_t>(colour + BLINKING_FOREGROUND) : colour;
}

std::uint8_t background_of(std::uint8_t attribute) {
    return (attribute >> ATTR_BACKGROUND_SHIFT) & ATTR_BACKGROUND_BITS;
}

std::uint8_t width_of(const ScreenArea& area) { return static_cast<std::uint8_t>(area.x2 - area.x1 + 1); }

// The kept cells to the caller alone: the cursor and colour sequences and the characters, the
// sysop's screen untouched (the local display counts as off meanwhile).
void repaint_for_caller(const ScreenArea& area) {
    DoorSession& s = door_session;
    bool display_off = s.local_display_off;
    s.local_display_off = true;
    const std::uint8_t* cell = area.cells;
    for (std::uint8_t y = area.y1; y <= area.y2; ++y) {
        door_goto(area.x1, y);
        Text run;
        for (std::uint8_t x = area.x1; x <= area.x2; ++x, cell += 2) {
            std::uint8_t foreground = foreground_of(cell[1]);
            std::uint8_t background = background_of(cell[1]);
            if (foreground != s.sent_foreground || background != s.sent_background || run.size() == Text::capacity) {
                if (!run.empty()) send_remote(run);
                run.clear();
                door_set_colours(foreground, background);
            }
            run.append(static_cast<char>(cell[0]));
        }
        if (!run.empty()) send_remote(run);
    }
    s.local_display_off = display_off;
}

void repaint_locally(const ScreenArea& area) {
    const std::uint8_t* from = area.cells;
    std::uint32_t row_bytes = width_of(area) * 2u;
    for (std::uint8_t y = area.y1; y <= area.y2; ++y, from += row_bytes) {
        std::uint8_t* to = page_cell(area.x1, y);
        for (std::uint32_t i = 0; i < row_bytes; ++i) to[i] = from[i];
    }
}

}  // namespace

Text repeated_char(char ch, std::size_t count) {
    Text text;
    for (std::size_t i = 0; i < count; ++i) text.append(ch);
    return text;
}

std::uint8_t window_bottom_row() {
    std::uint8_t rows = door_session.screen_rows;
    return rows > 1 ? static_cast<std::uint8_t>(rows - 1) : SCREEN_ROWS;
}

void door_save_area(ScreenArea& area, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
    DoorSession& s = door_session;
    area.x1 = x1;
    area.y1 = y1;
    area.x2 = x2;
    area.y2 = y2;
    area.bytes = static_cast<std::uint32_t>(width_of(area)) * (y2 - y1 + 1u) * 2u;
    area.cells = static_cast<std::uint8_t*>(allocate(area.bytes));
    std::uint8_t* to = area.cells;
    for (std::uint8_t y = y1; y <= y2; ++y) {
        const std::uint8_t* from = page_cell(x1, y);
        for (std::uint32_t i = 0; i < width_of(area) * 2u; ++i) *to++ = from[i];
    }
    area.cursor_x = console_where_x();
    area.cursor_y = console_where_y();
    area.local_foreground = static_cast<std::uint8_t>(s.local_foreground);
    area.local_background = static_cast<std::uint8_t>(s.local_background);
    area.sent_foreground = s.sent_foreground;
    area.sent_background = s.sent_background;
    area.repaint_caller = !s.local_mode && door_caller_has_ansi();
}

void door_restore_area(ScreenArea& area) {
    if (area.cells == nullptr) return;
    DoorSession& s = door_session;
    if (area.repaint_caller) {
        repaint_for_caller(area);
        door_set_colours(area.sent_foreground, area.sent_background);
        door_goto(area.cursor_x, area.cursor_y);
    }
    if (!s.local_display_off) repaint_locally(area);
    s.sent_foreground = area.sent_foreground;
    s.sent_background = area.sent_background;
    set_local_foreground(area.local_foreground);
    set_local_background(area.local_background);
    console_goto(area.cursor_x, area.cursor_y);
    release(area.cells, area.bytes);
    area.cells = nullptr;
}

}  // namespace zelvoran
