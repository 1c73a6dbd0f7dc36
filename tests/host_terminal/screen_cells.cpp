// SPDX-License-Identifier: MIT
#include "screen_cells.h"

#include <cstdlib>

namespace {

constexpr char ESC = '\x1b';

std::vector<int> sgr_parameters(std::string_view text) {
    std::vector<int> parameters;
    int value = 0;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            value = value * 10 + (ch - '0');
        } else if (ch == ';' || ch == ':') {
            parameters.push_back(value);
            value = 0;
        }
    }
    parameters.push_back(value);
    return parameters;
}

void apply_sgr(const std::vector<int>& parameters, PaneCell& pen) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        int p = parameters[i];
        if (p == 0) pen = PaneCell{};
        else if (p == 1) pen.bold = true;
        else if (p == 22) pen.bold = false;
        else if (p == 5) pen.blink = true;
        else if (p == 25) pen.blink = false;
        else if (p >= 30 && p <= 37) pen.foreground = p - 30;
        else if (p == 39) pen.foreground = -1;
        else if (p >= 40 && p <= 47) pen.background = p - 40;
        else if (p == 49) pen.background = -1;
        else if (p >= 90 && p <= 97) pen.foreground = p - 90 + 8;
        else if (p >= 100 && p <= 107) pen.background = p - 100 + 8;
        else if ((p == 38 || p == 48) && i + 2 < parameters.size() && parameters[i + 1] == 5) {
            (p == 38 ? pen.foreground : pen.background) = parameters[i + 2];
            i += 2;
        }
    }
}

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}


std::vector<PaneCell> row_cells(std::string_view row, PaneCell& pen) {
    std::vector<PaneCell> cells;
    std::size_t i = 0;
    while (i < row.size()) {
        if (row[i] == ESC && i + 1 < row.size() && row[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < row.size() && !(row[end] >= 0x40 && row[end] <= 0x7E)) ++end;
            if (end < row.size() && row[end] == 'm') apply_sgr(sgr_parameters(row.substr(i + 2, end - i - 2)), pen);
            i = end + 1;
            continue;
        }
        std::size_t length = utf8_length(static_cast<unsigned char>(row[i]));
        PaneCell cell = pen;
        cell.glyph = std::string(row.substr(i, length));
        cells.push_back(cell);
        i += length;
    }
    return cells;
}

}  // namespace

std::vector<std::vector<PaneCell>> pane_cells(const std::vector<std::string>& captured_rows) {
    std::vector<std::vector<PaneCell>> rows;
    PaneCell pen;
    for (const std::string& row : captured_rows) rows.push_back(row_cells(row, pen));
    return rows;
}

std::vector<std::string> utf8_glyphs(std::string_view text) {
    std::vector<std::string> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8_length(static_cast<unsigned char>(text[i]));
        glyphs.emplace_back(text.substr(i, length));
        i += length;
    }
    return glyphs;
}
