// SPDX-License-Identifier: MIT
// Callers across the internet: the key door runs as a process, a scripted TCP caller types with
// the pauses a network puts into its bytes, and the keys `door_get_key` gives are compared with
// what the same bytes give when they come at once. Also what the line knows of the caller when
// the door's start-up ends, and the charset found out for a raw client that cannot answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/programs.h"
#include "support/tcp_caller.h"
#include "support/tmux_session.h"

namespace {

using std::chrono::milliseconds;

// After each input the caller types this; the keys between two of them are the input's.
constexpr char MARKER = 'z';
constexpr int DEFAULT_PATIENCE_MS = 250;
// A pause longer than the default patience is met by a line told to wait longer.
constexpr int LONG_PATIENCE_MS = 1000;

constexpr char IAC = static_cast<char>(255);
constexpr char SB = static_cast<char>(250);
constexpr char SE = static_cast<char>(240);
constexpr char WILL = static_cast<char>(251);
constexpr char OPT_NAWS = 31;

// The key door on COM1, its caller connected.
class KeyDoor {
public:
    // `options` follow the line's form in ZELVORAN_COM1: a listening line its caller dials.
    // A listening line its caller dials.
    explicit KeyDoor(const std::string& options)
        : KeyDoor(options, [this](std::uint16_t port) {
              if (!own_caller_.dial(*door_, port)) ADD_FAILURE() << "the caller could not dial";
          }) {}
    // A listening line another client (`dial` starts it) calls.
    KeyDoor(const std::string& options, const std::function<void(std::uint16_t)>& dial)
        : caller_(&own_caller_) {
        start("listen:127.0.0.1:0" + options);
        std::uint16_t port = listening_port();
        if (port == 0) return;
        dial(port);
        if (!door_->wait_for_stderr("ready\n"))
            ADD_FAILURE() << "the door did not start: " << door_->stderr_text();
    }
    // A door whose line is a TCP connection the BBS took from `caller`, on descriptor `fd`.
    KeyDoor(const std::string& options, TcpCaller& caller, int fd) : caller_(&caller) {
        start("fd:" + std::to_string(fd) + options);
        if (!door_->wait_for_stderr("ready\n"))
            ADD_FAILURE() << "the door did not start: " << door_->stderr_text();
    }
    ~KeyDoor() {
        caller_->send("q");
        door_->wait_exit();
    }

    TcpCaller& caller() { return *caller_; }
    ChildProcess& door() { return *door_; }

    // Types `pieces` with `gap` between them, then the marker; the keys the door gave for them.
    std::vector<int> keys_for(const std::vector<std::string>& pieces, milliseconds gap) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(gap);
            caller_->send(pieces[i]);
        }
        return keys_up_to_marker();
    }
    // Sends the marker; the keys since the last one.
    std::vector<int> keys_up_to_marker() {
        caller_->send(std::string(1, MARKER));
        ++markers_;
        std::vector<int> keys;
        bool seen = door_->wait_for([&] {
            door_->take_output();
            keys = keys_since_marker();
            return marker_count() >= markers_;
        });
        if (!seen) ADD_FAILURE() << "the marker never came: " << door_->stderr_text();
        return keys;
    }

    // Every key reported so far.
    std::vector<int> reported() const { return reported_keys(); }

private:
    // The port the line bound (listen:0), read from its notice: a port chosen beforehand could
    // be taken meanwhile by another test's connection. 0 when the door does not listen.
    std::uint16_t listening_port() {
        const std::string notice = "waiting for a caller on 127.0.0.1:";
        const std::string& text = door_->stderr_text();
        if (!door_->wait_for([&] {
                door_->take_output();
                std::size_t at = text.find(notice);
                return at != std::string::npos && text.find('\n', at) != std::string::npos;
            })) {
            ADD_FAILURE() << "the door did not listen: " << text;
            return 0;
        }
        return static_cast<std::uint16_t>(std::stoi(text.substr(text.find(notice) + notice.size())));
    }

    void start(const std::string& wiring) {
        ChildOptions child;
        child.arguments = {KEY_DOOR_PATH, "1", "38400"};
        child.clean_environment = true;
        child.environment = {"ZELVORAN_HEADLESS=1", "ZELVORAN_NAMED_KEYS=1",
                             "ZELVORAN_COM1=" + wiring};
        child.directory = folder_.path();
        door_ = std::make_unique<ChildProcess>(child);
    }

    std::vector<int> reported_keys() const {
        std::vector<int> keys;
        const std::string& report = door_->stderr_text();
        for (std::size_t at = 0; (at = report.find("key ", at)) != std::string::npos; at += 4)
            keys.push_back(std::stoi(report.substr(at + 4)));
        return keys;
    }
    std::size_t marker_count() const {
        std::size_t count = 0;
        for (int key : reported_keys()) count += key == MARKER;
        return count;
    }
    // The keys after the last marker but one, up to the last.
    std::vector<int> keys_since_marker() const {
        std::vector<int> keys = reported_keys();
        std::vector<int> since;
        std::size_t markers = 0;
        for (int key : keys) {
            if (key == MARKER) {
                ++markers;
                continue;
            }
            if (markers == markers_ - 1) since.push_back(key);
        }
        return since;
    }

    ScratchDirectory folder_;
    std::unique_ptr<ChildProcess> door_;
    TcpCaller own_caller_;
    TcpCaller* caller_;
    std::size_t markers_ = 0;
};

struct Sequence {
    const char* name;
    std::string bytes;
    bool cursor_key;  // one of the four: the door gives it as 5, 24, 4 or 19 on every line
};

const std::vector<Sequence>& sequences() {
    static const std::vector<Sequence> all = {
        {"Up", "\x1b[A", true},          {"Down", "\x1b[B", true},
        {"Right", "\x1b[C", true},       {"Left", "\x1b[D", true},
        {"Home", "\x1b[H", false},       {"End", "\x1b[F", false},
        {"Insert", "\x1b[2~", false},    {"Delete", "\x1b[3~", false},
        {"Page Up", "\x1b[5~", false},   {"Page Down", "\x1b[6~", false},
        {"F1", "\x1bOP", false},         {"F4", "\x1bOS", false},
        {"F5", "\x1b[15~", false},       {"F12", "\x1b[24~", false},
        {"Home as ESC [ 1 ~", "\x1b[1~", false},
    };
    return all;
}

// Where a sequence is cut: after its ESC (the rest one round trip later), and before its last
// byte.
std::vector<std::vector<std::string>> cuts_of(const std::string& bytes) {
    std::vector<std::vector<std::string>> cuts = {{bytes.substr(0, 1), bytes.substr(1)}};
    if (bytes.size() > 2)
        cuts.push_back({bytes.substr(0, bytes.size() - 1), bytes.substr(bytes.size() - 1)});
    return cuts;
}

struct SplitCase {
    const char* line;
    const char* options;
    int gap_ms;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.line << " line, pieces " << c.gap_ms << " ms apart";
}

class SplitKeysTest : public ::testing::TestWithParam<SplitCase> {};

// Every cursor and named key, cut across the network's pauses, gives what it gives when it comes
// whole: a cursor key is one key; a named key as the same keys (one, with the named keys on).
TEST_P(SplitKeysTest, ASplitKeyIsTheKeyItIsWhole) {
    const SplitCase& c = GetParam();
    KeyDoor door(c.options);
    for (const Sequence& sequence : sequences()) {
        SCOPED_TRACE(sequence.name);
        std::vector<int> whole = door.keys_for({sequence.bytes}, milliseconds(0));
        if (sequence.cursor_key) EXPECT_EQ(whole.size(), 1u);
        for (const std::vector<std::string>& cut : cuts_of(sequence.bytes)) {
            SCOPED_TRACE("cut after " + std::to_string(cut[0].size()) + " bytes");
            EXPECT_EQ(door.keys_for(cut, milliseconds(c.gap_ms)), whole);
        }
    }
}

std::string split_case_name(const ::testing::TestParamInfo<SplitCase>& info) {
    return std::string(info.param.line) + "_" + std::to_string(info.param.gap_ms) + "ms";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitKeysTest,
    ::testing::Values(SplitCase{"plain", "", 50}, SplitCase{"plain", "", 150},
                      SplitCase{"plain", ",esc=1000", 400}, SplitCase{"telnet", ",telnet", 50},
                      SplitCase{"telnet", ",telnet", 150},
                      SplitCase{"telnet", ",telnet,esc=1000", 400},
                      SplitCase{"utf8", ",utf8", 50}, SplitCase{"utf8", ",utf8", 150},
                      SplitCase{"utf8", ",utf8,esc=1000", 400}),
    split_case_name);

// A lone ESC reaches the door as ESC once the patience has passed, and not before; with no
// patience (esc=0) at once.
TEST(CallerLatency, ALoneEscapeArrivesAfterThePatience) {
    struct Case {
        const char* options;
        int patience_ms;
    };
    for (const Case& c : {Case{",telnet", DEFAULT_PATIENCE_MS}, Case{",esc=0", 0},
                          Case{",utf8,esc=1000", LONG_PATIENCE_MS}}) {
        SCOPED_TRACE(c.options);
        KeyDoor door(c.options);
        const std::int64_t sent = ChildProcess::now_ms();
        door.caller().send("\x1b");
        std::int64_t arrived = 0;
        door.door().wait_for([&] {
            door.door().take_output();
            if (door.door().stderr_text().find("key 27\n") == std::string::npos) return false;
            arrived = ChildProcess::now_ms();
            return true;
        });
        ASSERT_NE(arrived, 0) << door.door().stderr_text();
        EXPECT_GE(arrived - sent, c.patience_ms);
        EXPECT_LT(arrived - sent, c.patience_ms + 500) << "the idle wait woke for it";
    }
}

// With `auto`, a raw client whose cooked terminal keeps the cursor report until Enter answers
// nothing in time: it is taken as UTF-8, and its late report, sent with the line typed after it,
// is taken out; the keys around it arrive.
TEST(CallerLatency, AutoTakesASilentRawClientAsUtf8AndSwallowsItsLateReport) {
    KeyDoor door(",auto");
    ASSERT_TRUE(door.caller().receive_until(
        [](const std::string& got) { return got.find("\x1b[6n") != std::string::npos; }));
    std::this_thread::sleep_for(milliseconds(1500));  // past the patience, silent
    EXPECT_EQ(door.keys_for({"a\x1b[24;2R\xc3\xa9\r"}, milliseconds(0)),
              (std::vector<int>{'a', 0x82, 13}));
    const std::vector<int> second = door.keys_for({"\x1b[5;9R"}, milliseconds(0));
    EXPECT_FALSE(second.empty()) << "only the one report is taken out";
    EXPECT_EQ(door.keys_for({"\x1b[", "5;9R"}, milliseconds(50)), second) << "cut or whole alike";
}

// A TCP connection the BBS took before the door started, the caller's bytes already sent.
struct TakenCall {
    TcpCaller caller;
    int accepted = -1;
    TakenCall() {
        std::uint16_t port = 0;
        int listener = listen_on_loopback(port);
        if (listener < 0) return;
        if (caller.connect(port)) accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~TakenCall() {
        if (accepted >= 0) ::close(accepted);
    }
};

// What the caller sent before the port opened: NAWS gives the window by the end of the door's
// start, and the keys typed meanwhile all reach the door.
TEST(CallerLatency, WhatTheCallerSentBeforeThePortOpenedIsKept) {
    TakenCall call;
    ASSERT_GE(call.accepted, 0);
    call.caller.send(std::string({IAC, WILL, OPT_NAWS, IAC, SB, OPT_NAWS, 0, 100, 0, 30, IAC, SE}) +
                     "abc");
    std::this_thread::sleep_for(milliseconds(50));
    KeyDoor door(",telnet", call.caller, call.accepted);
    EXPECT_NE(door.door().stderr_text().find("window 100 30\n"), std::string::npos)
        << door.door().stderr_text();
    EXPECT_EQ(door.keys_up_to_marker(), (std::vector<int>{'a', 'b', 'c'}));
}

}  // namespace

// A relay between a client and the door on 127.0.0.1 that delivers each direction's bytes
// `delay` after they came, as a link across the world would.
class DelayingRelay {
public:
    DelayingRelay(std::uint16_t door_port, milliseconds delay) : delay_(delay) {
        listener_ = listen_on_loopback(port_);
        thread_ = std::thread([this, door_port] { run(door_port); });
    }
    ~DelayingRelay() {
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    struct Direction {
        int from, to;
        std::deque<Pending> pending;
    };

    void run(std::uint16_t door_port) {
        pollfd wait{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&wait, 1, 50) <= 0) {
        }
        if (stop_) return;
        int client = ::accept(listener_, nullptr, nullptr);
        int door = connect_to_loopback(door_port);
        Direction directions[2] = {{client, door, {}}, {door, client, {}}};
        while (!stop_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {door, POLLIN, 0}};
            ::poll(fds, 2, 5);
            const auto now = std::chrono::steady_clock::now();
            for (int i = 0; i < 2; ++i) {
                Direction& d = directions[i];
                if (fds[i].revents & POLLIN) {
                    char buffer[4096];
                    ssize_t got = ::read(d.from, buffer, sizeof buffer);
                    if (got <= 0) stop_ = true;
                    if (got > 0) d.pending.push_back({now + delay_, std::string(buffer, got)});
                }
                while (!d.pending.empty() && d.pending.front().due <= now) {
                    const std::string& bytes = d.pending.front().bytes;
                    if (::write(d.to, bytes.data(), bytes.size()) < 0) stop_ = true;
                    d.pending.pop_front();
                }
            }
        }
        ::close(client);
        ::close(door);
    }

    milliseconds delay_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Debian's telnet in a terminal, 150 ms away each way: its cursor keys reach the door as the
// door's cursor keys, its Esc as Esc.
TEST(CallerLatency, ARealTelnetFarAwayGivesTheCursorKeys) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory folder;
    std::unique_ptr<DelayingRelay> relay;
    std::unique_ptr<TmuxSession> client;
    KeyDoor door(",telnet,utf8", [&](std::uint16_t port) {
        relay = std::make_unique<DelayingRelay>(port, milliseconds(150));
        client = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + std::to_string(relay->port()),
                                               80, 25, "xterm-256color", folder.path());
    });
    ASSERT_TRUE(client != nullptr);
    for (const char* key : {"Up", "Down", "Right", "Left", "Escape"}) {
        client->send_keys(key);
        std::this_thread::sleep_for(milliseconds(50));
    }
    const std::vector<int> expected = {5, 24, 4, 19, 27};
    std::vector<int> got;
    door.door().wait_for([&] {
        door.door().take_output();
        got = door.reported();
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected) << door.door().stderr_text();
    client->send_text("q");
}
