// SPDX-License-Identifier: MIT
// The session record at load, and the door program's entry.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "door/program.h"
#include "door/session.h"
#include "door/start_storage.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

// Checks the global records door_session and door_start_storage as they stand before any session
// starts, and what bind does to the first after it was changed. None of the record tests calls
// door_start, so the values seen are the initial ones. Types, sizes and field order are held by
// static_asserts. The last two tests hand door_run_program a main routine; it ends the program, so
// each call runs in a child process of which only the exit code and stderr are seen.
class SessionRecordTest : public KitTest {};

TEST_F(SessionRecordTest, EveryFieldIsZeroAtLoad) {
    const DoorSession& s = door_session;
    EXPECT_FALSE(s.local_mode);
    EXPECT_EQ(s.screen_rows, 0);
    EXPECT_EQ(s.highlight_colour, 0);
    EXPECT_EQ(s.caller_baud, 0);
    EXPECT_EQ(s.locked_baud, 0);
    EXPECT_TRUE(s.user_name.empty());
    EXPECT_TRUE(s.banner_text.empty());
    EXPECT_EQ(door_start_storage.saved_exit_proc, nullptr);
    EXPECT_EQ(s.door_text.mode, static_cast<FileMode>(0));
    // Everything before the initialised constants is zero bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    // The scan relies on field order: a field with a nonzero initial value must stand at or after
    // local_off_marker, or the count below is no longer 0.
    std::size_t end = offsetof(DoorSession, local_off_marker);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < end; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    // So is start-up's working storage, kept apart from the door's record.
    const auto* storage = reinterpret_cast<const unsigned char*>(&door_start_storage);
    // The count carries on from the first loop without a reset, so a nonzero byte in the door's
    // record fails both expectations.
    for (std::size_t i = 0; i < sizeof door_start_storage; ++i) nonzero += storage[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST_F(SessionRecordTest, InitialisedConstants) {
    const DoorSession& s = door_session;
    EXPECT_EQ(s.local_off_marker, ":ZELVORAN:");
    const char* extensions[] = {"", "", ".ASC", ".ANS", ".MUS"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.screen_file_extensions[i], extensions[i]);
    // Indexed by PC colour number, where blue is 1 and red is 4; ANSI has the two the other way
    // round, hence 34 at index 1 and 31 at index 4.
    const std::int16_t fg[] = {30, 34, 32, 36, 31, 35, 33, 37};
    const std::int16_t bg[] = {40, 44, 42, 46, 41, 45, 43, 47};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.ansi_foreground_codes[i], fg[i]);
        EXPECT_EQ(s.ansi_background_codes[i], bg[i]);
    }
}

TEST_F(SessionRecordTest, FieldTypesAndSizes) {
    // These are checked when the file is compiled, so a changed type, size or order stops the
    // build before a test can run.
    static_assert(std::is_same_v<decltype(DoorSession::caller_baud), std::int32_t>);
    static_assert(std::is_same_v<decltype(DoorSession::time_limit_minutes), std::int16_t>);
    static_assert(std::is_same_v<decltype(DoorSession::security_level), std::uint16_t>);
    static_assert(sizeof(DoorStartStorage::exitinfo_record) == 2363);
    static_assert(sizeof(DoorStartStorage::config_record) == 6331);
    static_assert(decltype(DoorSession::user_name)::capacity == 30);
    static_assert(decltype(DoorSession::config_text)::capacity == 70);
    static_assert(offsetof(DoorSession, time_warning_minutes) < offsetof(DoorSession, door_text_last_char));
    static_assert(offsetof(DoorSession, door_text) < offsetof(DoorSession, status_style));
    SUCCEED();
}

TEST_F(SessionRecordTest, BindPutsTheRecordBack) {
    door_session.local_mode = true;
    door_session.user_name = "SOMEONE";
    // One of the constants is changed too, so a bind that merely zeroed the record would fail.
    door_session.local_off_marker = "changed";
    test_machine::bind();
    EXPECT_FALSE(door_session.local_mode);
    EXPECT_TRUE(door_session.user_name.empty());
    EXPECT_EQ(door_session.local_off_marker, ":ZELVORAN:");
}

void door_body() { std::fprintf(stderr, "door body ran\n"); }

TEST_F(SessionRecordTest, DoorProgramRunsItsMainThenEndsWithCodeZero) {
    char program[] = "door";
    char* argv[] = {program, nullptr};
    // The last argument is matched against the child's stderr, which is why door_body prints there
    // and not to stdout.
    EXPECT_EXIT(door_run_program(1, argv, door_body), ::testing::ExitedWithCode(0), "door body ran");
}

// Any callable is a main routine: a lambda with captures, or one that returns its exit code.
TEST_F(SessionRecordTest, DoorProgramTakesAnyCallable) {
    char program[] = "door";
    char* argv[] = {program, nullptr};
    const std::string greeting = "captured greeting";
    EXPECT_EXIT(door_run_program(1, argv, [&greeting] { std::fprintf(stderr, "%s\n", greeting.c_str()); }),
                ::testing::ExitedWithCode(0), "captured greeting");
    // An empty pattern matches whatever was printed, so only the returned 7 counts.
    EXPECT_EXIT(door_run_program(1, argv, [] { return 7; }), ::testing::ExitedWithCode(7), "");
    struct Door {
        int code;
        int operator()() const { return code; }
    };
    // The object is const and carries data, so it can be called only through its const operator()
    // and cannot pass as a plain function pointer.
    const Door door{42};
    EXPECT_EXIT(door_run_program(1, argv, door), ::testing::ExitedWithCode(42), "");
}

}  // namespace
