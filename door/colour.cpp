// SPDX-License-Identifier: MIT
// Colours and the cursor on both sides.
#include "door/colour.h"

#include "door/output.h"
#include "door/session.h"
#include "platform/console.h"

namespace zelvoran {

namespace {

// The parts of a console attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
constexpr std::uint8_t ATTR_FOREGROUND = 0x0F;
// Applied after the shift by four, so it is a mask for the low three bits; it also drops the blink
// bit, which the shift has left at bit 3.
constexpr std::uint8_t ATTR_BACKGROUND = 0x07;
constexpr unsigned ATTR_BACKGROUND_SHIFT = 4;
constexpr std::uint8_t BLINK_FOREGROUND_OFFSET = 16;  // a foreground of 16 to 31 blinks

// How a colour change is said to the caller, by the colour class of the new foreground (row) and
// of the one in force (column): the attribute prefix, and whether it starts with a reset ("0;"),
// after which the background must be named again.
struct ChangeForm {
    const char* prefix;
    bool resets;
};

// Bold and blink can be added without a reset but not taken away singly, so a reset stands
// wherever the old class has an attribute the new one lacks. Going from 14 to 2 gives "0;", while
// 7 to 14 needs only "1;". The diagonal is empty because the class stays the same.
constexpr ChangeForm change_forms[4][4] = {
    // old:  normal          bright            blink             bright blink
    {{"", false},     {"0;", true},    {"0;", true},    {"0;", true}},     // new normal
    {{"1;", false},   {"", false},     {"0;1;", true},  {"0;1;", true}},   // new bright
    {{"5;", false},   {"0;5;", true},  {"", false},     {"0;5;", true}},   // new blink
    {{"1;5;", false}, {"5;", false},   {"1;", false},   {"", false}},      // new bright blink
};

const ChangeForm& change_form(std::uint8_t new_foreground, std::uint8_t old_foreground) {
    return change_forms[static_cast<int>(colour_class(new_foreground))]
                       [static_cast<int>(colour_class(old_foreground))];
}

// Takes the hue alone: 14 and 30 both use entry 6, since bold and blink are said by the prefix of
// the ChangeForm.
ShortText<6> foreground_code(std::uint8_t colour) {
    return int_to_text(door_session.ansi_foreground_codes[colour % 8]);
}

// The colour indexes the table without a modulo, so it must already be 0 to 7.
ShortText<6> background_code(std::uint8_t colour) {
    return int_to_text(door_session.ansi_background_codes[colour]);
}

// ESC "[" body final.
template <std::size_t N>
void send_sequence(const ShortText<N>& body, char final) {
    Text sequence;
    sequence.append('\x1b');
    sequence.append('[');
    sequence.append(body);
    sequence.append(final);
    send_remote(sequence);
}

void send_reset() { send_sequence(ShortText<1>("0"), 'm'); }

}  // namespace

ShortText<6> int_to_text(std::int16_t value) { return decimal_text(value); }

bool caller_takes_sequences() {
    return !door_session.local_mode && door_session.caller_emulation != CallerEmulation::none;
}

void take_colours_from_local_echo() {
    std::uint8_t attribute = console_attribute();
    std::uint8_t blink = (attribute & ATTR_BLINK) != 0 ? BLINK_FOREGROUND_OFFSET : 0;
    std::uint8_t background = (attribute >> ATTR_BACKGROUND_SHIFT) & ATTR_BACKGROUND;
    // An attribute of 0x9E has foreground 14, the blink bit and background 1, so 30 and 1 are
    // recorded as in force.
    door_session.sent_foreground = static_cast<PcColour>((attribute & ATTR_FOREGROUND) + blink);
    door_session.sent_background = background;
}

void set_local_foreground(std::uint8_t colour) {
    if (door_session.local_colour_on) console_foreground(colour);
    door_session.local_foreground = colour;
}

void set_local_background(std::uint8_t colour) {
    if (door_session.local_colour_on) console_background(colour);
    door_session.local_background = colour;
}

void door_set_foreground(std::uint8_t colour) {
    DoorSession& s = door_session;
    // The test looks at the caller's colour only, so a colour equal to it returns before the
    // console is touched too.
    if (colour > MAX_FOREGROUND || colour == s.sent_foreground) return;
    if (!s.local_display_off) set_local_foreground(colour);
    if (!caller_takes_sequences()) {
        s.sent_foreground = colour;
        return;
    }
    // ESC[0m resets the background as well, so it can stand for foreground 7 only when the
    // background in force is already 0.
    if (colour == RESET_FOREGROUND && s.sent_background == RESET_BACKGROUND) {
        send_reset();
        s.sent_foreground = RESET_FOREGROUND;
        return;
    }
    const ChangeForm& form = change_form(colour, s.sent_foreground);
    ShortText<16> body(form.prefix);
    body.append(foreground_code(colour));
    // The reset in the prefix has put the background back to 0, so any other must be named again.
    // From 14 to 2 on background 1 the body is "0;", the code of 2, ";" and the code of 1.
    if (form.resets && s.sent_background != RESET_BACKGROUND) {
        body.append(';');
        body.append(background_code(s.sent_background));
    }
    send_sequence(body, 'm');
    s.sent_foreground = colour;
}

void door_set_background(std::uint8_t colour) {
    DoorSession& s = door_session;
    if (colour > MAX_BACKGROUND || colour == s.sent_background) return;
    if (!s.local_display_off) set_local_background(colour);
    s.sent_background = colour;
    if (!caller_takes_sequences()) return;
    if (s.sent_foreground == RESET_FOREGROUND && colour == RESET_BACKGROUND)
        send_reset();
    else
        send_sequence(background_code(colour), 'm');
}

void door_set_colours(std::uint8_t foreground, std::uint8_t background) {
    DoorSession& s = door_session;
    if (foreground > MAX_FOREGROUND || background > MAX_BACKGROUND) return;
    if (foreground == s.sent_foreground && background == s.sent_background) return;
    // With only one colour changing, the single setter does the whole job, and the other colour is
    // sent only if a reset in the prefix makes that necessary.
    if (foreground == s.sent_foreground) {
        door_set_background(background);
        return;
    }
    if (background == s.sent_background) {
        door_set_foreground(foreground);
        return;
    }
    if (!s.local_display_off) {
        set_local_foreground(foreground);
        set_local_background(background);
    }
    if (caller_takes_sequences()) {
        if (foreground == RESET_FOREGROUND && background == RESET_BACKGROUND) {
            send_reset();
        } else {
            // The form depends on the old foreground, so it must be looked up before
            // sent_foreground is overwritten below.
            const ChangeForm& form = change_form(foreground, s.sent_foreground);
            ShortText<16> body(form.prefix);
            body.append(foreground_code(foreground));
            // The background may be left out only when the prefix resets and 0 is wanted. From 14
            // on 1 to 2 on 0 the reset does it; from 7 on 1 to 14 on 0 there is no reset, so
            // background 0 is spelt out.
            if (!(form.resets && background == RESET_BACKGROUND)) {
                body.append(';');
                body.append(background_code(background));
            }
            send_sequence(body, 'm');
        }
    }
    s.sent_foreground = foreground;
    s.sent_background = background;
}

void door_goto(std::int16_t x, std::int16_t y) {
    // A coordinate that is no byte lies outside the window like 0 does: the local move is ignored.
    if (x >= 1 && x <= 0xFF && y >= 1 && y <= 0xFF)
        console_goto(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    // The row is remembered as given, even when the console move was skipped or the caller gets no
    // sequence.
    door_session.cursor_row = y;
    ShortText<16> body(int_to_text(y));
    body.append(';');
    body.append(int_to_text(x));
    if (caller_takes_sequences()) send_sequence(body, 'f');
}

}  // namespace zelvoran
