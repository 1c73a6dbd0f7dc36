// SPDX-License-Identifier: MIT
// The caller's terminal as the wiring (or the machine that installed its own answers) knows it;
// the model's lines know nothing of it.
#include "platform/caller_terminal.h"

#include "platform/host/caller_terminals.h"
#include "platform/host/lines/line_host.h"
#include "platform/host/lines/wiring.h"

namespace zelvoran {

namespace {

bool wired_window(std::uint8_t com, CallerWindow& window) {
    host_lines::HostLine* line = host_wired_line(com);
    return line != nullptr && line->window_size(window.columns, window.rows);
}

void wired_set_utf8(std::uint8_t com, bool on) {
    if (host_lines::HostLine* line = host_wired_line(com)) line->set_utf8(on);
}

bool wired_utf8(std::uint8_t com) {
    host_lines::HostLine* line = host_wired_line(com);
    return line != nullptr && line->utf8();
}

constexpr CallerTerminals WIRED_TERMINALS{wired_window, wired_set_utf8, wired_utf8};
const CallerTerminals* answering = &WIRED_TERMINALS;

}  // namespace

void caller_terminals_set(const CallerTerminals* terminals) {
    answering = terminals != nullptr ? terminals : &WIRED_TERMINALS;
}

bool caller_window(std::uint8_t com, CallerWindow& window) {
    return answering->window(com, window);
}

void caller_set_utf8(std::uint8_t com, bool on) { answering->set_utf8(com, on); }

bool caller_utf8(std::uint8_t com) { return answering->utf8(com); }

}  // namespace zelvoran
