// SPDX-License-Identifier: MIT
// A program on the real platform for the terminal console's black-box tests, run inside tmux.
//   glyphs    16 pages, one per foreground colour: every byte 0-255 at rows 1-16, columns 1-16;
//             each page waits for a key; odd pages hide the cursor
//   keys      shows "key N: b1 [b2]" on row 1 for each key; q halts, s crashes (a fault),
//             a aborts, b spins without an interrupt window (having made the file "spinning"),
//             x runs "sh child.sh" with the terminal lent to it
//   headless  writes to the console, then "probe-done" straight to standard output, and halts
//   lines     shows each line of standard input (read to its end) as "line: TEXT" from row 3,
//             then does what "keys" does
//   polls     polls the keyboard many times without idling, writes "POLLS LOOKS" (how often the
//             terminal was asked) to the file "looks", and halts
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/host/console/terminal.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t GLYPH_COLUMNS = 16;
constexpr std::uint8_t STATUS_ROW = 20;
constexpr std::uint8_t VIDEO_SET_CURSOR_SHAPE = 0x01;
constexpr std::uint16_t CURSOR_HIDDEN = 0x2000;
constexpr std::uint16_t CURSOR_UNDERLINE = 0x0607;
constexpr std::uint32_t BUSY_POLLS = 200000;

// Background of a glyph page: every one of the eight twice over the sixteen pages.
std::uint8_t page_background(std::uint8_t foreground) { return 7 - (foreground % 8); }
// Some pages blink, so that blink is seen with bright and normal colours.
bool page_blinks(std::uint8_t foreground) { return foreground % 4 == 3; }

void set_cursor_shape(std::uint16_t shape) {
    Registers registers;
    registers.set_ah(VIDEO_SET_CURSOR_SHAPE);
    registers.cx = shape;
    interrupt_call(intr::VIDEO, registers);
}

void glyph_pages() {
    std::uint8_t* page = screen_memory(SEGMENT_COLOUR);
    for (std::uint8_t foreground = 0; foreground < 16; ++foreground) {
        console_foreground(7);
        console_background(0);
        console_clear();
        std::uint8_t attribute = static_cast<std::uint8_t>(
            foreground | (page_background(foreground) << 4) | (page_blinks(foreground) ? ATTR_BLINK : 0));
        for (int byte = 0; byte < 256; ++byte) {
            int at = ((byte / GLYPH_COLUMNS) * SCREEN_COLUMNS + byte % GLYPH_COLUMNS) * 2;
            page[at] = static_cast<std::uint8_t>(byte);
            page[at + 1] = attribute;
        }
        console_goto(1, STATUS_ROW);
        console_write("page ");
        console_write_int(foreground);
        set_cursor_shape(foreground % 2 == 0 ? CURSOR_UNDERLINE : CURSOR_HIDDEN);
        console_read_key();
    }
    set_cursor_shape(CURSOR_UNDERLINE);
}

// An address no page is mapped at, out of the compiler's sight, for a real fault.
volatile int* fault_address() {
    return reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
}

void mark_spinning() {
    if (std::FILE* mark = std::fopen("spinning", "w")) std::fclose(mark);
}

[[noreturn]] void keys() {
    for (std::int32_t count = 1;; ++count) {
        std::uint8_t first = static_cast<std::uint8_t>(console_read_key());
        console_goto(1, 1);
        console_write("key ");
        console_write_int(count);
        console_write(": ");
        console_write_int(first);
        if (first == 0) {
            console_write(" ");
            console_write_int(static_cast<std::uint8_t>(console_read_key()));
        }
        console_clear_eol();
        switch (first) {
        case 'q': halt(0);
        case 's': *fault_address() = 1; break;
        case 'a': std::abort();
        case 'x': dos_exec(Text("/bin/sh"), Text("child.sh")); break;
        case 'b':
            console_delay(100);  // long enough for the display to show the key
            mark_spinning();
            for (volatile std::uint32_t spin = 0;;) spin = spin + 1;
        default: break;
        }
    }
}

void standard_input_lines() {
    TextFile input;
    assign(input, Text());
    reset(input);
    for (std::uint8_t row = 3; !eof(input); ++row) {
        Text line;
        read_line(input, line);
        read_ln(input);
        console_goto(1, row);
        console_write("line: ");
        console_write(line.chars, line.length);
    }
    close(input);
}

// A door showing a file polls the keyboard after every byte, never idle.
void busy_polls() {
    std::uint64_t looks_before = terminal_key_looks();
    for (std::uint32_t i = 0; i < BUSY_POLLS; ++i) {
        console_goto(1, 1);  // drawing: the program is not idle
        console_key_pressed();
    }
    std::uint64_t looks = terminal_key_looks() - looks_before;
    if (std::FILE* report = std::fopen("looks", "w")) {
        std::fprintf(report, "%u %llu\n", BUSY_POLLS, static_cast<unsigned long long>(looks));
        std::fclose(report);
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform_start(argc, argv);
    Text mode = param_text(1);
    if (mode == "glyphs") {
        glyph_pages();
    } else if (mode == "keys") {
        keys();
    } else if (mode == "lines") {
        standard_input_lines();
        keys();
    } else if (mode == "polls") {
        busy_polls();
    } else if (mode == "headless") {
        console_write("console text that must not reach standard output");
        console_write_line();
        static const char done[] = "probe-done\n";
        [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, done, sizeof done - 1);
    }
    halt(0);
}
