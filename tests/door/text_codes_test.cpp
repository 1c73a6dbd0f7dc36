// SPDX-License-Identifier: MIT
// Pipe codes against the SGR the colour setters send, and the printf-style formatter against the
// C library's.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "door/colour.h"
#include "door/session.h"
#include "door/text_codes.h"
#include "remote_line.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using door_test::sent;

// Checks that pipe codes in text give the caller the same bytes as the colour setters, and that
// text_printf formats like the C library. The colour tests go through sent_from, which sets up a
// machine with an open port, puts the caller's colours in a chosen state, runs one write and
// returns the bytes sent. The starting state matters because a colour the caller already has sends
// nothing. The formatter tests need no machine and compare returned text only.
class TextCodesTest : public KitTest {
protected:
    // What reaches the caller from a given caller's colour state.
    std::string sent_from(std::uint8_t foreground, std::uint8_t background, const std::function<void()>& write) {
        test_machine::bind();
        door_test::open_caller_port();
        door_session.local_ansi_on = true;
        door_session.local_colour_on = true;
        // Set after the binding and the opening of the port, so that the write starts from exactly
        // these two colours.
        door_session.sent_foreground = foreground;
        door_session.sent_background = background;
        write();
        return sent();
    }
};

TEST_F(TextCodesTest, EachPipeCodeSendsWhatItsSetterSends) {
    const std::uint8_t starts[][2] = {{7, 0}, {14, 1}, {28, 4}, {0, 7}};
    for (const auto& start : starts) {
        for (std::uint8_t code = 0; code <= PIPE_CODE_MOST; ++code) {
            // Room for the bar, two digits and the terminator.
            char text[4];
            std::snprintf(text, sizeof text, "|%02u", code);
            SCOPED_TRACE(std::string(text) + " from " + std::to_string(start[0]) + " on " + std::to_string(start[1]));
            // Codes from PIPE_BACKGROUND_FROM up choose a background, counted from 0. Both runs
            // bind the machine anew, so the first cannot change the colour state the second starts
            // from.
            std::string by_setter = sent_from(start[0], start[1], [code] {
                if (code < PIPE_BACKGROUND_FROM)
                    door_set_foreground(code);
                else
                    door_set_background(static_cast<std::uint8_t>(code - PIPE_BACKGROUND_FROM));
            });
            EXPECT_EQ(sent_from(start[0], start[1], [&text] { door_write_codes(text); }), by_setter);
        }
    }
}

TEST_F(TextCodesTest, CodesInTextAndWhatIsNoCode) {
    struct Case {
        const char* text;
        const char* caller_gets;
    };
    // All rows start from 7 on 0. Going back from bright 14 to 7 takes a full reset, while 7 when
    // already at 7 sends nothing. Of two bars in a row the first is plain text and the second may
    // open a code, and anything that is not a bar with two digits in range passes unchanged.
    const Case cases[] = {
        {"|14Hi |07there", "\x1b[1;33mHi \x1b[0mthere"},
        {"|04|17red on blue|16", "\x1b[31m\x1b[44mred on blue\x1b[40m"},
        {"|07already", "already"},
        {"|24 |99 |1 |x1 ||", "|24 |99 |1 |x1 ||"},
        {"a||15b", "a|\x1b[1;37mb"},
        {"ends in |0", "ends in |0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sent_from(7, 0, [&c] { door_write_codes(c.text); }), c.caller_gets);
    }
    // The local page follows the codes too, and a background code keeps the foreground: 0x0C
    // becomes 0x1C.
    sent_from(7, 0, [] { door_write_codes("|12A|17B"); });
    EXPECT_EQ(test_machine::char_at(1, 1), 'A');
    EXPECT_EQ(test_machine::attr_at(1, 1), 0x0C);
    EXPECT_EQ(test_machine::attr_at(2, 1), 0x1C);
}

TEST(TextPrintf, FormatsAsTheCLibraryDoes) {
    char expected[256];
    struct IntCase {
        const char* format;
        long long value;
    };
    const IntCase ints[] = {
        {"%d", 0}, {"%d", -42}, {"%5d|", 42}, {"%-5d|", 42}, {"%05d", -42}, {"%+d", 7}, {"% d", 7},
        {"%.3d", 5}, {"%8.3d|", -5}, {"%.0d|", 0}, {"%x", 255}, {"%X", 48879}, {"%o", 8}, {"%08X", 3054},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.format);
        // The C library supplies the expected text, so no result is written out by hand.
        std::snprintf(expected, sizeof expected, c.format, static_cast<int>(c.value));
        EXPECT_EQ(text_printf(c.format, static_cast<int>(c.value)).view(), expected);
    }
    // The 300 checks narrowing: %hhd keeps only a signed char, and 300 - 256 gives 44.
    std::snprintf(expected, sizeof expected, "%ld %lld %lu %zu %hhd", -1L, -1234567890123LL, 4000000000UL,
                  static_cast<std::size_t>(77), 300);
    EXPECT_EQ(text_printf("%ld %lld %lu %zu %hhd", -1L, -1234567890123LL, 4000000000UL, static_cast<std::size_t>(77), 300)
                  .view(),
              expected);
    std::snprintf(expected, sizeof expected, "[%s|%8s|%-8s|%.2s|%*d|%c|100%%]", "abc", "abc", "abc", "abc", 4, 9, 'z');
    EXPECT_EQ(text_printf("[%s|%8s|%-8s|%.2s|%*d|%c|100%%]", "abc", "abc", "abc", "abc", 4, 9, 'z').view(), expected);
    Text name("JOE");
    // The precision bounds the read by the Text's own length, so the characters need no
    // terminator. It must be passed as an int, hence the cast.
    EXPECT_EQ(text_printf("Hello, %.*s!", static_cast<int>(name.length), name.chars).view(), "Hello, JOE!");
}

TEST(TextPrintf, CutsAt255AndWritesTheUnknownAsItStands) {
    std::string long_text(300, 'y');
    EXPECT_EQ(text_printf("%s", long_text.c_str()).size(), 255u);
    // The width alone asks for 499 blanks before the digit, so padding is cut at the limit just as
    // copied text is.
    EXPECT_EQ(text_printf("%500d", 1).size(), 255u);
    const char* not_ours = "%q and %";  // not a literal: the compiler would refuse it
    EXPECT_EQ(text_printf(not_ours).view(), "%q and %");
}

TEST_F(TextCodesTest, PrintfGoesToBothSides) {
    EXPECT_EQ(sent_from(7, 0, [] { door_printf("%d apples", 3); }), "3 apples");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 8), "3 apples");
}

}  // namespace
