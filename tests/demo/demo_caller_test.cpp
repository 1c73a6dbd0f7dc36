// SPDX-License-Identifier: MIT
// The demonstration door run as a process with a headless console: what a TCP caller receives
// from start to end, how the caller ends it, and the door started with no parameters at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "demo_support.h"

namespace {

const std::string SCREEN = "\x1b[1;33mZelvoran screen\x1b[0m\r\nsecond line\r\n";
const std::string PROMPT = "frame A\r\nframe B\r\n";
// Start-up reports the multitasker in green, the screen is cleared, the screen file follows and
// its normal end puts the default colour back (from the green, the reset).
const std::string OPENING = std::string("\x1b[32m") + "\x1b[2J" + SCREEN + "\x1b[0m";
constexpr int PROMPT_ROW = 3;  // the screen file leaves the cursor there

// What the caller receives for the first `count` frames: each at column 1 of the prompt row.
std::string frames(int count) {
    const char* lines[] = {"frame A", "frame B"};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\x1b[" + std::to_string(PROMPT_ROW) + ";1f" + lines[i % 2];
    return text;
}

class DemoCallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("SCREEN", SCREEN);
        folder_.write("PROMPT", PROMPT);
        ::mkdir(private_base().c_str(), 0777);
        port_ = free_tcp_port();
        ASSERT_GT(port_, 0);
    }

    std::vector<std::string> wiring() const {
        return {"ZELVORAN_HEADLESS=1", "ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port_),
                "TMPDIR=" + private_base()};
    }

    // Where the door makes its private directory for the scratch file.
    std::string private_base() const { return folder_.file("tmp"); }

    // No scratch file: nothing of it in the door's directory or under TMPDIR.
    void expect_no_scratch_file_left() const {
        EXPECT_FALSE(folder_.exists("KARSTOLM.$X$"));
        EXPECT_EQ(directory_names(private_base()), std::vector<std::string>{});
    }

    ScratchDirectory folder_;
    int port_ = -1;
};

TEST_F(DemoCallerTest, CallerReceivesTheScreenFileThenEveryFrameAndEnterEndsIt) {
    DoorProcess door({"1", "2400", "SCREEN", "PROMPT"}, wiring(), folder_);
    ASSERT_TRUE(door.started());
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port_)) << door.error_output();

    const std::string expected = OPENING + frames(6);
    EXPECT_TRUE(caller.receive_until([&](const std::string& got) { return got.size() >= expected.size(); }));
    EXPECT_EQ(caller.received().substr(0, expected.size()), expected);
    expect_no_scratch_file_left();  // removed once read back, while the door runs

    ASSERT_TRUE(caller.send("\r"));
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
    expect_no_scratch_file_left();
}

TEST_F(DemoCallerTest, OtherKeysAreDiscardedAndThePromptGoesOn) {
    DoorProcess door({"1", "2400", "SCREEN", "PROMPT"}, wiring(), folder_);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port_)) << door.error_output();
    ASSERT_TRUE(caller.receive_until([&](const std::string& got) { return got.size() >= OPENING.size(); }));
    ASSERT_TRUE(caller.send("x q\x1b[A"));
    // Frames still come after the keys: the prompt did not end.
    std::size_t seen = caller.received().size();
    EXPECT_TRUE(caller.receive_until([&](const std::string& got) { return got.size() >= seen + frames(4).size(); }));
    EXPECT_TRUE(door.running());
    ASSERT_TRUE(caller.send("\r"));
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(door.exit_code(), 0);
}

TEST_F(DemoCallerTest, CallerHangingUpEndsTheDoorWithZero) {
    DoorProcess door({"1", "2400", "SCREEN", "PROMPT"}, wiring(), folder_);
    {
        TcpCaller caller;
        ASSERT_TRUE(caller.connect(port_)) << door.error_output();
        ASSERT_TRUE(caller.receive_until([&](const std::string& got) { return got.size() >= OPENING.size() + frames(2).size(); }));
    }
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
}

// The prompt only polls for keys between frames; the inactivity limit is served by those polls,
// and one second of it is one second of real time.
TEST_F(DemoCallerTest, AnIdleCallerIsToldAndTheDoorEndsDuringThePrompt) {
    std::vector<std::string> environment = wiring();
    environment.push_back("ZELVORAN_INACTIVITY=1");
    DoorProcess door({"1", "2400", "SCREEN", "PROMPT"}, environment, folder_);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port_)) << door.error_output();
    auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(caller.receive_until([&](const std::string& got) { return got.size() >= OPENING.size() + frames(2).size(); }));
    EXPECT_TRUE(caller.wait_closed());
    auto quiet = std::chrono::steady_clock::now() - connected;
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
    const std::string told = "\xFE Inactivity Time Exceeded - Exiting\r\n\r\n";
    ASSERT_GE(caller.received().size(), told.size());
    EXPECT_EQ(caller.received().substr(caller.received().size() - told.size()), told);
    EXPECT_GE(quiet, std::chrono::milliseconds(1000));
    EXPECT_LT(quiet, std::chrono::milliseconds(5000));
}

TEST_F(DemoCallerTest, MissingPromptFileEndsWithFileNotFound) {
    DoorProcess door({"1", "2400", "SCREEN", "NOPROMPT"}, wiring(), folder_);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port_)) << door.error_output();
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(caller.received(), OPENING) << "the screen file, then the exit chain closes the line";
    EXPECT_EQ(door.exit_code(), 2);
}

TEST_F(DemoCallerTest, MalformedSpeedEndsWithInvalidNumberBeforeAnyCall) {
    DoorProcess door({"1", "2400x", "SCREEN", "PROMPT"}, wiring(), folder_);
    EXPECT_EQ(door.exit_code(), 106);
    expect_no_scratch_file_left();
}

TEST_F(DemoCallerTest, BadWiringIsRefusedWithTheVariableNamed) {
    DoorProcess door({"1", "2400", "SCREEN", "PROMPT"}, {"ZELVORAN_HEADLESS=1", "ZELVORAN_COM1=listen:nowhere"},
                     folder_);
    EXPECT_EQ(door.exit_code(), 1);
    EXPECT_NE(door.error_output().find("ZELVORAN_COM1"), std::string::npos) << door.error_output();
}

// With no parameters the session is local: no port is opened (a wired one is never listened
// on), the screen-file name is empty, and the prompt reads its frames from standard input. A
// headless console has no keyboard, so only a stop signal ends it, through the exit chain.
TEST_F(DemoCallerTest, NoParametersRunsLocallyWithThePromptFromStandardInput) {
    DoorProcess door({}, wiring(), folder_);
    ASSERT_TRUE(door.started());
    // Lines far longer than a frame, more than a pipe holds: they all go in only while the
    // prompt takes one line a frame, the rest of each line skipped.
    std::string long_line(65536, 'x');
    long_line += "\r\n";
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(door.write_input(long_line)) << door.error_output();
    EXPECT_TRUE(door.running());
    expect_no_scratch_file_left();
    // The port was never opened: no wait for a caller was announced, and the wired socket does
    // not listen, so a caller is refused rather than left without an answer.
    EXPECT_EQ(door.error_output().find("waiting"), std::string::npos) << door.error_output();
    TcpCaller caller;
    EXPECT_FALSE(caller.connect(port_, std::chrono::milliseconds(0)));
    // At the end of its input the prompt plays empty frames; a stop signal then ends it.
    door.close_input();
    door.signal(SIGTERM);
    EXPECT_EQ(door.exit_code(), 0);
    expect_no_scratch_file_left();
}

}  // namespace
