// An idle caller on the test clock: a wait for a key that lasts `inactivity_seconds` tells the
// caller and ends the session with exit code 0; keys in time start the count again; no limit
// unless asked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "door/input.h"
#include "door/session.h"
#include "door/start.h"
#include "door_test_support.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr const char* TOLD = "\xFE Inactivity Time Exceeded - Exiting\r\n\r\n";
constexpr const char* REPORT = "inactivity-report.txt";

// What the caller got and when the program ended, seen by the last exit procedure.
void write_report() {
    exit_proc = nullptr;
    write_file(REPORT, std::to_string(test_machine::now_ms() / 1000) + "|" +
                           test_machine::line(1).take_sent());
}

class InactivityTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        unsetenv("ZELVORAN_INACTIVITY");
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
    }
    void TearDown() override {
        unsetenv("ZELVORAN_INACTIVITY");
        KitTest::TearDown();
    }

    // door_start with the report chained behind the kit's exit procedure; the start-up's own
    // output taken away.
    static void start() {
        exit_proc = write_report;
        door_start(false);
        door_session.status_bar_on = false;  // the time limit plays no part
        test_machine::line(1).take_sent();
    }

    static char caller_key_after(std::uint64_t ms, char key) {
        test_machine::advance_ms(ms);
        test_machine::line(1).push(std::string(1, key));
        char got = 0;
        wait_key(got);
        return got;
    }
};

using InactivityDeathTest = InactivityTest;

TEST_F(InactivityDeathTest, ASilentCallerIsToldAndTheSessionEndsWithZero) {
    EXPECT_EXIT(
        {
            start();
            door_session.inactivity_seconds = 60;
            char key = 0;
            wait_key(key);
        },
        ::testing::ExitedWithCode(0), "");
    std::string report = read_file(REPORT);
    std::string ended_at = report.substr(0, report.find('|'));
    EXPECT_EQ(ended_at, "60") << report;
    EXPECT_EQ(report.substr(report.find('|') + 1), TOLD);
}

TEST_F(InactivityDeathTest, KeysInTimeStartTheCountAgain) {
    EXPECT_EXIT(
        {
            start();
            door_session.inactivity_seconds = 60;
            if (caller_key_after(50'000, 'a') != 'a') halt(3);
            if (caller_key_after(50'000, 'b') != 'b') halt(3);
            test_machine::push_keys_at(test_machine::now_ms() + 59'000, "c");  // the sysop's key
            char key = 0;
            wait_key(key);
            if (key != 'c') halt(3);
            wait_key(key);
        },
        ::testing::ExitedWithCode(0), "");
    std::string report = read_file(REPORT);
    EXPECT_EQ(report.substr(0, report.find('|')), "219") << report;  // 100 + 59 + 60 seconds
    EXPECT_EQ(report.substr(report.find('|') + 1), TOLD);
}

TEST_F(InactivityTest, OffUnlessAskedAndTheVariableSetsIt) {
    start();
    EXPECT_EQ(door_session.inactivity_seconds, 0);
    EXPECT_EQ(caller_key_after(10ull * 60 * 60 * 1000, 'x'), 'x');  // ten hours of silence
    setenv("ZELVORAN_INACTIVITY", "90", 1);
    test_machine::bind();
    run_module_start_up();
    door_start(false);
    EXPECT_EQ(door_session.inactivity_seconds, 90);
}

}  // namespace
