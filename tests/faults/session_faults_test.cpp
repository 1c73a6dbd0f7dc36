// SPDX-License-Identifier: MIT
// Faults of the session itself: a RemoteAccess time limit above the signed range, a limit raised
// past it, and a caller's modem that keeps the call when the door drops DTR.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "door/input.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "door/door_test_support.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr std::size_t TIME_LIMIT_OFFSET = 1293;
constexpr std::uint64_t MINUTE_MS = 60'000;

// RemoteAccess files with nothing but a time limit.
void write_remote_access_files(std::uint16_t time_limit) {
    std::string exitinfo(EXITINFO_RECORD_BYTES, '\0');
    exitinfo[TIME_LIMIT_OFFSET] = static_cast<char>(time_limit & 0xFF);
    exitinfo[TIME_LIMIT_OFFSET + 1] = static_cast<char>(time_limit >> 8);
    write_file("EXITINFO.BBS", exitinfo);
    write_file("CONFIG.RA", std::string(CONFIG_RECORD_BYTES, '\0'));
}

class SessionFaultTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
    }

    static char key_from_caller(const std::string& bytes) {
        test_machine::line(1).push(bytes);
        char ch = 0;
        door_get_key(ch);
        return ch;
    }
};

TEST_F(SessionFaultTest, ATimeLimitAboveTheSignedRangeLeavesTheCallerTime) {
    for (std::uint16_t stored : {std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(stored);
        test_machine::bind();
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
        write_remote_access_files(stored);
        door_start(true);
        test_machine::advance_ms(90 * MINUTE_MS);
        EXPECT_EQ(key_from_caller("x"), 'x');  // the status bar's time check has run
        EXPECT_GT(minutes_left(), 30000);
    }
}

TEST_F(SessionFaultTest, ALongLimitRaisedFurtherDoesNotWrapToNoTime) {
    write_remote_access_files(32767);
    door_start(true);
    door_session.extra_minutes = 1000;
    EXPECT_EQ(minutes_left(), 32767);
    test_machine::advance_ms(10 * MINUTE_MS);
    EXPECT_EQ(key_from_caller("y"), 'y');
    EXPECT_EQ(minutes_left(), 32767);
}

using SessionFaultDeathTest = SessionFaultTest;

// Seen from the exit procedure that was current before the session: the exit code 0, DTR down,
// the call still there, and the hang-up's wait bounded on the test clock.
std::uint64_t hang_up_started_ms = 0;
constexpr std::uint64_t HANG_UP_PATIENCE_MS = 60'000;

void check_hang_up_at_exit() {
    test_machine::TestLine& line = test_machine::line(1);
    bool ok = exit_code == 0 && !line.dtr() && line.carrier() &&
              test_machine::now_ms() - hang_up_started_ms < HANG_UP_PATIENCE_MS;
    _exit(ok ? 0 : 1);
}

TEST_F(SessionFaultDeathTest, HangUpEndsThroughTheExitChainEvenWhenTheModemKeepsTheCall) {
    EXPECT_EXIT(
        {
            exit_proc = check_hang_up_at_exit;
            door_start(false);
            test_machine::line(1).set_ignores_dtr(true);
            test_machine::push_extended(scan::F10);
            hang_up_started_ms = test_machine::now_ms();
            char ch = 0;
            door_get_key(ch);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
