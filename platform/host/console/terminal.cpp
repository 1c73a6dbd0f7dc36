// SPDX-License-Identifier: MIT
// The sysop's terminal through ncursesw: the text page drawn from what changed since the last
// show, the terminal's keys turned into PC keys, and the terminal given back as it was found on
// every way out (halt, the end of main, a stop signal, a crash).
#include "platform/host/console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/host/cp437.h"
#include "platform/host/console/key_pacing.h"
#include "platform/host/lines/wiring.h"
#include "platform/pc/bus.h"
#include "platform/runtime.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace zelvoran {

namespace {

constexpr std::uint8_t BYTE_NO_BREAK_SPACE = 0xFF;

// What the page shows for a byte: its glyph, with 255's no-break space drawn as a plain blank.
constexpr char32_t shown_glyph(std::uint8_t byte) {
    return byte == BYTE_NO_BREAK_SPACE ? U' ' : cp437::GLYPHS[byte];
}

// Extended keys: a curses key code and the PC scan code it arrives as after a 0.
struct ExtendedKey {
    int curses_key;
    std::uint8_t scan_code;
};
constexpr std::uint8_t SCAN_F11 = 133;
constexpr std::uint8_t SCAN_F12 = 134;
constexpr std::uint8_t SCAN_SHIFT_TAB = 15;
constexpr std::uint8_t SCAN_KEYPAD_CENTRE = 76;
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {KEY_UP, scan::UP},        {KEY_DOWN, scan::DOWN},        {KEY_LEFT, scan::LEFT},
    {KEY_RIGHT, scan::RIGHT},  {KEY_HOME, scan::HOME},        {KEY_END, scan::END},
    {KEY_PPAGE, scan::PAGE_UP}, {KEY_NPAGE, scan::PAGE_DOWN}, {KEY_IC, scan::INSERT},
    {KEY_DC, scan::DELETE},    {KEY_A1, scan::HOME},          {KEY_A3, scan::PAGE_UP},
    {KEY_B2, SCAN_KEYPAD_CENTRE}, {KEY_C1, scan::END},        {KEY_C3, scan::PAGE_DOWN},
    {KEY_F(11), SCAN_F11},     {KEY_F(12), SCAN_F12},         {KEY_BTAB, SCAN_SHIFT_TAB},
};
constexpr std::uint8_t KEY_BYTE_ENTER = 13;
constexpr std::uint8_t KEY_BYTE_BACKSPACE = 8;
constexpr std::uint32_t KEY_BYTE_DEL = 127;  // what most terminals send for Backspace

constexpr int ESCAPE_DELAY_MS = 25;
constexpr unsigned STOP_GRACE_SECONDS = 2;        // from a stop signal to the exit chain
constexpr unsigned EXIT_CHAIN_GRACE_SECONDS = 10;  // for the exit chain itself

// PC colour number (blue is 1, red 4) to the curses colour (red is 1, blue 4).
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr std::uint8_t ATTR_FOREGROUND = 0x0F;
constexpr std::uint8_t ATTR_BRIGHT = 0x08;
constexpr std::uint8_t ATTR_BACKGROUND_SHIFT = 4;
constexpr std::uint8_t ATTR_BACKGROUND = 0x07;

enum class Colours { none, eight, sixteen };
constexpr std::uint8_t NOTE_ATTRIBUTE = 0x70;  // black on light grey

// What giving the terminal back takes, kept where a signal handler can use it: the descriptor,
// the modes found at open, and the bytes that undo what the program set (attributes, cursor,
// keypad mode, the alternate screen), worked out beforehand.
enum : int { TERMINAL_NONE = 0, TERMINAL_OURS = 1, TERMINAL_LENT = 2 };
struct TerminalRestore {
    std::atomic<int> state{TERMINAL_NONE};
    int descriptor = -1;
    termios modes_found{};
    char sequence[512] = {};
    std::size_t sequence_length = 0;
};
TerminalRestore terminal_restore;
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read the state");

// Gives the terminal back at once; only async-signal-safe calls, a no-op after the first time.
void restore_terminal_now() {
    int state = terminal_restore.state.exchange(TERMINAL_NONE);
    if (state != TERMINAL_OURS) return;  // never opened, already given back, or lent to a child
    const char* bytes = terminal_restore.sequence;
    std::size_t left = terminal_restore.sequence_length;
    while (left > 0) {
        ssize_t written = ::write(terminal_restore.descriptor, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    ::tcsetattr(terminal_restore.descriptor, TCSANOW, &terminal_restore.modes_found);
}

// Appends a terminfo string to the restore sequence, its padding marks ("$<5>") left out.
void append_capability(const char* text) {
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (terminal_restore.sequence_length + 1 >= sizeof terminal_restore.sequence) return;
        terminal_restore.sequence[terminal_restore.sequence_length++] = *p;
    }
}

char* capability(const char* name) { return tigetstr(const_cast<char*>(name)); }
bool has_capability(const char* name) {
    char* text = capability(name);
    return text != nullptr && text != reinterpret_cast<char*>(-1) && *text != '\0';
}

// Recomputed after a resize: without an alternate screen the cursor goes below the page.
void prepare_restore_sequence() {
    terminal_restore.sequence_length = 0;
    append_capability(capability("sgr0"));
    append_capability(capability("op"));
    if (!has_capability("rmcup") && has_capability("cup") && LINES > 0) {
        append_capability(tiparm(capability("cup"), LINES - 1, 0));
        append_capability("\r\n");
    }
    append_capability(capability("cnorm"));
    append_capability(capability("rmkx"));
    append_capability(capability("rmcup"));
}

// Stop signals: the program ends through the exit chain at its next safe point.
volatile std::sig_atomic_t stop_signal = 0;
bool stopping = false;

// The terminal and whatever else was registered to be put back (a borrowed line's modes).
void restore_everything_now() {
    restore_terminal_now();
    host_run_restores();
}

[[noreturn]] void die_of(int signal_number) {
    restore_everything_now();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

void on_stop_signal(int signal_number) {
    if (stop_signal != 0) die_of(signal_number);  // asked again: no more waiting
    stop_signal = signal_number;
    ::alarm(STOP_GRACE_SECONDS);
}

void on_stop_overdue(int) {
    die_of(stop_signal != 0 ? static_cast<int>(stop_signal) : SIGTERM);
}

// Ends the program through the exit chain when a stop signal has come; never twice.
void stop_if_asked() {
    if (stop_signal == 0 || stopping) return;
    stopping = true;
    ::alarm(EXIT_CHAIN_GRACE_SECONDS);  // the chain may flush a slow line; it must not hang
    halt(0);
}

// A safe point: a stop that finds interrupts masked is looked at again at the next window.
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGQUIT};

void stop_at_window() {
    if (stop_signal == 0 || stopping) return;
    if (interrupts_enabled())
        stop_if_asked();
    else
        window_hooks_due();
}

// Crash signals: the terminal and the borrowed lines given back, then the signal taken as it
// would have been.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction crash_previous[sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]];

void on_crash(int signal_number, siginfo_t* info, void*) {
    restore_everything_now();
    for (std::size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; ++i) {
        if (CRASH_SIGNALS[i] != signal_number) continue;
        struct sigaction previous = crash_previous[i];
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        ::sigaction(signal_number, &previous, nullptr);
    }
    // A fault happens again when the handler returns; a sent signal has to be sent again.
    if (info == nullptr || info->si_code <= 0) ::raise(signal_number);
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : STOP_SIGNALS) {
        struct sigaction found {};
        ::sigaction(signal_number, nullptr, &found);
        if (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN) continue;  // kept ignored
        ::sigaction(signal_number, &action, nullptr);
    }
    struct sigaction overdue {};
    overdue.sa_handler = on_stop_overdue;
    sigemptyset(&overdue.sa_mask);
    ::sigaction(SIGALRM, &overdue, nullptr);
}

void install_crash_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (std::size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; ++i)
        ::sigaction(CRASH_SIGNALS[i], &action, &crash_previous[i]);
}

bool environment_is(const char* name, const char* value) {
    const char* found = std::getenv(name);
    return found != nullptr && std::strcmp(found, value) == 0;
}

// The glyph table is Unicode: the terminal is spoken to in UTF-8 when the locale allows it.
void choose_locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
}

class TerminalConsole final : public HostConsole {
public:
    // `raw_keys`: the interrupt, quit and suspend keys arrive as keys, not signals.
    explicit TerminalConsole(bool raw_keys = false) : raw_keys_(raw_keys) {}
    bool open();
    bool key_available() override;
    std::uint8_t read_key_byte() override;
    void show(const PageView& page, bool final) override;
    void lend() override;
    void take_back() override;
    void restore() override { restore_terminal_now(); }
    int input_descriptor() const override { return descriptor_; }
    bool on_terminal() const override { return descriptor_ >= 0; }
    void waited(bool input_ready) override;
    // The terminal is now a caller's line: given back as found, the keys taken from it dropped,
    // and never drawn on or read again.
    void leave();

private:
    static constexpr std::size_t KEY_QUEUE = 64;
    static constexpr int NO_CURSOR_STATE = -1;

    bool ours() const { return terminal_restore.state.load() == TERMINAL_OURS; }
    void pump_keys();
    bool hung_up() const;
    void let_go();
    void set_up_colours();
    void cell_look(std::uint8_t attribute, attr_t& look, short& pair) const;
    void draw_run(int row, int first, int last);
    void draw_everything();
    void place_cursor();
    void update_screen();

    bool raw_keys_ = false;
    int descriptor_ = -1;
    FILE* file_ = nullptr;
    SCREEN* screen_ = nullptr;
    Colours colours_ = Colours::none;

    std::uint8_t shadow_[TEXT_PAGE_BYTES] = {};
    bool have_shadow_ = false;
    bool redraw_all_ = true;
    std::uint8_t cursor_column_ = 1;
    std::uint8_t cursor_row_ = 1;
    bool cursor_visible_ = true;
    int cursor_state_ = NO_CURSOR_STATE;
    int shown_rows_ = SCREEN_ROWS;
    int shown_columns_ = SCREEN_COLUMNS;

    KeyQueue<KEY_QUEUE> keys_;
    KeyLookPacer key_pacer_;
};

std::uint64_t key_looks = 0;

bool TerminalConsole::open() {
    int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const char* name = ::ttyname(STDOUT_FILENO);
        if (name != nullptr) descriptor = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    // A terminal that is also the caller's line is the caller's: the console runs headless.
    if (descriptor >= 0 && host_wiring_uses_terminal(descriptor)) {
        ::close(descriptor);
        return false;
    }
    if (descriptor < 0) return false;
    termios found {};
    if (::tcgetattr(descriptor, &found) != 0) {
        ::close(descriptor);
        return false;
    }
    FILE* file = ::fdopen(descriptor, "r+");
    if (file == nullptr) {
        ::close(descriptor);
        return false;
    }
    choose_locale();
    SCREEN* screen = newterm(nullptr, file, file);
    if (screen == nullptr) {
        std::fclose(file);
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "zelvoran: terminal type '%s' unknown: console runs headless\n",
                     term != nullptr ? term : "");
        return false;
    }
    set_term(screen);
    descriptor_ = descriptor;
    file_ = file;
    screen_ = screen;

    terminal_restore.descriptor = descriptor;
    terminal_restore.modes_found = found;
    prepare_restore_sequence();
    terminal_restore.state.store(TERMINAL_OURS);

    if (raw_keys_)
        raw();
    else
        cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    typeahead(-1);  // every show draws all of its changes, keys pending or not
    set_up_colours();
    update_screen();
    return true;
}

// Pair number foreground * 8 + background; pair 0 (black on black) is the one pair curses does not
// let us define, so it is made black on black by saying that is the terminal's default.
void TerminalConsole::set_up_colours() {
    colours_ = Colours::none;
    if (!has_colors() || start_color() == ERR) return;
    int foregrounds = 0;
    if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) {
        colours_ = Colours::sixteen;
        foregrounds = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
        colours_ = Colours::eight;
        foregrounds = 8;
    } else {
        return;
    }
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int foreground = 0; foreground < foregrounds; ++foreground)
        for (int background = 0; background < 8; ++background)
            if (foreground != 0 || background != 0)
                init_pair(static_cast<short>(foreground * 8 + background),
                          static_cast<short>(CURSES_COLOUR[foreground & 7] + (foreground & ATTR_BRIGHT)),
                          CURSES_COLOUR[background]);
}

void TerminalConsole::cell_look(std::uint8_t attribute, attr_t& look, short& pair) const {
    int foreground = attribute & ATTR_FOREGROUND;
    int background = (attribute >> ATTR_BACKGROUND_SHIFT) & ATTR_BACKGROUND;
    look = (attribute & ATTR_BLINK) ? A_BLINK : A_NORMAL;
    switch (colours_) {
    case Colours::sixteen:
        pair = static_cast<short>(foreground * 8 + background);
        break;
    case Colours::eight:
        pair = static_cast<short>((foreground & 7) * 8 + background);
        if (foreground & ATTR_BRIGHT) look |= A_BOLD;
        break;
    case Colours::none:
        pair = 0;
        if (foreground & ATTR_BRIGHT) look |= A_BOLD;
        if (background != 0) look |= A_REVERSE;
        break;
    }
}

// Draws columns first..last (0-based) of a page row from the shadow copy, in one call.
void TerminalConsole::draw_run(int row, int first, int last) {
    cchar_t cells[SCREEN_COLUMNS];
    int count = 0;
    for (int column = first; column <= last; ++column) {
        std::size_t at = (static_cast<std::size_t>(row) * SCREEN_COLUMNS + column) * 2;
        wchar_t glyph[2] = {static_cast<wchar_t>(shown_glyph(shadow_[at])), L'\0'};
        attr_t look = A_NORMAL;
        short pair = 0;
        cell_look(shadow_[at + 1], look, pair);
        setcchar(&cells[count++], glyph, look, pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, row, first, cells, count);
}

void TerminalConsole::draw_everything() {
    bool small = LINES < SCREEN_ROWS || COLS < SCREEN_COLUMNS;
    shown_rows_ = small ? (LINES - 1 < SCREEN_ROWS ? LINES - 1 : SCREEN_ROWS) : SCREEN_ROWS;
    if (shown_rows_ < 0) shown_rows_ = 0;
    shown_columns_ = COLS < SCREEN_COLUMNS ? COLS : SCREEN_COLUMNS;
    werase(stdscr);
    if (have_shadow_)
        for (int row = 0; row < shown_rows_; ++row) draw_run(row, 0, shown_columns_ - 1);
    if (small && LINES > 0 && COLS > 0) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "Terminal is %dx%d: showing the top-left part of the %dx%d screen", COLS,
                      LINES, SCREEN_COLUMNS, SCREEN_ROWS);
        attr_t look = A_NORMAL;
        short pair = 0;
        cell_look(NOTE_ATTRIBUTE, look, pair);
        wattr_set(stdscr, look, pair, nullptr);
        mvwaddnstr(stdscr, LINES - 1, 0, note, COLS - 1);
        wattr_set(stdscr, A_NORMAL, 0, nullptr);
    }
    redraw_all_ = false;
}

void TerminalConsole::place_cursor() {
    bool inside = cursor_row_ >= 1 && cursor_row_ <= shown_rows_ && cursor_column_ >= 1 &&
                  cursor_column_ <= shown_columns_;
    int state = cursor_visible_ && inside ? 1 : 0;
    if (inside) wmove(stdscr, cursor_row_ - 1, cursor_column_ - 1);
    if (state != cursor_state_) {
        curs_set(state);
        cursor_state_ = state;
    }
}

void TerminalConsole::update_screen() {
    if (redraw_all_) draw_everything();
    place_cursor();
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalConsole::show(const PageView& page, bool) {
    if (!ours()) return;
    pump_keys();  // a resize noticed here redraws at once
    if (!have_shadow_) {
        std::memcpy(shadow_, page.cells, TEXT_PAGE_BYTES);
        have_shadow_ = true;
        redraw_all_ = true;
    } else if (!redraw_all_) {
        for (int row = 0; row < shown_rows_; ++row) {
            const std::uint8_t* now = page.cells + row * SCREEN_COLUMNS * 2;
            std::uint8_t* before = shadow_ + row * SCREEN_COLUMNS * 2;
            int width = shown_columns_ * 2;
            if (std::memcmp(now, before, static_cast<std::size_t>(width)) == 0) continue;
            int first = 0;
            while (now[first] == before[first]) ++first;
            int last = width - 1;
            while (now[last] == before[last]) --last;
            std::memcpy(before + first, now + first, static_cast<std::size_t>(last - first + 1));
            draw_run(row, first / 2, last / 2);
        }
    }
    std::memcpy(shadow_, page.cells, TEXT_PAGE_BYTES);  // rows not shown are kept for a resize
    cursor_column_ = page.cursor_column;
    cursor_row_ = page.cursor_row;
    cursor_visible_ = page.cursor_visible;
    update_screen();
}

// Moves what the terminal has sent into the key queue (while there is room for a whole key).
void TerminalConsole::pump_keys() {
    ++key_looks;
    while (keys_.room() >= 2) {
        wint_t key = 0;
        int status = wget_wch(stdscr, &key);
        if (status == ERR) {
            if (hung_up()) let_go();
            break;
        }
        if (status == KEY_CODE_YES && key == KEY_RESIZE) {
            prepare_restore_sequence();
            redraw_all_ = true;
            clearok(curscr, TRUE);
            if (ours()) update_screen();
            continue;
        }
        PcKey pc = terminal_pc_key(status == KEY_CODE_YES, static_cast<std::uint32_t>(key));
        for (std::uint8_t i = 0; i < pc.count; ++i) keys_.push(pc.bytes[i]);
    }
}

// The terminal has gone (its window closed, the connection to it dropped): it can neither be
// drawn on nor given back, and the idle wait must not keep waking on it.
bool TerminalConsole::hung_up() const {
    pollfd check{descriptor_, POLLIN, 0};
    return ::poll(&check, 1, 0) > 0 && (check.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalConsole::let_go() {
    terminal_restore.state.store(TERMINAL_NONE);
    descriptor_ = -1;
}

bool TerminalConsole::key_available() {
    stop_if_asked();  // a keyboard poll is a safe point to end the program
    if (keys_.empty() && ours() && key_pacer_.due()) pump_keys();
    return !keys_.empty();
}

void TerminalConsole::waited(bool input_ready) { key_pacer_.waited(input_ready); }

std::uint8_t TerminalConsole::read_key_byte() { return keys_.pop(); }

void TerminalConsole::lend() {
    int expected = TERMINAL_OURS;
    if (!terminal_restore.state.compare_exchange_strong(expected, TERMINAL_LENT)) return;
    def_prog_mode();
    endwin();
}

void TerminalConsole::take_back() {
    int expected = TERMINAL_LENT;
    if (!terminal_restore.state.compare_exchange_strong(expected, TERMINAL_OURS)) return;
    reset_prog_mode();
    keypad(stdscr, TRUE);
    cursor_state_ = NO_CURSOR_STATE;
    redraw_all_ = true;
    clearok(curscr, TRUE);
    update_screen();
}

void TerminalConsole::leave() {
    restore_terminal_now();
    terminal_restore.state.store(TERMINAL_NONE);
    if (screen_ != nullptr) delscreen(screen_);
    screen_ = nullptr;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    descriptor_ = -1;
    while (!keys_.empty()) keys_.pop();
}

TerminalConsole* open_console = nullptr;

void restore_at_exit() { restore_everything_now(); }

}  // namespace

char32_t terminal_glyph(std::uint8_t byte) { return shown_glyph(byte); }

bool host_stop_requested() { return stop_signal != 0; }

std::uint64_t terminal_key_looks() { return key_looks; }

bool host_wait_readable(int descriptor, int timeout_ms) {
    // The stop signals are let in only inside ppoll, so one that comes just before the wait
    // cannot be missed by it.
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int signal_number : STOP_SIGNALS) sigaddset(&stops, signal_number);
    ::sigprocmask(SIG_BLOCK, &stops, &previous);
    if (stop_signal != 0 && !stopping) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        stop_if_asked();
    }
    pollfd wanted{descriptor, POLLIN, 0};
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = ::ppoll(&wanted, 1, timeout_ms >= 0 ? &limit : nullptr, &previous);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (ready < 0) {
        stop_if_asked();
        return false;
    }
    return ready > 0;
}

PcKey terminal_pc_key(bool function_key, std::uint32_t code) {
    if (!function_key) {
        if (code == KEY_BYTE_DEL) return {1, {KEY_BYTE_BACKSPACE, 0}};
        if (code < 0x80) return {1, {static_cast<std::uint8_t>(code), 0}};
        for (int byte = 0x80; byte <= BYTE_NO_BREAK_SPACE; ++byte)
            if (cp437::GLYPHS[byte] == code) return {1, {static_cast<std::uint8_t>(byte), 0}};
        return {0, {0, 0}};
    }
    int key = static_cast<int>(code);
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return {2, {0, static_cast<std::uint8_t>(scan::F1 + (key - KEY_F(1)))}};
    if (key == KEY_BACKSPACE) return {1, {KEY_BYTE_BACKSPACE, 0}};
    if (key == KEY_ENTER) return {1, {KEY_BYTE_ENTER, 0}};
    for (const ExtendedKey& extended : EXTENDED_KEYS)
        if (extended.curses_key == key) return {2, {0, extended.scan_code}};
    return {0, {0, 0}};
}

HostConsole* terminal_console_open() {
    static bool opened = false;
    if (opened) return open_console;
    opened = true;
    install_stop_handlers();
    window_safe_point_add(stop_at_window);
    // Headless too: a line on stdio borrows the caller's terminal, which a crash or an exit()
    // must give back as well.
    install_crash_handlers();
    std::atexit(restore_at_exit);
    if (environment_is("ZELVORAN_HEADLESS", "1") || host_wiring_uses_stdio()) return nullptr;
    // Standard input may be a pipe or a file (the program reads it as a file): the keys come
    // from the controlling terminal itself.
    if (!::isatty(STDOUT_FILENO)) return nullptr;
    auto* console = new TerminalConsole;
    if (!console->open()) {
        delete console;
        return nullptr;
    }
    open_console = console;
    return console;
}

bool terminal_console_leave_to_line() {
    if (open_console == nullptr || open_console->input_descriptor() < 0) return false;
    if (!host_wiring_uses_terminal(open_console->input_descriptor())) return false;
    open_console->leave();
    return true;
}

HostConsole* terminal_console_open_for_client() {
    install_crash_handlers();
    std::atexit(restore_at_exit);
    if (!::isatty(STDOUT_FILENO)) return nullptr;
    auto* console = new TerminalConsole(true);
    if (!console->open()) {
        delete console;
        return nullptr;
    }
    return console;
}

}  // namespace zelvoran
