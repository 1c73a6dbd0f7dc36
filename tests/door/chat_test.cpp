// SPDX-License-Identifier: MIT
// The caller's page and the chat: an exchange from both sides in the split screen, word wrap and
// the keys that take no part, a line chat for a plain caller, the door's screen after, the sysop's
// chat key, and the page answered or not.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "caller_screen.h"
#include "door/chat.h"
#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "door/text_codes.h"
#include "door_test_support.h"
#include "platform/console.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using test_machine::attr_at;
using test_machine::row_text;

constexpr std::uint8_t GRAPHICS_PLAIN = 2;
constexpr char ESC_KEY[] = "\x1b";
// The split screen gives the caller the rows above the divider and the sysop those from row 13
// down to the window's end.
constexpr std::uint8_t DIVIDER_ROW = 12;
constexpr std::uint8_t SYSOP_TOP_ROW = 13;

// A row is read as all its cells, so the blanks after the text have to go before it can be
// compared; an empty row becomes "".
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Background in the high four bits, foreground in the low: 14 on 0 is 0x0E.
std::uint8_t attribute(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}

// Plays both sides from the test clock. Keys are queued with their times beforehand, then one call
// runs the whole chat and meets each key as its time comes. The sysop's Esc is what ends a chat,
// so a test that holds one must queue it.
class ChatTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Cleared before start-up, so that the environment of whoever runs the tests has no say in
        // the session.
        unsetenv("ZELVORAN_LOG");
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
        door_start(false);
        // What start-up sent is kept, not dropped: the caller's screen is later redrawn from every
        // byte since the beginning.
        caller = test_machine::line(1).take_sent();
    }

    // The caller's keys and the sysop's, each at a time of the test clock.
    static void caller_types(std::uint64_t at_ms, const std::string& keys) { test_machine::line(1).push_at(at_ms, keys); }
    static void sysop_types(std::uint64_t at_ms, const std::string& keys) { test_machine::push_keys_at(at_ms, keys); }

    // Leaves the chat on the screen, so that its rows can be read after door_chat returns; a
    // restore would paint over them.
    static void chat_leaving_its_screen() {
        ChatOptions options;
        options.end = ChatEnd::leave;
        door_allow_chat(options);
        door_chat();
    }

    // Returns the new bytes alone, while the member gathers the whole history for the replay. The
    // flush comes first because bytes still in the output buffer have not reached the line.
    std::string take_sent() {
        port_flush_output();
        std::string now = test_machine::line(1).take_sent();
        caller += now;
        return now;
    }

    // The caller's screen drawn from all it was sent equals the sysop's window (ends the test's
    // use of the session: the machine is bound afresh).
    void expect_caller_sees_the_sysops_window() {
        take_sent();
        door_test::Page local = door_test::window_page();
        door_test::Page callers = door_test::caller_page(caller);
        EXPECT_EQ(callers, local) << door_test::first_difference(callers, local);
    }

    std::string caller;  // all the caller was sent since start-up
};

// The two sides alternate, yet each keeps its own place: " friend" joins "Hi there" on row 13
// although "ok" was typed between them, and "ok" stands on row 2 because the caller pressed Enter.
TEST_F(ChatTest, AnExchangeFromBothSidesInTheSplitScreen) {
    caller_types(1000, "Hello sysop\r");
    sysop_types(2000, "Hi there");
    caller_types(3000, "ok");
    sysop_types(4000, " friend");
    sysop_types(5000, ESC_KEY);
    chat_leaving_its_screen();
    // The chat waited for the last key, the Esc at 5000 ms, and did not end when the typing
    // paused.
    EXPECT_GE(test_machine::now_ms(), 5000u);

    EXPECT_EQ(trimmed(row_text(1)), "Hello sysop");
    EXPECT_EQ(trimmed(row_text(2)), "ok");
    EXPECT_NE(row_text(DIVIDER_ROW).find(" Chat with the sysop "), std::string::npos) << row_text(DIVIDER_ROW);
    EXPECT_EQ(trimmed(row_text(SYSOP_TOP_ROW)), "Hi there friend");
    EXPECT_EQ(attr_at(1, 1), attribute(14, 0));
    EXPECT_EQ(attr_at(1, SYSOP_TOP_ROW), attribute(11, 0));
    std::string sent = take_sent();
    EXPECT_NE(sent.find("Hi there"), std::string::npos) << "the sysop's words reach the caller";
    EXPECT_NE(sent.find("Hello sysop"), std::string::npos) << "the caller's own are echoed";
    expect_caller_sees_the_sysops_window();
}

TEST_F(ChatTest, LongLinesWrapAtAWordAndSomeKeysTakeNoPart) {
    std::string words;
    // Ten words of three characters and twenty of four, spaces included, make 110, more than one
    // 80-column row holds.
    for (int i = 0; i < 30; ++i) words += "w" + std::to_string(i) + " ";
    caller_types(1000, words);
    // Enter moves on to row 3. Backspace takes the x from "abx", then "c " follows, ESC [ A is
    // skipped, d is kept, ESC O B is skipped and e is kept: "abc de".
    caller_types(2000, "\rabx\bc \x1b[Ad\x1bOBe");  // Backspace; the caller's cursor keys and Esc are skipped
    // An extended key is a zero byte and a scan code, here ';' = 59 for F1. The length is given
    // because the string would otherwise end at the zero.
    test_machine::push_keys_at(3000, std::string("\0;", 2));  // the sysop's F1 has no part either
    sysop_types(3500, "sysop");
    sysop_types(4000, ESC_KEY);
    chat_leaving_its_screen();

    std::string first = trimmed(row_text(1)), second = trimmed(row_text(2));
    EXPECT_LE(first.size(), CHAT_WIDTH);
    // The one space put between the rows is the space at which the line was broken.
    EXPECT_EQ(first + " " + second, trimmed(words)) << "no word is cut";
    EXPECT_EQ(trimmed(row_text(3)), "abc de");
    EXPECT_EQ(trimmed(row_text(SYSOP_TOP_ROW)), "sysop");
    EXPECT_EQ(door_session.status_style, 1) << "F1 did not reach the status bar";
    expect_caller_sees_the_sysops_window();
}

TEST_F(ChatTest, APlainCallerChatsLineByLine) {
    door_session.graphics_mode = GRAPHICS_PLAIN;
    caller_types(1000, "Hello\r");
    sysop_types(2000, "Hi");
    sysop_types(3000, ESC_KEY);
    door_chat();
    // There is no split screen here, so both sides share one run of lines. The sysop's "Hi" had no
    // Enter, and its line is still ended before the closing message.
    EXPECT_EQ(take_sent(), "\r\nChat with the sysop\r\nHello\r\nHi\r\nChat ended.\r\n");
}

TEST_F(ChatTest, TheDoorsScreenIsPaintedBackOrClearedOrRedrawn) {
    // Static so that the lambda below can count without a capture; one with a capture would not
    // convert to a plain function pointer.
    static int redrawn = 0;
    struct Case {
        const char* name;
        ChatEnd end;
        void (*redraw)();
    };
    const Case cases[] = {
        {"restore", ChatEnd::restore, nullptr},
        {"clear", ChatEnd::clear, nullptr},
        {"redrawn by the door", ChatEnd::leave, [] { ++redrawn; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before may have left its chat on the screen, so each one draws the door's page
        // anew.
        door_clear_screen();
        door_write_codes("|12The door's |17own screen");
        door_goto(30, 20);
        door_test::Page before = door_test::window_page();
        redrawn = 0;
        ChatOptions options;
        options.end = c.end;
        options.redraw = c.redraw;
        door_allow_chat(options);
        // The clock runs on from case to case, so the key times are counted from now.
        std::uint64_t now = test_machine::now_ms();
        caller_types(now + 100, "hi");
        sysop_types(now + 200, ESC_KEY);
        door_chat();
        door_test::Page after = door_test::window_page();
        if (c.end == ChatEnd::restore) {
            EXPECT_EQ(after, before) << door_test::first_difference(after, before);
            EXPECT_EQ(test_machine::cursor_column(), 30);
            EXPECT_EQ(test_machine::cursor_row(), 20);
        } else if (c.end == ChatEnd::clear) {
            EXPECT_EQ(trimmed(row_text(1)), "");
        } else {
            EXPECT_EQ(trimmed(row_text(1)), "hi");
        }
        EXPECT_EQ(redrawn, c.redraw != nullptr ? 1 : 0);
        take_sent();
    }
    // Done once, after the loop: the replay binds the machine afresh and would end the session the
    // next case needs.
    expect_caller_sees_the_sysops_window();
}

TEST_F(ChatTest, TheSysopsKeyEntersAChatOnceTheDoorAllowsIt) {
    struct Case {
        const char* name;
        bool allowed;
        std::uint8_t command;  // the key allowed
        std::uint8_t pressed;  // the function key pressed
        bool chat_held;
    };
    // In the last case the door asks for 3, which the kit keeps for itself, and F2 still opens the
    // chat.
    const Case cases[] = {
        {"not allowed", false, 0, 2, false},
        {"F2 by default", true, CHAT_COMMAND, 2, true},
        {"a key of the door's choosing", true, 5, 5, true},
        {"another key than the one allowed", true, 5, 2, false},
        {"one of the kit's own keys is not taken", true, 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes back what the case before allowed.
        door_forbid_chat();
        if (c.allowed) door_allow_chat(ChatOptions(), c.command);
        take_sent();
        // Function keys have consecutive scan codes, so 2 gives F1 + 1, which is F2.
        test_machine::push_extended(static_cast<std::uint8_t>(scan::F1 + c.pressed - 1));
        // A chat uses up these keys and sends "hi" to the caller. Without one they stay queued as
        // ordinary keys, and the loop at the end of the pass drains them before the next case.
        test_machine::push_keys("hi");
        test_machine::push_keys(ESC_KEY);
        char key = 'x';
        door_get_key(key);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(door_session.sysop_command, c.pressed) << "the door sees the key either way";
        EXPECT_EQ(take_sent().find("hi") != std::string::npos, c.chat_held);
        while (key_waiting()) door_get_key(key);
    }
}

TEST_F(ChatTest, ThePageIsAnsweredByAKeyInTimeAndByNoEsc) {
    struct Case {
        const char* name;
        std::string keys;  // the sysop's, at the second second of the page
        bool answered;
        std::uint64_t lasts_ms;
    };
    // Only silence runs the full ten seconds; a key ends the page at once, whichever answer it
    // gives. The extended key is two bytes, and both must be gone afterwards.
    const Case cases[] = {
        {"no key", "", false, 10000},
        {"a key", "y", true, 2000},
        {"an extended key", std::string("\0<", 2), true, 2000},
        {"Esc", ESC_KEY, false, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t start = test_machine::now_ms();
        if (!c.keys.empty()) test_machine::push_keys_at(start + 2000, c.keys);
        EXPECT_EQ(door_page_sysop(10), c.answered);
        std::uint64_t lasted = test_machine::now_ms() - start;
        EXPECT_GE(lasted, c.lasts_ms);
        // Allows for the page looking at the keyboard at intervals.
        EXPECT_LT(lasted, c.lasts_ms + 200);
        EXPECT_EQ(test_machine::keys_pending(), 0u);
        EXPECT_EQ(row_text(25).substr(0, 8), " UNKNOWN") << "the status bar is back";
    }
    EXPECT_EQ(take_sent(), "") << "the caller is told nothing by the kit";
}

TEST_F(ChatTest, ThePageShowsOnTheStatusBarMeanwhile) {
    door_session.status_bar_on = false;  // the bar stays as the page left it
    EXPECT_FALSE(door_page_sysop(1, Text(" Paging the sysop")));
    EXPECT_EQ(row_text(25).substr(0, 17), " Paging the sysop");
    // With no text from the door, the page shows a line of the kit's own that names the caller.
    EXPECT_FALSE(door_page_sysop(1));
    EXPECT_EQ(trimmed(row_text(25)), " UNKNOWN is paging you: any key answers, Esc does not");
}

}  // namespace
