// SPDX-License-Identifier: MIT
#include "door/status_bar.h"

#include "door/colour.h"
#include "door/log.h"
#include "door/output.h"
#include "door/session.h"
#include "env/video.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/short_text.h"

namespace zelvoran {

namespace {

constexpr std::uint8_t STYLE_COUNT = 5;
constexpr std::uint8_t LAST_BAR_COLUMN = 79;  // column 80 would wrap and scroll the whole screen
constexpr char FILLED_SQUARE = static_cast<char>(254);

// Labels of the key legend, one per function key F1 .. F10, seven characters each but the last.
constexpr const char* LEGEND_LABELS[10] = {"Bar    ", "       ", "Shell  ", "       ", "       ",
                                           "       ", "       ", "       ", "Exit   ", "Hangup"};
// F10 is shown as 0 so that each key takes one column: nine entries of 1 + 7 characters and a last
// one of 1 + 6 fill columns 1 to 79 exactly.
constexpr const char LEGEND_DIGITS[10] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

DoorSession& s = door_session;

// Writes a text of the bar at the cursor, cut so that nothing reaches column 80.
void bar_write(const Text& text, std::uint8_t colour) {
    // The colour stays in force after the call; show_status_bar puts the earlier one back at its
    // end.
    set_local_foreground(colour);
    std::uint8_t x = console_where_x();
    if (x > LAST_BAR_COLUMN) return;
    // Both ends count: at column 70 there is room for 79 - 70 + 1 = 10 characters, the last of
    // them landing in column 79.
    std::size_t room = LAST_BAR_COLUMN - x + 1;
    console_write(text.chars, text.length < room ? text.length : room);
}

void bar_write_number(std::int64_t value, std::uint8_t colour) { bar_write(decimal_text(value), colour); }

// The bottom row can be reached only while the window spans the full screen, so this must run
// between the two console_window calls of show_status_bar.
void bar_goto(std::uint8_t column) { console_goto(column, s.screen_rows); }

// Every fixed part starts on a row painted in the bar's background and leaves it clean.
void begin_fixed_part() {
    bar_goto(1);
    console_clear_eol();
}

// Each field starts at a fixed column whatever the length of the one before. After the leading
// space, a name of up to 31 characters ends before "Sec:" at column 33. Column 68 onwards is left
// to draw_time_left.
void draw_caller_and_line() {
    bar_write(join(Text(" "), s.user_name), s.main_colour);
    bar_goto(33);
    bar_write("Sec: ", s.highlight_colour);
    bar_write_number(s.security_level, s.highlight_colour);
    bar_goto(45);
    // A speed of 0 stands for a session without a caller on the line.
    if (s.caller_baud == 0) {
        bar_write("Baud: Local", s.highlight_colour);
    } else {
        bar_write("Baud: ", s.highlight_colour);
        bar_write_number(s.caller_baud, s.highlight_colour);
    }
    bar_goto(58);
    bar_write("Node: ", s.highlight_colour);
    bar_write_number(s.node_number, s.main_colour);
}

// The minutes left beyond the one now running, written at every refresh of style 1.
void draw_time_left() {
    std::uint16_t hour, minute, second, hundredths;
    dos_get_time(hour, minute, second, hundredths);
    std::uint16_t hours, minutes, seconds;
    elapsed_since(hour, minute, second, s.start_hour, s.start_minute, s.start_second, hours, minutes,
                  seconds);
    // None left shows 0: the session ends in that same refresh, and a negative count would
    // read as 65535.
    std::int32_t counted = s.time_limit_minutes - 1 + s.extra_minutes - (hours * 60 + minutes);
    auto left = static_cast<std::uint16_t>(counted < 0 ? 0 : counted);
    bar_goto(68);
    bar_write("Time: ", s.highlight_colour);
    bar_write_number(left, s.main_colour);
    // A shorter number than the last one must not leave that one's digits standing.
    console_clear_eol();
}

void draw_key_legend() {
    for (int i = 0; i < 10; ++i) {
        Text digit;
        digit.append(LEGEND_DIGITS[i]);
        bar_write(digit, s.highlight_colour);
        bar_write(LEGEND_LABELS[i], s.main_colour);
    }
}

void draw_location_and_phones() {
    bar_write(join(Text("  Group: "), s.user_location), s.highlight_colour);
    bar_goto(34);
    bar_write(join(Text("Voice: "), s.voice_phone), s.highlight_colour);
    bar_goto(59);
    bar_write(join(Text("Data: "), s.data_phone), s.highlight_colour);
}

// The closing piece follows the text directly, so with a long banner it is the closing piece that
// bar_write cuts first.
void draw_banner() {
    bar_write("         .xoXO[", s.highlight_colour);
    bar_write(s.banner_text, s.main_colour);
    bar_write(" ]OXox.        ", s.highlight_colour);
}

void draw_title() {
    if (!s.status_title.empty()) bar_write(s.status_title, s.main_colour);
}

void draw_style(std::uint8_t style) {
    // The flag is cleared after painting, so code that changes a value shown in a fixed part must
    // set it again to make the change visible.
    if (s.status_dirty) {
        begin_fixed_part();
        switch (style) {
            case 1: draw_caller_and_line(); break;
            case 2: draw_key_legend(); break;
            case 3: draw_location_and_phones(); break;
            case 4: draw_banner(); break;
            // Only style 5 gets here, because show_status_bar has already turned other values into
            // 1 to 5.
            default: draw_title(); break;
        }
        s.status_dirty = false;
    }
    if (style == 1) draw_time_left();
}

// Ends the session when fewer minutes than the warning threshold are left.
void check_time_limit() {
    if (!time_is_up()) return;
    note_session_end(SessionEnd::time_limit);
    cursor_on();
    if (s.show_time_exceeded) {
        Text line;
        line.append(FILLED_SQUARE).append(" Time Limit Exceeded - Exiting");
        door_write_line(line);
    }
    door_write_line(Text());
    halt(0);
}

}  // namespace

bool time_is_up() {
    return s.time_limit_on && static_cast<std::int16_t>(s.time_warning_minutes) > minutes_left();
}

void show_status_bar(std::uint8_t style) {
    std::uint8_t saved_x = console_where_x();
    std::uint8_t saved_y = console_where_y();
    cursor_off();
    console_window(1, 1, SCREEN_COLUMNS, s.screen_rows);
    auto saved_foreground = static_cast<std::uint8_t>(s.local_foreground);
    auto saved_background = static_cast<std::uint8_t>(s.local_background);
    set_local_foreground(s.main_colour);
    set_local_background(s.bar_background);

    if (style > STYLE_COUNT) style = 0;
    if (s.status_style == 0) s.status_style = 1;
    if (style == 0) style = 1;
    if (style != s.status_style) s.status_dirty = true;
    s.status_style = style;

    draw_style(style);

    set_local_foreground(saved_foreground);
    set_local_background(saved_background);
    console_window(1, 1, SCREEN_COLUMNS, static_cast<std::uint8_t>(s.screen_rows - 1));
    console_goto(saved_x, saved_y);
    if (!s.local_display_off) cursor_on();
    // In the door's window, where its cursor was: the end's lines scroll the door's rows, never
    // the bar off the bottom row.
    check_time_limit();
}

void elapsed_since(std::int32_t h, std::int32_t m, std::int32_t sec, std::int32_t h0, std::int32_t m0,
                   std::int32_t s0, std::uint16_t& hours, std::uint16_t& minutes,
                   std::uint16_t& seconds) {
    constexpr std::int32_t SECONDS_PER_HOUR = 3600;
    constexpr std::int32_t SECONDS_PER_MINUTE = 60;
    // For a start at 23:50:00 and a current time of 00:05:30, the hour becomes 24, so d is 86730 -
    // 85800 = 930 seconds, giving 0 hours, 15 minutes and 30 seconds.
    if (h < h0) h += 24;  // the clock has passed midnight
    std::int32_t now = h * SECONDS_PER_HOUR + m * SECONDS_PER_MINUTE + sec;
    std::int32_t start = h0 * SECONDS_PER_HOUR + m0 * SECONDS_PER_MINUTE + s0;
    std::int32_t d = now - start;
    hours = static_cast<std::uint16_t>(d >= SECONDS_PER_HOUR ? d / SECONDS_PER_HOUR : 0);
    std::int32_t r = d - (d / SECONDS_PER_HOUR) * SECONDS_PER_HOUR;
    minutes = static_cast<std::uint16_t>(r >= SECONDS_PER_MINUTE ? r / SECONDS_PER_MINUTE : 0);
    r = r - (r / SECONDS_PER_MINUTE) * SECONDS_PER_MINUTE;
    seconds = static_cast<std::uint16_t>(r);
}

std::int16_t minutes_left() {
    std::uint16_t hour, minute, second, hundredths;
    dos_get_time(hour, minute, second, hundredths);
    std::uint16_t hours, minutes, seconds;
    elapsed_since(hour, minute, second, s.start_hour, s.start_minute, s.start_second, hours, minutes,
                  seconds);
    // Saturated, not wrapped: a long limit raised further must not turn into no time at all.
    std::int32_t left = s.time_limit_minutes + s.extra_minutes - (hours * 60 + minutes);
    // A limit of 32000 with 1000 extra minutes and 10 used gives 32990, which is returned as
    // 32767; a plain cast would make it -32546.
    if (left > INT16_MAX) left = INT16_MAX;
    if (left < INT16_MIN) left = INT16_MIN;
    return static_cast<std::int16_t>(left);
}

}  // namespace zelvoran
