// SPDX-License-Identifier: MIT
// The two screens of a session compared: the sysop's window as the text page holds it, and the
// caller's as the bytes sent to it draw it, replayed through the kit's interpreter on a fresh page.
#pragma once

#include <string>

#include "ansi/ansi.h"
#include "platform/console.h"
#include "platform/test_machine.h"

namespace door_test {

inline constexpr std::uint8_t WINDOW_ROWS = 24;  // the rows above the status bar

// Characters and attributes of the window, row by row.
struct Page {
    std::string chars[WINDOW_ROWS];
    std::string attributes[WINDOW_ROWS];
    bool operator==(const Page&) const = default;
};

inline Page window_page() {
    Page page;
    for (std::uint8_t row = 1; row <= WINDOW_ROWS; ++row) {
        for (std::uint8_t column = 1; column <= zelvoran::SCREEN_COLUMNS; ++column) {
            page.chars[row - 1].push_back(static_cast<char>(zelvoran::test_machine::char_at(column, row)));
            page.attributes[row - 1].push_back(static_cast<char>(zelvoran::test_machine::attr_at(column, row)));
        }
    }
    return page;
}

// The first row where two pages differ, for a failure message; "" when none does.
inline std::string first_difference(const Page& a, const Page& b) {
    for (std::uint8_t row = 0; row < WINDOW_ROWS; ++row) {
        if (a.chars[row] != b.chars[row] || a.attributes[row] != b.attributes[row])
            return "row " + std::to_string(row + 1) + ":\n[" + a.chars[row] + "]\n[" + b.chars[row] + "]";
    }
    return "";
}

// The caller's screen after `bytes`, from a terminal in its reset state. Binds the test machine
// afresh: take everything else from the session first.
inline Page caller_page(const std::string& bytes) {
    zelvoran::test_machine::bind();
    zelvoran::console_window(1, 1, zelvoran::SCREEN_COLUMNS, WINDOW_ROWS);
    zelvoran::ansi_reset();
    zelvoran::ansi_feed(bytes.data(), bytes.size());
    return window_page();
}

}  // namespace door_test
