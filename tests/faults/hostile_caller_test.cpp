// SPDX-License-Identifier: MIT
// What a hostile or stuck caller can do to the demonstration door from the network, each tried
// on the door as a process with a TCP caller on 127.0.0.1: the door never takes what it did not
// agree to, holds only a bounded amount for the caller, and every end is exit code 0.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <csignal>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "demo_process.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr const char* PROMPT_LINE = "Press Enter to go on";
constexpr char IAC = '\xFF';
constexpr char SB = '\xFA';
constexpr char SE = '\xF0';
constexpr char COMPRESS2 = 86;
constexpr char DO = '\xFD';
constexpr char WILL = '\xFB';
constexpr char UNKNOWN_OPTION = 99;

// How long a stuck caller is tried, and how much the door may grow meanwhile (the kit holds at
// most a few hundred KB for a caller; the rest is the heap's and the sanitizers' slack).
constexpr int STUCK_TRY_MS = 30'000;
constexpr long MOST_GROWTH_KB = 8 * 1024;
// The door's own patience with a caller that takes nothing, and a margin for a loaded machine.
constexpr int STUCK_PATIENCE_MS = 30'000;
constexpr int END_MARGIN_MS = 20'000;

// A zlib stream of 8000 'x' and a CR (what zlib.compress gives at level 9).
constexpr unsigned char COMPRESSED_KEYS[] = {0x78, 0xda, 0xed, 0xc1, 0x81, 0x00, 0x00, 0x00,
                                             0x00, 0xc3, 0x20, 0x82, 0xfb, 0x0e, 0xff, 0x22,
                                             0x55, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x3b, 0x43, 0x99, 0xa6, 0xe0};

bool exited_with_zero(const ChildProcess& door) {
    return WIFEXITED(door.status()) && WEXITSTATUS(door.status()) == 0;
}

// True when the door ends within the time (it is left running otherwise).
bool ended_within(ChildProcess& door, int patience_ms) {
    return door.wait_for([&] { return !door.running(); }, patience_ms);
}

// The door's resident memory in KB, from /proc; 0 when it has gone.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

// Sends what it can of `bytes` now, without waiting.
void send_what_fits(int fd, const std::string& bytes) {
    while (::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
}

// For `try_ms` (or until the door ends), `keep_on` is called every step; gives the most the
// door's memory grew over what it was at the start.
template <typename Step>
long growth_while(ChildProcess& door, int try_ms, Step keep_on) {
    long start = resident_kb(door.pid());
    long most = start;
    std::int64_t deadline = ChildProcess::now_ms() + try_ms;
    while (ChildProcess::now_ms() < deadline && door.running()) {
        keep_on();
        long now = resident_kb(door.pid());
        if (now > most) most = now;
        door.wait_for([] { return false; }, 100);
    }
    return most - start;
}

class HostileCallerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        write_file("SCREEN", "screen-start\r\n");
        write_file("PROMPT.TXT", std::string(PROMPT_LINE) + "\r\n");
    }

    // The demo on a TELNET line, its prompt reached.
    void start_telnet_door(DemoRun& run) {
        ASSERT_TRUE(start_demo(run, dir(), {"1", "2400", "SCREEN", "PROMPT.TXT"},
                               {"ZELVORAN_COM1=listen:127.0.0.1:0,telnet"}))
            << run.door->stderr_text();
        ASSERT_TRUE(caller_sees(run, PROMPT_LINE)) << run.door->stderr_text();
    }
};

// A caller that starts compression the door never offered: what comes compressed (an Enter
// among it) is not taken, the door goes on, and a plain Enter afterwards ends it.
TEST_F(HostileCallerTest, CompressionTheDoorNeverOfferedIsNotTaken) {
    DemoRun run;
    start_telnet_door(run);
    std::string attack = {IAC, SB, COMPRESS2, IAC, SE};
    attack.append(reinterpret_cast<const char*>(COMPRESSED_KEYS), sizeof COMPRESSED_KEYS);
    ASSERT_TRUE(run.caller.send(attack));
    EXPECT_FALSE(ended_within(*run.door, 1500)) << "the compressed Enter reached the door: "
                                                << describe_status(run.door->status());
    ASSERT_TRUE(run.caller.send("\r"));
    ASSERT_TRUE(run.door->wait_exit(10'000)) << run.door->stderr_text();
    EXPECT_TRUE(exited_with_zero(*run.door)) << describe_status(run.door->status()) << "\n"
                                             << run.door->stderr_text();
}

// A caller that floods the door with option requests it refuses and never reads the refusals:
// the door stops reading it once the answers back up, its memory stays put, and the caller that
// takes nothing is hung up on, the door ending with 0.
TEST_F(HostileCallerTest, ARefusalFloodThatIsNeverReadStaysBounded) {
    DemoRun run;
    start_telnet_door(run);
    run.caller.stop_reading(*run.door);
    std::string requests;
    for (int i = 0; i < 1000; ++i) requests += {IAC, DO, UNKNOWN_OPTION, IAC, WILL, UNKNOWN_OPTION};
    long growth = growth_while(*run.door, STUCK_TRY_MS, [&] { send_what_fits(run.caller.fd(), requests); });
    EXPECT_LT(growth, MOST_GROWTH_KB) << "KB";
    ASSERT_TRUE(run.door->wait_exit(STUCK_PATIENCE_MS + END_MARGIN_MS)) << run.door->stderr_text();
    EXPECT_TRUE(exited_with_zero(*run.door)) << describe_status(run.door->status());
}

// The keys a caller pastes: letters and digits, none of them the fault door's end key.
std::string pasted_keys(std::size_t count) {
    constexpr char KEYS[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr std::size_t KINDS = sizeof KEYS - 1;
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) keys += KEYS[(i + i / KINDS) % KINDS];
    return keys;
}

// A caller who pastes far more than the door's receive ring holds into a door that reads its
// keys one at a time, slowly: every key reaches the door, in order, through either driver and
// on a plain or a TELNET line, because the door holds the caller back instead of dropping keys.
TEST_F(HostileCallerTest, APasteOfManyKeysReachesASlowReaderWhole) {
    constexpr std::size_t PASTED = 6000;
    const std::string keys = pasted_keys(PASTED);
    struct Paste {
        const char* wiring;
        const char* fossil;
    };
    const Paste pastes[] = {{"ZELVORAN_COM1=listen:127.0.0.1:0", "0"},
                            {"ZELVORAN_COM1=listen:127.0.0.1:0,telnet", "0"},
                            {"ZELVORAN_COM1=listen:127.0.0.1:0", "1"},
                            {"ZELVORAN_COM1=listen:127.0.0.1:0,telnet", "1"}};
    for (const Paste& paste : pastes) {
        SCOPED_TRACE(std::string(paste.wiring) + (paste.fossil[0] == '1' ? " FOSSIL" : " UART"));
        ChildOptions options;
        options.arguments = {FAULT_DOOR_PATH, "1", "38400"};
        options.environment = {paste.wiring, "ZELVORAN_HEADLESS=1", "FAULT_DOOR=paste",
                               std::string("FAULT_DOOR_FOSSIL=") + paste.fossil};
        options.unset = {"ZELVORAN_COM2", "ZELVORAN_COM3", "ZELVORAN_COM4"};
        options.directory = dir();
        ChildProcess door(options);
        ASSERT_TRUE(door.wait_for_stderr(WAITING_NOTICE)) << door.stderr_text();
        ASSERT_TRUE(door.wait_for([&] { return waiting_port(door.stderr_text()) != 0; }));
        TcpCaller caller;
        ASSERT_TRUE(caller.dial(door, waiting_port(door.stderr_text()))) << door.stderr_text();
        ASSERT_TRUE(door.wait_for_stderr("open")) << door.stderr_text();
        ASSERT_TRUE(caller.send(keys + "."));
        ASSERT_TRUE(door.wait_exit(60'000)) << door.stderr_text().substr(0, 2000);
        EXPECT_TRUE(exited_with_zero(door)) << describe_status(door.status());
        const std::string& told = door.stderr_text();
        std::size_t at = told.find("keys=");
        ASSERT_NE(at, std::string::npos) << told.substr(0, 2000);
        std::string got = told.substr(at + 5, told.find('\n', at) - at - 5);
        EXPECT_EQ(got.size(), PASTED);
        EXPECT_TRUE(got == keys) << "the first key that differs: "
                                 << std::mismatch(got.begin(), got.end(), keys.begin(), keys.end()).first - got.begin();
    }
}

// A stop signal while the door waits for its caller (or for its pty to be opened) ends the door
// through the exit chain with 0, not by the signal.
TEST_F(HostileCallerTest, AStopSignalWhileWaitingForACallerEndsWithZero) {
    struct Wait {
        const char* wiring;
        const char* notice;
    };
    const Wait waits[] = {{"ZELVORAN_COM1=listen:127.0.0.1:0", WAITING_NOTICE},
                          {"ZELVORAN_COM1=pty", "to be opened"}};
    for (const Wait& wait : waits) {
        for (int stop : {SIGTERM, SIGINT, SIGQUIT}) {
            SCOPED_TRACE(std::string(wait.wiring) + " signal " + std::to_string(stop));
            DemoRun run;
            ASSERT_TRUE(start_demo(run, dir(), {"1", "2400", "SCREEN", "PROMPT.TXT"}, {wait.wiring}, false));
            ASSERT_TRUE(run.door->wait_for_stderr(wait.notice)) << run.door->stderr_text();
            run.door->signal(stop);
            ASSERT_TRUE(run.door->wait_exit(10'000)) << run.door->stderr_text();
            EXPECT_TRUE(exited_with_zero(*run.door)) << describe_status(run.door->status());
        }
    }
}

}  // namespace
