// SPDX-License-Identifier: MIT
// Doors that share a directory, as a BBS's nodes share the door's: two demos started together in
// one directory with different command lines, each with its own caller, round after round; a door
// in a directory it may not write; a door for a caller whose port has no line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "demo_process.h"
#include "support/kit_test.h"
#include "support/programs.h"

using namespace zelvoran;

namespace {

// Two new processes meet in the same directory each round, so a clash that depends on timing gets
// many chances to show.
constexpr int ROUNDS = 100;
constexpr char ENTER = '\r';

// One node's command-line speed and screen file name, with the text that is both written to that
// file and expected by its caller.
struct Node {
    const char* speed;
    const char* screen_name;
    std::string screen;
};

// Gives -1 for a door still running or ended by a signal, so a comparison with 0 fails in those
// cases too.
int exit_status_of(ChildProcess& door) {
    return door.exited() && WIFEXITED(door.status()) ? WEXITSTATUS(door.status()) : -1;
}

class SharedDirectoryTest : public ::testing::Test {
protected:
    ScratchDirectory folder_;
};

TEST_F(SharedDirectoryTest, TwoNodesStartedTogetherEachServeTheirOwnCaller) {
    const Node nodes[] = {{"2400", "SCREEN1", "first node's screen\r\n"},
                          {"9600", "SCREEN2", "second node's screen\r\n"}};
    for (const Node& node : nodes) folder_.write(node.screen_name, node.screen);
    folder_.write("PROMPT", "frame\r\n");
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DemoRun runs[2];
        // Both started before either is called.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(start_demo(runs[i], folder_.path(), {"1", nodes[i].speed, nodes[i].screen_name, "PROMPT"},
                                   {}, false));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(runs[i].door->wait_for_stderr(WAITING_NOTICE)) << runs[i].door->stderr_text();
            // Standard error can arrive in pieces. Waiting for the line end after the notice keeps
            // `waiting_port` from reading a port number cut short.
            ASSERT_TRUE(runs[i].door->wait_for([&] {
                const std::string& text = runs[i].door->stderr_text();
                return text.find('\n', text.find(WAITING_NOTICE)) != std::string::npos;
            }));
            ASSERT_TRUE(runs[i].caller.dial(*runs[i].door, waiting_port(runs[i].door->stderr_text())));
        }
        // Both callers are connected by now, and neither door's exit is awaited until both have
        // been sent Enter, so the sessions overlap.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(caller_sees(runs[i], nodes[i].screen + "\x1b[0m")) << runs[i].door->stderr_text();
            // `1 - i` picks the other node: 1 for node 0, 0 for node 1. Its screen text here would
            // mean the doors mixed up their files or callers.
            EXPECT_EQ(runs[i].caller.received().find(nodes[1 - i].screen), std::string::npos);
            ASSERT_TRUE(runs[i].caller.send(std::string(1, ENTER)));
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(runs[i].door->wait_exit()) << runs[i].door->stderr_text();
            EXPECT_EQ(exit_status_of(*runs[i].door), 0) << runs[i].door->stderr_text();
        }
        EXPECT_FALSE(folder_.exists("KARSTOLM.$X$"));
        // A failed EXPECT does not leave the test by itself; this stops the remaining rounds from
        // repeating the same failure.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(SharedDirectoryTest, ADoorInADirectoryItMayNotWriteRunsAndEndsWithZero) {
    // Both files must exist before the directory loses its write permission.
    folder_.write("SCREEN", "read-only screen\r\n");
    folder_.write("PROMPT", "frame\r\n");
    ::chmod(folder_.file("SCREEN").c_str(), 0644);
    ::chmod(folder_.file("PROMPT").c_str(), 0644);
    ::chmod(folder_.path().c_str(), 0555);  // run as nobody when the test is root
    DemoRun run;
    ASSERT_TRUE(start_demo(run, folder_.path(), {"1", "2400", "SCREEN", "PROMPT"}, {}, true, true))
        << run.door->stderr_text();
    EXPECT_TRUE(caller_sees(run, "read-only screen\r\n")) << run.door->stderr_text();
    ASSERT_TRUE(run.caller.send(std::string(1, ENTER)));
    ASSERT_TRUE(run.door->wait_exit()) << run.door->stderr_text();
    EXPECT_EQ(exit_status_of(*run.door), 0) << run.door->stderr_text();
    // The whole listing is compared, so a file the door created and left behind fails the test, as
    // does a missing one.
    EXPECT_EQ(directory_names(folder_.path()), (std::vector<std::string>{"PROMPT", "SCREEN"}));
    ::chmod(folder_.path().c_str(), 0755);
}

TEST_F(SharedDirectoryTest, ACallerPortWithoutALineIsNamedBeforeTheEnd) {
    folder_.write("SCREEN", "screen\r\n");
    folder_.write("PROMPT", "frame\r\n");
    for (const char* port : {"1", "3"}) {
        SCOPED_TRACE(port);
        DemoRun run;
        std::string variable = std::string("ZELVORAN_COM") + port;
        // The final false starts the door without a caller; nothing dials or sends a key in this
        // test, so the door must end by itself.
        ASSERT_TRUE(start_demo(run, folder_.path(), {port, "2400", "SCREEN", "PROMPT"},
                               {"ZELVORAN_COM1="}, false));
        ASSERT_TRUE(run.door->wait_exit()) << run.door->stderr_text();
        EXPECT_EQ(exit_status_of(*run.door), 0);  // a lost carrier, as without a caller
        const std::string& told = run.door->stderr_text();
        // For port "3" the text sought is "COM3 has no line: give ZELVORAN_COM3 a value".
        EXPECT_NE(told.find("COM" + std::string(port) + " has no line: give " + variable + " a value"),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("ZELVORAN_DROP_FILE"), std::string::npos) << told;
    }
}

}  // namespace
