// SPDX-License-Identifier: MIT
// A long session on the test clock: four simulated hours of a caller typing at random, the sysop
// cycling the status bar with F1 and the door raising the caller's time now and then. Nothing
// the caller types may be lost or reordered, the session must not end, and the heap must end as
// it began.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "door/input.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "door/door_test_support.h"
#include "platform/console.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr std::uint64_t SOAK_MS = 4ull * 60 * 60 * 1000;
constexpr std::uint64_t RAISE_EVERY_MS = 5 * 60 * 1000;
constexpr std::int16_t RAISE_MINUTES = 6;
constexpr int F1_EVERY_KEYS = 37;

// Bytes the key layers turn into something else (NUL is dropped, Ctrl-A never handed out,
// Ctrl-N starts the macro, ESC starts a cursor-key sequence) are not typed.
bool typed_as_it_is(std::uint8_t byte) { return byte != 0 && byte != 1 && byte != 14 && byte != 27; }

class SoakTest : public KitTest {};

TEST_F(SoakTest, HoursOfTypingLoseNothingAndLeaveTheHeapAsItWas) {
    run_module_start_up();
    test_machine::set_command_line({"1", "2400", "SCREEN", "PROMPT"});
    door_start(false);
    DoorSession& s = door_session;
    const std::size_t heap_at_start = test_machine::heap_in_use();
    test_machine::line(1).take_sent();

    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> byte_of(0, 255);
    std::uniform_int_distribution<int> pause_ms(0, 2000);
    std::string typed;
    std::string received;
    std::uint64_t next_raise_ms = RAISE_EVERY_MS;
    std::size_t most_sent = 0;
    int bar_commands = 0;
    int bar_commands_seen = 0;
    for (int keys = 1; test_machine::now_ms() < SOAK_MS; ++keys) {
        test_machine::advance_ms(static_cast<std::uint64_t>(pause_ms(random)));
        if (test_machine::now_ms() >= next_raise_ms) {
            s.extra_minutes = static_cast<std::int16_t>(s.extra_minutes + RAISE_MINUTES);
            next_raise_ms += RAISE_EVERY_MS;
        }
        std::uint8_t byte = 0;
        do byte = static_cast<std::uint8_t>(byte_of(random));
        while (!typed_as_it_is(byte));
        typed += static_cast<char>(byte);
        test_machine::line(1).push(std::string(1, static_cast<char>(byte)));
        if (keys % F1_EVERY_KEYS == 0) {
            test_machine::push_extended(scan::F1);
            ++bar_commands;
        }
        // Every key the door is given, until the caller's byte has come.
        while (received.size() < typed.size()) {
            char ch = 0;
            door_get_key(ch);
            if (ch == 0) {
                ASSERT_EQ(s.sysop_command, sysop_command::BAR);
                ++bar_commands_seen;
                continue;
            }
            received += ch;
        }
        std::size_t sent = test_machine::line(1).take_sent().size();
        if (sent > most_sent) most_sent = sent;
    }
    EXPECT_EQ(received, typed);
    EXPECT_EQ(bar_commands_seen, bar_commands);
    EXPECT_GT(typed.size(), 10'000u);
    EXPECT_GT(minutes_left(), 0);
    EXPECT_EQ(test_machine::heap_in_use(), heap_at_start);
    EXPECT_EQ(test_machine::keys_pending(), 0u);
    EXPECT_EQ(test_machine::line(1).pending_input(), 0u);
    EXPECT_LE(most_sent, 64u) << "the caller is sent more and more";
    EXPECT_EQ(s.pending_input.length, 0);
    EXPECT_EQ(s.remote_typeahead.length, 0);
}

}  // namespace
