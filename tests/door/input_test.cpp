// SPDX-License-Identifier: MIT
// Keys from both sides: the layers from poll_remote_char to door_get_key, the function keys and
// the sysop commands, the caller's cursor-key sequences, pending input and the macro.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "comm/driver.h"
#include "door/input.h"
#include "remote_line.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr char ESC = 27;

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::bind_quiet_session();
        door_session.local_mode = true;
    }

    // A caller on COM1 through the UART driver, as the session opens it.
    static void call_in() {
        // Undoes the local mode that SetUp chose, before the port is opened.
        door_session.local_mode = false;
        door_test::open_caller_port();
        ASSERT_TRUE(port_selected_ok);
    }

    // Lets the line's bytes reach the driver's receive ring.
    static void settle() {
        // Needed after a push when the test looks without waiting, as key_waiting and
        // port_char_waiting do, or wants a whole escape sequence in hand before the first read.
        for (int i = 0; i < 100; ++i) cpu_pause();
    }

    // Gives 0 when the key was a sysop command, so tests then look in sysop_command for which one.
    static char get_key() {
        char ch = 0;
        door_get_key(ch);
        return ch;
    }
    static char read() {
        char ch = 0;
        read_key(ch);
        return ch;
    }
};

TEST_F(InputTest, FunctionKeysWithoutAnActionOnlyChooseTheirCommand) {
    // F1 is left out because it also changes the bar, F9 and F10 because they end the session.
    const std::uint8_t keys[] = {2, 4, 5, 6, 7, 8};
    for (std::uint8_t f : keys) {
        SCOPED_TRACE(int(f));
        // Function keys have consecutive scan codes from F1 = 59, so f = 4 pushes 59 + 4 - 1 = 62.
        test_machine::push_extended(static_cast<std::uint8_t>(scan::F1 + f - 1));
        EXPECT_EQ(get_key(), 0);
        EXPECT_EQ(door_session.sysop_command, f);
        EXPECT_EQ(test_machine::row_text(25), std::string(80, ' '));
    }
}

TEST_F(InputTest, BarCommandCyclesFromStyleFiveToOne) {
    // One step on from 5 has to give 1, not 6 or 0.
    door_session.status_style = 5;
    test_machine::push_extended(scan::F1);
    EXPECT_EQ(get_key(), 0);
    EXPECT_EQ(door_session.sysop_command, sysop_command::BAR);
    EXPECT_EQ(door_session.status_style, 1);
}

TEST_F(InputTest, ExitAndLocalHangupEndWithZero) {
    for (std::uint8_t f : {9, 10}) {
        SCOPED_TRACE(int(f));
        // The statement runs in a child process, so the session it ends is not the one the next
        // round uses.
        EXPECT_EXIT(
            {
                test_machine::push_extended(static_cast<std::uint8_t>(scan::F1 + f - 1));
                get_key();
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Runs as exit_proc in the dying child. The parent cannot see the child's line, so its state goes
// to stderr, where EXPECT_EXIT matches it.
void report_line_at_exit() {
    std::fprintf(stderr, "carrier=%d dtr=%d\n", test_machine::line(1).carrier(), test_machine::line(1).dtr());
}

TEST_F(InputTest, HangupDropsDtrUntilCarrierGoes) {
    call_in();
    EXPECT_EXIT(
        {
            exit_proc = report_line_at_exit;
            test_machine::push_extended(scan::F10);
            get_key();
        },
        ::testing::ExitedWithCode(0), "carrier=0 dtr=0");
}

TEST_F(InputTest, ReadKeyHandsAFunctionKeyOnAsItsScanCode) {
    test_machine::push_extended(scan::F1);
    // F1's scan code 59 is also the character ';', so the returned byte alone cannot tell the two
    // apart; sysop_key_code carries the difference.
    EXPECT_EQ(read(), ';');
    EXPECT_EQ(door_session.sysop_key_code, 17);
}

TEST_F(InputTest, CallerByteLikeAScanCodeIsAnOrdinaryKey) {
    call_in();
    test_machine::push_extended(scan::UP);
    // The up arrow's scan code is 72, which is 'H', and it must not be taken for a sysop command.
    EXPECT_EQ(get_key(), 'H');
    EXPECT_EQ(door_session.sysop_command, 0);
    // The same byte as F1's scan code, but from the caller: only where a key came from may make it
    // a command.
    test_machine::line(1).push(";");
    EXPECT_EQ(get_key(), ';');
    EXPECT_EQ(door_session.sysop_command, 0);
    EXPECT_TRUE(door_session.last_key_remote);
}

TEST_F(InputTest, CallerCursorKeySequences) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string keys;
    };
    // The cursor keys become the WordStar control keys: Ctrl-E up, Ctrl-X down, Ctrl-D right,
    // Ctrl-S left.
    const Case cases[] = {
        {"up", "\x1b[A", "\x05"},
        {"down", "\x1b[B", "\x18"},
        {"right", "\x1b[C", "\x04"},
        {"left", "\x1b[D", "\x13"},
        {"one digit skipped", "\x1b[1C", "\x04"},
        {"unknown letter dropped", "\x1b[Hx", "x"},
        {"escape then another byte", "\x1bx", "\x1bx"},
    };
    call_in();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::line(1).push(c.bytes);
        settle();
        std::string got;
        // Reads just as many keys as expected; a surplus one would turn up as the first key of the
        // next case and fail there.
        for (std::size_t i = 0; i < c.keys.size(); ++i) got += read();
        EXPECT_EQ(got, c.keys);
    }
}

TEST_F(InputTest, HeldBackKeyIsNotReportedWaiting) {
    call_in();
    test_machine::line(1).push("\x1bx");
    settle();
    EXPECT_EQ(read(), ESC);
    // Telling a lone escape from a sequence takes the byte after it, so 'x' has already left the
    // port. A false answer here therefore does not mean that the next read would have to wait.
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(read(), 'x');
}

TEST_F(InputTest, MacroKeyReplaysTheMacroUnexpanded) {
    // The literal is split because "\x0eb" would be read as one longer hex escape. The inner byte
    // 14 is the macro key itself and must come out as a plain key, or the macro would start itself
    // again.
    door_session.macro_text = "a\x0e" "b";
    test_machine::push_key('\x0e');
    EXPECT_EQ(read(), 'a');
    EXPECT_EQ(read(), '\x0e');
    EXPECT_EQ(read(), 'b');
}

TEST_F(InputTest, MacroKeyWithAnEmptyMacroIsSwallowed) {
    test_machine::push_keys("\x0ez");
    // The macro key yields nothing, and the same read goes on to the next key.
    EXPECT_EQ(read(), 'z');
}

TEST_F(InputTest, CtrlAIsNeverHandedOut) {
    // Byte 1 is queued in both sources, so each has to drop it within a single read.
    door_session.pending_input = "\x01";
    test_machine::push_keys("\x01q");
    EXPECT_EQ(read(), 'q');
}

TEST_F(InputTest, PendingInputComesFirstWithoutThePause) {
    door_session.pending_input = "ab";
    test_machine::push_key('c');
    std::uint64_t before = test_machine::now_ms();
    EXPECT_EQ(read(), 'a');
    EXPECT_EQ(read(), 'b');
    // Pending keys cost no time on the clock, while the keyboard read below takes at least 20 ms.
    EXPECT_EQ(test_machine::now_ms(), before);
    EXPECT_EQ(read(), 'c');
    EXPECT_GE(test_machine::now_ms(), before + 20);
}

TEST_F(InputTest, ReadKeySetsCursorRowToOne) {
    door_session.cursor_row = 9;
    test_machine::push_key('k');
    read();
    EXPECT_EQ(door_session.cursor_row, 1);
}

TEST_F(InputTest, StatusBarRefreshedOnlyWhileSwitchedOn) {
    DoorSession& s = door_session;
    s.status_title = "TITLE";
    s.status_style = 5;
    s.status_dirty = true;
    s.main_colour = 15;
    s.bar_background = 3;
    test_machine::push_key('k');
    char ch;
    wait_key(ch);
    EXPECT_EQ(test_machine::row_text(25), std::string(80, ' '));
    // status_dirty is not set again, so a refresh held back while the bar was off must still be
    // due now.
    s.status_bar_on = true;
    test_machine::push_key('k');
    wait_key(ch);
    EXPECT_EQ(test_machine::row_text(25).substr(0, 5), "TITLE");
}

TEST_F(InputTest, CallerKeyArrivingWithALocalKeyIsKept) {
    call_in();
    test_machine::line(1).push("r");
    settle();
    // Makes sure both keys really are there at once; otherwise the local key would win merely by
    // being alone.
    ASSERT_TRUE(port_char_waiting());
    test_machine::push_key('l');
    char ch;
    wait_key(ch);
    EXPECT_EQ(ch, 'l');
    EXPECT_FALSE(door_session.last_key_remote);
    EXPECT_TRUE(key_waiting());
    wait_key(ch);
    EXPECT_EQ(ch, 'r');
    EXPECT_TRUE(door_session.last_key_remote);
}

TEST_F(InputTest, KeyWaitingSeesPortKeyboardAndPendingInput) {
    call_in();
    EXPECT_FALSE(key_waiting());
    door_session.pending_input = "p";
    EXPECT_TRUE(key_waiting());
    // Each source is emptied before the next is filled, so every true answer has one possible
    // cause.
    door_session.pending_input = "";
    test_machine::push_key('k');
    EXPECT_TRUE(key_waiting());
    read();
    test_machine::line(1).push("c");
    settle();
    EXPECT_TRUE(key_waiting());
}

TEST_F(InputTest, CarrierLossWhileWaitingEndsTheSession) {
    call_in();
    test_machine::line(1).set_carrier(false);
    EXPECT_EXIT(
        {
            char ch;
            wait_key(ch);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The caller's window reaches the session record while the door waits for a key, and again when
// it changes; until the line is told it, the record says 0 by 0.
TEST_F(InputTest, CallersWindowIsRecordedWhileWaitingForKeys) {
    door_session.com_port = door_test::CALLER_PORT;
    call_in();
    test_machine::line(1).push("a");
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(door_session.caller_columns, 0);
    EXPECT_EQ(door_session.caller_rows, 0);
    // The new size is set before the key is pushed, so the wait that returns the key must already
    // have recorded it.
    test_machine::line(1).set_window(132, 50);
    test_machine::line(1).push("b");
    EXPECT_EQ(get_key(), 'b');
    EXPECT_EQ(door_session.caller_columns, 132);
    EXPECT_EQ(door_session.caller_rows, 50);
    test_machine::line(1).set_window(80, 24);
    test_machine::line(1).push("c");
    EXPECT_EQ(get_key(), 'c');
    EXPECT_EQ(door_session.caller_columns, 80);
    EXPECT_EQ(door_session.caller_rows, 24);
}

}  // namespace
