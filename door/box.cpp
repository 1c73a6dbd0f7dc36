// SPDX-License-Identifier: MIT
// Boxes and pop-ups.
#include "door/box.h"

#include "door/colour.h"
#include "door/output.h"
#include "door/screen_area.h"
#include "door/session.h"
#include "platform/console.h"

namespace zelvoran {

namespace {

constexpr std::uint8_t GRAPHICS_PLAIN_TEXT = 2;  // the drop file's caller without ANSI
constexpr std::uint8_t TITLE_MARGIN = 2;         // frame characters kept on each side of a title

// CP437 line characters, by the kind of line.
struct FrameCharacters {
    char horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};
// The casts are needed because these codes exceed 127: where char is signed, braces would reject
// them as narrowing.
constexpr FrameCharacters SINGLE_FRAME = {static_cast<char>(196), static_cast<char>(179), static_cast<char>(218),
                                          static_cast<char>(191), static_cast<char>(192), static_cast<char>(217)};
constexpr FrameCharacters DOUBLE_FRAME = {static_cast<char>(205), static_cast<char>(186), static_cast<char>(201),
                                          static_cast<char>(187), static_cast<char>(200), static_cast<char>(188)};

const FrameCharacters& frame_of(BoxLines lines) {
    return lines == BoxLines::double_line ? DOUBLE_FRAME : SINGLE_FRAME;
}

// Requiring x2 > x1 and y2 > y1 gives a width of at least 2, which the `width - 2u` sums below
// rely on to stay out of unsigned wrap-around.
bool box_fits(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
    std::uint8_t bottom = window_bottom_row();
    if (x1 < 1 || y1 < 1 || x2 <= x1 || y2 <= y1 || x2 > SCREEN_COLUMNS || y2 > bottom) return false;
    return !(x2 == SCREEN_COLUMNS && y2 == bottom);
}

// Where a drawing goes: both sides when the caller's screen takes positions (ANSI, or no caller
// at all), else the sysop's screen alone.
struct Painter {
    // Decided once when the Painter is made, so a whole box goes to the same side or sides.
    bool both_sides = door_session.local_mode || door_caller_has_ansi();

    void go_to(std::uint8_t x, std::uint8_t y) const {
        if (both_sides)
            door_goto(x, y);
        else
            console_goto(x, y);
    }
    void colours(std::uint8_t foreground, std::uint8_t background) const {
        if (both_sides) {
            door_set_colours(foreground, background);
        } else {
            set_local_foreground(foreground);
            set_local_background(background);
        }
    }
    void write(const Text& text) const {
        if (both_sides)
            door_write(text);
        else
            console_write(text);
    }
};

void draw_top(const Painter& paint, const FrameCharacters& f, std::uint8_t width, const BoxStyle& style,
              const Text& title) {
    std::size_t inside = width - 2u;
    Text shown_title;
    // Room is needed for one title character, a blank on each side and one line character beyond
    // each blank, so 5 places at least; in a narrower box the title is dropped.
    if (!title.empty() && inside >= 2u * TITLE_MARGIN + 1) {
        // With 10 places inside, an 8-character title is cut to 6 and becomes 8 with its blanks,
        // leaving one line character at each end.
        shown_title.append(' ').append(title.view().substr(0, inside - 2u * TITLE_MARGIN)).append(' ');
    }
    // An odd place left over goes to the right: 10 inside and 5 of title give 2 before and 3
    // after.
    std::size_t before = (inside - shown_title.size()) / 2;
    paint.colours(style.frame_colour, style.background);
    paint.write(Text(repeated_char(f.top_left, 1)).append(repeated_char(f.horizontal, before)));
    if (!shown_title.empty()) {
        paint.colours(style.title_colour, style.background);
        paint.write(shown_title);
        // The frame colour must be in force again on return, since the sides and bottom are drawn
        // without setting it.
        paint.colours(style.frame_colour, style.background);
    }
    paint.write(Text(repeated_char(f.horizontal, inside - before - shown_title.size())).append(f.top_right));
}

}  // namespace

bool door_caller_has_ansi() { return door_session.graphics_mode != GRAPHICS_PLAIN_TEXT; }

bool door_draw_box(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, const BoxStyle& style,
                   const Text& title) {
    if (!box_fits(x1, y1, x2, y2)) return false;
    const Painter paint;
    const FrameCharacters& f = frame_of(style.lines);
    // Both edges count: columns 10 to 20 make a width of 11.
    auto width = static_cast<std::uint8_t>(x2 - x1 + 1);
    paint.go_to(x1, y1);
    draw_top(paint, f, width, style, title);
    for (std::uint8_t y = static_cast<std::uint8_t>(y1 + 1); y < y2; ++y) {
        paint.go_to(x1, y);
        if (style.fill) {
            paint.write(Text(repeated_char(f.vertical, 1)).append(repeated_char(' ', width - 2u)).append(f.vertical));
        } else {
            // Without fill the cursor jumps from edge to edge, so what stands between them is left
            // untouched.
            paint.write(repeated_char(f.vertical, 1));
            paint.go_to(x2, y);
            paint.write(repeated_char(f.vertical, 1));
        }
    }
    paint.go_to(x1, y2);
    paint.write(Text(repeated_char(f.bottom_left, 1)).append(repeated_char(f.horizontal, width - 2u)).append(f.bottom_right));
    paint.colours(style.text_colour, style.background);
    paint.go_to(static_cast<std::uint8_t>(x1 + 1), static_cast<std::uint8_t>(y1 + 1));
    return true;
}

PopUp::PopUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, const BoxStyle& style,
             const Text& title) {
    // Returning before anything is kept leaves `cells` null, so `shown` is false and closing has
    // nothing to paint back.
    if (!box_fits(x1, y1, x2, y2)) return;
    // Must come before the drawing, or the box itself and its colours would be what is kept.
    door_save_area(area_, x1, y1, x2, y2);
    door_draw_box(x1, y1, x2, y2, style, title);
}

// Harmless after an explicit `close`, as an area already painted back is left alone.
PopUp::~PopUp() { close(); }

}  // namespace zelvoran
