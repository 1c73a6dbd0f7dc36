// SPDX-License-Identifier: MIT
// The local ANSI interpreter. `ansi_feed` collects, `ansi_execute` acts.
#include "ansi/ansi.h"

#include "platform/console.h"
#include "platform/module_state.h"

namespace zelvoran {

constinit AnsiState ansi_state{};
ZELVORAN_MODULE_STATE(ansi_state);

namespace {

// Character to command, built from the final-character list; `ends` marks the thirteen. The two
// stop sets let runs of plain characters and of parameters pass without a call per character.
struct FinalTable {
    bool ends[256] = {};
    AnsiCommand command[256] = {};
    bool idle_stop[256] = {};     // acts when no sequence is being collected
    bool collect_stop[256] = {};  // does more than join the sequence while collecting
};

constexpr FinalTable make_final_table() {
    FinalTable table;
    for (const AnsiFinalCharacter& final : ansi_final_characters) {
        auto index = static_cast<std::uint8_t>(final.character);
        table.ends[index] = true;
        table.command[index] = final.command;
        table.collect_stop[index] = true;
    }
    for (char c : {ANSI_ESC, ANSI_FORM_FEED, ANSI_TAB}) {
        table.idle_stop[static_cast<std::uint8_t>(c)] = true;
        table.collect_stop[static_cast<std::uint8_t>(c)] = true;
    }
    table.collect_stop[static_cast<std::uint8_t>(ANSI_CR)] = true;
    return table;
}

constexpr FinalTable final_table = make_final_table();

constexpr bool acts_when_idle(char c) { return final_table.idle_stop[static_cast<std::uint8_t>(c)]; }

constexpr bool stops_collecting_run(char c) {
    return final_table.collect_stop[static_cast<std::uint8_t>(c)];
}

// A window narrower than a tab stop never brings the column to a stop; this bound is more than
// any window of at most 80 columns needs, so it only ends that endless case.
constexpr unsigned MAX_TAB_SPACES = SCREEN_COLUMNS + ANSI_TAB_STOP;

void write_tab() {
    console_write_char(' ');
    for (unsigned n = 1; n < MAX_TAB_SPACES && console_where_x() % ANSI_TAB_STOP != 0; ++n)
        console_write_char(' ');
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ESC that opens no sequence: its glyph shows, the character after it is dropped.
void drop_escape() {
    AnsiState& s = ansi_state;
    s.blink = false;
    s.bold = false;
    s.collector = AnsiCollector::idle;
    s.sequence.clear();
    console_write_char(ANSI_ESC);
}

// One character of the text; form feed, tab and ESC are handled by the caller.
void collect(char c) {
    AnsiState& s = ansi_state;
    if (s.collector != AnsiCollector::collecting) {
        if (s.collector == AnsiCollector::idle) {
            console_write_char(c);
            return;
        }
        if (c != '[') {
            drop_escape();
            return;
        }
        s.collector = AnsiCollector::collecting;  // ESC [ opens a sequence, or goes on with one
    }
    s.sequence.append(c);  // past the capacity the character is lost
    if (c == ANSI_CR) {
        // Ends the collection unexecuted; what was collected stays in front of the next one.
        s.collector = AnsiCollector::idle;
    } else if (final_table.ends[static_cast<std::uint8_t>(c)]) {
        s.collector = AnsiCollector::idle;
        ansi_execute(s.sequence);
        s.sequence.clear();
    }
}

void feed_char(char c) {
    if (c == ANSI_FORM_FEED) {
        console_clear();
    } else if (c == ANSI_TAB) {
        write_tab();
    } else if (c == ANSI_ESC) {
        // A sequence under way is kept: ESC [ goes on with it, any other character drops it.
        ansi_state.collector = AnsiCollector::escaped;
    } else {
        collect(c);
    }
}

void show_foreground(std::uint8_t colour_number) {
    const AnsiState& s = ansi_state;
    if (s.bold && s.blink)
        console_foreground(ansi_bright_colour[colour_number] + ANSI_BLINK_OFFSET);
    else if (s.bold)
        console_foreground(ansi_bright_colour[colour_number]);
    else if (s.blink)
        console_foreground(ansi_normal_colour[colour_number] + ANSI_BLINK_OFFSET);
    else
        console_foreground(ansi_normal_colour[colour_number]);
}

// After the parameters of a J or m sequence: settles what a reset, bold and blink leave.
void close_attributes() {
    AnsiState& s = ansi_state;
    std::uint16_t colour = s.current_colour;
    if (s.reset_seen) {
        if (!s.foreground_given && !s.background_given) {
            console_foreground(7);
            console_background(0);
            s.current_colour = colour = 7;
        }
        if (s.background_given && !s.foreground_given) {
            console_foreground(7);
            s.current_colour = colour = 7;
        }
        if (s.bold && !s.foreground_given) console_foreground(ansi_bright_colour[colour]);
        if (s.blink && !s.foreground_given)
            console_foreground(ansi_normal_colour[colour] + ANSI_BLINK_OFFSET);
        if (s.blink && s.bold && !s.foreground_given)
            console_foreground(ansi_bright_colour[colour] + ANSI_BLINK_OFFSET);
        if (s.foreground_given && !s.background_given) console_background(0);
    }
    if (!s.attribute_given) console_foreground(ansi_bright_colour[colour]);
    if (s.bold && !s.foreground_given) console_foreground(ansi_bright_colour[colour]);
    s.reset_seen = false;
    s.attribute_given = false;
    s.foreground_given = false;
    s.background_given = false;
}

void execute_attributes(const Text& sequence) {
    // Positions 2 up to, not including, the last character; 0-based that is 1 .. length-2.
    std::size_t last = sequence.length - 1u;
    std::size_t i = 1;
    while (i < last) {
        if (is_digit(sequence[i])) {
            ansi_apply_attribute(ansi_read_number(sequence, i + 1));
            i += 2;
        } else {
            ++i;
        }
    }
    close_attributes();
}

void execute_cursor_position(const Text& sequence) {
    std::uint8_t row_digits = 0;
    std::int16_t row = ansi_read_number(sequence, 2, &row_digits);
    // Just past the row field and one separator.
    std::size_t column_position = row_digits == 0 ? 3u : 3u + row_digits;
    std::int16_t column = 1;
    if (column_position < sequence.length) column = ansi_read_number(sequence, column_position);
    console_goto(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

}  // namespace

void ansi_feed(const char* chars, std::size_t count) {
    AnsiState& s = ansi_state;
    std::size_t i = 0;
    while (i < count) {
        if (s.collector == AnsiCollector::idle) {
            // Plain characters go to the console as one run.
            std::size_t start = i;
            while (i < count && !acts_when_idle(chars[i])) ++i;
            if (i > start) console_write(chars + start, i - start);
            if (i == count) break;
        } else if (s.collector == AnsiCollector::collecting) {
            // Parameter characters join the sequence (up to its capacity) as one run.
            while (i < count && !stops_collecting_run(chars[i])) s.sequence.append(chars[i++]);
            if (i == count) break;
        }
        feed_char(chars[i++]);
    }
}

void ansi_feed(const Text& text) { ansi_feed(text.chars, text.length); }

void ansi_reset() {
    ansi_state.collector = AnsiCollector::idle;
    ansi_state.sequence.clear();
    ansi_state.bold = false;
    ansi_state.blink = false;
}

std::int16_t ansi_read_number(const Text& sequence, std::size_t position, std::uint8_t* digits) {
    std::size_t i = position - 1;  // 0-based
    std::uint8_t count = 0;
    std::int16_t value = 1;
    if (position >= 1 && i < sequence.length && is_digit(sequence[i])) {
        value = static_cast<std::int16_t>(sequence[i] - '0');
        count = 1;
        if (i + 1 < sequence.length && is_digit(sequence[i + 1])) {
            value = static_cast<std::int16_t>(value * 10 + (sequence[i + 1] - '0'));
            count = 2;
        }
    }
    if (digits != nullptr) *digits = count;
    return value;
}

void ansi_apply_attribute(std::int16_t n) {
    AnsiState& s = ansi_state;
    if (n == 0) {
        s.bold = false;
        s.blink = false;
        s.reset_seen = true;
        s.attribute_given = true;
    } else if (n == 1) {
        s.bold = true;
    } else if (n == 2) {
        console_clear();
        s.attribute_given = true;
    } else if (n == 5) {
        s.blink = true;
        s.attribute_given = true;
    } else if (n >= 30 && n <= 37) {
        s.attribute_given = true;
        s.foreground_given = true;
        s.current_colour = static_cast<std::uint16_t>(n - 30);
        show_foreground(static_cast<std::uint8_t>(s.current_colour));
    } else if (n >= 40 && n <= 47) {
        s.attribute_given = true;
        s.background_given = true;
        console_background(ansi_normal_colour[n - 40]);
    }
}

void ansi_execute(const Text& sequence) {
    if (sequence.empty()) return;
    auto last = static_cast<std::uint8_t>(sequence[sequence.length - 1u]);
    AnsiCommand command = final_table.ends[last] ? final_table.command[last] : AnsiCommand::show_text;
    int x = console_where_x();
    int y = console_where_y();
    switch (command) {
    case AnsiCommand::cursor_up: {
        int n = ansi_read_number(sequence, 2);
        if (y - n >= 1) console_goto(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y - n));
        break;
    }
    case AnsiCommand::cursor_down: {
        int n = ansi_read_number(sequence, 2);
        if (y + n <= ANSI_ROWS) console_goto(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y + n));
        break;
    }
    case AnsiCommand::cursor_right: {
        int n = ansi_read_number(sequence, 2);
        if (x + n <= ANSI_COLUMNS) console_goto(static_cast<std::uint8_t>(x + n), static_cast<std::uint8_t>(y));
        break;
    }
    case AnsiCommand::cursor_left: {
        int n = ansi_read_number(sequence, 2);
        if (x - n >= 1) console_goto(static_cast<std::uint8_t>(x - n), static_cast<std::uint8_t>(y));
        break;
    }
    case AnsiCommand::cursor_position:
        execute_cursor_position(sequence);
        break;
    case AnsiCommand::attributes:
        execute_attributes(sequence);
        break;
    case AnsiCommand::clear_eol:
        console_clear_eol();
        break;
    case AnsiCommand::save_cursor:
        ansi_state.saved_x = static_cast<std::uint16_t>(x);
        ansi_state.saved_y = static_cast<std::uint16_t>(y);
        break;
    case AnsiCommand::restore_cursor:
        console_goto(static_cast<std::uint8_t>(ansi_state.saved_x),
                     static_cast<std::uint8_t>(ansi_state.saved_y));
        break;
    case AnsiCommand::show_text:
        console_write(sequence);
        console_write_line();
        break;
    }
}

}  // namespace zelvoran
