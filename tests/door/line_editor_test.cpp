// SPDX-License-Identifier: MIT
// The line editor on the test machine: keys as a table (the script the caller types, the text
// returned, the bytes echoed, how the line ended), the sysop's side, timeouts on the test clock,
// and carrier, the sysop's keys, the time limit and inactivity served while it waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/input.h"
#include "door/line_editor.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "remote_line.h"

using namespace zelvoran;

namespace {

// Runs door_read_line against scripted input and compares four things: how the line ended, the
// text returned, the exact bytes echoed to the caller and, in places, the local screen. read_line
// does one such call, and its text can be handed back as the start of another to resume a line.
// end_name turns the ending into a word so that a failed comparison is readable. Timed tests
// schedule keys on the test clock, and cases that end the session run in child processes which
// print their ending time through report_time_at_exit.
const char* end_name(LineEnd end) {
    switch (end) {
        case LineEnd::enter: return "enter";
        case LineEnd::timeout: return "timeout";
        case LineEnd::carrier: return "carrier";
        case LineEnd::sysop_key: return "sysop_key";
    }
    return "?";
}

class LineEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::bind_quiet_session();
        door_session.com_port = door_test::CALLER_PORT;
        door_test::open_caller_port();
        ASSERT_TRUE(port_selected_ok);
    }

    // A line read with `request` from `start`, what the caller was sent meanwhile in `echo`.
    static LineEnd read_line(const LineRequest& request, std::string& text, std::string& echo,
                             const std::string& start = "") {
        // start is read here, before text is overwritten below; some tests pass the same string as
        // both.
        Text line(start);
        LineEnd end = door_read_line(line, request);
        text = std::string(line.view());
        // Hands over what was sent since the last look, so each call's echo stands by itself even
        // when several lines are read in one test.
        echo = door_test::sent();
        return end;
    }
};

TEST_F(LineEditorTest, KeysAsTheCallerTypesThem) {
    struct Case {
        const char* name;
        std::string script;  // the caller's bytes
        std::string text;    // the line returned
        std::string echo;    // the bytes the caller got back
        // The members from here on have defaults, but rows are filled by position: one that sets
        // masked must also spell out start, max_length, filter and allowed.
        std::string start = "";
        std::uint8_t max_length = 255;
        LineFilter filter = LineFilter::printable;
        const char* allowed = "";
        bool masked = false;
        bool named_keys = false;
    };
    // Echoes follow the cursor. In "left then a key inserts", "ac" is echoed, left sends one
    // backspace, 'b' sends "bc" and a backspace to stand after the 'b', and Enter sends CR LF from
    // there. Moving right resends the character under the cursor, and deleting redraws the tail
    // plus one blank before stepping back. Keys that change nothing, such as left at the start or
    // a character over the limit, must echo nothing. Literals are split where the next letter
    // would count as a hex digit.
    const Case cases[] = {
        {"typed and entered", "abc\r", "abc", "abc\r\n"},
        {"backspace 8 erases", "ab\bc\r", "ac", "ab\b \bc\r\n"},
        {"backspace 127 erases", "ab\x7f\r", "a", "ab\b \b\r\n"},
        {"backspace at the start does nothing", "\b\x7fx\r", "x", "x\r\n"},
        {"left then a key inserts", "ac\x13" "b\r", "abc", "ac\bbc\b\r\n"},
        {"the caller's cursor keys", "ac\x1b[Db\r", "abc", "ac\bbc\b\r\n"},
        {"left and right stop at the ends", "ab\x13\x13\x13\x04x\x04\x04\r", "axb",
         "ab\b\baxb\bb\r\n"},
        {"backspace inside the line", "abc\x13\b\r", "ac", "abc\b\bc \b\b\r\n"},
        {"ctrl-y clears", "abc\x19" "d\r", "d", "abc\b\b\b   \b\b\bd\r\n"},
        {"the limit keeps the rest out", "abcd\r", "abc", "abc\r\n", "", 3},
        {"a full line takes no insert", "ab\x13x\r", "ab", "ab\b\r\n", "", 2},
        {"digits only", "1a2.\r", "12", "12\r\n", "", 255, LineFilter::digits},
        {"upper-cased", "aB1\r", "AB1", "AB1\r\n", "", 255, LineFilter::upper},
        {"a set the door gives", "ynqY\r", "yn", "yn\r\n", "", 255, LineFilter::allowed, "yn"},
        {"controls and escapes ignored", "a\tb\x1bq\x01\r", "abq", "abq\r\n"},
        {"masked", "pw\b\r", "p", "**\b \b\r\n", "", 255, LineFilter::printable, "", true},
        {"the default shown and edited", "\bd\r", "abd", "abc\b \bd\r\n", "abc"},
        {"a default longer than the limit is cut", "\r", "abc", "abc\r\n", "abcdef", 3},
        {"masked default", "\r", "pw", "**\r\n", "pw", 255, LineFilter::printable, "", true},
        {"home, delete and end as named keys", "\x1b[H\x1b[3~\x1b[Fx\r", "bcx",
         "abc\b\b\bbc \b\b\bbcx\r\n", "abc", 255, LineFilter::printable, "", false, true},
        {"home and end in their other forms", "\x1b[1~z\x1b[4~\x1bOHy\x1bOF\r", "yzab",
         "ab\b\bzab\b\bab\b\b\byzab\b\b\bzab\r\n",
         "ab", 255, LineFilter::printable, "", false, true},
        {"other named keys do nothing", "a\x1b[5~\x1bOP\x1b[2~b\r", "ab", "ab\r\n", "", 255,
         LineFilter::printable, "", false, true},
        {"sequences dropped without named keys", "a\x1b[Hb\r", "ab", "ab\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, because all rows share one session and would otherwise inherit the
        // setting of the row before.
        door_session.named_keys_on = c.named_keys;
        test_machine::line(1).push(c.script);
        LineRequest request;
        request.max_length = c.max_length;
        request.filter = c.filter;
        request.allowed = c.allowed;
        request.masked = c.masked;
        std::string text, echo;
        EXPECT_STREQ(end_name(read_line(request, text, echo, c.start)), "enter");
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(echo, c.echo);
    }
}

TEST_F(LineEditorTest, TheSysopTypesOnTheLocalKeyboardWithArrowsHomeEndAndDelete) {
    // Named keys off: the sysop's extended keys still edit, the caller's sequences are dropped.
    for (bool named_keys : {false, true}) {
        SCOPED_TRACE(named_keys ? "named keys on" : "named keys off");
        door_session.named_keys_on = named_keys;
        test_machine::push_keys("ac");
        test_machine::push_extended(scan::LEFT);
        test_machine::push_key('b');
        test_machine::push_extended(scan::HOME);
        test_machine::push_extended(scan::DELETE);
        test_machine::push_extended(scan::END);
        test_machine::push_extended(scan::RIGHT);
        test_machine::push_key('\b');
        test_machine::push_key('\r');
        std::string text, echo;
        EXPECT_STREQ(end_name(read_line(LineRequest(), text, echo)), "enter");
        EXPECT_EQ(text, "b");
        // Step by step: "ac"; left "\b"; 'b' gives "bc\b"; Home "\b\b"; Delete removes the 'a'
        // with "bc " and three backspaces; End resends "bc"; right at the end sends nothing;
        // backspace "\b \b"; Enter CR LF. The caller sees the sysop's editing just as if it were
        // typed remotely.
        EXPECT_EQ(echo, "ac\bbc\b\b\bbc \b\b\bbc\b \b\r\n");
        EXPECT_EQ(test_machine::row_text(1).substr(0, 3), "b  ");
    }
}

TEST_F(LineEditorTest, TimeoutCountsFromTheLastKeyOnTheTestClock) {
    LineRequest request;
    request.timeout_ms = 5000;
    std::uint64_t start = test_machine::now_ms();
    test_machine::line(1).push_at(start + 4000, "a");
    // Comes later than 5000 ms from the start but only 4000 ms after the 'a', so it is accepted
    // only if each key restarts the count.
    test_machine::line(1).push_at(start + 8000, "b");
    std::string text, echo;
    EXPECT_STREQ(end_name(read_line(request, text, echo)), "timeout");
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(echo, "ab\b\b");  // the cursor left at the start of the field
    std::uint64_t ended = test_machine::now_ms() - start;
    // The last key at 8000 ms plus the 5000 ms timeout.
    EXPECT_GE(ended, 13'000u);
    EXPECT_LT(ended, 13'100u);
}

TEST_F(LineEditorTest, WithoutATimeoutALongSilenceIsWaitedOut) {
    // 3,600,000 ms is one hour, which a default LineRequest has to sit through.
    test_machine::line(1).push_at(test_machine::now_ms() + 3'600'000, "x\r");
    std::string text, echo;
    EXPECT_STREQ(end_name(read_line(LineRequest(), text, echo)), "enter");
    EXPECT_EQ(text, "x");
}

TEST_F(LineEditorTest, SysopKeysForTheDoorEndTheLineAndTheKitsOwnDoNot) {
    test_machine::line(1).push("ab");
    // The length is given because the leading zero byte would otherwise end the string. Zero marks
    // an extended key, and ';' is 59, the scan code of F1; '<' is 60, F2.
    test_machine::push_keys_at(test_machine::now_ms() + 500, std::string("\0;", 2));  // F1: Bar
    test_machine::push_keys_at(test_machine::now_ms() + 900, std::string("\0<", 2));  // F2
    std::string text, echo;
    EXPECT_STREQ(end_name(read_line(LineRequest(), text, echo)), "sysop_key");
    EXPECT_EQ(door_session.sysop_command, 2);
    EXPECT_EQ(door_session.status_style, 1);  // the Bar command was carried out on the way
    EXPECT_EQ(text, "ab");
    // Called again with its text, the line goes on where it was.
    test_machine::line(1).push("c\r");
    EXPECT_STREQ(end_name(read_line(LineRequest(), text, echo, text)), "enter");
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(test_machine::row_text(1).substr(0, 4), "abc ");
}

TEST_F(LineEditorTest, ALostCarrierIsReportedWhenAskedWithTheTextSoFar) {
    test_machine::line(1).push("ab");
    LineRequest request;
    request.report_carrier_loss = true;
    // No Enter is typed, so the timeout is what brings the first read back while the carrier is
    // still up.
    request.timeout_ms = 1000;
    std::string text, echo;
    EXPECT_STREQ(end_name(read_line(request, text, echo)), "timeout");
    test_machine::line(1).set_carrier(false);
    EXPECT_STREQ(end_name(read_line(request, text, echo, text)), "carrier");
    EXPECT_EQ(text, "ab");
    // The default is not drawn for a caller who has gone.
    EXPECT_EQ(echo, "");
    request.max_length = 1;  // the default is cut all the same
    EXPECT_STREQ(end_name(read_line(request, text, echo, "ab")), "carrier");
    EXPECT_EQ(text, "a");
}

void report_time_at_exit() {
    // Clears the hook so that the report cannot be called a second time.
    exit_proc = nullptr;
    std::fprintf(stderr, "ended at %llu ms, carrier lost %d\n",
                 static_cast<unsigned long long>(test_machine::now_ms()),
                 door_session.carrier_was_lost ? 1 : 0);
}

using LineEditorDeathTest = LineEditorTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. Each block below
// changes only its own child process, so the carrier dropped in the first is still there for the
// second.
TEST_F(LineEditorDeathTest, CarrierTimeLimitAndInactivityEndTheSessionWhileItWaits) {
    // The request does not ask for carrier loss to be reported, so the session ends instead of
    // door_read_line returning.
    EXPECT_EXIT(
        {
            exit_proc = report_time_at_exit;
            test_machine::line(1).set_carrier(false);
            Text line;
            door_read_line(line);
        },
        ::testing::ExitedWithCode(0), "carrier lost 1");
    // Two minutes from 12:00:00 is 120,000 ms, and the pattern allows up to 49 ms more. The keys
    // at 30 seconds must not push the limit back.
    EXPECT_EXIT(
        {
            exit_proc = report_time_at_exit;
            DoorSession& s = door_session;
            s.status_bar_on = true;
            s.time_limit_on = true;
            s.time_limit_minutes = 2;
            s.time_warning_minutes = 1;
            s.start_hour = 12;  // the test clock's time of day at bind
            test_machine::line(1).push_at(test_machine::now_ms() + 30'000, "abc");
            Text line;
            door_read_line(line);
        },
        ::testing::ExitedWithCode(0), "ended at 1200[0-4][0-9] ms");  // at the minute
    // The keys at 6000 ms restart the ten seconds, so the end falls at 16,000 ms or within the
    // second after it; without the restart it would come at 10,000.
    EXPECT_EXIT(
        {
            exit_proc = report_time_at_exit;
            door_session.inactivity_seconds = 10;
            restart_inactivity_clock();  // as start-up does
            test_machine::line(1).push_at(test_machine::now_ms() + 6'000, "abc");
            Text line;
            door_read_line(line);
        },
        ::testing::ExitedWithCode(0), "ended at 16[0-9]{3} ms");
}

}  // namespace
