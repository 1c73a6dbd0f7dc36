// SPDX-License-Identifier: MIT
// An idle caller on the test clock: a wait for a key that lasts `inactivity_seconds` (counted in
// milliseconds, by every wait: wait_key, key_waiting polls, door_get_key_for) tells the caller
// and ends the session with exit code 0; keys in time start the count again; no limit unless
// asked for. The opt-in warnings: time left at the minutes listed, inactivity some seconds
// before the end, each shown without moving the cursor or changing the colours, none unasked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/start.h"
#include "door/warnings.h"
#include "door_test_support.h"
#include "platform/console.h"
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
    write_file(REPORT, std::to_string(test_machine::now_ms()) + "|" +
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
    EXPECT_EQ(ended_at, "60000") << report;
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
    // 100 + 59 + 60 seconds, and the few milliseconds each key's escape pause took.
    std::uint64_t ended_at = std::stoull(report.substr(0, report.find('|')));
    EXPECT_GE(ended_at, 219'000u) << report;
    EXPECT_LT(ended_at, 219'100u) << report;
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

TEST_F(InactivityDeathTest, ASecondIsAThousandMillisecondsFromAnyPlaceInTheClocksSecond) {
    for (std::uint16_t hundredths : {0, 70, 99}) {
        SCOPED_TRACE(hundredths);
        EXPECT_EXIT(
            {
                test_machine::set_time_of_day(12, 0, 0, hundredths);
                start();
                door_session.inactivity_seconds = 1;
                restart_inactivity_clock();
                std::uint64_t from = test_machine::now_ms();
                exit_proc = [] {
                    exit_proc = nullptr;
                    write_file(REPORT, std::to_string(test_machine::now_ms()));
                };
                write_file("from", std::to_string(from));
                char key = 0;
                wait_key(key);
            },
            ::testing::ExitedWithCode(0), "");
        std::uint64_t quiet = std::stoull(read_file(REPORT)) - std::stoull(read_file("from"));
        EXPECT_GE(quiet, 1000u);
        EXPECT_LE(quiet, 1010u);
    }
}

// A door that polls key_waiting between frames, as the demonstration's prompt does, and never
// waits in wait_key.
TEST_F(InactivityDeathTest, APollingDoorIsServedByKeyWaiting) {
    EXPECT_EXIT(
        {
            start();
            door_session.inactivity_seconds = 2;
            restart_inactivity_clock();
            for (;;) {
                char key = 0;
                if (key_waiting()) door_get_key(key);
                console_delay(35);
            }
        },
        ::testing::ExitedWithCode(0), "");
    std::string report = read_file(REPORT);
    std::uint64_t ended_at = std::stoull(report.substr(0, report.find('|')));
    EXPECT_GE(ended_at, 2000u) << report;
    EXPECT_LE(ended_at, 2100u) << report;  // at the first poll past the limit
    EXPECT_EQ(report.substr(report.find('|') + 1), TOLD);
}

// A row of the sysop's page without its trailing blanks.
std::string page_row(std::uint8_t row) {
    std::string text = test_machine::row_text(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// When the session ended, what the caller got, and rows 2, 3 and 25 of the sysop's page.
void write_time_limit_report() {
    exit_proc = nullptr;
    write_file(REPORT, std::to_string(test_machine::now_ms()) + "|" + test_machine::line(1).take_sent() +
                           "|" + page_row(2) + "|" + page_row(3) + "|" + page_row(25));
}

// The time limit is the status bar's, and every wait of the kit ends the session through it at
// the moment the minutes are used up: not at the bar's next refresh inside wait_key, and in
// polls of key_waiting, which never refresh it. The end's lines go where the caller's cursor is
// (the page does not scroll under the bar), and the bar shows no time left.
TEST_F(InactivityDeathTest, TheTimeLimitEndsEveryWaitAtTheMinute) {
    struct Case {
        const char* name;
        void (*wait)();
    };
    const Case cases[] = {
        {"wait_key", [] {
             char key = 0;
             wait_key(key);
         }},
        {"key_waiting polls", [] {
             for (int polls = 0; polls < 10 * 60'000 / 35 && !key_waiting(); ++polls) console_delay(35);
         }},
        {"door_get_key_for", [] {
             char key = 0;
             door_get_key_for(key, 10 * 60'000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
        EXPECT_EXIT(
            {
                start();
                exit_proc = write_time_limit_report;
                DoorSession& s = door_session;
                s.status_bar_on = true;
                s.show_time_exceeded = true;
                s.time_limit_minutes = 1;
                door_write_line("first row");
                test_machine::line(1).take_sent();
                c.wait();
                halt(3);  // the wait came back: the time limit did not end the session
            },
            ::testing::ExitedWithCode(0), "");
        std::string report = read_file(REPORT);
        std::uint64_t ended_at = std::stoull(report.substr(0, report.find('|')));
        EXPECT_GE(ended_at, 60'000u) << report;  // door_start reads the clock at 12:00:00
        EXPECT_LE(ended_at, 60'050u) << report;
        // Start-up's line on row 1, the door's on row 2, the end's below it, and the bar in place.
        EXPECT_EQ(report.substr(report.find('|') + 1),
                  "\xFE Time Limit Exceeded - Exiting\r\n\r\n|first row|\xFE Time Limit Exceeded - Exiting|"
                  " UNKNOWN                        Sec: 0      Baud: 2400   Node: 1   Time: 0");
    }
}

// A screen file is sent, not waited on: its polls for Ctrl-S and Ctrl-K do not end the session
// of a caller who has been quiet past the limit while it was going out.
TEST_F(InactivityDeathTest, AScreenFileIsShownWholeWhateverTheSilence) {
    EXPECT_EXIT(
        {
            start();
            door_session.inactivity_seconds = 1;
            restart_inactivity_clock();
            write_file("LONG.ASC", std::string(3000, 'x'));
            test_machine::advance_ms(5000);  // as if the file had been going out for five seconds
            display_screen_file("LONG.ASC", true);
            halt(3);  // shown whole: the session did not end on the way
        },
        ::testing::ExitedWithCode(3), "");
    std::string report = read_file(REPORT);
    EXPECT_NE(report.find(std::string(3000, 'x')), std::string::npos) << report;
}

// The warning line: at column 1 of the window's last row in the notice colours, then the
// colours and the cursor as they were.
std::string warning_bytes(const std::string& text, int row, int column) {
    return "\x1b[24;1f\x1b[1;37;41m" + text + "\x1b[0m\x1b[" + std::to_string(row) + ";" +
           std::to_string(column) + "f";
}

TEST_F(InactivityTest, TheInactivityWarningComesTheSecondsAskedBeforeTheEnd) {
    start();
    door_session.inactivity_seconds = 60;
    door_session.inactivity_warning_seconds = 15;
    restart_inactivity_clock();
    door_set_colours(7, 0);
    door_goto(5, 3);
    test_machine::line(1).take_sent();
    const std::string told = warning_bytes("Are you still there? The door closes in 15 seconds.", 3, 5);
    char key = 0;
    EXPECT_FALSE(door_get_key_for(key, 44'900));
    EXPECT_EQ(test_machine::line(1).take_sent(), "");
    EXPECT_FALSE(door_get_key_for(key, 200));
    EXPECT_EQ(test_machine::line(1).take_sent(), told);
    EXPECT_EQ(test_machine::row_text(24).substr(0, 20), "Are you still there?");
    EXPECT_EQ(test_machine::cursor_column(), 5);
    EXPECT_EQ(test_machine::cursor_row(), 3);
    EXPECT_FALSE(door_get_key_for(key, 10'000));
    EXPECT_EQ(test_machine::line(1).take_sent(), "");  // once a quiet spell
    // A key starts the count again, and the warning with it, worded as the door likes.
    EXPECT_EQ(caller_key_after(0, 'k'), 'k');
    door_session.inactivity_warning_text = "Hello? %d s";
    EXPECT_FALSE(door_get_key_for(key, 45'100));
    EXPECT_EQ(test_machine::line(1).take_sent(), warning_bytes("Hello? 15 s", 3, 5));
}

TEST_F(InactivityTest, TimeLeftWarningsAtTheMinutesListedAndNoneUnasked) {
    struct Case {
        const char* name;
        const char* list;
        std::string expected;  // minute of the warning: its text
    };
    const Case cases[] = {
        {"none unasked", "", ""},
        {"5, 2 and 1 minutes", "5,2,1",
         "5: You have 5 minute(s) left.|8: You have 2 minute(s) left.|9: You have 1 minute(s) left.|"},
        {"in any order, past ones given once", "1,20,3", "0: You have 10 minute(s) left.|"
                                                        "7: You have 3 minute(s) left.|"
                                                        "9: You have 1 minute(s) left.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
        start();
        door_session.time_limit_minutes = 10;
        ASSERT_TRUE(set_time_left_warnings(c.list));
        std::string got;
        char key = 0;
        // Waits from half a minute to half a minute, so that each whole minute falls inside one.
        for (int minute = 0; minute < 10; ++minute) {
            EXPECT_FALSE(door_get_key_for(key, minute == 0 ? 30'000 : 60'000));
            std::string sent = test_machine::line(1).take_sent();
            if (sent.empty()) continue;
            std::size_t from = sent.find("m", sent.find("\x1b[1;37;41")) + 1;
            got += std::to_string(minute) + ": " + sent.substr(from, sent.find('\x1b', from) - from) + "|";
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(InactivityTest, TimeAddedArmsAWarningAgain) {
    start();
    door_session.time_limit_minutes = 3;
    ASSERT_TRUE(set_time_left_warnings("2"));
    char key = 0;
    EXPECT_FALSE(door_get_key_for(key, 70'000));
    EXPECT_NE(test_machine::line(1).take_sent(), "");
    door_session.extra_minutes = 5;
    EXPECT_FALSE(door_get_key_for(key, 60'000));
    EXPECT_EQ(test_machine::line(1).take_sent(), "");
    EXPECT_FALSE(door_get_key_for(key, 5 * 60'000));
    EXPECT_NE(test_machine::line(1).take_sent().find("You have 2 minute(s) left."), std::string::npos);
}

TEST_F(InactivityTest, ListsOfMinutes) {
    struct Case {
        const char* list;
        bool taken;
    };
    const Case cases[] = {{"5,2,1", true}, {"0", true}, {"255,1", true}, {"1,2,3,4,5,6,7,8", true},
                          {"1,2,3,4,5,6,7,8,9", false}, {"256", false}, {"5,,1", false},
                          {"5,", false}, {",5", false}, {"5 2", false}, {"x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        door_session.time_left_warnings[0] = 42;
        EXPECT_EQ(set_time_left_warnings(c.list), c.taken);
        if (!c.taken) {
            EXPECT_EQ(door_session.time_left_warnings[0], 42);
        }
    }
    EXPECT_TRUE(set_time_left_warnings("5,2"));
    const std::uint8_t expected[TIME_LEFT_WARNINGS] = {5, 2};
    for (std::size_t i = 0; i < TIME_LEFT_WARNINGS; ++i) EXPECT_EQ(door_session.time_left_warnings[i], expected[i]);
}

TEST_F(InactivityTest, TheSysopsVariablesSetTheWarningsAndTheNamedKeys) {
    setenv("ZELVORAN_TIME_WARNINGS", "5,1", 1);
    setenv("ZELVORAN_INACTIVITY_WARNING", "30", 1);
    setenv("ZELVORAN_NAMED_KEYS", "1", 1);
    start();
    unsetenv("ZELVORAN_TIME_WARNINGS");
    unsetenv("ZELVORAN_INACTIVITY_WARNING");
    unsetenv("ZELVORAN_NAMED_KEYS");
    EXPECT_EQ(door_session.time_left_warnings[0], 5);
    EXPECT_EQ(door_session.time_left_warnings[1], 1);
    EXPECT_EQ(door_session.inactivity_warning_seconds, 30);
    EXPECT_TRUE(door_session.named_keys_on);
}

TEST_F(InactivityDeathTest, ABadListOfMinutesRefusesTheStart) {
    setenv("ZELVORAN_TIME_WARNINGS", "5;2", 1);
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "ZELVORAN_TIME_WARNINGS=5;2: not a list of minutes");
    unsetenv("ZELVORAN_TIME_WARNINGS");
}

}  // namespace
