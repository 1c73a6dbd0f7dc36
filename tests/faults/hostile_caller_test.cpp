// What a hostile or stuck caller can do to the demonstration door from the network, each tried
// on the door as a process with a TCP caller on 127.0.0.1: the door never takes what it did not
// agree to, holds only a bounded amount for the caller, and every end is exit code 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>

#include "demo_process.h"
#include "support/kit_test.h"

namespace {

constexpr const char* PROMPT_LINE = "Press Enter to go on";
constexpr char IAC = '\xFF';
constexpr char SB = '\xFA';
constexpr char SE = '\xF0';
constexpr char COMPRESS2 = 86;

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

}  // namespace
