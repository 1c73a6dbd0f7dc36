// SPDX-License-Identifier: MIT
// Any bytes, in any split into texts, through the interpreter: nothing may go wrong, and the page
// must come out the same fed as one run, byte by byte, and in pieces of sizes taken from the input.
// Run with a scratch corpus first (new inputs go there), the seeds after it:
//   build-fuzz/fuzz/fuzz_ansi_feed -runs=10000000 /tmp/ansi_corpus fuzz/ansi_feed
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ansi/ansi.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

struct Page {
    std::uint8_t cells[TEXT_PAGE_BYTES];
    std::uint8_t cursor_column;
    std::uint8_t cursor_row;
    std::uint8_t attribute;
};

// The text page read as the screen save reads it, straight from screen memory.
void capture(Page& page) {
    std::memcpy(page.cells, screen_memory(SEGMENT_COLOUR), TEXT_PAGE_BYTES);
    page.cursor_column = test_machine::cursor_column();
    page.cursor_row = test_machine::cursor_row();
    page.attribute = console_attribute();
}

bool same(const Page& a, const Page& b) {
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 &&
           a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row &&
           a.attribute == b.attribute;
}

// One text, built in place (a fresh Text per byte would cost more than feeding it).
Text text;

void feed_text(const char* chars, std::size_t count) {
    std::memcpy(text.chars, chars, count);
    text.length = static_cast<std::uint8_t>(count);
    ansi_feed(text);
}

Page whole, bytewise, pieces;

// The interpreter at its load state on a blank page. The machine is bound once: binding it for
// every input would cost more than the input itself.
void start() {
    static const bool bound = (test_machine::bind(), true);
    (void)bound;
    ansi_state = AnsiState{};
    console_window(1, 1, SCREEN_COLUMNS, SCREEN_ROWS);
    console_foreground(7);
    console_background(0);
    console_clear();
}

}  // namespace

// The first byte seeds the piece sizes; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t seed = data[0] | 0x100u;
    const char* chars = reinterpret_cast<const char*>(data + 1);
    std::size_t count = size - 1;

    start();
    ansi_feed(chars, count);
    capture(whole);

    start();
    for (std::size_t i = 0; i < count; ++i) feed_text(chars + i, 1);
    capture(bytewise);

    start();
    for (std::size_t at = 0; at < count;) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        std::size_t piece = 1 + seed % Text::capacity;
        if (piece > count - at) piece = count - at;
        feed_text(chars + at, piece);
        at += piece;
    }
    capture(pieces);

    if (!same(whole, bytewise) || !same(whole, pieces)) __builtin_trap();
    return 0;
}
