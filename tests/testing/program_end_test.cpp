// SPDX-License-Identifier: MIT
// A door run to its end on the test machine: what the program left behind reaches the test,
// however the program ended, and the test process itself is left as it was.
#include <stdexcept>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "platform/runtime.h"
#include "support/kit_test.h"
#include "testing/program_end.h"

using namespace zelvoran;

namespace {

using test_machine::ProgramEnd;
using test_machine::run_door;
using test_machine::run_to_end;

class ProgramEndTest : public KitTest {};

// A door that greets the caller, answers one key and leaves.
void answering_door() {
    door_start(false);
    door_write_line("Press a key");
    char key = 0;
    door_get_key(key);
    door_write("You pressed ");
    door_write_line(std::string(1, key));
}

TEST_F(ProgramEndTest, ADoorRunForACallerLeavesWhatItSentAndShowed) {
    test_machine::line(1).push_at(1, "x");
    ProgramEnd end = run_door({"1", "2400"}, answering_door);
    EXPECT_TRUE(end.halted);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_NE(end.sent_on(1).find("Press a key\r\n"), std::string::npos);
    EXPECT_NE(end.sent_on(1).find("You pressed x\r\n"), std::string::npos);
    EXPECT_EQ(end.sent_on(2), "");
    EXPECT_NE(end.screen().find("You pressed x"), std::string::npos);
    EXPECT_EQ(end.row(25).size(), 80u);
    EXPECT_EQ(end.attributes[0].size(), 80u);
    // The test's own machine is untouched: the caller's byte is still to come for it.
    EXPECT_EQ(test_machine::now_ms(), 0u);
    test_machine::advance_ms(1);
    EXPECT_EQ(test_machine::line(1).pending_input(), 1u);
}

TEST_F(ProgramEndTest, EveryWayOutIsCaught) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        void (*prepare)();
        int exit_code;
        const char* screen_or_message;
    };
    const Case cases[] = {
        {"the sysop's Exit", {"1", "2400"}, [] { test_machine::push_extended(67); }, 0, "Press a key"},
        {"the caller hangs up", {"1", "2400"}, [] { test_machine::line(1).set_carrier(false); }, 0,
         "Carrier's Carried Away"},
        {"the time limit", {}, [] {}, 0, "Press a key"},
        {"a speed that is no number", {"1", "fast"}, [] {}, 106, "runtime error 106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        c.prepare();
        ProgramEnd end = run_door(c.parameters, answering_door);
        EXPECT_TRUE(end.halted);
        EXPECT_EQ(end.exit_code, c.exit_code);
        EXPECT_NE((end.screen() + end.messages).find(c.screen_or_message), std::string::npos)
            << end.screen() << end.messages;
    }
}

TEST_F(ProgramEndTest, TheTestClockRunsOnInTheProgram) {
    test_machine::push_keys_at(90000, "k");
    ProgramEnd end = run_door({}, answering_door);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_GE(end.now_ms, 90000u);
    EXPECT_NE(end.screen().find("You pressed k"), std::string::npos);
}

TEST_F(ProgramEndTest, ABodyThatReturnsEndsWithCodeZeroAndOneThatHaltsWithItsCode) {
    EXPECT_EQ(run_to_end([] {}).exit_code, 0);
    ProgramEnd end = run_to_end([] { halt(3); });
    EXPECT_TRUE(end.halted);
    EXPECT_EQ(end.exit_code, 3);
}

TEST_F(ProgramEndTest, ADoorThatNeverEndsIsReportedAsSuchAndOneThatThrowsEndsThroughHalt) {
    ProgramEnd endless = run_to_end(
        [] {
            // Spins without the kit's waits: a loop of key polls would pass a simulated day in
            // less real time than the limit on a fast machine, and be reported stuck instead.
            volatile bool forever = true;
            while (forever) {
            }
        },
        300);
    EXPECT_TRUE(endless.timed_out);
    EXPECT_FALSE(endless.halted);

    ProgramEnd thrown = run_to_end([] { throw std::runtime_error("no dice"); });
    EXPECT_TRUE(thrown.halted);
    EXPECT_EQ(thrown.exit_code, ESCAPED_EXCEPTION_EXIT);
    EXPECT_NE(thrown.messages.find("no dice"), std::string::npos);
}

}  // namespace
