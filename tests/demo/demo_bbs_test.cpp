// SPDX-License-Identifier: MIT
// The demonstration door started as today's Linux BBSes start a door: a DOOR32.SYS naming the
// caller's socket, inherited by the door, and no wiring variable; the drop file named on the
// command line; the drop file's caller, node and time on the sysop's status bar.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "demo_support.h"

namespace {

const std::string SCREEN = "\x1b[1;33mZelvoran screen\x1b[0m\r\nsecond line\r\n";
const std::string PROMPT = "frame A\r\nframe B\r\n";
constexpr int BAR_ROW = 25;
constexpr unsigned char IAC = 255;
constexpr unsigned char TELNET_DO = 253;
constexpr unsigned char TELNET_WILL = 251;

// DOOR32.SYS of a telnet caller on descriptor `fd`.
std::string door32_sys(int fd, const std::string& name, int minutes, int node) {
    return "2\r\n" + std::to_string(fd) + "\r\n38400\r\nTest BBS 1.0\r\n7\r\n" + name +
           "\r\nalias\r\n100\r\n" + std::to_string(minutes) + "\r\n1\r\n" +
           std::to_string(node) + "\r\n";
}

class DemoBbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("SCREEN", SCREEN);
        folder_.write("PROMPT", PROMPT);
        ::mkdir(folder_.file("tmp").c_str(), 0777);
    }

    std::vector<std::string> environment(const std::string& drop_file) const {
        return {"ZELVORAN_HEADLESS=1", "ZELVORAN_DROP_FILE=" + folder_.file(drop_file),
                "TMPDIR=" + folder_.file("tmp")};
    }

    ScratchDirectory folder_;
};

bool negotiates_telnet(const std::string& received) {
    for (std::size_t i = 0; i + 1 < received.size(); ++i)
        if (static_cast<unsigned char>(received[i]) == IAC &&
            (static_cast<unsigned char>(received[i + 1]) == TELNET_WILL ||
             static_cast<unsigned char>(received[i + 1]) == TELNET_DO))
            return true;
    return false;
}

TEST_F(DemoBbsTest, ADoor32SocketCallerGetsTheDoorOverTelnetWithoutWiring) {
    BbsCall call;
    ASSERT_TRUE(call.take_call());
    folder_.write("DOOR32.SYS", door32_sys(call.accepted, "Joe Caller", 45, 4));
    DoorProcess door({"0", "0", "SCREEN", "PROMPT"}, environment("DOOR32.SYS"), folder_);
    ASSERT_TRUE(door.started());
    ::close(call.accepted);  // the door holds the caller now
    call.accepted = -1;

    EXPECT_TRUE(call.caller.receive_until(
        [](const std::string& got) { return got.find("frame B") != std::string::npos; }))
        << door.error_output();
    const std::string& got = call.caller.received();
    EXPECT_TRUE(negotiates_telnet(got));
    EXPECT_NE(got.find(SCREEN), std::string::npos);
    EXPECT_NE(got.find("frame A"), std::string::npos);
    ASSERT_TRUE(call.caller.send(std::string("\r\0", 2)));
    EXPECT_TRUE(call.caller.wait_closed());
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
    EXPECT_EQ(door.error_output(), "");
}

// The fifth parameter names the drop file; its caller is remote although the command line's
// speed is 0, on the port it names.
TEST_F(DemoBbsTest, ADropFileNamedAsTheFifthParameterGivesTheCaller) {
    int port = free_tcp_port();
    ASSERT_GT(port, 0);
    folder_.write("DORINFO1.DEF", "Test BBS\r\nSue\r\nSysop\r\nCOM2\r\n2400 BAUD,N,8,1\r\n0\r\n"
                                  "JOE\r\nCALLER\r\nSpringfield\r\n1\r\n30\r\n20\r\n");
    DoorProcess door({"0", "0", "SCREEN", "PROMPT", "DORINFO1.DEF"},
                     {"ZELVORAN_HEADLESS=1", "TMPDIR=" + folder_.file("tmp"),
                      "ZELVORAN_COM2=listen:127.0.0.1:" + std::to_string(port)},
                     folder_);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port)) << door.error_output();
    EXPECT_TRUE(caller.receive_until(
        [](const std::string& got) { return got.find("frame B") != std::string::npos; }));
    EXPECT_NE(caller.received().find(SCREEN), std::string::npos);
    ASSERT_TRUE(caller.send("\r"));
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
}

// The drop file's minute used up while the prompt only polls for keys between frames: the time
// limit ends the door there, at the minute and not later, with the end's line and exit code 0,
// and the door log names the time limit. It takes a real minute.
TEST_F(DemoBbsTest, TheDropFilesTimeLimitEndsTheDoorDuringThePrompt) {
    BbsCall call;
    ASSERT_TRUE(call.take_call());
    folder_.write("DOOR32.SYS", door32_sys(call.accepted, "Joe Caller", 1, 4));
    std::vector<std::string> wiring = environment("DOOR32.SYS");
    wiring.push_back("ZELVORAN_LOG=" + folder_.file("door.log"));
    auto started = std::chrono::steady_clock::now();
    DoorProcess door({"0", "0", "SCREEN", "PROMPT"}, wiring, folder_);
    ASSERT_TRUE(door.started());
    ::close(call.accepted);
    call.accepted = -1;

    constexpr std::chrono::seconds MINUTE{60};
    EXPECT_TRUE(call.caller.wait_closed(MINUTE + PATIENCE)) << door.error_output();
    auto lasted = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
    const std::string& got = call.caller.received();
    EXPECT_NE(got.find("frame B"), std::string::npos);
    // The last frame, then the end's line (the demo leaves the time-exceeded text off).
    EXPECT_TRUE(got.size() > 9 && (got.ends_with("frame A\r\n") || got.ends_with("frame B\r\n")))
        << got.substr(got.size() > 40 ? got.size() - 40 : 0);
    EXPECT_NE(folder_.read("door.log").find("end: time limit, exit code 0"), std::string::npos)
        << folder_.read("door.log");
    // The start counts whole seconds: the minute is up 59 to 60 seconds after it, and the
    // door's start-up and end take a moment besides.
    EXPECT_GE(lasted, std::chrono::seconds(59));
    EXPECT_LT(lasted, std::chrono::seconds(62));
}

TEST_F(DemoBbsTest, AStatusBarShowsTheCallerTheNodeAndTheTimeOfTheDropFile) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    std::uint16_t port = 0;
    int listener = listen_on_loopback(port);
    ASSERT_GE(listener, 0);
    // The pane's shell opens the caller's connection as descriptor 7 and hands it to the door,
    // as a BBS does; the test is the caller.
    constexpr int DOOR_FD = 7;
    folder_.write("DOOR32.SYS", door32_sys(DOOR_FD, "Jane Q Caller", 45, 12));
    std::string command = "bash -c " +
                          shell_quoted("exec 7<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                                       "; exec env ZELVORAN_DROP_FILE=DOOR32.SYS TMPDIR=tmp " +
                                       shell_quoted(demo_binary()) + " 0 0 SCREEN PROMPT");
    TmuxPane pane(command, folder_);
    ASSERT_TRUE(pane.started());
    std::string caller_side;
    ASSERT_TRUE(eventually([&] {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd >= 0) caller_side = std::to_string(fd);
        return fd >= 0;
    })) << pane.row(1);
    ::close(listener);
    int caller = std::stoi(caller_side);
    EXPECT_TRUE(pane.shows(1, "Zelvoran screen")) << pane.row(1);
    pane.send_keys("F1");  // from the demo's title to style 1
    EXPECT_TRUE(pane.shows(BAR_ROW, "Node: 12")) << pane.row(BAR_ROW);
    std::string bar = pane.row(BAR_ROW);
    EXPECT_EQ(bar.substr(0, 14), " JANE Q CALLER") << bar;
    EXPECT_NE(bar.find("Sec: 100"), std::string::npos) << bar;
    EXPECT_NE(bar.find("Baud: 38400"), std::string::npos) << bar;
    EXPECT_NE(bar.find("Time: 44"), std::string::npos) << bar;  // 45 minutes, the first running
    pane.send_keys("F9");
    EXPECT_EQ(pane.exit_code(), 0);
    ::close(caller);
}

// With the console on a terminal, the notice of a port without a line is written once the door
// has given the terminal back (the door's own screen would hide it).
TEST_F(DemoBbsTest, OnATerminalAPortWithoutALineIsNamedAfterTheEnd) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane(shell_quoted(demo_binary()) + " 1 2400 SCREEN PROMPT", folder_);
    ASSERT_TRUE(pane.started());
    EXPECT_EQ(pane.exit_code(), 0);  // a lost carrier
    EXPECT_TRUE(eventually([&] {
        for (const std::string& row : pane.rows())
            if (row.find("zelvoran: COM1 has no line: give ZELVORAN_COM1 a value") != std::string::npos) return true;
        return false;
    })) << pane.row(1);
}

}  // namespace
