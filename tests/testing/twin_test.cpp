// SPDX-License-Identifier: MIT
// The test machine as the real thing's twin: a UTF-8 caller's bytes in and out as a host line
// with `,utf8` carries them; the page a time-limit end leaves.
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "platform/caller_terminal.h"
#include "platform/console.h"
#include "support/kit_test.h"
#include "testing/program_end.h"

using namespace zelvoran;

namespace {

using test_machine::ProgramEnd;
using test_machine::run_door;

class TwinTest : public KitTest {};

constexpr char BOX_CORNER = '\xC9';                 // code page 437's double top-left corner
constexpr const char* BOX_CORNER_UTF8 = "\u2554";    // the same glyph for a UTF-8 terminal
constexpr char E_ACUTE = '\x82';                    // code page 437's e with acute
constexpr const char* E_ACUTE_UTF8 = "\u00e9";

bool door_sets_utf8 = false;  // the door says the caller speaks UTF-8 (caller_set_utf8)

// Sends the corner, then tells back the key the caller typed, as its code.
void corner_door() {
    door_start(false);
    if (door_sets_utf8) caller_set_utf8(1, true);
    door_write(std::string(1, BOX_CORNER));
    char key = 0;
    door_get_key(key);
    door_write_line("key " + std::to_string(static_cast<unsigned char>(key)));
}

TEST_F(TwinTest, AUtf8CallerGetsGlyphsAndItsCharactersReachTheDoorAsCodePage437) {
    struct Case {
        const char* name;
        bool line_utf8;  // wired with ,utf8; else the door says so with caller_set_utf8
    };
    const Case cases[] = {{"a utf8 line", true}, {"caller_set_utf8", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        test_machine::line(1).set_utf8(c.line_utf8);
        test_machine::line(1).push_at(1, E_ACUTE_UTF8);
        door_sets_utf8 = !c.line_utf8;
        ProgramEnd end = run_door({"1", "2400"}, corner_door);
        EXPECT_EQ(end.exit_code, 0);
        const std::string& sent = end.sent_on(1);
        EXPECT_NE(sent.find(BOX_CORNER_UTF8), std::string::npos);
        EXPECT_EQ(sent.find(BOX_CORNER), std::string::npos);
        EXPECT_NE(sent.find("key " + std::to_string(static_cast<unsigned char>(E_ACUTE))),
                  std::string::npos)
            << sent;
    }
}

TEST_F(TwinTest, ACodePage437CallerGetsTheBytesAsTheDoorSentThem) {
    door_sets_utf8 = false;
    test_machine::line(1).push_at(1, std::string(1, E_ACUTE));
    ProgramEnd end = run_door({"1", "2400"}, corner_door);
    EXPECT_NE(end.sent_on(1).find(BOX_CORNER), std::string::npos);
    EXPECT_NE(end.sent_on(1).find("key 130"), std::string::npos);
}

// Shows the bar, writes a line and waits for a key the sysop or the clock answers.
void waiting_door() {
    door_start(false);
    show_status_bar(1);
    door_write_line("first line");
    char key = 0;
    door_get_key(key);
}

TEST_F(TwinTest, ATimeLimitEndLeavesThePageAsTheSysopsExitDoesWithTheBarOnTheBottomRow) {
    constexpr std::uint8_t F9 = 67;
    test_machine::push_extended(F9);
    ProgramEnd by_sysop = run_door({}, waiting_door);
    test_machine::bind();
    ProgramEnd by_clock = run_door({}, waiting_door);
    ASSERT_TRUE(by_clock.halted);
    for (std::uint8_t row = 1; row < SCREEN_ROWS; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(by_clock.row(row), by_sysop.row(row));
    }
    const std::string& bar = by_clock.row(SCREEN_ROWS);
    EXPECT_EQ(bar.substr(0, 8), " UNKNOWN");
    EXPECT_EQ(bar.substr(0, 68), by_sysop.row(SCREEN_ROWS).substr(0, 68));
    // No time left reads 0, not a negative count as 65535.
    EXPECT_EQ(bar.substr(67, 9), "Time: 0  ");
}

}  // namespace
