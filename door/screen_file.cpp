// SPDX-License-Identifier: MIT
#include "door/screen_file.h"

#include "comm/driver.h"
#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "env/text.h"
#include "platform/console.h"
#include "platform/files.h"

namespace zelvoran {

namespace {

constexpr std::uint8_t HIGHEST_GRAPHICS_MODE = graphics_level::ANSI_MUSIC;
constexpr std::int16_t LINES_PER_PAGE = 23;
constexpr char MORE_PROMPT[] = "Continue, Stop, NonStop?";
constexpr int MORE_PROMPT_ERASE = 26;  // backspaces that bring the caller's cursor back over it
constexpr char BACKSPACE = 8;
constexpr char CTRL_C = 3;
constexpr char CTRL_K = 11;
constexpr char CTRL_S = 19;
constexpr char FALLBACK_NAME[] = "ERROR";
constexpr char AVATAR_EXTENSION[] = ".AVT";
constexpr char RIP_EXTENSION[] = ".RIP";

DoorSession& s = door_session;

bool has_full_stop(const Text& name) {
    for (char ch : name) {
        if (ch == '.') return true;
    }
    return false;
}

// The extension of the caller's own kind of screen file, tried before those of `graphics_mode`;
// empty for none.
const char* emulation_extension() {
    switch (s.caller_emulation) {
        case CallerEmulation::avatar: return AVATAR_EXTENSION;
        case CallerEmulation::rip: return RIP_EXTENSION;
        default: return "";
    }
}

// The entry of `screen_file_extensions` tried first: `graphics_mode`, the table's last entry for
// a mode above it, and no further up than plain text for a plain-text caller.
int first_graphics_entry() {
    std::uint8_t first =
        s.graphics_mode > HIGHEST_GRAPHICS_MODE ? HIGHEST_GRAPHICS_MODE : s.graphics_mode;
    if (s.caller_emulation == CallerEmulation::none && first > graphics_level::ASCII)
        first = graphics_level::ASCII;
    return first;
}

// The name to open: the name itself when it has a full stop, else the Avatar or RIP file of an
// Avatar or RIP caller when it exists, else the first candidate that exists from
// `graphics_mode` down (".ASC", ".ANS", ".AVT" and ".RIP" finds are never paged), else "ERROR".
Text choose_file(const Text& name, bool& nonstop) {
    if (has_full_stop(name)) return name;
    const char* own = emulation_extension();
    if (*own != '\0' && !name.empty()) {
        Text candidate = join(name, Text(own));
        if (file_exists(candidate)) {
            nonstop = true;
            return candidate;
        }
    }
    for (int i = first_graphics_entry(); i >= 0; --i) {
        Text candidate = join(name, s.screen_file_extensions[i]);
        // An empty name is no file (the runtime would take it as standard input).
        if (candidate.empty()) continue;
        if (file_exists(candidate)) {
            if (i == graphics_level::ASCII || i == graphics_level::ANSI) nonstop = true;
            return candidate;
        }
    }
    return FALLBACK_NAME;
}

// Opens for reading; false when it cannot be opened (nothing is left behind for io_result).
bool open_for_reading(TextFile& file, const Text& name) {
    if (name.empty()) return false;
    bool checking = io_checking();
    set_io_checking(false);
    assign(file, name);
    reset(file);
    bool opened = io_result() == 0;
    set_io_checking(checking);
    return opened;
}

void show_not_found(const Text& name) {
    Text line("Whoops! file ");
    line.append(name).append(" not found... Ah well.");
    door_write_line(line);
}

// The paging prompt; the answer may stop the display or turn paging off.
void ask_more(bool& stop, bool& nonstop) {
    door_write(MORE_PROMPT);
    char answer;
    read_key(answer);
    Text backspace;
    backspace.append(BACKSPACE);
    for (int i = 0; i < MORE_PROMPT_ERASE; ++i) door_write(backspace);
    console_clear_eol();
    if (answer == 'S' || answer == 's') stop = true;
    if (answer == 'N' || answer == 'n') nonstop = true;
}

// The file goes out in pieces of up to this many bytes, each ending at the latest with its line:
// reading the next piece and echoing this one locally take turns with the line's sending. The
// keys are looked at with the first byte of each line (paging counts lines too), and of every
// KEY_LOOK_PIECES-th piece of a long one.
constexpr std::size_t PIECE_BYTES = 8;
constexpr std::uint8_t KEY_LOOK_PIECES = 16;

// The rest of a piece whose first byte has been read. While the hex filter is on a piece stays
// one byte: the filter would read a number across the bytes of a piece.
void read_rest_of_piece(TextFile& file, Text& piece) {
    if (hex_filter_on) return;
    while (piece[piece.size() - 1] != LINE_FEED && piece.size() < PIECE_BYTES && !eof(file))
        piece.append(read_char(file));
}

// A piece of the file to both sides. The file's colour sequences are its own: the colours
// remembered for the caller's side stay as they were, and the display's end puts the default
// foreground in force against them.
void show_piece(const Text& piece) {
    PcColour foreground = s.sent_foreground;
    PcColour background = s.sent_background;
    door_write(piece);
    s.sent_foreground = foreground;
    s.sent_background = background;
}

}  // namespace

void display_screen_file(const Text& name, bool nonstop_argument) {
    bool nonstop = nonstop_argument;
    bool stop = false;
    std::int16_t page_line = 1;
    char last_shown = 0;
    char key = ' ';
    bool line_start = true;
    std::uint8_t pieces_unlooked = 0;  // pieces since the keys were looked at
    Text piece;  // one for every piece: a new text each time would be cleared each time
    bool saved_local_ansi = s.local_ansi_on;
    s.local_ansi_on = true;

    TextFile file;
    Text chosen = choose_file(name, nonstop);
    if (!open_for_reading(file, chosen)) {
        show_not_found(name);
        s.local_ansi_on = saved_local_ansi;
        return;
    }
    while (!eof(file) && !stop) {
        if (last_shown == LINE_FEED) ++page_line;
        if (page_line == LINES_PER_PAGE + 1 && !nonstop) {
            page_line = 1;
            ask_more(stop, nonstop);
        }
        piece.clear();
        piece.append(read_char(file));
        if (line_start || ++pieces_unlooked >= KEY_LOOK_PIECES) {
            pieces_unlooked = 0;
            if (key_waiting_while_sending()) door_get_key(key);
        }
        if (key == CTRL_S) door_get_key(key);
        if (key != CTRL_S) read_rest_of_piece(file, piece);  // paused, the display steps a byte at a time
        if (key == CTRL_K || key == CTRL_C) {
            close(file);
            if (!s.local_mode) port_purge_output();
            door_write(Text());
            s.local_ansi_on = saved_local_ansi;
            return;
        }
        if (!stop) {
            show_piece(piece);
            last_shown = piece[piece.size() - 1];
            line_start = last_shown == LINE_FEED;
        }
    }
    close(file);
    s.local_ansi_on = saved_local_ansi;
    door_set_foreground(s.default_foreground);
}

}  // namespace zelvoran
