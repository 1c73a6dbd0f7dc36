// SPDX-License-Identifier: MIT
// A program blocked reading standard input (an open pipe nobody writes to, as the demo's prompt
// reads it with an empty file name) and told to stop ends through the exit chain at once,
// rather than being killed when the stop signal's grace runs out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/child_process.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

class StandardInputTest : public KitTest {};

// The fault door reading its standard input, `stdin_fd`, headless and with no line wired.
ChildOptions reading_door(const std::string& directory, int stdin_fd) {
    ChildOptions options;
    options.arguments = {FAULT_DOOR_PATH};
    options.environment = {"ZELVORAN_HEADLESS=1", "FAULT_DOOR=stdin"};
    options.unset = {"ZELVORAN_COM1", "ZELVORAN_COM2", "ZELVORAN_COM3", "ZELVORAN_COM4"};
    options.directory = directory;
    options.stdin_fd = stdin_fd;
    return options;
}

TEST_F(StandardInputTest, AStopSignalWhileReadingAnEmptyPipeEndsThroughTheExitChain) {
    struct Case {
        const char* name;
        int signal_number;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        ChildProcess door(reading_door(dir(), pipe_ends[0]));
        ::close(pipe_ends[0]);
        ASSERT_TRUE(door.wait_for_stderr("reading\n")) << door.stderr_text();
        door.signal(c.signal_number);
        ASSERT_TRUE(door.wait_exit()) << door.stderr_text();
        ::close(pipe_ends[1]);  // the pipe stayed open, empty, until the end
        EXPECT_TRUE(WIFEXITED(door.status()) && WEXITSTATUS(door.status()) == 0)
            << describe_status(door.status()) << "\n" << door.stderr_text();
        // The exit procedure ran; the read never finished.
        EXPECT_NE(door.stderr_text().find("carrier_was_lost=0"), std::string::npos) << door.stderr_text();
        EXPECT_EQ(door.stderr_text().find("read\n"), std::string::npos) << door.stderr_text();
    }
}

TEST_F(StandardInputTest, APipedStandardInputIsReadToItsEnd) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ChildProcess door(reading_door(dir(), pipe_ends[0]));
    ::close(pipe_ends[0]);
    ASSERT_TRUE(door.wait_for_stderr("reading\n")) << door.stderr_text();
    const std::string lines = "one\r\ntwo\r\n";
    ASSERT_EQ(::write(pipe_ends[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(pipe_ends[1]);
    ASSERT_TRUE(door.wait_exit()) << door.stderr_text();
    EXPECT_TRUE(WIFEXITED(door.status()) && WEXITSTATUS(door.status()) == 0) << describe_status(door.status());
    EXPECT_NE(door.stderr_text().find("read\n"), std::string::npos) << door.stderr_text();
}

}  // namespace
