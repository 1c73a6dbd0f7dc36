// SPDX-License-Identifier: MIT
#include "platform/host/lines/caller_codec.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/host/cp437.h"

namespace zelvoran {

namespace {

constexpr std::uint8_t NUL = 0;
constexpr std::uint8_t LF = 10;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t BYTE_NO_GLYPH = '?';
constexpr char32_t FIRST_NON_ASCII = 0x80;

// The controls a terminal acts on, sent as themselves.
constexpr std::uint8_t KEPT_CONTROLS[] = {NUL, 7, 8, 9, LF, 12, CR, ESC};

constexpr bool is_kept_control(std::uint8_t byte) {
    for (std::uint8_t control : KEPT_CONTROLS)
        if (control == byte) return true;
    return false;
}

constexpr CallerGlyph utf8_of(char32_t code) {
    if (code < 0x80) return {1, {static_cast<std::uint8_t>(code), 0, 0}};
    if (code < 0x800)
        return {2,
                {static_cast<std::uint8_t>(0xC0 | (code >> 6)),
                 static_cast<std::uint8_t>(0x80 | (code & 0x3F)), 0}};
    return {3,
            {static_cast<std::uint8_t>(0xE0 | (code >> 12)),
             static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F)),
             static_cast<std::uint8_t>(0x80 | (code & 0x3F))}};
}

constexpr std::array<CallerGlyph, 256> make_glyphs() {
    std::array<CallerGlyph, 256> glyphs{};
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<std::uint8_t>(byte);
        glyphs[b] = is_kept_control(b) ? CallerGlyph{1, {b, 0, 0}} : utf8_of(cp437::GLYPHS[b]);
    }
    return glyphs;
}
constexpr std::array<CallerGlyph, 256> GLYPHS_UTF8 = make_glyphs();

// The bytes whose glyph lies outside ASCII, sorted by glyph, for what a caller types.
struct GlyphByte {
    char32_t glyph;
    std::uint8_t byte;
};
constexpr std::size_t NON_ASCII_GLYPHS = 32 - 1 + 1 + 128;  // 1 to 31, 127, 128 to 255

constexpr std::array<GlyphByte, NON_ASCII_GLYPHS> make_typed_table() {
    std::array<GlyphByte, NON_ASCII_GLYPHS> table{};
    std::size_t count = 0;
    for (int byte = 1; byte < 256; ++byte)
        if (cp437::GLYPHS[byte] >= FIRST_NON_ASCII)
            table[count++] = {cp437::GLYPHS[byte], static_cast<std::uint8_t>(byte)};
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && table[j - 1].glyph > table[j].glyph; --j)
            std::swap(table[j - 1], table[j]);
    return table;
}
constexpr std::array<GlyphByte, NON_ASCII_GLYPHS> TYPED = make_typed_table();
static_assert([] {
    for (std::size_t i = 1; i < TYPED.size(); ++i)
        if (TYPED[i - 1].glyph >= TYPED[i].glyph) return false;
    return TYPED[0].glyph >= FIRST_NON_ASCII;
}(), "every byte outside ASCII has a glyph of its own");

// A UTF-8 lead byte: how many continuation bytes follow and the range the first must lie in.
struct Lead {
    std::uint8_t continuations;
    std::uint8_t lowest;
    std::uint8_t highest;
    std::uint8_t value_mask;
};
constexpr Lead lead_of(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF, 0x1F};
    if (byte == 0xE0) return {2, 0xA0, 0xBF, 0x0F};  // no overlong forms
    if (byte == 0xED) return {2, 0x80, 0x9F, 0x0F};  // no surrogates
    if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF, 0x0F};
    if (byte == 0xF0) return {3, 0x90, 0xBF, 0x07};
    if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF, 0x07};
    if (byte == 0xF4) return {3, 0x80, 0x8F, 0x07};  // nothing past U+10FFFF
    return {0, 0, 0, 0};
}

}  // namespace

const CallerGlyph& caller_glyph(std::uint8_t byte) { return GLYPHS_UTF8[byte]; }

bool caller_control_kept(std::uint8_t byte) { return is_kept_control(byte); }

std::size_t caller_encode(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
    std::uint8_t* start = out;
    for (std::size_t i = 0; i < count; ++i) {
        const CallerGlyph& glyph = GLYPHS_UTF8[bytes[i]];
        // Always three bytes copied, the pointer moved by the glyph's length: no branch per byte.
        out[0] = glyph.bytes[0];
        out[1] = glyph.bytes[1];
        out[2] = glyph.bytes[2];
        out += glyph.length;
    }
    return static_cast<std::size_t>(out - start);
}

bool CallerClearScreen::ends_clear(std::uint8_t byte) {
    static constexpr std::uint8_t CLEAR[] = {ESC, '[', '2', 'J'};
    if (byte == CLEAR[matched_]) {
        if (++matched_ < sizeof CLEAR) return false;
        matched_ = 0;
        return true;
    }
    matched_ = byte == ESC ? 1 : 0;
    return false;
}

std::uint8_t caller_byte_for(char32_t character) {
    if (character < FIRST_NON_ASCII) return static_cast<std::uint8_t>(character);
    std::size_t low = 0;
    std::size_t high = TYPED.size();
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (TYPED[middle].glyph < character)
            low = middle + 1;
        else
            high = middle;
    }
    return low < TYPED.size() && TYPED[low].glyph == character ? TYPED[low].byte : BYTE_NO_GLYPH;
}

struct CallerInput::Output {
    std::uint8_t* at;
    std::size_t room;
    std::size_t written = 0;
};

std::size_t CallerInput::take(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                              std::size_t room) {
    Output output{out, room};
    for (std::size_t i = 0; i < count; ++i) take_byte(bytes[i], output);
    return output.written;
}

std::size_t CallerInput::release_sequence(std::uint8_t* out, std::size_t room) {
    Output output{out, room};
    give_held(output);
    return output.written;
}

void CallerInput::take_byte(std::uint8_t byte, Output& out) {
    if (rules_.utf8)
        take_character(byte, out);
    else
        take_key_byte(byte, out);
}

void CallerInput::take_character(std::uint8_t byte, Output& out) {
    if (continuations_due_ > 0) {
        if (byte >= lowest_next_ && byte <= highest_next_) {
            character_ = (character_ << 6) | (byte & 0x3F);
            lowest_next_ = 0x80;
            highest_next_ = 0xBF;
            if (--continuations_due_ == 0) take_key_byte(caller_byte_for(character_), out);
            return;
        }
        // Cut short: what was gathered is one unknown character, and this byte starts afresh.
        continuations_due_ = 0;
        take_key_byte(BYTE_NO_GLYPH, out);
    }
    if (byte < FIRST_NON_ASCII) {
        take_key_byte(byte, out);
        return;
    }
    Lead lead = lead_of(byte);
    if (lead.continuations == 0) {
        take_key_byte(BYTE_NO_GLYPH, out);
        return;
    }
    character_ = byte & lead.value_mask;
    continuations_due_ = lead.continuations;
    lowest_next_ = lead.lowest;
    highest_next_ = lead.highest;
}

void CallerInput::take_key_byte(std::uint8_t byte, Output& out) {
    if (rules_.newlines) {
        bool after_cr = after_cr_;
        after_cr_ = byte == CR;
        if (after_cr && (byte == LF || byte == NUL)) return;  // the second half of one Enter
        if (byte == LF) byte = CR;
    }
    take_folded_byte(byte, out);
}

// A byte with Enter folded: part of a key sequence, the start of one, or a key of its own.
void CallerInput::take_folded_byte(std::uint8_t byte, Output& out) {
    if (held_count_ > 0) {
        take_sequence_byte(byte, out);
        return;
    }
    if (byte == ESC) {
        held_[held_count_++] = byte;
        ++sequences_begun_;
        return;
    }
    give(byte, out);
}

namespace {

constexpr bool is_introducer(std::uint8_t byte) { return byte == '[' || byte == 'O'; }
// A control sequence's parameter and intermediate bytes, and its final byte.
constexpr bool is_sequence_middle(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
constexpr bool is_sequence_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

// A byte after ESC: the introducer, a parameter (the Linux console's F1 to F5 are ESC [ [ A to
// E, so a second '[' too) or the final byte. Anything else shows that what was held is no key
// sequence: it goes on as it came, and the byte is taken afresh.
void CallerInput::take_sequence_byte(std::uint8_t byte, Output& out) {
    const bool console_bracket = held_count_ == 2 && held_[1] == '[' && byte == '[';
    const bool belongs = held_count_ == 1 ? is_introducer(byte)
                                          : is_sequence_middle(byte) || is_sequence_final(byte);
    if (!belongs) {
        give_held(out);
        take_folded_byte(byte, out);
        return;
    }
    held_[held_count_++] = byte;
    if (held_count_ > 2 && is_sequence_final(byte) && !console_bracket)
        sequence_complete(out);
    else if (held_count_ == CALLER_SEQUENCE_MOST)
        give_held(out);
}

// A whole sequence: an application-mode cursor key becomes the normal one, a late
// cursor-position report is taken out, anything else goes on as it came.
void CallerInput::sequence_complete(Output& out) {
    if (rules_.cursor_keys && held_count_ == 3 && held_[1] == 'O' && held_[2] >= 'A' &&
        held_[2] <= 'D')
        held_[1] = '[';
    if (drop_position_report_ && caller_is_position_report(held_, held_count_)) {
        drop_position_report_ = false;
        held_count_ = 0;
        return;
    }
    give_held(out);
}

void CallerInput::give_held(Output& out) {
    for (std::uint8_t i = 0; i < held_count_; ++i) give(held_[i], out);
    held_count_ = 0;
}

void CallerInput::give(std::uint8_t byte, Output& out) {
    if (out.written < out.room) out.at[out.written++] = byte;
}

namespace {

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Digits at `at` (at most five); gives their value, or false when there are none.
bool read_number(const std::uint8_t* bytes, std::size_t count, std::size_t& at,
                 std::uint32_t& value) {
    std::size_t start = at;
    value = 0;
    while (at < count && is_digit(bytes[at]) && at - start < 5) value = value * 10 + (bytes[at++] - '0');
    return at > start;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_blind(const char* a, std::size_t a_length, const char* b) {
    std::size_t b_length = std::strlen(b);
    if (a_length != b_length) return false;
    for (std::size_t i = 0; i < a_length; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

bool caller_is_position_report(const std::uint8_t* bytes, std::size_t count) {
    std::size_t at = 2;
    std::uint32_t row = 0, column = 0;
    return count > 2 && bytes[0] == ESC && bytes[1] == '[' && read_number(bytes, count, at, row) &&
           at < count && bytes[at++] == ';' && read_number(bytes, count, at, column) &&
           at + 1 == count && bytes[at] == 'R';
}

bool caller_take_position_report(std::uint8_t* bytes, std::size_t& count, std::uint16_t& column) {
    for (std::size_t start = 0; start + 1 < count; ++start) {
        if (bytes[start] != ESC || bytes[start + 1] != '[') continue;
        std::size_t at = start + 2;
        std::uint32_t row_value = 0, column_value = 0;
        if (!read_number(bytes, count, at, row_value) || at >= count || bytes[at] != ';') continue;
        ++at;
        if (!read_number(bytes, count, at, column_value) || at >= count || bytes[at] != 'R')
            continue;
        ++at;
        column = static_cast<std::uint16_t>(column_value > 0xFFFF ? 0xFFFF : column_value);
        std::memmove(bytes + start, bytes + at, count - at);
        count -= at - start;
        return true;
    }
    return false;
}

bool caller_terminal_is_cp437(const char* terminal_type) {
    static constexpr const char* CP437_CLIENTS[] = {"syncterm", "ansi-bbs", "pc-ansi", "ansi",
                                                    "cterm",    "netrunner", "mtelnet"};
    std::size_t length = std::strlen(terminal_type);
    for (const char* client : CP437_CLIENTS)
        if (same_blind(terminal_type, length, client)) return true;
    return false;
}

bool caller_charset_is_utf8(const char* name, std::size_t length) {
    return same_blind(name, length, "UTF-8") || same_blind(name, length, "UTF8");
}

}  // namespace zelvoran
