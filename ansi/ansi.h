// SPDX-License-Identifier: MIT
// The local ANSI interpreter: shows the text sent to the caller on the console, carrying out its
// cursor, clear and colour sequences on the console's window, cursor and attribute.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/short_text.h"

namespace zelvoran {

// Where the interpreter is in an escape sequence.
enum class AnsiCollector : std::uint8_t {
    idle,        // showing text
    escaped,     // ESC seen: "[" opens (or goes on with) a sequence, anything else ends it
    collecting,  // after ESC [: the sequence grows up to its final character
};

// The interpreter's state; it lives from call to call, so a sequence may be split over texts.
struct AnsiState {
    AnsiCollector collector = AnsiCollector::idle;
    bool blink = false;             // lasts from sequence to sequence
    bool bold = false;              // lasts from sequence to sequence
    bool reset_seen = false;        // these four only while a J or m sequence runs
    bool attribute_given = false;
    bool foreground_given = false;
    bool background_given = false;
    Text sequence;                  // "[" and what follows, up to the final character; never ESC
    std::uint16_t saved_x = 0;      // the cursor saved by "s"
    std::uint16_t saved_y = 0;
    std::uint16_t current_colour = 0;  // ANSI colour number of the last foreground parameter
};

extern AnsiState ansi_state;

// Bounds of the moves, whatever the console's window.
inline constexpr std::uint8_t ANSI_COLUMNS = 80;
inline constexpr std::uint8_t ANSI_ROWS = 25;

inline constexpr char ANSI_ESC = 27;
inline constexpr char ANSI_FORM_FEED = 12;
inline constexpr char ANSI_TAB = 9;
inline constexpr char ANSI_CR = 13;
inline constexpr char ANSI_CTRL_N = 14;
inline constexpr std::uint8_t ANSI_TAB_STOP = 8;
inline constexpr std::uint8_t ANSI_BLINK_OFFSET = 128;  // c + 128: colour c blinking

// ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white) to
// PC colour: normal foregrounds and every background, and bold foregrounds.
inline constexpr std::uint8_t ansi_normal_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr std::uint8_t ansi_bright_colour[8] = {8, 12, 10, 14, 9, 13, 11, 15};

// What a final character makes of the collected sequence.
enum class AnsiCommand : std::uint8_t {
    show_text,   // not a command: the sequence is shown as text, then a line end
    cursor_up,
    cursor_down,
    cursor_right,
    cursor_left,
    cursor_position,
    attributes,
    clear_eol,
    save_cursor,
    restore_cursor,
};

struct AnsiFinalCharacter {
    char character;
    AnsiCommand command;
};

// The thirteen characters that end a collection; no other character ends one.
inline constexpr AnsiFinalCharacter ansi_final_characters[13] = {
    {ANSI_CTRL_N, AnsiCommand::show_text},
    {'A', AnsiCommand::cursor_up},
    {'B', AnsiCommand::cursor_down},
    {'C', AnsiCommand::cursor_right},
    {'D', AnsiCommand::cursor_left},
    {'H', AnsiCommand::cursor_position},
    {'J', AnsiCommand::attributes},
    {'K', AnsiCommand::clear_eol},
    {'f', AnsiCommand::cursor_position},
    {'k', AnsiCommand::clear_eol},
    {'m', AnsiCommand::attributes},
    {'s', AnsiCommand::save_cursor},
    {'u', AnsiCommand::restore_cursor},
};

// Processes the characters in order: plain ones are shown, sequences carried out.
void ansi_feed(const Text& text);
// The same for any run of bytes (no capacity limit); behaves exactly as feeding them in texts.
void ansi_feed(const char* chars, std::size_t count);
// Ends any collection, empties the sequence, bold and blink off.
void ansi_reset();

// Carries out a collected sequence; its last character selects the command.
void ansi_execute(const Text& sequence);
// One numeric parameter of a J or m sequence.
void ansi_apply_attribute(std::int16_t n);
// The number at `position` (1-based, "[" is position 1): at most two digits, 1 when there is no
// digit there. `digits`, when given, receives how many digits were read (0 to 2).
std::int16_t ansi_read_number(const Text& sequence, std::size_t position,
                              std::uint8_t* digits = nullptr);

}  // namespace zelvoran
