// SPDX-License-Identifier: MIT
// The wiring variables: every form and option read, every bad value refused at start with a
// message naming the variable.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "line_fixture.h"
#include "platform/host/lines/wiring.h"

using namespace zelvoran;

namespace {

// The message as a death-test pattern: every character taken literally.
std::string literally(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// One refused setting: `value` goes to port `com`, and `name` only labels the row when it fails.
struct BadValue {
    const char* name;
    std::uint8_t com;
    std::string value;
    // The text expected after "zelvoran: ". It may stop early, as the pattern is not anchored at
    // its end: the "dial:555" row stops at "use listen:".
    std::string message;
};

using WiringTest = LineTest;
using WiringDeathTest = LineTest;

TEST_F(WiringDeathTest, BadValuesEndStartUpNamingTheVariable) {
    // Several rows sit just past a limit: 65536 is one above the highest port, esc=10001 one above
    // 10000. Port 0 is refused for connect only, since listen takes it to mean any free port.
    // 99999999999 does not fit in 32 bits, so it must be reported as out of range rather than wrap
    // round to a valid port.
    const BadValue cases[] = {
        {"unknown form", 1, "dial:555", "ZELVORAN_COM1=dial:555: not a line: use listen:"},
        {"port not a number", 1, "listen:notaport",
         "ZELVORAN_COM1=listen:notaport: not a TCP port number"},
        {"host and bad port", 2, "listen:127.0.0.1:x2",
         "ZELVORAN_COM2=listen:127.0.0.1:x2: not a TCP port number"},
        {"port above range", 1, "listen:65536",
         "ZELVORAN_COM1=listen:65536: TCP port out of range (0 to 65535)"},
        {"port far above range", 1, "listen:99999999999",
         "ZELVORAN_COM1=listen:99999999999: TCP port out of range"},
        {"connect to port 0", 3, "connect:127.0.0.1:0",
         "ZELVORAN_COM3=connect:127.0.0.1:0: TCP port out of range (1 to 65535)"},
        {"connect without host", 1, "connect:2323", "ZELVORAN_COM1=connect:2323: needs HOST:PORT"},
        {"empty host", 1, "listen::2323", "ZELVORAN_COM1=listen::2323: no host before the port"},
        {"open bracket", 1, "listen:[::1", "ZELVORAN_COM1=listen:[::1: not [HOST]:PORT"},
        {"address not of this machine", 1, "listen:192.0.2.1:2323",
         "ZELVORAN_COM1=listen:192.0.2.1:2323: cannot listen on 192.0.2.1:2323: Cannot assign "
         "requested address"},
        {"missing device", 4, "/dev/zelvoran-no-such-device",
         "ZELVORAN_COM4=/dev/zelvoran-no-such-device: cannot open "
         "/dev/zelvoran-no-such-device: No such file or directory"},
        {"not a serial device", 1, "/dev/null",
         "ZELVORAN_COM1=/dev/null: /dev/null is not a serial device"},
        {"descriptor not open", 1, "fd:99", "ZELVORAN_COM1=fd:99: descriptor 99 is not open"},
        {"descriptor not a number", 1, "fd:x1", "ZELVORAN_COM1=fd:x1: not a descriptor number"},
        {"unknown option", 1, "listen:2323,fast",
         "ZELVORAN_COM1=listen:2323,fast: unknown option 'fast' (options: telnet, paced, paced=BPS, utf8, auto, esc=MS)"},
        {"empty option", 2, "pty,telnet,",
         "ZELVORAN_COM2=pty,telnet,: unknown option '' (options: telnet, paced, paced=BPS, utf8, auto, esc=MS)"},
        {"option on nothing", 1, ",telnet", "ZELVORAN_COM1=,telnet: not a line"},
        {"esc past 10 seconds", 1, "listen:2323,esc=10001",
         "ZELVORAN_COM1=listen:2323,esc=10001: esc=MS wants 0 to 10000 milliseconds, not '10001'"},
        {"auto with utf8", 1, "listen:2323,telnet,utf8,auto",
         "ZELVORAN_COM1=listen:2323,telnet,utf8,auto: utf8 and auto together: utf8 says it, auto "
         "finds it out; choose one"},
        {"paced speed not a number", 1, "listen:0,paced=fast",
         "ZELVORAN_COM1=listen:0,paced=fast: paced=BPS wants a speed of 50 to 115200 bits a second, "
         "not 'fast'"},
        {"paced speed of 0", 1, "listen:0,paced=0",
         "ZELVORAN_COM1=listen:0,paced=0: paced=BPS wants a speed of 50 to 115200 bits a second, not '0'"},
        {"paced speed above 115200", 1, "listen:0,paced=230400",
         "ZELVORAN_COM1=listen:0,paced=230400: paced=BPS wants a speed of 50 to 115200 bits a second, "
         "not '230400'"},
    };
    // The "fd:99" row needs a descriptor that is really closed, even if the test program inherited
    // one with that number. The children get their descriptors from this process, so this comes
    // before the loop. When 99 was not open, the call fails harmlessly.
    close(99);
    for (const BadValue& c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in a child process, so neither the setting nor the exit reaches the next
        // row. A value wrongly accepted gets as far as exit(0), and the row fails on the exit
        // code. The "^" stays outside literally() to keep its meaning: the message must be the
        // first thing on standard error.
        EXPECT_EXIT(
            {
                set_wiring(c.com, c.value);
                host_wiring_check();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "^zelvoran: " + literally(c.message));
    }
}

TEST_F(WiringDeathTest, OnePlaceCannotBeTwoPortsLines) {
    // The two values differ in their options, yet name the same place, so options must not count
    // in the comparison. The later port is the one refused, and the message points back to the
    // earlier.
    EXPECT_EXIT(
        {
            set_wiring(1, "stdio");
            set_wiring(3, "stdio,telnet");
            host_wiring_check();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        literally("zelvoran: ZELVORAN_COM3=stdio,telnet: already the line of COM1"));
    struct Pair {
        const char* name;
        std::string first, second;
    };
    const Pair pairs[] = {
        {"one listening address, the host left out once", "listen:2323", "listen:127.0.0.1:2323,telnet"},
        {"standard input as a descriptor", "stdio", "fd:0"},
        {"standard output as a descriptor", "fd:1", "stdio,paced"},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        EXPECT_EXIT(
            {
                set_wiring(1, p.first);
                set_wiring(2, p.second);
                host_wiring_check();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1),
            literally("zelvoran: ZELVORAN_COM2=" + p.second + ": already the line of COM1"));
    }
}

// Two ports may each listen on a free port of their own.
TEST_F(WiringTest, TwoPortsListeningOnFreePortsAreTwoLines) {
    set_wiring(1, "listen:0");
    set_wiring(2, "listen:127.0.0.1:0");
    // This runs in the test process itself: a refusal here would end the whole test program with
    // code 1, not just fail this test.
    host_wiring_check();
    EXPECT_NE(host_wired_line(1), nullptr);
    EXPECT_NE(host_wired_line(2), nullptr);
}

// A long value is cut in the message, its length said, so the reason stays readable.
TEST_F(WiringDeathTest, ALongValueIsCutInTheMessage) {
    // The length is 5 + 100000 = 100005, counting "dial:" but not the variable's name. The 100
    // characters kept are "dial:" and 95 of the x's.
    const std::string value = "dial:" + std::string(100'000, 'x');
    EXPECT_EXIT(
        {
            set_wiring(1, value);
            host_wiring_check();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^" + literally("zelvoran: ZELVORAN_COM1=" + value.substr(0, 100) +
                        "... (100005 characters): not a line: use listen:"));
}

TEST_F(WiringDeathTest, PortInUseIsRefused) {
    std::uint16_t port = 0;
    // The helper has to put the port it bound into `port`. Were it still 0, the value would be
    // "listen:0", which is accepted.
    int taken = listen_on_loopback(port);
    ASSERT_GE(taken, 0);
    std::string value = "listen:" + std::to_string(port);
    EXPECT_EXIT(
        {
            set_wiring(2, value);
            host_wiring_check();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        literally("zelvoran: ZELVORAN_COM2=" + value + ": cannot listen on 127.0.0.1:" +
                  std::to_string(port) + ": Address already in use"));
    // The socket stays open until here because the child must find the port occupied; EXPECT_EXIT
    // returns only after the child has ended.
    close(taken);
}

TEST_F(WiringTest, EveryFormMakesItsLine) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test. The
    // other side can be opened only after grantpt and unlockpt, so both come before its name is
    // used as a serial device.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);

    struct GoodValue {
        const char* name;
        std::string value;
        std::string address;  // empty: only checked to be there
        bool paced;
        // Stays 0 when the value gives no speed: plain "paced" yields paced() true with
        // paced_bps() 0, while "paced=2400" yields 2400.
        std::uint32_t paced_bps = 0;
    };
    // Addresses are left empty where the system picks the port or terminal. Nothing in this test
    // listens on port 9 and the line is not opened, so making a connect line must work without an
    // answer.
    const GoodValue cases[] = {
        {"paced at the caller's speed", "listen:0,paced=2400", "", true, 2400},
        {"listen on a port", "listen:0", "", false},
        {"listen on a host and port", "listen:127.0.0.1:0,telnet", "", false},
        {"connect", "connect:127.0.0.1:9,paced", "127.0.0.1:9", true},
        {"borrowed descriptor", "fd:" + std::to_string(pair[0]),
         "fd " + std::to_string(pair[0]), false},
        {"serial device", device + ",paced,telnet", device, true},
        {"pseudo-terminal", "pty", "", false},
    };
    for (const GoodValue& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row wires COM2 again, so the line of the row before has to go first.
        host_wiring_reset();
        HostLine* line = wire(2, c.value);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(host_wired_line(1), nullptr);
        EXPECT_EQ(line->paced(), c.paced);
        EXPECT_EQ(line->paced_bps(), c.paced_bps);
        if (!c.address.empty()) {
            EXPECT_EQ(host_wiring_address(2), c.address);
        }
        EXPECT_FALSE(host_wiring_uses_stdio());
    }
    // Addresses known only at run time are checked by how they begin.
    host_wiring_reset();
    HostLine* line = wire(1, "listen:0");
    EXPECT_TRUE(host_wiring_address(1).starts_with("127.0.0.1:"));
    EXPECT_NE(host_wiring_address(1), "127.0.0.1:0");  // the port really bound
    host_wiring_reset();
    line = wire(1, "pty");
    EXPECT_TRUE(host_wiring_address(1).starts_with("/dev/pts/"));
    (void)line;
    close(pair[1]);
    close(master);
}

TEST_F(WiringTest, UnsetOrEmptyMeansNoWiring) {
    set_wiring(2, "");
    host_wiring_check();
    // 0 and 5 lie just outside ports 1 to 4 and must give null like an unwired port.
    for (std::uint8_t com = 0; com <= 5; ++com) EXPECT_EQ(host_wired_line(com), nullptr);
    EXPECT_EQ(host_wiring_address(2), "");
    EXPECT_FALSE(host_wiring_uses_stdio());
}

TEST_F(WiringTest, StdioIsReportedForTheHeadlessConsole) {
    // Standard input and output become one end of a socket pair for the test.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The real descriptors are kept aside before dup2 replaces them; without these copies the test
    // program could not get its own input and output back.
    int saved_in = dup(STDIN_FILENO);
    int saved_out = dup(STDOUT_FILENO);
    dup2(pair[0], STDIN_FILENO);
    // One end serves for both directions, as a stream socket pair carries bytes both ways. Until
    // the descriptors are restored, anything printed to standard output lands in the pair and
    // would be read ahead of "ok".
    dup2(pair[0], STDOUT_FILENO);
    HostLine* line = wire(1, "stdio");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(host_wiring_uses_stdio());
    EXPECT_EQ(host_wiring_address(1), "stdio");
    line->open();
    EXPECT_TRUE(line->carrier());
    write_bytes(pair[1], "in");
    EXPECT_EQ(receive_bytes(*line, 2), "in");
    line->send('o');
    line->send('k');
    // Flushing before the read means the two bytes are due at the other end even if send() holds
    // them back.
    line->flush();
    EXPECT_EQ(read_bytes(pair[1], 2), "ok");
    // The wiring is dropped while descriptors 0 and 1 still lead to the socket pair, so that
    // whatever the line does on closing does not touch the real input and output.
    host_wiring_reset();
    EXPECT_FALSE(host_wiring_uses_stdio());
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    close(saved_in);
    close(saved_out);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
