// SPDX-License-Identifier: MIT
// Redraw of the text page on the bound console: when the page or the cursor changed since the
// last show, at interrupt windows and waits, never more than ~60 times a second, and at once
// before the program ends or lends the terminal; while nobody sees the page, not at all.
#include <cstring>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"

namespace zelvoran {

namespace {

constexpr std::uint64_t SHOW_INTERVAL_MS = 16;

struct Shown {
    bool valid = false;
    std::uint8_t cells[TEXT_PAGE_BYTES] = {};
    std::uint8_t cursor_column = 0;
    std::uint8_t cursor_row = 0;
    bool cursor_visible = false;
    std::uint8_t cursor_start_line = 0;
    std::uint8_t cursor_end_line = 0;
};

Shown shown;
std::uint64_t last_show_ms = 0;
bool have_shown = false;

// The rate limit needs no precision: the coarse clock is cheap enough for every window.
std::uint64_t display_now_ms() { return host_machine.coarse_now_ms(); }

bool changed(const PageView& page) {
    return !shown.valid || page.cursor_column != shown.cursor_column ||
           page.cursor_row != shown.cursor_row || page.cursor_visible != shown.cursor_visible ||
           page.cursor_start_line != shown.cursor_start_line ||
           page.cursor_end_line != shown.cursor_end_line ||
           std::memcmp(page.cells, shown.cells, TEXT_PAGE_BYTES) != 0;
}

void remember(const PageView& page) {
    shown.valid = true;
    std::memcpy(shown.cells, page.cells, TEXT_PAGE_BYTES);
    shown.cursor_column = page.cursor_column;
    shown.cursor_row = page.cursor_row;
    shown.cursor_visible = page.cursor_visible;
    shown.cursor_start_line = page.cursor_start_line;
    shown.cursor_end_line = page.cursor_end_line;
}

bool interval_passed(std::uint64_t now) {
    return !have_shown || now < last_show_ms || now - last_show_ms >= SHOW_INTERVAL_MS;
}

}  // namespace

void display_refresh(bool final) {
    if (!final && !host_console().page_seen()) return;
    std::uint64_t now = display_now_ms();
    if (!final && !interval_passed(now)) return;
    PageView page = console_page_view();
    if (!final && !changed(page)) {
        // Looked and found nothing new: the next look waits its interval too, so that windows
        // in a busy loop do not compare the whole page each time.
        last_show_ms = now;
        return;
    }
    remember(page);
    last_show_ms = now;
    have_shown = true;
    host_console().show(page, final);
}

std::uint32_t display_pending_ms() {
    if (!host_console().page_seen()) return 0;
    std::uint64_t now = display_now_ms();
    if (interval_passed(now)) return 0;
    if (!changed(console_page_view())) return 0;
    return static_cast<std::uint32_t>(SHOW_INTERVAL_MS - (now - last_show_ms));
}

void display_window_hook() { display_refresh(false); }

void display_reset() {
    shown.valid = false;
    have_shown = false;
    last_show_ms = 0;
}

}  // namespace zelvoran
