// SPDX-License-Identifier: MIT
// The door log: the session's start and each way it ends, the sysop's commands and the door's own
// lines, one whole line each, from two nodes writing at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "door/text_codes.h"
#include "door_test_support.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

// The date, time, node and process every line starts with, on the test machine.
const std::string STAMP = R"(2000-01-01 \d\d:\d\d:\d\d node \d+ pid \d+ )";

// getline splits at the line feed, so the newline that ends the log adds no empty last line, and
// an empty log gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines without their stamps; a line without one is kept whole, to fail the comparison.
std::vector<std::string> events_of(const std::string& text) {
    std::vector<std::string> events;
    // Anchored at the start of the line, so stamp-like text further along a line stays in the
    // event.
    const std::regex stamp("^" + STAMP);
    for (const std::string& line : lines_of(text)) events.push_back(std::regex_replace(line, stamp, ""));
    return events;
}

class DoorLogTest : public KitTest {
protected:
    // ZELVORAN_NODE is removed so that a value set where the tests run cannot change the node or
    // refuse the start. The command line is where the "COM1 at 2400 bps" of the expected start
    // line comes from.
    void SetUp() override {
        KitTest::SetUp();
        unsetenv("ZELVORAN_NODE");
        setenv("ZELVORAN_LOG", log_path().c_str(), 1);
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
    }
    // The environment belongs to the whole test process: a variable left set would reach the tests
    // that run after this one.
    void TearDown() override {
        unsetenv("ZELVORAN_LOG");
        unsetenv("ZELVORAN_NODE");
        KitTest::TearDown();
    }
    std::string log_path() const { return dir() + "/door.log"; }

    static void start() {
        // The name is set before door_start because the start line quotes it.
        door_session.door_name = "Test Door";
        door_start(false);
    }
};

using DoorLogDeathTest = DoorLogTest;

// Any end through halt: the exit codes are read from the log.
bool ended(int status) { return WIFEXITED(status); }

// Each session runs in a child process, since halt ends the process it is called in. The log file
// on disk outlives the child, and the parent reads it to learn how the session ended.
TEST_F(DoorLogDeathTest, TheStartAndEachWayOutAreLoggedWithWhy) {
    struct Case {
        const char* name;
        std::function<void()> session;
        // The events expected after the start line, in order and without their stamps.
        std::vector<std::string> after_start;
    };
    const Case cases[] = {
        {"the door's own end", [] { door_log("a line of the door's own"); halt(5); },
         {"a line of the door's own", "end: door ended, exit code 5"}},
        {"the sysop's Exit",
         [] {
             test_machine::push_extended(scan::F1);
             // One below F10 is F9, the exit key. F1 goes first to show that a command which does
             // not end the session is logged too.
             test_machine::push_extended(scan::F10 - 1);
             char key;
             door_get_key(key);
             door_get_key(key);
         },
         {"sysop: F1 (status bar)", "sysop: F9 (exit)", "end: sysop exit, exit code 0"}},
        {"the sysop's Hangup",
         [] {
             test_machine::push_extended(scan::F10);
             char key;
             door_get_key(key);
         },
         {"sysop: F10 (hang-up)", "end: sysop hang-up, exit code 0"}},
        {"a lost carrier",
         [] {
             test_machine::line(1).set_carrier(false);
             door_write("anyone there?");
         },
         {"end: carrier lost, exit code 0"}},
        {"the time limit",
         [] {
             door_session.time_limit_minutes = 2;
             // Exactly the limit, 2 minutes or 120,000 ms. The status bar call that follows is
             // where the session ends.
             test_machine::advance_ms(2 * 60 * 1000);
             show_status_bar(1);
         },
         {"end: time limit, exit code 0"}},
        {"inactivity",
         [] {
             // No key is queued, so the wait in wait_key can only run into the limit.
             door_session.inactivity_seconds = 30;
             char key;
             wait_key(key);
         },
         {"end: inactivity, exit code 0"}},
        {"a runtime error",
         [] {
             TextFile missing;
             // Nothing creates this file, so reset fails, and the log words the failure like the
             // door's own halt, with exit code 2.
             assign(missing, Text("no-such-file.txt"));
             reset(missing);
         },
         {"end: door ended, exit code 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines are added to the log, so one left by the case before would spoil the comparison.
        // For the first case there is no file yet and the failed unlink does no harm.
        unlink(log_path().c_str());
        // The halt(99) is reached only by a session that returns instead of ending. As `ended`
        // accepts any exit code, the log then gives it away with "exit code 99".
        EXPECT_EXIT(
            {
                start();
                c.session();
                halt(99);
            },
            ended, "");
        std::vector<std::string> expected{R"(start: "Test Door" caller "UNKNOWN" on COM1 at 2400 bps)"};
        expected.insert(expected.end(), c.after_start.begin(), c.after_start.end());
        std::string log = read_file(log_path());
        EXPECT_EQ(events_of(log), expected) << log;
        // The replacement in events_of leaves a line with no stamp unchanged, so it can equal the
        // expected event. The stamp therefore needs this check of its own.
        for (const std::string& line : lines_of(log)) EXPECT_TRUE(std::regex_search(line, std::regex("^" + STAMP))) << line;
    }
}

TEST_F(DoorLogDeathTest, ARefusedStartIsLoggedWithItsMessage) {
    setenv("ZELVORAN_NODE", "300", 1);
    // The last argument is matched against the child's standard error, so the message must appear
    // there as well as in the log. The log then holds the refusal alone, with no start line.
    EXPECT_EXIT(start(), ended, "ZELVORAN_NODE");
    EXPECT_EQ(events_of(read_file(log_path())),
              std::vector<std::string>{"refused start: ZELVORAN_NODE=300: not a number from 0 to 255"});
}

TEST_F(DoorLogTest, TheSessionFieldNamesTheLogBeforeTheVariableAndNoneWritesNothing) {
    // ZELVORAN_LOG still names log_path() here, so the missing file below shows that the session
    // field wins and that the variable's file is not even created.
    door_session.log_file_name = Text(dir() + "/own.log");
    door_log("to the door's own");
    EXPECT_EQ(events_of(read_file(dir() + "/own.log")), std::vector<std::string>{"to the door's own"});
    EXPECT_FALSE(file_exists(log_path()));

    door_session.log_file_name.clear();
    unsetenv("ZELVORAN_LOG");
    door_log("to no log");
    EXPECT_FALSE(file_exists(log_path()));
}

TEST_F(DoorLogTest, ALineIsStampedAndNeverBreaksOrRunsLong) {
    // Single digits on purpose: the stamp must pad them, as in 09:05:07.
    test_machine::set_time_of_day(9, 5, 7);
    door_session.node_number = 7;
    // The CR and the LF each become a space, hence the two spaces after JOE in the expected line.
    // The text after them cannot pass for a line with its own stamp.
    door_log("a caller named \"JOE\r\n2000-01-01 fake line\"");
    door_log(std::string(400, 'x'));
    std::vector<std::string> lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(lines[0], "2000-01-01 09:05:07 node 7 pid " + pid + " a caller named \"JOE  2000-01-01 fake line\"");
    // The limit counts the stamp as well as the text, but not the newline, which lines_of has
    // taken off.
    EXPECT_EQ(lines[1].size(), LOG_LINE_MOST);
}

// Two nodes log at once, each from its own process: every line arrives whole, and each node's
// lines in the order it wrote them.
TEST_F(DoorLogTest, TwoNodesAtOnceWriteWholeLinesInOrder) {
    // Keep this at 1000 or less: the numbers run from 000 to 399, and the pattern below wants
    // exactly three digits.
    constexpr int LINES = 400;
    constexpr std::size_t PAYLOAD = 250;
    door_session.log_file_name = Text(log_path());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> nodes;
    for (std::uint8_t node = 1; node <= 2; ++node) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The read below returns only when no process holds the write end open, so a child
            // that kept its own copy would wait for ever.
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);  // both start together, when the pipe closes
            door_session.node_number = node;
            // Node 1 writes a run of 'b' and node 2 a run of 'c', so a line mixed from both cannot
            // match its node's payload.
            std::string payload(PAYLOAD, static_cast<char>('a' + node));
            for (int i = 0; i < LINES; ++i) door_log(std::string(text_printf("line %03d ", i).view()) + payload);
            // Leaves without the exit handlers and without flushing the stdio buffers copied from
            // the parent, which would otherwise act a second time.
            _exit(0);
        }
        nodes.push_back(pid);
    }
    close(go[0]);
    // The last open write end: closing it, after both forks, releases the two children together.
    close(go[1]);
    for (pid_t pid : nodes) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Takes the date and time from STAMP and spells out the rest, to capture the node, pid, line
    // number and payload.
    const std::regex whole("^" + STAMP.substr(0, STAMP.find("node")) + R"(node ([12]) pid (\d+) line (\d{3}) ([a-z]+)$)");
    std::map<int, int> next_line;  // by node
    std::vector<std::string> lines = lines_of(read_file(log_path()));
    EXPECT_EQ(lines.size(), 2u * LINES);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        int node = std::stoi(m[1]);
        EXPECT_EQ(m[4].str(), std::string(PAYLOAD, static_cast<char>('a' + node))) << line;
        // A node's entry starts at 0 when first used, then steps up by one for each of its lines.
        // A lost, repeated or swapped line shows as a wrong number, while lines of the other node
        // may come between.
        EXPECT_EQ(std::stoi(m[3]), next_line[node]++) << line;
    }
    EXPECT_EQ(next_line[1], LINES);
    EXPECT_EQ(next_line[2], LINES);
}

}  // namespace
