// SPDX-License-Identifier: MIT
// Reading a tmux pane captured with its attributes (capture-pane -e): each row as cells of one
// UTF-8 glyph with the colours and attributes the SGR sequences before it set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/utf8_text.h"

struct PaneCell {
    std::string glyph;
    int foreground = -1;  // ANSI colour index 0-15, or -1 for the terminal's default
    int background = -1;
    bool bold = false;
    bool blink = false;
};

// The rows of one capture: tmux carries the attributes over from one row to the next.
std::vector<std::vector<PaneCell>> pane_cells(const std::vector<std::string>& captured_rows);
std::vector<std::string> utf8_glyphs(std::string_view text);
