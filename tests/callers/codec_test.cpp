// SPDX-License-Identifier: MIT
// The caller's bytes both ways: code page 437 to UTF-8 and back, characters split anywhere, and
// the Enter and cursor keys of today's clients folded into the door's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/lines/caller_codec.h"
#include "platform/host/cp437.h"
#include "support/utf8_text.h"

using namespace zelvoran;

namespace {

constexpr CallerInputRules PLAIN{false, false, false};
constexpr CallerInputRules TELNET{false, true, true};
constexpr CallerInputRules UTF8{true, true, true};

std::string encoded(const std::string& door_bytes) {
    std::vector<std::uint8_t> out(door_bytes.size() * CALLER_UTF8_MAX);
    std::size_t count = caller_encode(reinterpret_cast<const std::uint8_t*>(door_bytes.data()),
                                      door_bytes.size(), out.data());
    return std::string(out.begin(), out.begin() + static_cast<long>(count));
}

// What the door gets of `pieces`, each given to the input in a call of its own.
std::string typed(CallerInput& input, const std::vector<std::string>& pieces) {
    std::string door;
    for (const std::string& piece : pieces) {
        std::vector<std::uint8_t> out(piece.size() + CALLER_INPUT_SLACK);
        std::size_t count = input.take(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                       piece.size(), out.data(), out.size());
        door.append(out.begin(), out.begin() + static_cast<long>(count));
    }
    return door;
}

// What is held once nothing more comes.
std::string released(CallerInput& input) {
    std::uint8_t out[CALLER_SEQUENCE_MOST];
    std::size_t count = input.release_sequence(out, sizeof out);
    return std::string(out, out + count);
}

// What the door gets of `bytes` in one read, followed by nothing.
std::string typed(CallerInputRules rules, const std::string& bytes) {
    CallerInput input(rules);
    std::string door = typed(input, {bytes});
    return door + released(input);
}

std::string utf8(char32_t code) { return utf8_encode(code); }

std::string byte_text(int byte) { return std::string(1, static_cast<char>(byte)); }

TEST(CallerOutput, EveryByteIsItsGlyphButTheControlsATerminalActsOn) {
    const std::vector<int> kept = {0, 7, 8, 9, 10, 12, 13, 27};
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        bool is_kept = std::find(kept.begin(), kept.end(), byte) != kept.end();
        EXPECT_EQ(caller_control_kept(static_cast<std::uint8_t>(byte)), is_kept);
        std::string expected = is_kept ? byte_text(byte) : utf8(cp437::GLYPHS[byte]);
        EXPECT_EQ(encoded(byte_text(byte)), expected);
    }
    EXPECT_EQ(encoded("\x01\x7f\xdb\xff"), "\u263A\u2302\u2588\u00A0");
    // An ANSI sequence passes untouched, a box drawn around it is sent as its glyphs.
    EXPECT_EQ(encoded("\x1b[1;31m\xc9\xcd\xbb\r\n"), "\x1b[1;31m\u2554\u2550\u2557\r\n");
}

TEST(CallerOutput, EveryClearScreenIsFollowedByCursorHome) {
    struct Case {
        std::string door;
        std::string ends;  // one '+' for each byte that ends a clear
    };
    const Case cases[] = {
        {"\x1b[2J", "...+"},
        {"\x1b[0m\x1b[2Jab\x1b[2J", ".......+.....+"},
        {"\x1b\x1b[2J", "....+"},
        {"\x1b[2K\x1b[J\x1b[22J", "...................."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.door);
        CallerClearScreen clear;
        std::string ends;
        for (char byte : c.door) ends += clear.ends_clear(static_cast<std::uint8_t>(byte)) ? '+' : '.';
        EXPECT_EQ(ends, c.ends.substr(0, c.door.size()));
    }
}

// Each byte shown to the caller and typed back arrives as the same byte; the one exception is LF,
// which a caller types as Enter (13).
TEST(CallerRoundTrip, EveryByteTypedBackArrivesAsItself) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        std::string expected = byte == '\n' ? "\r" : byte_text(byte);
        EXPECT_EQ(typed(UTF8, encoded(byte_text(byte))), expected);
    }
}

TEST(CallerInputUtf8, ACharacterSplitAtEveryBoundaryArrivesOnce) {
    for (int byte = 0x80; byte < 256; ++byte) {
        std::string whole = encoded(byte_text(byte));
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            SCOPED_TRACE(std::to_string(byte) + " cut at " + std::to_string(cut));
            CallerInput input(UTF8);
            EXPECT_EQ(typed(input, {"a" + whole.substr(0, cut), whole.substr(cut) + "b"}),
                      "a" + byte_text(byte) + "b");
        }
        // One byte a read.
        CallerInput input(UTF8);
        std::vector<std::string> pieces;
        for (char c : whole) pieces.push_back(std::string(1, c));
        EXPECT_EQ(typed(input, pieces), byte_text(byte));
    }
}

TEST(CallerInputUtf8, CharactersWithoutAByteAndBrokenFormsArriveAsQuestionMarks) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string door;
    };
    const Case cases[] = {
        {"a character code page 437 lacks", utf8(U'\u20AC') + "x", "?x"},
        {"a character past the BMP", utf8(U'\U0001F600'), "?"},
        {"a C1 control", utf8(U'\u0085'), "?"},
        {"a lone continuation byte", "\x80x", "?x"},
        {"a lead byte cut short by ASCII", "\xe2\x95x", "?x"},
        {"a lead byte cut short by a lead byte", "\xe2\xc3\xa9", "?\x82"},
        {"an overlong slash", "\xc0\xaf", "??"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "???"},
        {"a surrogate", "\xed\xa0\x80", "???"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"bytes no UTF-8 has", "\xfe\xff", "??"},
        {"the glyph of Ctrl-A", utf8(U'\u263A'), "\x01"},
        {"the no-break space", utf8(U'\u00A0'), "\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typed(UTF8, c.bytes), c.door);
    }
}

// What the line hands the door for a caller's keys, on each kind of line.
TEST(CallerInputKeys, EnterAndCursorKeysOfTodaysClients) {
    struct Case {
        const char* keys;
        std::string bytes;
        std::string plain, telnet, utf8;
    };
    const Case cases[] = {
        {"CR LF", "\r\n", "\r\n", "\r", "\r"},
        {"CR NUL", std::string("\r\0", 2), std::string("\r\0", 2), "\r", "\r"},
        {"CR", "\r", "\r", "\r", "\r"},
        {"LF", "\n", "\n", "\r", "\r"},
        {"LF LF", "\n\n", "\n\n", "\r\r", "\r\r"},
        {"CR CR LF", "\r\r\n", "\r\r\n", "\r\r", "\r\r"},
        {"ESC O A", "\x1bOA", "\x1bOA", "\x1b[A", "\x1b[A"},
        {"ESC O D", "\x1bOD", "\x1bOD", "\x1b[D", "\x1b[D"},
        {"ESC O P (no cursor key)", "\x1bOP", "\x1bOP", "\x1bOP", "\x1bOP"},
        {"ESC [ A", "\x1b[A", "\x1b[A", "\x1b[A", "\x1b[A"},
        {"a lone ESC", "\x1b", "\x1b", "\x1b", "\x1b"},
        {"ESC ESC O B", "\x1b\x1bOB", "\x1b\x1bOB", "\x1b\x1b[B", "\x1b\x1b[B"},
        {"O A without ESC", "OA", "OA", "OA", "OA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(typed(PLAIN, c.bytes), c.plain);
        EXPECT_EQ(typed(TELNET, c.bytes), c.telnet);
        EXPECT_EQ(typed(UTF8, c.bytes), c.utf8);
    }
}

TEST(CallerInputKeys, SplitAcrossReadsTheyArriveAsWhole) {
    CallerInput input(TELNET);
    EXPECT_EQ(typed(input, {"a\r", "\nb\x1b", "O", "Ac\r", std::string("\0", 1)}), "a\rb\x1b[Ac\r");
}

TEST(CallerInputKeys, AHeldSequenceGoesOnAsItCameWhenNothingFollows) {
    CallerInput input(TELNET);
    EXPECT_EQ(typed(input, {"\x1bO"}), "");
    EXPECT_TRUE(input.holding_sequence());
    EXPECT_EQ(released(input), "\x1bO") << "not folded: it was not held whole";
    EXPECT_FALSE(input.holding_sequence());
    EXPECT_EQ(released(input), "");
    EXPECT_EQ(typed(input, {"A"}), "A");
}

// Sequences are held to their final byte, so a named key's comes whole however it is cut; what
// turns out to be no sequence goes on as it came.
TEST(CallerInputKeys, EverySequenceIsHeldToItsFinalByte) {
    const std::string sequences[] = {"\x1b[A",   "\x1b[1;5C", "\x1b[15~", "\x1b[[B",
                                     "\x1bOP",   "\x1b[H",    "\x1bOF",   "\x1b[24~"};
    for (const std::string& sequence : sequences) {
        for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
            SCOPED_TRACE(sequence.substr(1) + " cut at " + std::to_string(cut));
            CallerInput input(PLAIN);
            EXPECT_EQ(typed(input, {sequence.substr(0, cut)}), "");
            EXPECT_EQ(typed(input, {sequence.substr(cut)}), sequence);
        }
    }
    CallerInput input(PLAIN);
    EXPECT_EQ(typed(input, {"\x1b[1", "\x7f"}), "\x1b[1\x7f");
    EXPECT_EQ(typed(input, {"\x1b", "\xe9"}), "\x1b\xe9");
}

// After the line has stopped waiting for an answer, the late cursor-position report is taken
// out once, whole; everything around it, and a later one, goes on.
TEST(CallerInputKeys, ALatePositionReportIsTakenOutOnce) {
    CallerInput input(UTF8);
    input.drop_next_position_report(true);
    EXPECT_EQ(typed(input, {"ab\x1b[1", "2;4", "0Rc\x1b[3;4R"}), "abc\x1b[3;4R");
    EXPECT_FALSE(input.dropping_position_report());
    input.drop_next_position_report(true);
    EXPECT_EQ(typed(input, {"\x1b[12R\x1b[1;5C"}), "\x1b[12R\x1b[1;5C") << "no reports";
}

// The most a call can give beyond its input: a held sequence at its longest and a cut
// character, both let go by one byte; and the room given is never overrun.
TEST(CallerInputKeys, OutputStaysWithinItsRoom) {
    CallerInput input(UTF8);
    const std::string longest = "\x1b[" + std::string(CALLER_SEQUENCE_MOST - 3, '1');
    EXPECT_EQ(typed(input, {longest, "\xe2"}), "");
    EXPECT_EQ(typed(input, {"x"}), longest + "?x");
    EXPECT_EQ(longest.size() + 1, CALLER_INPUT_SLACK);
    CallerInput tight(UTF8);
    std::uint8_t out[4] = {0, 0, 0, 0x55};
    EXPECT_EQ(tight.take(reinterpret_cast<const std::uint8_t*>("abcdef"), 6, out, 3), 3u);
    EXPECT_EQ(out[3], 0x55);
}

}  // namespace
