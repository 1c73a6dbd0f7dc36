// SPDX-License-Identifier: MIT
// Text with colour codes and formatting.
#include "door/text_codes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "door/colour.h"
#include "door/output.h"

namespace zelvoran {

namespace {

// Carries out colour codes inside text and builds printf-style texts. door_write_codes looks for
// two-digit pipe codes, writes the text between them and passes each code to the colour setters.
// text_printf and door_printf both go through formatted, which walks the format, has
// read_conversion fill a Conversion, fetches the argument in the size found and lays it out
// through put_padded. The helpers draw from one va_list by reference, so each fetch must match the
// type and order the caller passed.
constexpr int MOST_WIDTH = static_cast<int>(Text::capacity);  // no conversion is wider than a Text
constexpr std::size_t PIPE_CODE_LENGTH = 3;  // "|" and two digits

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The code at the start of `text`, when it is one of the 24.
bool pipe_code_at(std::string_view text, std::uint8_t& code) {
    if (text.size() < PIPE_CODE_LENGTH || text[0] != PIPE_CODE_MARK || !is_digit(text[1]) || !is_digit(text[2]))
        return false;
    // The code is stored even when the result is false: "|14" gives 1 * 10 + 4 = 14 and true,
    // "|24" stores 24 and gives false, so the caller must go by the result.
    code = static_cast<std::uint8_t>((text[1] - '0') * 10 + (text[2] - '0'));
    return code <= PIPE_CODE_MOST;
}

// Expects a code that pipe_code_at has accepted. From 16 on the offset is taken off, so 20 sets
// background 4.
void carry_out(std::uint8_t code) {
    if (code < PIPE_BACKGROUND_FROM)
        door_set_foreground(code);
    else
        door_set_background(static_cast<std::uint8_t>(code - PIPE_BACKGROUND_FROM));
}

// --- the formatter ---

struct Conversion {
    bool left = false;     // '-'
    bool zeros = false;    // '0'
    bool plus = false;     // '+'
    bool blank = false;    // ' '
    int width = 0;
    // Not the same as 0: a precision of 0 drops the digit of a zero value and empties a string,
    // while a negative one sets no limit and leaves the '0' flag in force.
    int precision = -1;    // none
    int size = 0;          // -2 hh, -1 h, 0 int, 1 l, 2 ll, 3 z, 4 j, 5 t
};

// Pads to the width, then the sign or prefix, the zeros, the digits.
void put_padded(Text& out, const Conversion& c, std::string_view sign, std::string_view body, int zeros) {
    // With "%+06d" and 42 the length is 1 + 2 and the pad 3, giving "+00042". With "%06.4d" the
    // caller asks for 2 zeros and the precision switches the '0' flag off, giving two blanks and
    // "0042".
    int length = static_cast<int>(sign.size() + body.size()) + zeros;
    int pad = c.width > length ? c.width - length : 0;
    if (!c.left && !(c.zeros && c.precision < 0)) for (int i = 0; i < pad; ++i) out.append(' ');
    out.append(sign);
    if (!c.left && c.zeros && c.precision < 0) for (int i = 0; i < pad; ++i) out.append('0');
    for (int i = 0; i < zeros; ++i) out.append('0');
    out.append(body);
    if (c.left) for (int i = 0; i < pad; ++i) out.append(' ');
}

ShortText<24> digits_of(unsigned long long value, unsigned base, bool upper) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The digits come out lowest first. The longest case, a 64-bit value in base 8, needs 22
    // places.
    char reversed[24];
    std::size_t n = 0;
    // Tested after the first round, so that 0 still yields one digit.
    do {
        reversed[n++] = symbols[value % base];
        value /= base;
    } while (value != 0);
    ShortText<24> text;
    while (n > 0) text.append(reversed[--n]);
    return text;
}

void put_number(Text& out, const Conversion& c, bool negative, unsigned long long magnitude, unsigned base,
                bool upper) {
    ShortText<24> digits = digits_of(magnitude, base, upper);
    // As in printf, a zero with precision 0 shows no digits; its sign and width still apply.
    if (c.precision == 0 && magnitude == 0) digits.clear();
    int zeros = c.precision > static_cast<int>(digits.size()) ? c.precision - static_cast<int>(digits.size()) : 0;
    std::string_view sign = negative ? "-" : c.plus ? "+" : c.blank ? " " : "";
    put_padded(out, c, sign, digits.view(), zeros);
}

long long signed_argument(const Conversion& c, std::va_list& arguments) {
    switch (c.size) {
        // Types shorter than int are promoted when passed through "...", so they are fetched as
        // int and then cut back: 300 with "%hhd" becomes 44.
        case -2: return static_cast<signed char>(va_arg(arguments, int));
        case -1: return static_cast<short>(va_arg(arguments, int));
        case 1: return va_arg(arguments, long);
        case 2: return va_arg(arguments, long long);
        case 3: return static_cast<long long>(va_arg(arguments, std::size_t));
        case 4: return va_arg(arguments, std::intmax_t);
        case 5: return va_arg(arguments, std::ptrdiff_t);
        default: return va_arg(arguments, int);
    }
}

unsigned long long unsigned_argument(const Conversion& c, std::va_list& arguments) {
    switch (c.size) {
        case -2: return static_cast<unsigned char>(va_arg(arguments, unsigned));
        case -1: return static_cast<unsigned short>(va_arg(arguments, unsigned));
        case 1: return va_arg(arguments, unsigned long);
        case 2: return va_arg(arguments, unsigned long long);
        case 3: return va_arg(arguments, std::size_t);
        case 4: return static_cast<unsigned long long>(va_arg(arguments, std::uintmax_t));
        case 5: return static_cast<unsigned long long>(va_arg(arguments, std::ptrdiff_t));
        default: return va_arg(arguments, unsigned);
    }
}

// Reads the flags, width, precision and size after a '%'; `at` is left on the conversion letter.
Conversion read_conversion(const char*& at, std::va_list& arguments) {
    Conversion c;
    for (;; ++at) {
        if (*at == '-') c.left = true;
        else if (*at == '0') c.zeros = true;
        else if (*at == '+') c.plus = true;
        else if (*at == ' ') c.blank = true;
        else break;
    }
    if (*at == '*') {
        c.width = va_arg(arguments, int);
        if (c.width < 0) {
            c.left = true;
            c.width = -c.width;
        }
        ++at;
    }
    while (is_digit(*at) && c.width < MOST_WIDTH) c.width = c.width * 10 + (*at++ - '0');
    while (is_digit(*at)) ++at;
    if (*at == '.') {
        ++at;
        c.precision = 0;
        if (*at == '*') {
            c.precision = va_arg(arguments, int);
            ++at;
        }
        while (is_digit(*at) && c.precision < MOST_WIDTH) c.precision = c.precision * 10 + (*at++ - '0');
        while (is_digit(*at)) ++at;
    }
    // The digit loop stops once the width has reached the limit, so it cannot overflow: "1000"
    // runs 1, 10, 100, 1000 and is cut here. Digits beyond that are skipped, or the first of them
    // would be taken for the conversion letter.
    if (c.width > MOST_WIDTH) c.width = MOST_WIDTH;
    if (*at == 'h') {
        c.size = at[1] == 'h' ? -2 : -1;
        at += at[1] == 'h' ? 2 : 1;
    } else if (*at == 'l') {
        c.size = at[1] == 'l' ? 2 : 1;
        at += at[1] == 'l' ? 2 : 1;
    } else if (*at == 'z' || *at == 'j' || *at == 't') {
        c.size = *at == 'z' ? 3 : *at == 'j' ? 4 : 5;
        ++at;
    }
    return c;
}

void put_text(Text& out, const Conversion& c, const char* text) {
    if (text == nullptr) text = "(null)";
    std::size_t n = 0;
    while (text[n] != '\0' && (c.precision < 0 || n < static_cast<std::size_t>(c.precision))) ++n;
    if (n > Text::capacity) n = Text::capacity;
    put_padded(out, c, "", std::string_view(text, n), 0);
}

// The text of a format and its arguments.
Text formatted(const char* format, std::va_list arguments) {
    Text out;
    std::va_list list;
    // Where va_list is an array type, a parameter of that type is really a pointer and cannot bind
    // to the va_list& of the helpers; a local copy can.
    va_copy(list, arguments);
    // A full text ends the walk early, leaving the rest of the format and its arguments unread.
    for (const char* at = format; *at != '\0' && out.size() < Text::capacity; ++at) {
        if (*at != '%') {
            out.append(*at);
            continue;
        }
        const char* start = at++;
        Conversion c = read_conversion(at, list);
        switch (*at) {
            case 'd':
            case 'i': {
                long long value = signed_argument(c, list);
                // Negated as unsigned, because -value would overflow for the lowest long long.
                unsigned long long magnitude =
                    value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
                put_number(out, c, value < 0, magnitude, 10, false);
                break;
            }
            case 'u': put_number(out, c, false, unsigned_argument(c, list), 10, false); break;
            case 'x': put_number(out, c, false, unsigned_argument(c, list), 16, false); break;
            case 'X': put_number(out, c, false, unsigned_argument(c, list), 16, true); break;
            case 'o': put_number(out, c, false, unsigned_argument(c, list), 8, false); break;
            case 'c': {
                char ch = static_cast<char>(va_arg(list, int));
                put_padded(out, c, "", std::string_view(&ch, 1), 0);
                break;
            }
            case 's': put_text(out, c, va_arg(list, const char*)); break;
            case '%': out.append('%'); break;
            default:  // not a conversion of ours: as it stands
                // Counts the stopping letter when there is one: "%q" copies 1 + 1 characters, "%5"
                // at the end of the format 2 + 0.
                out.append(std::string_view(start, static_cast<std::size_t>(at - start) + (*at != '\0')));
                // Steps back so that the loop's ++at lands on the NUL again and ends the walk
                // instead of passing it.
                if (*at == '\0') --at;
                break;
        }
    }
    va_end(list);
    return out;
}

}  // namespace

void door_write_codes(std::string_view text) {
    std::size_t run = 0;  // the start of the text not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint8_t code = 0;
        if (!pipe_code_at(text.substr(i), code)) continue;
        // Earlier text must go out before the colour changes. In "Hi |14Bob" the code is at 3: "Hi
        // " is written, 14 is set, i moves to 5 and run to 6, and "Bob" follows after the loop.
        if (i > run) door_write(text.substr(run, i - run));
        carry_out(code);
        // One less than the code's length, as the loop's ++i takes the last step.
        i += PIPE_CODE_LENGTH - 1;
        run = i + 1;
    }
    if (run < text.size()) door_write(text.substr(run));
}

Text text_printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Text text = formatted(format, arguments);
    va_end(arguments);
    return text;
}

void door_printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Text text = formatted(format, arguments);
    va_end(arguments);
    door_write(text);
}

}  // namespace zelvoran
