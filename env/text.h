// SPDX-License-Identifier: MIT
/// @file
/// Environment services: small text helpers. The hex filter rewrites the decimal numbers of the
/// kit's output in hexadecimal while `hex_filter_on` is set.
#pragma once

#include <cstdint>
#include <string_view>

#include "../platform/short_text.h"

namespace zelvoran {

/// The sixteen hexadecimal digits, 0 to F.
inline constexpr ShortText<16> hex_digits{"0123456789ABCDEF"};

/// The module's state; the names below refer into it.
struct TextHelpersState {
    bool hex_filter_on = false;  ///< the output path passes every text through `numbers_to_hex`
};
/// The module's state.
extern TextHelpersState text_helpers_state;

/// While set, everything the door writes has its decimal numbers shown in hexadecimal.
extern bool& hex_filter_on;

/// Two upper-case hexadecimal digits, high first: 0 gives 00, 171 gives AB.
ShortText<2> byte_to_hex(std::uint8_t b);

/// Rewrites every run of decimal digits below 2,000,000,000 as hexadecimal with an "h" suffix,
/// unless the word that follows it holds an "h" already; the result is cut to 255 characters.
void numbers_to_hex(Text& text);
/// The same filter over a text of any length, uncut: each character of the result is handed to
/// `put` in order, with `context` as its first argument.
void numbers_to_hex(std::string_view text, void (*put)(void* context, char ch), void* context);

/// A copy with "a" to "z" made upper case; every other character is kept.
Text upper_case_text(const Text& text);

/// True when the file can be opened for reading; a failed open leaves no I/O error behind.
bool file_exists(const Text& name);

}  // namespace zelvoran
