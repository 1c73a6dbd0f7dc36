// SPDX-License-Identifier: MIT
// A key wait with a timeout on the test clock, and the named keys: the caller's sequences of
// today's terminals and the local keyboard's keys as one set of codes, off unless asked for.
#include <gtest/gtest.h>

#include <string>

#include "door/input.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/test_machine.h"
#include "remote_line.h"

using namespace zelvoran;

namespace {

class KeyWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        door_test::bind_quiet_session();
        door_test::open_caller_port();
        ASSERT_TRUE(port_selected_ok);
    }

    // The keys door_get_key hands out for the caller's `bytes`, a named key written as <code>,
    // a sysop key as [command].
    static std::string keys_for(const std::string& bytes) {
        test_machine::line(1).push(bytes);
        std::string got;
        char key = 0;
        while (door_get_key_for(key, 500)) {
            if (key != 0) got += key;
            else if (door_session.named_key != named_key::NONE)
                got += "<" + std::to_string(door_session.named_key) + ">";
            else
                got += "[" + std::to_string(door_session.sysop_command) + "]";
        }
        return got;
    }
};

TEST_F(KeyWaitTest, NoKeyInTimeGivesNoneWhenTheTimeHasPassed) {
    const std::uint32_t waits[] = {0, 35, 1000, 60'000};
    for (std::uint32_t ms : waits) {
        SCOPED_TRACE(ms);
        std::uint64_t start = test_machine::now_ms();
        char key = 'x';
        EXPECT_FALSE(door_get_key_for(key, ms));
        EXPECT_EQ(key, 0);
        std::uint64_t waited = test_machine::now_ms() - start;
        EXPECT_GE(waited, ms);
        EXPECT_LE(waited, ms + 20);  // the clock's hundredths and one idle pass
    }
}

TEST_F(KeyWaitTest, AKeyInTimeComesWhenItCame) {
    std::uint64_t start = test_machine::now_ms();
    test_machine::line(1).push_at(start + 700, "k");
    char key = 0;
    EXPECT_TRUE(door_get_key_for(key, 1000));
    EXPECT_EQ(key, 'k');
    EXPECT_LT(test_machine::now_ms() - start, 800u);
    door_session.pending_input = "p";
    EXPECT_TRUE(door_get_key_for(key, 0));
    EXPECT_EQ(key, 'p');
}

TEST_F(KeyWaitTest, SysopKeysAreCarriedOutAsByDoorGetKey) {
    test_machine::push_extended(scan::F1 + 1);  // F2: for the door
    char key = 'x';
    EXPECT_TRUE(door_get_key_for(key, 1000));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(door_session.sysop_command, 2);
    door_session.status_style = 5;
    test_machine::push_extended(scan::F1);  // F1: the next bar style
    EXPECT_TRUE(door_get_key_for(key, 1000));
    EXPECT_EQ(door_session.status_style, 1);
}

TEST_F(KeyWaitTest, ALostCarrierEndsTheWaitOnlyWhenAskedToSaySo) {
    test_machine::line(1).set_carrier(false);
    char key = 'x';
    EXPECT_EQ(door_wait_for_key(key, NO_TIMEOUT, true), KeyWaitEnd::carrier);
    EXPECT_EQ(key, 0);
    EXPECT_EXIT(door_get_key_for(key, 1000), ::testing::ExitedWithCode(0), "");
}

TEST_F(KeyWaitTest, NamedKeysFromTheCallersSequences) {
    struct Case {
        const char* bytes;
        const char* keys;
    };
    const Case cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "\x05\x18\x04\x13"},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", "\x05\x18\x04\x13"},
        {"\x1b[1;5C", "\x04"},  // a modifier passed over
        {"\x1b[H\x1b[F\x1bOH\x1bOF", "<71><79><71><79>"},
        {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "<71><79><71><79>"},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "<82><83><73><81>"},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", "<59><60><61><62>"},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "<59><60><61><62><63>"},
        {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "<64><65><66><67><68>"},
        {"\x1b[23~\x1b[24~", "<133><134>"},
        {"\x1b[[A\x1b[[E", "<59><63>"},  // the Linux console's F1 and F5
        {"\x1b[1;2P", "<59>"},
        {"\x1b[9~a\x1b[99~b\x1b[1234~c", "abc"},  // unknown ones dropped
        {"\x1bx", "\x1bx"},
        {"\x1b", "\x1b"},
        {"\x1b[", ""},  // incomplete: dropped
        {"\x1b[111111111111111111~z", "111111~z"},  // past the longest sequence: the rest as keys
    };
    door_session.named_keys_on = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(keys_for(c.bytes), c.keys);
    }
}

TEST_F(KeyWaitTest, NamedKeysFromTheLocalKeyboardAreTheSame) {
    door_session.named_keys_on = true;
    const std::uint8_t scans[] = {scan::UP, scan::DOWN, scan::RIGHT, scan::LEFT, scan::HOME,
                                  scan::END, scan::INSERT, scan::DELETE, scan::PAGE_UP,
                                  scan::PAGE_DOWN, 133, 134, 45 /* Alt-X: none */};
    for (std::uint8_t scan_code : scans) test_machine::push_extended(scan_code);
    test_machine::push_extended(scan::F1 + 1);  // F2 stays the sysop's
    EXPECT_EQ(keys_for(""), "\x05\x18\x04\x13<71><79><82><83><73><81><133><134>[2]");
}

TEST_F(KeyWaitTest, WithNamedKeysOffEveryKeyComesAsItAlwaysHas) {
    test_machine::push_extended(scan::HOME);
    EXPECT_EQ(keys_for("\x1b[Ha\x1b[3~\x1bOP"), "Ga\x1bOP");
    EXPECT_EQ(door_session.named_key, named_key::NONE);
}

}  // namespace
