// SPDX-License-Identifier: MIT
#include "env/text.h"

#include "platform/files.h"
#include "platform/module_state.h"

namespace zelvoran {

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

// Whether the word starting at `from` (up to the next space, CR, LF or the end) holds an "h" or
// "H".
bool word_marks_hex(const char* chars, std::size_t count, std::size_t from) {
    for (std::size_t i = from; i < count; ++i) {
        char ch = chars[i];
        if (ch == ' ' || ch == CR || ch == LF) return false;
        if (ch == 'h' || ch == 'H') return true;
    }
    return false;
}

// The hexadecimal form of v handed to `put`: eight digits without their leading zeros, a "0" in
// front when nothing is left or the first is a letter, then "h".
template <class Put>
void put_hex_number(Put& put, std::uint32_t v) {
    char digits[8];
    for (int i = 7; i >= 0; --i, v >>= 4) digits[i] = hex_digits[v & 0xF];
    int first = 0;
    while (first < 8 && digits[first] == '0') ++first;
    if (first == 8 || is_letter(digits[first])) put('0');
    for (int i = first; i < 8; ++i) put(digits[i]);
    put('h');
}

// The filter over `count` characters, each character of the result handed to `put` in order.
// The text is taken to end in a CR, so that a number at the very end is closed like any other;
// that end mark is never handed on.
template <class Put>
void filter_numbers(const char* chars, std::size_t count, Put&& put) {
    std::size_t run_start = 0;
    std::size_t run_length = 0;
    std::uint32_t value = 0;  // held at HEX_LIMIT once the run reaches it
    for (std::size_t i = 0; i <= count; ++i) {
        char ch = i < count ? chars[i] : CR;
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
            if (value < HEX_LIMIT && !word_marks_hex(chars, count, i)) {
                put_hex_number(put, value);
            } else {
                for (std::size_t k = run_start; k < run_start + run_length; ++k) put(chars[k]);
            }
            run_length = 0;
        }
        if (i < count) put(ch);
    }
}

}  // namespace

ShortText<2> byte_to_hex(std::uint8_t b) {
    ShortText<2> out;
    out.append(hex_digits[b / 16]);
    out.append(hex_digits[b % 16]);
    return out;
}

void numbers_to_hex(Text& text) {
    // The result is cut to 255 as it grows.
    Text result;
    filter_numbers(text.chars, text.size(), [&result](char ch) { result.append(ch); });
    text = result;
}

void numbers_to_hex(std::string_view text, void (*put)(void* context, char ch), void* context) {
    filter_numbers(text.data(), text.size(), [put, context](char ch) { put(context, ch); });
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

}  // namespace zelvoran
