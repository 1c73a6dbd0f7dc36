// SPDX-License-Identifier: MIT
/// @file
/// Boxes and pop-ups on the caller's screen: a frame of single or double CP437 lines in colours,
/// with a title, and a pop-up that keeps what its box covers and puts it back when it closes.
/// Where the caller has no ANSI (a drop file said so), both are the sysop's alone: a plain
/// caller's screen cannot be drawn on by position.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

namespace zelvoran {

/// The lines a frame is drawn with.
enum class BoxLines : std::uint8_t {
    single_line,  ///< CP437 196, 179 and the single corners 218, 191, 192, 217
    double_line,  ///< CP437 205, 186 and the double corners 201, 187, 200, 188
};

/// How a box looks. Colours are those of the door setters (foreground 0 to 31, background 0 to 7).
struct BoxStyle {
    BoxLines lines = BoxLines::single_line;  ///< the frame's lines
    std::uint8_t frame_colour = 15;  ///< the frame's foreground
    std::uint8_t title_colour = 14;  ///< the title's foreground
    std::uint8_t text_colour = 7;    ///< the foreground in force inside once the box is drawn
    std::uint8_t background = 1;     ///< the background of the frame and the inside
    bool fill = true;                ///< the inside is blanked in the background
};

/// True unless the drop file said the caller's terminal has no ANSI (`graphics_mode` 2).
bool door_caller_has_ansi();

/// Draws a box from column x1, row y1 to column x2, row y2 (its corners) of the window, with the
/// title centred in the top line and cut to fit. The box must lie inside the window above the
/// status bar, two columns and two rows at the least, and keep off the window's last cell (writing
/// there would scroll the sysop's screen); false, and nothing drawn, otherwise. It leaves the
/// cursor at the first place inside and `text_colour` on `background` in force.
bool door_draw_box(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                   const BoxStyle& style = BoxStyle(), const Text& title = Text());

/// A rectangle of the screen kept to be painted back later: the characters and attributes of the
/// sysop's screen (which, with ANSI, are what the caller sees there too), the cursor and the
/// colours of both sides. Its cells are held on the platform's heap while it is kept.
struct ScreenArea {
    std::uint8_t x1 = 0;  ///< the column of its left edge
    std::uint8_t y1 = 0;  ///< the row of its top edge
    std::uint8_t x2 = 0;  ///< the column of its right edge (inclusive)
    std::uint8_t y2 = 0;  ///< the row of its bottom edge (inclusive)
    std::uint8_t* cells = nullptr;  ///< character and attribute of each cell, row by row
    std::uint32_t bytes = 0;        ///< the size of `cells`
    std::uint8_t cursor_x = 0;      ///< the cursor's column when kept (window-relative)
    std::uint8_t cursor_y = 0;      ///< its row
    std::uint8_t local_foreground = 0;  ///< the sysop's colours when kept
    std::uint8_t local_background = 0;  ///< (see `local_foreground`)
    std::uint8_t sent_foreground = 0;   ///< the caller's colours when kept
    std::uint8_t sent_background = 0;   ///< (see `sent_foreground`)
    bool repaint_caller = false;  ///< the caller has ANSI: painted back on both sides
};

/// Keeps the rectangle from column x1, row y1 to column x2, row y2 of the screen (inside it), the
/// cursor and the colours. A heap that has no room ends the program with exit code 203.
void door_save_area(ScreenArea& area, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
/// Paints a kept area back cell for cell on the sysop's screen and, when the caller has ANSI, on
/// the caller's; puts back the cursor and the colours of both sides and gives the cells back. An
/// area not kept (or already painted back) is left alone.
void door_restore_area(ScreenArea& area);

/// A box that keeps what it covers and paints it back, with the cursor and the colours of both
/// sides, when it closes or goes out of scope.
class PopUp {
public:
    /// Keeps the area and draws the box as `door_draw_box` does; `shown` says whether it could.
    PopUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
          const BoxStyle& style = BoxStyle(), const Text& title = Text());
    ~PopUp();  ///< closes it
    PopUp(const PopUp&) = delete;
    PopUp& operator=(const PopUp&) = delete;

    bool shown() const { return area_.cells != nullptr; }  ///< the box is on the screen
    /// Paints back what the box covered and puts back the cursor and colours; once only.
    void close() { door_restore_area(area_); }

private:
    ScreenArea area_;
};

}  // namespace zelvoran
