#include "env/text.h"

#include "platform/files.h"
#include "platform/module_state.h"

constinit TextHelpersState text_helpers_state{};
ZELVORAN_MODULE_STATE(text_helpers_state);

bool& hex_filter_on = text_helpers_state.hex_filter_on;

namespace {

constexpr char CR = 13;
constexpr char LF = 10;

// Numbers from here on are left as written.
constexpr std::uint32_t HEX_LIMIT = 2000000000;

constexpr bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
constexpr bool is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// Whether the word starting at `from` (up to the next space, CR or LF) holds an "h" or "H".
bool word_marks_hex(const char* chars, std::size_t count, std::size_t from) {
    for (std::size_t i = from; i < count; ++i) {
        char ch = chars[i];
        if (ch == ' ' || ch == CR || ch == LF) return false;
        if (ch == 'h' || ch == 'H') return true;
    }
    return false;
}

// The hexadecimal form of v: eight digits without their leading zeros, a "0" in front when
// nothing is left or the first is a letter, then "h".
void append_hex_number(Text& out, std::uint32_t v) {
    ShortText<8> digits;
    for (int shift = 24; shift >= 0; shift -= 8) {
        digits.append(byte_to_hex(static_cast<std::uint8_t>(v >> shift)));
    }
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    if (first == digits.size() || is_letter(digits[first])) out.append('0');
    out.append(digits.view().substr(first));
    out.append('h');
}

}  // namespace

ShortText<2> byte_to_hex(std::uint8_t b) {
    ShortText<2> out;
    out.append(hex_digits[b / 16]);
    out.append(hex_digits[b % 16]);
    return out;
}

void numbers_to_hex(Text& text) {
    // The working copy ends in a CR, so that a number at the very end is closed like any other.
    char work[Text::capacity + 1];
    std::size_t count = text.size();
    for (std::size_t i = 0; i < count; ++i) work[i] = text[i];
    work[count++] = CR;

    // The result is cut to 255 as it grows; the end mark itself is never added to it.
    Text result;
    std::size_t run_start = 0;
    std::size_t run_length = 0;
    std::uint32_t value = 0;  // held at HEX_LIMIT once the run reaches it
    for (std::size_t i = 0; i < count; ++i) {
        char ch = work[i];
        if (is_digit(ch)) {
            if (run_length == 0) {
                run_start = i;
                value = 0;
            }
            ++run_length;
            if (value < HEX_LIMIT) {
                std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint32_t>(ch - '0');
                value = next < HEX_LIMIT ? static_cast<std::uint32_t>(next) : HEX_LIMIT;
            }
            continue;
        }
        if (run_length > 0) {
            if (value < HEX_LIMIT && !word_marks_hex(work, count, i)) {
                append_hex_number(result, value);
            } else {
                result.append(std::string_view(work + run_start, run_length));
            }
            run_length = 0;
        }
        if (i + 1 < count) result.append(ch);
    }
    text = result;
}

Text upper_case_text(const Text& text) {
    Text out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

bool file_exists(const Text& name) {
    TextFile file;
    assign(file, name);
    bool was_checking = io_checking();
    set_io_checking(false);
    reset(file);
    std::uint16_t error = io_result();
    if (error != 0) {
        set_io_checking(was_checking);
        return false;
    }
    // A failing close after a good open is a real fault: it ends the program as usual.
    set_io_checking(true);
    close(file);
    set_io_checking(was_checking);
    return true;
}
