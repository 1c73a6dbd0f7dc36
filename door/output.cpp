// SPDX-License-Identifier: MIT
// The output path.
#include "door/output.h"

#include "ansi/ansi.h"
#include "comm/driver.h"
#include "door/colour.h"
#include "door/session.h"
#include "door/start.h"
#include "env/text.h"
#include "platform/console.h"

namespace zelvoran {

namespace {

// With the local display off the echo only moves the cursor right by the text's length. A column
// past the byte range is as far outside the window as any other past its right edge.
void move_right_by(std::size_t count) {
    unsigned column = console_where_x() + static_cast<unsigned>(count);
    if (column <= 0xFF) console_goto(static_cast<std::uint8_t>(column), console_where_y());
}

Text filtered(const Text& text) {
    Text copy(text);
    if (hex_filter_on) numbers_to_hex(copy);
    return copy;
}

// The caller's bytes and the local echo of a text go in turns of this many bytes: the UART
// sends the bytes it holds while the console works on the turn's echo, so that a slow processor
// keeps the line busy.
constexpr std::size_t ECHO_TURN_BYTES = 8;

void send_bytes(const char* chars, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) port_send_char(static_cast<std::uint8_t>(chars[i]));
}

// The local echo through the interpreter. Colour sequences of the door's own in the text change
// the console's colours: the caller's are the same from then on, and the setters learn them.
void echo_through_interpreter(const char* chars, std::size_t count) {
    std::uint8_t attribute_before = console_attribute();
    ansi_feed(chars, count);
    if (console_attribute() != attribute_before) take_colours_from_local_echo();
}

void echo_locally(const char* chars, std::size_t count) {
    if (door_session.local_ansi_on)
        echo_through_interpreter(chars, count);
    else
        console_write(chars, count);
}

// A text the hex filter has already seen, to both sides.
void write_both(const Text& copy) {
    const bool remote = !door_session.local_mode;
    if (remote && !port_carrier()) carrier_lost();
    if (door_session.local_display_off) {
        if (remote) send_bytes(copy.chars, copy.length);
        move_right_by(copy.length);
        return;
    }
    for (std::size_t at = 0; at < copy.length; at += ECHO_TURN_BYTES) {
        const std::size_t n = copy.length - at < ECHO_TURN_BYTES ? copy.length - at : ECHO_TURN_BYTES;
        if (remote) send_bytes(copy.chars + at, n);
        echo_locally(copy.chars + at, n);
    }
}

void write_line_both(const Text& copy) {
    Text line(copy);  // the line end joined on, cut to 255 characters
    line.append(CARRIAGE_RETURN);
    line.append(LINE_FEED);
    if (!door_session.local_mode) send_remote(line);
    if (door_session.local_display_off) {
        move_right_by(copy.length);
        console_write_line();
    } else if (door_session.local_ansi_on) {
        echo_through_interpreter(line.chars, line.length);
    } else {
        console_write(copy);
        console_write_line();
    }
}

// Gathers the filtered characters of a longer text into `Text` pieces, writing each piece that
// is full as the next character comes; the last piece is left for the caller to end.
void gather_piece(void* context, char ch) {
    Text& piece = *static_cast<Text*>(context);
    if (piece.size() == Text::capacity) {
        write_both(piece);
        piece.clear();
    }
    piece.append(ch);
}

// Writes all but the last piece of `text` and leaves that one in `last`.
void write_leading_pieces(std::string_view text, Text& last) {
    if (hex_filter_on) {
        numbers_to_hex(text, gather_piece, &last);
        return;
    }
    while (text.size() > Text::capacity) {
        write_both(Text(text.substr(0, Text::capacity)));
        text.remove_prefix(Text::capacity);
    }
    last = text;
}

}  // namespace

void send_remote(const Text& text) {
    if (!port_carrier()) carrier_lost();
    send_bytes(text.chars, text.length);
}

void door_write(const Text& text) {
    if (hex_filter_on)
        write_both(filtered(text));
    else
        write_both(text);
}

void door_write_line(const Text& text) { write_line_both(filtered(text)); }

void door_write(std::string_view text) {
    Text last;
    write_leading_pieces(text, last);
    write_both(last);
}

void door_write_line(std::string_view text) {
    Text last;
    write_leading_pieces(text, last);
    if (last.size() > Text::capacity - 2) {  // no room left for the line end
        write_both(last);
        last.clear();
    }
    write_line_both(last);
}

}  // namespace zelvoran
