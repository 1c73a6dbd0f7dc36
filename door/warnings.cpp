// SPDX-License-Identifier: MIT
#include "door/warnings.h"

#include "door/colour.h"
#include "door/output.h"
#include "door/session.h"
#include "door/status_bar.h"
#include "platform/console.h"
#include "platform/module_state.h"

namespace zelvoran {

namespace {

// Warns a waiting caller as the time runs down. set_time_left_warnings fills the session's list of
// minutes; serve_time_left_warnings compares minutes_left with it, words one line and has
// warn_caller show it. One bit per list place in warning_state records what has been given, so
// that repeated calls stay silent.
constexpr PcColour NOTICE_FOREGROUND = 15;
constexpr PcColour NOTICE_BACKGROUND = 4;
constexpr std::size_t NOTICE_MAX = 79;  // column 80 would wrap and scroll the screen
constexpr std::uint8_t DEFAULT_WINDOW_ROWS = 24;
constexpr std::uint8_t MAX_WARNING_MINUTES = 255;

struct WarningState {
    // Bit i: the warning at `time_left_warnings[i]` minutes has been given.
    std::uint8_t time_left_given = 0;
};
constinit WarningState warning_state{};
ZELVORAN_MODULE_STATE(warning_state);

static_assert(TIME_LEFT_WARNINGS <= 8, "one bit of time_left_given per place");

DoorSession& s = door_session;

bool any_time_left_warning() {
    for (std::uint8_t minutes : s.time_left_warnings)
        if (minutes != 0) return true;
    return false;
}

}  // namespace

Text worded(const ShortText<79>& text, std::int32_t number) {
    Text out;
    std::string_view rest = text.view();
    std::size_t at = rest.find("%d");
    if (at == std::string_view::npos) return Text(rest);
    out.append(rest.substr(0, at)).append(decimal_text(number)).append(rest.substr(at + 2));
    return out;
}

void warn_caller(const Text& line) {
    std::uint8_t x = console_where_x();
    std::uint8_t y = console_where_y();
    std::int16_t row = s.cursor_row;
    PcColour foreground = s.sent_foreground;
    PcColour background = s.sent_background;
    std::uint8_t last_row = s.screen_rows > 1 ? static_cast<std::uint8_t>(s.screen_rows - 1)
                                              : DEFAULT_WINDOW_ROWS;
    door_goto(1, last_row);
    door_set_colours(NOTICE_FOREGROUND, NOTICE_BACKGROUND);
    door_write(Text(line.view().substr(0, NOTICE_MAX)));
    door_set_colours(foreground, background);
    door_goto(x, y);
    // Put back last, so that whatever the door_goto calls leave in cursor_row does not stand.
    s.cursor_row = row;
}

void serve_time_left_warnings() {
    if (!s.time_limit_on || !any_time_left_warning()) return;
    std::int16_t left = minutes_left();
    bool due = false;
    for (std::size_t i = 0; i < TIME_LEFT_WARNINGS; ++i) {
        std::uint8_t minutes = s.time_left_warnings[i];
        auto bit = static_cast<std::uint8_t>(1u << i);
        // With 5, 2 and 1 listed, 5 minutes left sets the first bit and warns, 4 finds it set, and
        // a rise to 10 clears it. A drop from 6 to 1 sets all three bits but sends one line,
        // worded with 1.
        if (minutes == 0 || left > minutes) {
            warning_state.time_left_given &= static_cast<std::uint8_t>(~bit);
        } else if ((warning_state.time_left_given & bit) == 0) {
            warning_state.time_left_given |= bit;
            due = true;
        }
    }
    if (due) warn_caller(worded(s.time_left_warning_text, left));
}

bool set_time_left_warnings(std::string_view list) {
    std::uint8_t minutes[TIME_LEFT_WARNINGS] = {};
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < list.size()) {
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (i < list.size() && list[i] >= '0' && list[i] <= '9') {
            number = number * 10 + static_cast<std::uint32_t>(list[i] - '0');
            // Tested at each digit, so number is at most 255 before the next one is added and
            // cannot overflow.
            if (number > MAX_WARNING_MINUTES) return false;
            ++digits;
            ++i;
        }
        if (digits == 0 || count == TIME_LEFT_WARNINGS) return false;
        minutes[count++] = static_cast<std::uint8_t>(number);
        if (i < list.size() && list[i++] != ',') return false;
        // A comma must have a number after it; without this test the loop would end on "5," and
        // accept it.
        if (i == list.size() && list.back() == ',') return false;
    }
    // Reached only when the whole list has been read. Unused places become 0, so an empty list is
    // accepted and turns the warnings off.
    for (std::size_t k = 0; k < TIME_LEFT_WARNINGS; ++k) s.time_left_warnings[k] = minutes[k];
    return true;
}

}  // namespace zelvoran
