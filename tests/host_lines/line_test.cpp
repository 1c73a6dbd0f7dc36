// SPDX-License-Identifier: MIT
// The lines themselves over real sockets on 127.0.0.1, ptys and socket pairs: bytes both ways,
// TELNET, carrier and hang-up, borrowed descriptors, gathered writes.
#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "line_fixture.h"
#include "platform/host/host.h"
#include "platform/host/lines/line_host.h"
#include "platform/host/lines/wiring.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

using HostLineTest = LineTest;
using HostLineDeathTest = LineTest;

constexpr char IAC = static_cast<char>(TELNET_IAC);
constexpr char WILL = static_cast<char>(TELNET_WILL);
constexpr char WONT = static_cast<char>(TELNET_WONT);
constexpr char DO = static_cast<char>(TELNET_DO);
constexpr char DONT = static_cast<char>(TELNET_DONT);
constexpr char OPT_ECHO = static_cast<char>(TELNET_TELOPT_ECHO);
constexpr char OPT_SGA = static_cast<char>(TELNET_TELOPT_SGA);
constexpr char OPT_BINARY = static_cast<char>(TELNET_TELOPT_BINARY);
constexpr char OPT_TTYPE = static_cast<char>(TELNET_TELOPT_TTYPE);
constexpr char OPT_NAWS = static_cast<char>(TELNET_TELOPT_NAWS);
constexpr char SB = static_cast<char>(TELNET_SB);
constexpr char SE = static_cast<char>(TELNET_SE);

// What a TELNET line offers its caller as it opens.
const std::string TELNET_OFFER = {IAC, WILL, OPT_ECHO, IAC, WILL, OPT_SGA,   IAC, WILL,
                                  OPT_BINARY, IAC, DO, OPT_BINARY, IAC, DO, OPT_NAWS};

std::uint64_t monotonic_ns_for_test() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

void send_text(Line& line, const std::string& bytes) {
    for (char c : bytes) line.send(static_cast<std::uint8_t>(c));
}

// A caller on a listening line: it dials when the line says it waits (it listens from then), so
// the accept that follows is immediate.
struct Caller {
    Line* line = nullptr;
    int fd = -1;
    std::string told;  // what the line said as it waited
    ~Caller() {
        if (fd >= 0) close(fd);
    }
};

std::uint8_t dialling_com = 0;
int dialled_fd = -1;
std::string told_while_dialling;

Caller call(Line* line, std::uint8_t com) {
    dialling_com = com;
    dialled_fd = -1;
    told_while_dialling.clear();
    host_wiring_set_notice([](const char* text) {
        told_while_dialling = text;
        if (dialled_fd < 0) dialled_fd = connect_to(host_wiring_address(dialling_com));
    });
    line->open();
    host_wiring_set_notice(nullptr);
    Caller caller;
    caller.line = line;
    caller.fd = dialled_fd;
    caller.told = told_while_dialling;
    return caller;
}

// What a TELNET client would show of a stream: negotiations left out, IAC IAC as one 255.
std::string telnet_data(const std::string& stream, std::string* negotiations = nullptr) {
    std::string data;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] != IAC || i + 1 >= stream.size()) {
            data += stream[i];
        } else if (stream[i + 1] == IAC) {
            data += IAC;
            ++i;
        } else {
            if (negotiations != nullptr) *negotiations += stream.substr(i, 3);
            i += 2;
        }
    }
    return data;
}

TEST_F(HostLineTest, ListenLineCarriesEveryByteBothWays) {
    HostLine* line = wire(1, "listen:0");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->carrier());  // no caller before the port opens
    Caller caller = call(line, 1);
    ASSERT_GE(caller.fd, 0);
    EXPECT_TRUE(line->carrier());
    EXPECT_TRUE(line->cts());
    EXPECT_GE(line->wait_descriptor(), 0);

    write_bytes(caller.fd, all_bytes());
    EXPECT_EQ(receive_bytes(*line, 256), all_bytes());
    send_text(*line, all_bytes());
    line->flush();
    EXPECT_EQ(read_bytes(caller.fd, 256), all_bytes());
}

TEST_F(HostLineTest, ConnectLineDialsWhenThePortOpens) {
    std::uint16_t port = 0;
    int listener = listen_on_loopback(port);
    ASSERT_GE(listener, 0);
    HostLine* line = wire(3, "connect:127.0.0.1:" + std::to_string(port));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->carrier());
    line->open();
    EXPECT_TRUE(line->carrier());
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    send_text(*line, all_bytes());
    line->flush();
    EXPECT_EQ(read_bytes(peer, 256), all_bytes());
    write_bytes(peer, all_bytes());
    EXPECT_EQ(receive_bytes(*line, 256), all_bytes());
    close(peer);
    close(listener);
}

TEST_F(HostLineTest, ConnectionRefusedMeansNoCarrier) {
    std::uint16_t port = 0;
    int listener = listen_on_loopback(port);
    close(listener);  // nobody answers there now
    HostLine* line = wire(1, "connect:127.0.0.1:" + std::to_string(port));
    static std::string told;
    told.clear();
    host_wiring_set_notice([](const char* text) { told = text; });
    line->open();
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(told, "COM1: cannot connect to 127.0.0.1:" + std::to_string(port) +
                        ": Connection refused");
    line->send('x');  // goes nowhere, harmlessly
    line->flush();
}

TEST_F(HostLineTest, ListeningLineSaysItWaits) {
    HostLine* line = wire(2, "listen:0");
    Caller caller = call(line, 2);
    EXPECT_EQ(caller.told, "COM2: waiting for a caller on " + host_wiring_address(2));
}

// Until the door opens the port nobody answers it, so a caller is refused rather than taken in
// and left without an answer.
TEST_F(HostLineTest, ListenLineListensOnlyOnceThePortIsOpened) {
    HostLine* line = wire(1, "listen:0");
    ASSERT_NE(line, nullptr);
    int early = connect_to(host_wiring_address(1));
    EXPECT_LT(early, 0) << "a caller got through before the port was opened";
    if (early >= 0) close(early);
    Caller caller = call(line, 1);
    ASSERT_GE(caller.fd, 0);
    EXPECT_TRUE(line->carrier());
    write_bytes(caller.fd, "hi");
    EXPECT_EQ(receive_bytes(*line, 2), "hi");
}

TEST_F(HostLineTest, TelnetOffersWhatABbsOffers) {
    HostLine* line = wire(1, "listen:0,telnet");
    Caller caller = call(line, 1);
    std::string offered = read_bytes(caller.fd, TELNET_OFFER.size());
    EXPECT_EQ(offered, TELNET_OFFER);
    // Something the door does not do is refused.
    write_bytes(caller.fd, std::string({IAC, DO, OPT_TTYPE, IAC, WILL, OPT_TTYPE}));
    wait_for_line(*line);
    std::uint8_t byte;
    EXPECT_FALSE(line->receive(byte));
    line->flush();
    EXPECT_EQ(read_bytes(caller.fd, 6), std::string({IAC, WONT, OPT_TTYPE, IAC, DONT, OPT_TTYPE}));
}

// A peer that floods requests the door refuses and never reads the refusals: once they back up
// to the limit the door reads no more of it, however much waits.
TEST_F(HostLineTest, APeerThatWillNotTakeItsAnswersIsNotRead) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]) + ",telnet");
    line->open();
    std::string requests;
    for (int i = 0; i < 1000; ++i) requests += std::string({IAC, DO, OPT_TTYPE});
    std::uint8_t byte;
    std::uint64_t reads_before = 0;
    for (int round = 0; round < 200; ++round) {
        while (send(pair[1], requests.data(), requests.size(), MSG_DONTWAIT) > 0) {
        }
        reads_before = host_line_counters().read_calls;
        for (int i = 0; i < 100; ++i) EXPECT_FALSE(line->receive(byte));
    }
    // The last rounds found the answers at the limit: no read at all.
    EXPECT_EQ(host_line_counters().read_calls, reads_before);
    close(pair[1]);
}

TEST_F(HostLineTest, TelnetPassesEveryByteBothWays) {
    HostLine* line = wire(1, "listen:0,telnet");
    Caller caller = call(line, 1);
    read_bytes(caller.fd, TELNET_OFFER.size());
    // The caller agrees to binary both ways, then sends every byte (255 doubled), with a
    // negotiation in the middle.
    std::string stream = {IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY, IAC, DO, OPT_ECHO};
    for (char c : all_bytes()) {
        stream += c;
        if (c == IAC) stream += IAC;
        if (c == 'A') stream += std::string({IAC, DO, OPT_SGA});
    }
    write_bytes(caller.fd, stream);
    // Every byte as it was sent, but the LF that follows no CR: that is the caller's Enter.
    std::string expected = all_bytes();
    expected['\n'] = '\r';
    EXPECT_EQ(receive_bytes(*line, 256), expected);

    send_text(*line, all_bytes());
    line->flush();
    std::string received = read_bytes(caller.fd, 257);
    EXPECT_EQ(received.size(), 257u);  // 255 went out doubled
    EXPECT_EQ(telnet_data(received), all_bytes());
}

// A TELNET client's Enter is CR NUL or CR LF, in binary mode as well as out of it: one 13.
TEST_F(HostLineTest, TelnetCrNulAndCrLfAreOneEnter) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "not binary");
        host_wiring_reset();
        HostLine* line = wire(1, "listen:0,telnet");
        Caller caller = call(line, 1);
        read_bytes(caller.fd, TELNET_OFFER.size());
        write_bytes(caller.fd, std::string({IAC, binary ? WILL : WONT, OPT_BINARY}));
        write_bytes(caller.fd, std::string("a\r\0b\r\n\0", 7));
        EXPECT_EQ(receive_bytes(*line, 5), std::string("a\rb\r\0", 5));
    }
}

// The caller's window size from NAWS, as often as it changes; nothing of it reaches the door.
TEST_F(HostLineTest, TelnetNawsGivesTheCallersWindow) {
    HostLine* line = wire(1, "listen:0,telnet");
    Caller caller = call(line, 1);
    read_bytes(caller.fd, TELNET_OFFER.size());
    std::uint16_t columns = 0, rows = 0;
    EXPECT_FALSE(line->window_size(columns, rows));
    write_bytes(caller.fd, std::string({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, 80, 0, 25, IAC,
                                        SE}) + "x");
    EXPECT_EQ(receive_bytes(*line, 1), "x");
    ASSERT_TRUE(line->window_size(columns, rows));
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 25);
    // A width of 255 comes doubled; a short subnegotiation changes nothing.
    write_bytes(caller.fd, std::string({IAC, SB, OPT_NAWS, 1, IAC, IAC, 0, 50, IAC, SE, IAC, SB,
                                        OPT_NAWS, 0, 1, IAC, SE}) + "y");
    EXPECT_EQ(receive_bytes(*line, 1), "y");
    ASSERT_TRUE(line->window_size(columns, rows));
    EXPECT_EQ(columns, 511);
    EXPECT_EQ(rows, 50);
}

// A UTF-8 caller, plain and over TELNET: the door's bytes shown as their glyphs (no 255 to
// escape), the caller's typing back as code page 437, a cursor key in application mode as the
// door knows it.
TEST_F(HostLineTest, Utf8CallerSeesGlyphsAndIsHeardInCodePage437) {
    for (const char* options : {"", ",telnet"}) {
        SCOPED_TRACE(options);
        host_wiring_reset();
        HostLine* line = wire(1, std::string("listen:0,utf8") + options);
        Caller caller = call(line, 1);
        if (*options != '\0') read_bytes(caller.fd, TELNET_OFFER.size());
        send_text(*line, "\x1b[1m\xc9\xcd\xbb\xb0\xdb\xff\x01\r\n");
        line->flush();
        std::string shown = "\x1b[1m\u2554\u2550\u2557\u2591\u2588\u00A0\u263A\r\n";
        EXPECT_EQ(read_bytes(caller.fd, shown.size()), shown);
        // A clear takes the cursor home, as on a PC.
        send_text(*line, "\x1b[2Jx");
        line->flush();
        EXPECT_EQ(read_bytes(caller.fd, 8), "\x1b[2J\x1b[Hx");
        write_bytes(caller.fd, "\u2554\u00E9\u20AC\x1bOA\n");
        EXPECT_EQ(receive_bytes(*line, 7), "\xc9\x82?\x1b[A\r");
    }
}

// Told later (a drop file says the caller speaks UTF-8), a plain line becomes a UTF-8 one: what
// it sends and what it takes, Enter folding included.
TEST_F(HostLineTest, PlainLineToldItsCallerSpeaksUtf8) {
    HostLine* line = wire(1, "listen:0");
    Caller caller = call(line, 1);
    EXPECT_FALSE(line->utf8());
    send_text(*line, "\xdb");
    line->flush();
    EXPECT_EQ(read_bytes(caller.fd, 1), "\xdb");
    line->set_utf8(true);
    EXPECT_TRUE(line->utf8());
    send_text(*line, "\xdb");
    line->flush();
    EXPECT_EQ(read_bytes(caller.fd, 3), "\u2588");
    write_bytes(caller.fd, "\u2588\n");
    EXPECT_EQ(receive_bytes(*line, 2), "\xdb\r");
}

// A TELNET stream's data with subnegotiations taken out as well as negotiations.
std::string data_without_subnegotiations(const std::string& stream) {
    std::string rest;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == IAC && i + 1 < stream.size() && stream[i + 1] == SB) {
            std::size_t end = stream.find(std::string({IAC, SE}), i);
            if (end == std::string::npos) break;
            i = end + 1;
            continue;
        }
        rest += stream[i];
    }
    return telnet_data(rest);
}

// `auto`: the caller's answers (or none) decide whether it gets UTF-8; until they do, the door's
// output waits, and the test character the door sends is erased at once.
TEST_F(HostLineTest, AutoFindsOutWhetherTheCallerSpeaksUtf8) {
    constexpr char OPT_CHARSET = 42;
    constexpr char TTYPE_IS = 0, CHARSET_ACCEPTED = 2, CHARSET_REJECTED = 3;
    struct Case {
        const char* name;
        std::string answers;
        bool utf8;
    };
    const Case cases[] = {
        {"cursor one cell on", "\x1b[3;2R", true},
        {"cursor two cells on", "\x1b[3;3R", false},
        {"CHARSET accepts UTF-8",
         std::string({IAC, DO, OPT_CHARSET, IAC, SB, OPT_CHARSET, CHARSET_ACCEPTED}) + "UTF-8" +
             std::string({IAC, SE}),
         true},
        {"CHARSET rejected, then the cursor one cell on",
         std::string({IAC, DO, OPT_CHARSET, IAC, SB, OPT_CHARSET, CHARSET_REJECTED, IAC, SE}) +
             "\x1b[3;2R",
         true},
        {"a code page 437 client's terminal type",
         std::string({IAC, WILL, OPT_TTYPE, IAC, SB, OPT_TTYPE, TTYPE_IS}) + "SyncTERM" +
             std::string({IAC, SE}),
         false},
        {"TELNET answered, but no report", std::string({IAC, WONT, OPT_TTYPE}), false},
        {"no answer at all (a cooked terminal)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_wiring_reset();
        HostLine* line = wire(1, "listen:0,telnet,auto");
        Caller caller = call(line, 1);
        send_text(*line, "\xdb");  // the door's first output
        line->flush();
        std::string stream = read_available(caller.fd);
        EXPECT_EQ(data_without_subnegotiations(stream), "\r\u00e9\x1b[6n\r\x1b[K")
            << "only the test character, then erased";
        write_bytes(caller.fd, c.answers + "\u00e9");
        std::string shown = c.utf8 ? "\u2588" : "\xdb";
        std::string typed, data;
        std::uint64_t start = monotonic_ns_for_test();
        while (monotonic_ns_for_test() - start < 3'000'000'000ull) {
            std::uint8_t byte = 0;
            while (line->receive(byte)) typed += static_cast<char>(byte);
            line->carrier();
            line->flush();
            stream += read_available(caller.fd);
            data = data_without_subnegotiations(stream);
            if (data.find(shown) != std::string::npos && !typed.empty()) break;
            line->write_gathered();  // as before the idle wait
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_NE(data.find(shown), std::string::npos) << ::testing::PrintToString(data);
        EXPECT_EQ(line->utf8(), c.utf8);
        EXPECT_EQ(typed, c.utf8 ? "\x82" : "\xc3\xa9") << "what the caller typed meanwhile";
    }
}

// A key sequence that nothing completes reaches the door as it came once its patience has
// passed, not before.
TEST_F(HostLineTest, ASequenceNothingCompletesGoesOnAfterItsPatience) {
    HostLine* line = wire(1, "listen:0,utf8");
    Caller caller = call(line, 1);
    const std::uint64_t sent = monotonic_ns_for_test();
    write_bytes(caller.fd, "\x1bO");
    // Nothing more arrives to wake a wait: the door looks again as its idle wait times out.
    std::string got;
    std::uint8_t byte = 0;
    for (int look = 0; look < 2000 && got.size() < 2; ++look) {
        while (line->receive(byte)) got += static_cast<char>(byte);
        line->write_gathered();  // as before the idle wait
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t waited_ms = (monotonic_ns_for_test() - sent) / 1'000'000;
    EXPECT_EQ(got, "\x1bO");
    EXPECT_GE(waited_ms, host_lines::DEFAULT_ESCAPE_PATIENCE_MS);
}

TEST_F(HostLineTest, PeerCloseDropsCarrierAndKeepsWhatItSent) {
    HostLine* line = wire(1, "listen:0");
    Caller caller = call(line, 1);
    EXPECT_TRUE(line->carrier());
    write_bytes(caller.fd, "bye");
    close(caller.fd);
    caller.fd = -1;
    wait_for_line(*line);
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(receive_bytes(*line, 3), "bye");
    std::uint8_t byte;
    EXPECT_FALSE(line->receive(byte));
    EXPECT_FALSE(line->carrier());
    line->send('x');  // to nobody: dropped, no signal
    line->flush();
}

TEST_F(HostLineTest, PeerResetDropsCarrier) {
    HostLine* line = wire(1, "listen:0");
    Caller caller = call(line, 1);
    linger abort_on_close{1, 0};
    setsockopt(caller.fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    close(caller.fd);
    caller.fd = -1;
    wait_for_line(*line);
    EXPECT_FALSE(line->carrier());
    send_text(*line, std::string(10000, 'x'));
    line->flush();
    EXPECT_FALSE(line->carrier());
}

TEST_F(HostLineTest, DroppingDtrHangsUpAfterTheLastWords) {
    HostLine* line = wire(1, "listen:0");
    Caller caller = call(line, 1);
    line->set_dtr(true);
    send_text(*line, "goodbye");
    line->set_dtr(false);
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(read_bytes(caller.fd, 7), "goodbye");
    EXPECT_TRUE(reads_end_of_file(caller.fd));
    line->set_dtr(true);  // carrier stays off: the call is over
    EXPECT_FALSE(line->carrier());
    line->send('x');
    line->flush();
}

TEST_F(HostLineTest, DtrDroppedBeforeTheOpenDoesNotHangUp) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->set_dtr(false);
    line->open();
    line->set_dtr(true);
    EXPECT_TRUE(line->carrier());
    close(pair[1]);
}

TEST_F(HostLineTest, BorrowedDescriptorIsClosedNotShutDown) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int bbs = pair[0];
    int caller = pair[1];
    int door = dup(bbs);  // what the BBS hands the door
    HostLine* line = wire(1, "fd:" + std::to_string(door));
    line->open();
    EXPECT_TRUE(line->carrier());
    write_bytes(caller, "hi");
    EXPECT_EQ(receive_bytes(*line, 2), "hi");
    send_text(*line, "yo");
    line->set_dtr(false);
    EXPECT_EQ(read_bytes(caller, 2), "yo");
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(fcntl(door, F_GETFD), -1);  // our descriptor is gone
    // The BBS's side still works both ways.
    write_bytes(caller, "back");
    EXPECT_EQ(read_bytes(bbs, 4), "back");
    write_bytes(bbs, "menu");
    EXPECT_EQ(read_bytes(caller, 4), "menu");
    close(bbs);
    close(caller);
}

TEST_F(HostLineTest, DescriptorsAbove1023Work) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1600) GTEST_SKIP() << "the descriptor limit is below 1600";
    if (limit.rlim_cur < 1600) {
        limit.rlim_cur = 1600;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(dup2(pair[0], 1500), 1500);
    close(pair[0]);
    HostLine* line = wire(1, "fd:1500");
    line->open();
    write_bytes(pair[1], all_bytes());
    EXPECT_EQ(receive_bytes(*line, 256), all_bytes());
    send_text(*line, all_bytes());
    line->flush();
    EXPECT_EQ(read_bytes(pair[1], 256), all_bytes());
    close(pair[1]);
    wait_for_line(*line);
    EXPECT_FALSE(line->carrier());
}

TEST_F(HostLineTest, PipeWithoutReaderDoesNotKillTheProgram) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    HostLine* line = wire(1, "fd:" + std::to_string(ends[1]));
    line->open();
    send_text(*line, "nobody reads this");
    line->flush();
    EXPECT_FALSE(line->carrier());
}

TEST_F(HostLineTest, PtyCarriesBytesWhileItsSlaveIsOpen) {
    HostLine* line = wire(1, "pty");
    std::string slave_name = host_wiring_address(1);
    int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    line->open();
    EXPECT_TRUE(line->carrier());
    write_bytes(slave, all_bytes());
    EXPECT_EQ(receive_bytes(*line, 256), all_bytes());  // raw: nothing cooked on the way
    send_text(*line, all_bytes());
    line->flush();
    EXPECT_EQ(read_bytes(slave, 256), all_bytes());
    close(slave);
    wait_for_line(*line);
    EXPECT_FALSE(line->carrier());
}

TEST_F(HostLineTest, SerialDeviceIsRawAtTheSpeedSet) {
    // A pty's slave plays the serial device; it has no modem lines, so carrier is its being open.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    HostLine* line = wire(1, device);
    line->open();
    line->set_speed(19200);
    EXPECT_TRUE(line->carrier());
    EXPECT_TRUE(line->cts());
    int probe = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    ASSERT_EQ(tcgetattr(probe, &modes), 0);
    EXPECT_EQ(cfgetospeed(&modes), static_cast<speed_t>(B19200));
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
    close(probe);
    write_bytes(master, all_bytes());
    EXPECT_EQ(receive_bytes(*line, 256), all_bytes());
    send_text(*line, all_bytes());
    line->flush();
    EXPECT_EQ(read_bytes(master, 256), all_bytes());
    line->set_dtr(false);
    EXPECT_FALSE(line->carrier());
    close(master);
}

TEST_F(HostLineTest, HangUpSignalDropsCarrierOfALineInUse) {
    HostLine* line = wire(1, "listen:0");
    Caller caller = call(line, 1);
    EXPECT_TRUE(line->carrier());
    raise(SIGHUP);
    EXPECT_FALSE(line->carrier());
    EXPECT_FALSE(line->carrier());
    // The peer's connection is not what ended: nothing was closed by the signal.
    write_bytes(caller.fd, "x");
    EXPECT_EQ(receive_bytes(*line, 1), "x");
}

TEST_F(HostLineDeathTest, HangUpSignalWithNoLineOpenEndsTheProgram) {
    EXPECT_EXIT(
        {
            wire(1, "listen:0");
            raise(SIGHUP);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

TEST_F(HostLineTest, OutputIsWrittenInBlocks) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    constexpr std::size_t MEGABYTE = 1024 * 1024;
    std::string sent;
    sent.reserve(MEGABYTE);
    for (std::size_t i = 0; i < MEGABYTE; ++i) sent += static_cast<char>(i * 7 + i / 256);
    std::string received;
    std::thread reader([&] { received = read_bytes(pair[1], MEGABYTE); });
    std::uint64_t before = host_line_counters().write_calls;
    send_text(*line, sent);
    line->flush();
    std::uint64_t writes = host_line_counters().write_calls - before;
    reader.join();
    EXPECT_EQ(received.size(), MEGABYTE);
    EXPECT_TRUE(received == sent);
    // Blocks, never a write a byte: about one write per 4 KB block, more when the reader falls
    // behind or a busy machine lets the gathered bytes age, but always hundreds of bytes a write.
    EXPECT_LE(writes, MEGABYTE / 256);
    EXPECT_GE(writes, 1u);
    close(pair[1]);
}

TEST_F(HostLineTest, InputIsReadInBlocks) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    std::string block(4096, 'k');
    write_bytes(pair[1], block);
    wait_for_line(*line);
    std::uint64_t before = host_line_counters().read_calls;
    std::string received;
    std::uint8_t byte;
    while (received.size() < block.size() && line->receive(byte)) received += static_cast<char>(byte);
    EXPECT_EQ(received, block);
    EXPECT_EQ(host_line_counters().read_calls - before, 1u);
    close(pair[1]);
}

// While the door's RTS is low the peer's bytes wait where they are: those the line has read
// into its own buffer and those still in the socket. None is lost, and they come in order.
TEST_F(HostLineTest, RtsLowHoldsThePeersBytesInTheHost) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    write_bytes(pair[1], "held");
    EXPECT_EQ(receive_bytes(*line, 1), "h");  // the rest is in the line's buffer
    line->set_rts(false);
    write_bytes(pair[1], " back");  // and this in the socket
    std::uint8_t byte;
    EXPECT_FALSE(line->receive(byte));
    line->set_rts(true);
    EXPECT_EQ(receive_bytes(*line, 8), "eld back");
    close(pair[1]);
}

TEST_F(HostLineTest, GatheredOutputGoesOutOnceItHasWaitedAMoment) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    send_text(*line, "echo");
    // No flush: the line's own looks write what has waited about a millisecond.
    std::string received;
    for (int turn = 0; turn < 5000 && received.size() < 4; ++turn) {
        std::uint8_t byte;
        line->receive(byte);
        line->carrier();
        pollfd ready{pair[1], POLLIN, 0};
        if (poll(&ready, 1, 1) > 0) received += read_available(pair[1]);
    }
    EXPECT_EQ(received, "echo");
    close(pair[1]);
}

TEST_F(HostLineTest, IdleLineDoesNotReadAtEveryCall) {
    host_lines_set_poll_interval_us(100);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    host_lines_set_poll_interval_us(100);
    line->open();
    std::uint64_t before = host_line_counters().read_calls;
    constexpr int CALLS = 100000;
    std::uint8_t byte;
    for (int i = 0; i < CALLS; ++i) {
        line->receive(byte);
        line->carrier();
    }
    EXPECT_LT(host_line_counters().read_calls - before, static_cast<std::uint64_t>(CALLS / 10));
    close(pair[1]);
}

TEST_F(HostLineTest, SlowPeerLosesNothing) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    std::string sent;
    for (int i = 0; i < 50000; ++i) sent += static_cast<char>(i % 251);
    send_text(*line, sent);  // far more than the socket holds; kept, not dropped
    std::string received;
    while (received.size() < sent.size()) {
        line->flush();
        std::string got = read_bytes(pair[1], 1);
        if (got.empty()) break;
        received += got + read_available(pair[1]);
    }
    EXPECT_TRUE(received == sent);
    close(pair[1]);
}

// A peer that takes nothing while the door sends a little at a time, the gathered output
// written before each idle wait: the door holds no more than the backlog limit for it, then
// waits, and once the peer has taken nothing for the patience the line drops carrier.
TEST_F(HostLineTest, APeerThatTakesNothingIsHeldAtTheLimitThenLosesCarrier) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    constexpr int PATIENCE_MS = 300;
    host_lines_set_stuck_patience_ms(PATIENCE_MS);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    const std::string piece(100, 'p');
    std::size_t sent = 0;
    auto started = std::chrono::steady_clock::now();
    while (line->carrier() && sent < 4 * host_lines::WRITE_BACKLOG_LIMIT) {
        send_text(*line, piece);
        sent += piece.size();
        host_wait_for_input(1);
    }
    EXPECT_FALSE(line->carrier());
    EXPECT_LT(sent, 2 * host_lines::WRITE_BACKLOG_LIMIT);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(PATIENCE_MS));
    close(pair[1]);
}

TEST_F(HostLineTest, GatheredOutputGoesOutBeforeTheIdleWait) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HostLine* line = wire(1, "fd:" + std::to_string(pair[0]));
    line->open();
    send_text(*line, "hello");
    EXPECT_EQ(read_available(pair[1]), "");  // gathered, not yet written
    host_wait_for_input(1);
    EXPECT_EQ(read_bytes(pair[1], 5), "hello");
    close(pair[1]);
}

TEST_F(HostLineDeathTest, GatheredOutputIsWrittenWhenTheProgramEnds) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string value = "fd:" + std::to_string(pair[0]);
    EXPECT_EXIT(
        {
            HostLine* line = wire(1, value);
            line->open();
            send_text(*line, "last words");
            halt(0);
        },
        ::testing::ExitedWithCode(0), "");
    close(pair[0]);
    EXPECT_EQ(read_bytes(pair[1], 10), "last words");
    close(pair[1]);
}

}  // namespace
