// SPDX-License-Identifier: MIT
// A line that holds the door up (CTS low for good, as a modem switched off or a pulled cable may
// leave it) on the test machine: the door is let go after the driver's patience, and the sysop's
// keys and the time limit are served while it waits.
#include <string>

#include "comm/uart.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "platform/host/lines/line_host.h"
#include "support/kit_test.h"
#include "testing/program_end.h"

using namespace zelvoran;

namespace {

using test_machine::ProgramEnd;
using test_machine::run_door;

// The DOS door lets a line go as soon as the Linux door lets a caller go who stops reading.
static_assert(LINE_PATIENCE_MS == host_lines::STUCK_PEER_PATIENCE_MS);

constexpr std::uint8_t F9 = 67;
// The driver waits in steps of a timer tick, so an end comes up to one step late.
constexpr std::uint64_t STEP_MS = 60;

class LineHoldTest : public KitTest {};

// A screen for a caller whose line has stopped taking bytes.
void write_to_a_stopped_line() {
    test_machine::line(1).set_cts(false);
    door_write(std::string(2000, 'x'));
    door_write_line("the end");
}

void door_without_time_limit() {
    door_start(false);
    door_session.time_limit_on = false;
    write_to_a_stopped_line();
}

// One minute of time, of which 50 seconds have gone when the line stops.
void door_with_ten_seconds_left() {
    door_start(false);
    door_session.time_limit_minutes = 1;
    door_session.start_hour = 11;
    door_session.start_minute = 59;
    door_session.start_second = 10;  // the test clock starts at 12:00:00
    write_to_a_stopped_line();
}

TEST_F(LineHoldTest, TheDoorIsLetGoWhateverHoldsItUp) {
    struct Case {
        const char* name;
        bool time_limit;
        std::uint64_t sysop_key_at_ms;
        std::uint64_t ends_at_ms;
    };
    const Case cases[] = {
        {"the patience runs out", false, 0, LINE_PATIENCE_MS},
        {"the sysop's Exit", false, 5000, 5000},
        {"the time limit", true, 0, 10'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        if (c.sysop_key_at_ms != 0) test_machine::push_keys_at(c.sysop_key_at_ms, std::string{'\0', F9});
        ProgramEnd end =
            run_door({"1", "2400"}, c.time_limit ? door_with_ten_seconds_left : door_without_time_limit);
        EXPECT_TRUE(end.halted);
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_GE(end.now_ms, c.ends_at_ms);
        EXPECT_LT(end.now_ms, c.ends_at_ms + STEP_MS);
        EXPECT_EQ(end.sent_on(1).find("the end"), std::string::npos);
    }
}

}  // namespace
