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

// One byte of the file to both sides. The file's colour sequences are its own: the colours
// remembered for the caller's side stay as they were, and the display's end puts the default
// foreground in force against them.
void show_file_byte(char byte) {
    PcColour foreground = s.sent_foreground;
    PcColour background = s.sent_background;
    Text one;
    one.append(byte);
    door_write(one);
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
        char byte = read_char(file);
        if (key_waiting()) door_get_key(key);
        if (key == CTRL_S) door_get_key(key);
        if (key == CTRL_K || key == CTRL_C) {
            close(file);
            if (!s.local_mode) port_purge_output();
            door_write(Text());
            s.local_ansi_on = saved_local_ansi;
            return;
        }
        if (!stop) {
            show_file_byte(byte);
            last_shown = byte;
        }
    }
    close(file);
    s.local_ansi_on = saved_local_ansi;
    door_set_foreground(s.default_foreground);
}

}  // namespace zelvoran
