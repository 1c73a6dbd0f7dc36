// SPDX-License-Identifier: MIT
/// @file
/// Length-prefixed texts of a fixed capacity: every text, file name and message of the kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvoran {

/// A length byte followed by at most N characters. Assignment and appending cut to the capacity.
/// Storage is 0-based (`chars[0]` is the first character); the kit's "position 1" is chars[0].
///
/// In a door it reads as a C++ text: it converts to `std::string_view` and `std::string`
/// (`std::string name = door_session.user_name;`) and joins with `+` to a `std::string`
/// (`"Hello, " + door_session.user_name`). The kit itself never makes a `std::string` of one: it
/// allocates nothing but through the platform, so its own joins use `append` and `join`.
template <std::size_t N>
struct ShortText {
    static_assert(N >= 1 && N <= 255, "a ShortText holds 1 to 255 characters");
    static constexpr std::size_t capacity = N;  ///< the most characters it holds

    std::uint8_t length = 0;  ///< how many characters it holds
    char chars[N] = {};       ///< the characters; those past `length` mean nothing

    constexpr ShortText() = default;  ///< the empty text
    /// A copy of a NUL-terminated text, cut to the capacity.
    constexpr ShortText(const char* text) { assign(text); }
    /// A copy of any text, cut to the capacity.
    constexpr ShortText(std::string_view text) { assign(text); }
    /// A copy of a text of another capacity, cut to this one.
    template <std::size_t M>
    constexpr ShortText(const ShortText<M>& other) { assign(other.view()); }

    /// Takes the characters of a text of another capacity, cut to this one.
    template <std::size_t M>
    constexpr ShortText& operator=(const ShortText<M>& other) { return assign(other.view()); }
    /// Takes the characters of a NUL-terminated text, cut to the capacity.
    constexpr ShortText& operator=(const char* text) { return assign(text); }
    /// Takes the characters of any text, cut to the capacity.
    constexpr ShortText& operator=(std::string_view text) { return assign(text); }

    /// Takes the characters of any text, cut to the capacity.
    constexpr ShortText& assign(std::string_view text) {
        std::size_t n = text.size() < N ? text.size() : N;
        for (std::size_t i = 0; i < n; ++i) chars[i] = text[i];
        length = static_cast<std::uint8_t>(n);
        return *this;
    }
    /// Takes the characters of a NUL-terminated text, cut to the capacity.
    constexpr ShortText& assign(const char* text) {
        std::size_t n = 0;
        while (text[n] != '\0' && n < N) { chars[n] = text[n]; ++n; }
        length = static_cast<std::uint8_t>(n);
        return *this;
    }

    constexpr std::size_t size() const { return length; }  ///< how many characters it holds
    constexpr bool empty() const { return length == 0; }  ///< true when it holds none
    constexpr char& operator[](std::size_t i) { return chars[i]; }  ///< character i, 0-based
    constexpr char operator[](std::size_t i) const { return chars[i]; }  ///< character i, 0-based
    /// Character i (0-based) as the byte it is, 0 to 255.
    constexpr std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(chars[i]); }
    /// The characters as a string view (no copy).
    constexpr std::string_view view() const { return std::string_view(chars, length); }
    /// The characters as a string view (no copy): `std::string_view v = door_session.user_name;`.
    constexpr operator std::string_view() const { return view(); }
    /// A copy of the characters as a `std::string`, for a door:
    /// `std::string name = door_session.user_name;`.
    operator std::string() const { return std::string(chars, length); }
    constexpr const char* begin() const { return chars; }  ///< the first character
    constexpr const char* end() const { return chars + length; }  ///< past the last character

    /// Appends one character; a character past the capacity is lost.
    constexpr ShortText& append(char ch) {
        if (length < N) chars[length++] = ch;
        return *this;
    }
    /// Appends a text; characters past the capacity are lost.
    constexpr ShortText& append(std::string_view text) {
        for (char ch : text) append(ch);
        return *this;
    }
    /// Appends a text of any capacity; characters past this one's are lost.
    template <std::size_t M>
    constexpr ShortText& append(const ShortText<M>& text) { return append(text.view()); }
    /// Appends one character, as `append` does.
    constexpr ShortText& operator+=(char ch) { return append(ch); }
    /// Appends a text, as `append` does.
    constexpr ShortText& operator+=(std::string_view text) { return append(text); }
    /// Appends a text of any capacity, as `append` does.
    template <std::size_t M>
    constexpr ShortText& operator+=(const ShortText<M>& text) { return append(text.view()); }

    /// Removes the first character (the text must not be empty).
    constexpr char take_first() {
        char first = chars[0];
        for (std::size_t i = 1; i < length; ++i) chars[i - 1] = chars[i];
        --length;
        return first;
    }
    constexpr void clear() { length = 0; }  ///< makes it empty

    /// True when the two hold the same characters.
    friend constexpr bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
    /// True when the two hold the same characters, whatever their capacities.
    template <std::size_t M>
    friend constexpr bool operator==(const ShortText& a, const ShortText<M>& b) { return a.view() == b.view(); }
};

/// The text of the kit's operations: at most 255 characters.
using Text = ShortText<255>;

/// A door's join of a short text and any other text (a string literal, a `std::string`, a
/// `std::string_view`), whole, as a `std::string`: `"Hello, " + door_session.user_name`.
template <std::size_t N>
std::string operator+(std::string_view a, const ShortText<N>& b) {
    std::string joined(a);
    joined.append(b.chars, b.length);
    return joined;
}
/// A door's join of a short text and any other text, whole, as a `std::string`.
template <std::size_t N>
std::string operator+(const ShortText<N>& a, std::string_view b) {
    std::string joined(a.chars, a.length);
    joined.append(b);
    return joined;
}
/// A door's join of two short texts, whole (not cut to 255 characters), as a `std::string`.
template <std::size_t A, std::size_t B>
std::string operator+(const ShortText<A>& a, const ShortText<B>& b) {
    return a + b.view();
}
/// A door's join of a short text and one character, as a `std::string`.
template <std::size_t N>
std::string operator+(const ShortText<N>& a, char b) {
    return a + std::string_view(&b, 1);
}
/// A door's join of one character and a short text, as a `std::string`.
template <std::size_t N>
std::string operator+(char a, const ShortText<N>& b) {
    return std::string_view(&a, 1) + b;
}

/// Joins two texts into a Text, cut to 255 characters.
template <std::size_t A, std::size_t B>
constexpr Text join(const ShortText<A>& a, const ShortText<B>& b) {
    Text out(a);
    out.append(b);
    return out;
}

/// The decimal form of a number: a minus sign when it is negative, then its digits without
/// leading zeros (0 is "0").
constexpr ShortText<20> decimal_text(std::int64_t value) {
    char reversed[20] = {};
    std::size_t n = 0;
    std::uint64_t magnitude =
        value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    ShortText<20> text;
    if (value < 0) text.append('-');
    while (n > 0) text.append(reversed[--n]);
    return text;
}

}  // namespace zelvoran
