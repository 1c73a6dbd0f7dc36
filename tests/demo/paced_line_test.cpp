// SPDX-License-Identifier: MIT
// The demonstration door on a paced line (`listen:...,paced`), run as a process: the caller gets
// every byte an unpaced caller gets, to the last, and the door waits on the line's frames in the
// idle wait instead of spinning while the screen file goes out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "demo_support.h"
#include "support/sanitized.h"

namespace {

const std::string SCREEN = "\x1b[1;33mZelvoran screen\x1b[0m\r\nsecond line\r\n";
const std::string PROMPT = "frame A\r\nframe B\r\n";
const std::string FRAME_START = "\x1b[3;1f";  // each frame at column 1 of the prompt row

std::vector<std::string> wiring(int port, const std::string& options) {
    return {"ZELVORAN_HEADLESS=1", "ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port) + options};
}

// What a caller receives from the first byte to the door's close, Enter sent once a frame shows.
std::string whole_session(const std::string& options) {
    ScratchDirectory folder;
    folder.write("SCREEN", SCREEN);
    folder.write("PROMPT", PROMPT);
    const int port = free_tcp_port();
    DoorProcess door({"1", "2400", "SCREEN", "PROMPT"}, wiring(port, options), folder);
    TcpCaller caller;
    if (!caller.connect(port)) return "no call: " + door.error_output();
    caller.receive_until([](const std::string& got) { return got.find("frame B") != std::string::npos; });
    caller.send("\r");
    caller.wait_closed();
    EXPECT_EQ(door.exit_code(), 0) << door.error_output();
    return caller.received();
}

// The session from its last frame on: the frame and whatever the door sent after it.
std::string from_last_frame(const std::string& session) {
    const std::size_t at = session.rfind(FRAME_START);
    return at == std::string::npos ? session : session.substr(at);
}

TEST(DemoPacedLine, TheCallerGetsTheSessionsLastBytesAsOnAnUnpacedLine) {
    const std::string unpaced = from_last_frame(whole_session(""));
    const std::string paced = from_last_frame(whole_session(",paced"));
    EXPECT_EQ(paced.substr(FRAME_START.size() + 7), unpaced.substr(FRAME_START.size() + 7));
    EXPECT_GE(paced.size(), FRAME_START.size() + 7) << paced;
}

// The processor time of a process so far, in clock ticks (user and system).
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stol(field);
        if (index == 15) {
            system = std::stol(field);
            break;
        }
    }
    return user + system;
}

TEST(DemoPacedLine, TheDoorUsesLittleProcessorWhileAPacedLineSends) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own work is most of the processor time";
    constexpr int MEASURE_MS = 3000;
    constexpr double MOST_OF_A_CORE = 0.05;
    ScratchDirectory folder;
    std::string art;
    while (art.size() < 38 * 1024) art += "\x1b[1;3" + std::to_string(art.size() % 7) + "mpaced art \r\n";
    folder.write("ART", art);
    folder.write("PROMPT", PROMPT);
    const int port = free_tcp_port();
    DoorProcess door({"1", "2400", "ART", "PROMPT"}, wiring(port, ",paced"), folder);
    TcpCaller caller;
    ASSERT_TRUE(caller.connect(port)) << door.error_output();
    ASSERT_TRUE(caller.receive_until([](const std::string& got) { return got.size() >= 1024; }));
    const long ticks_before = cpu_ticks(door.pid());
    const auto start = std::chrono::steady_clock::now();
    caller.receive_until([](const std::string&) { return false; }, std::chrono::milliseconds(MEASURE_MS));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = static_cast<double>(cpu_ticks(door.pid()) - ticks_before) /
                        static_cast<double>(sysconf(_SC_CLK_TCK));
    EXPECT_LT(caller.received().size(), art.size()) << "the screen file was sent before the measure ended";
    EXPECT_LE(used, MOST_OF_A_CORE * seconds) << used << " s of processor in " << seconds << " s";
}

}  // namespace
