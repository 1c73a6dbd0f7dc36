// SPDX-License-Identifier: MIT
// Each layer of a host line driven alone: the transport over a socket pair with nothing above it,
// the TELNET layer and the caller's charset layer fed bytes and watched through their hooks.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "line_fixture.h"
#include "platform/host/lines/caller_charset.h"
#include "platform/host/lines/line_host.h"
#include "platform/host/lines/line_transport.h"
#include "platform/host/lines/telnet_layer.h"

using namespace zelvoran::host_lines;
using namespace std::string_literals;

namespace {

constexpr char IAC = '\xff';
constexpr char WILL = '\xfb';
constexpr char DO = '\xfd';
constexpr char SB = '\xfa';
constexpr char SE = '\xf0';
constexpr char OPT_BINARY = 0;
constexpr char OPT_ECHO = 1;
constexpr char OPT_SGA = 3;
constexpr char OPT_TTYPE = 24;
constexpr char OPT_NAWS = 31;
constexpr char OPT_CHARSET = 42;
constexpr char TTYPE_IS = 0;
constexpr char TTYPE_SEND = 1;
constexpr char CHARSET_REQUEST = 1;
constexpr char CHARSET_ACCEPTED = 2;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const std::uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// --- The transport ---

class TransportTest : public LineTest {
protected:
    void SetUp() override {
        LineTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
        transport_ = make_borrowed_transport(1, ends_[0], ends_[0], "pair");
        ASSERT_TRUE(transport_->open());
    }
    void TearDown() override {
        transport_->finish();
        transport_.reset();
        if (ends_[1] >= 0) close(ends_[1]);
        LineTest::TearDown();
    }

    // Door bytes put as a layer above puts them, one at a time.
    void put(const std::string& bytes) {
        for (char c : bytes) {
            std::vector<std::uint8_t>* out = transport_->output_room(1);
            ASSERT_NE(out, nullptr);
            out->push_back(static_cast<std::uint8_t>(c));
            transport_->output_added();
        }
    }
    // Reads until `count` bytes came or the input ended.
    std::string take(std::size_t count) {
        std::string taken;
        while (taken.size() < count) {
            const std::uint8_t* bytes = nullptr;
            std::size_t got = 0;
            std::uint64_t now = 0;
            LineTransport::Read read = transport_->read(bytes, got, now);
            if (read == LineTransport::Read::ended) break;
            if (read == LineTransport::Read::bytes)
                taken.append(reinterpret_cast<const char*>(bytes), got);
            else {
                pollfd ready{transport_->descriptor(), POLLIN, 0};
                if (poll(&ready, 1, 2000) <= 0) break;
            }
        }
        return taken;
    }
    int peer() const { return ends_[1]; }

    int ends_[2] = {-1, -1};
    std::unique_ptr<LineTransport> transport_;
};

// Every byte value both ways as it is: the transport escapes nothing and folds nothing.
TEST_F(TransportTest, MovesRawBytesBothWays) {
    put(all_bytes() + "\r\n");
    EXPECT_TRUE(transport_->write_some());
    EXPECT_EQ(read_bytes(peer(), 258), all_bytes() + "\r\n");
    write_bytes(peer(), "\r\0\xff\xff\x1bO"s);
    EXPECT_EQ(take(6), "\r\0\xff\xff\x1bO"s);
}

// A full block goes out by itself; less waits for its age or the idle wait.
TEST_F(TransportTest, WritesAFullBlockAtOnceAndTheRestBeforeTheWait) {
    put(std::string(WRITE_BLOCK_BYTES - 1, 'a'));
    put("b");
    EXPECT_EQ(read_bytes(peer(), WRITE_BLOCK_BYTES), std::string(WRITE_BLOCK_BYTES - 1, 'a') + "b");
    put("c");
    transport_->before_wait();
    EXPECT_EQ(read_bytes(peer(), 1), "c");
}

// The peer gone: the read says so, carrier drops, and what the door sends goes nowhere.
TEST_F(TransportTest, APeerThatClosesEndsInputAndCarrier) {
    EXPECT_TRUE(transport_->carrier());
    close(ends_[1]);
    ends_[1] = -1;
    EXPECT_EQ(take(1), "");
    EXPECT_FALSE(transport_->readable());
    EXPECT_FALSE(transport_->carrier());
    put("x");
    EXPECT_TRUE(transport_->write_some());
}

// A peer that reads nothing: past the limit the door waits for it, and once it has taken
// nothing for the patience the transport lets it go (carrier drops, output goes nowhere).
TEST_F(TransportTest, APeerThatNeverReadsIsLetGoAfterThePatience) {
    int small = 4096;
    setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    constexpr int PATIENCE_MS = 200;
    host_lines_set_stuck_patience_ms(PATIENCE_MS);
    auto started = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (transport_->carrier() && sent < 4 * WRITE_BACKLOG_LIMIT) {
        put("z");
        ++sent;
    }
    EXPECT_FALSE(transport_->carrier());
    EXPECT_LT(sent, 2 * WRITE_BACKLOG_LIMIT);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(PATIENCE_MS));
    EXPECT_FALSE(transport_->can_send());
}

// --- The TELNET layer ---

// What the layer handed on, by hook.
struct TelnetSeen {
    std::string data;
    std::string sent;
    std::vector<std::string> terminal_types;
    std::vector<std::string> charsets;
    int answers = 0;
    bool asking = true;
};

TelnetHooks hooks_into(TelnetSeen& seen) {
    return {
        &seen,
        [](void* s, const std::uint8_t* bytes, std::size_t count) {
            static_cast<TelnetSeen*>(s)->data.append(reinterpret_cast<const char*>(bytes), count);
        },
        [](void* s, const std::uint8_t* bytes, std::size_t count) {
            static_cast<TelnetSeen*>(s)->sent.append(reinterpret_cast<const char*>(bytes), count);
        },
        [](void* s) { ++static_cast<TelnetSeen*>(s)->answers; },
        [](void* s) { return static_cast<TelnetSeen*>(s)->asking; },
        [](void* s, const char* name) {
            static_cast<TelnetSeen*>(s)->terminal_types.push_back(name);
        },
        [](void* s, const char* name, std::size_t length) {
            static_cast<TelnetSeen*>(s)->charsets.emplace_back(name, length);
        },
    };
}

void telnet_receive(TelnetLayer& layer, const std::string& bytes) {
    layer.receive(bytes_of(bytes), bytes.size());
}

// The door's offers at the start, IAC doubled on the way out, and on the way in the caller's
// own bytes with TELNET taken out, whatever pieces they come in.
TEST(TelnetLayerTest, OffersAndEscapesAndHandsOnTheCallersBytes) {
    TelnetSeen seen;
    TelnetLayer layer(false, hooks_into(seen));
    layer.start();
    EXPECT_EQ(seen.sent, std::string({IAC, WILL, OPT_ECHO, IAC, WILL, OPT_SGA, IAC, WILL,
                                      OPT_BINARY, IAC, DO, OPT_BINARY, IAC, DO, OPT_NAWS}));
    std::vector<std::uint8_t> out;
    for (std::uint8_t byte : {0x41, 0xff, 0x00}) TelnetLayer::put_escaped(byte, out);
    EXPECT_EQ(text_of(out), "A\xff\xff\0"s);
    for (const std::string& piece : {"a"s, "\xff"s, "\xff" "b\xff"s, "\xfd"s, "\x05" "c"s})
        telnet_receive(layer, piece);
    EXPECT_EQ(seen.data, "a\xff" "bc");
    EXPECT_EQ(seen.answers, 1) << "the DO cut from its IAC says the caller speaks TELNET, once";
    TelnetSeen raw;
    TelnetLayer raw_layer(false, hooks_into(raw));
    telnet_receive(raw_layer, "\xff\xff" "a\xff");
    telnet_receive(raw_layer, "\xff");
    EXPECT_EQ(raw.answers, 0) << "a doubled 255 is data, not a command";
}

// NAWS gives the window (a 255 in it doubled); before it, there is none.
TEST(TelnetLayerTest, KeepsTheWindowNawsTells) {
    TelnetSeen seen;
    TelnetLayer layer(false, hooks_into(seen));
    std::uint16_t columns = 0, rows = 0;
    EXPECT_FALSE(layer.window(columns, rows));
    telnet_receive(layer, std::string({IAC, SB, OPT_NAWS, 1, IAC, IAC, 0, 50, IAC, SE}));
    ASSERT_TRUE(layer.window(columns, rows));
    EXPECT_EQ(columns, 511);
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(seen.data, "");
}

// Asking the terminal: a WILL TTYPE is answered with SEND and the type is told above, a DO
// CHARSET with the offer and the accepted charset told above, but only while the layer above
// still asks.
TEST(TelnetLayerTest, AsksTheTerminalOnlyWhileAsked) {
    const std::string answers =
        std::string({IAC, WILL, OPT_TTYPE, IAC, SB, OPT_TTYPE, TTYPE_IS}) + "SyncTERM" +
        std::string({IAC, SE, IAC, DO, OPT_CHARSET, IAC, SB, OPT_CHARSET, CHARSET_ACCEPTED}) +
        "UTF-8" + std::string({IAC, SE});
    const std::string send_request({IAC, SB, OPT_TTYPE, TTYPE_SEND, IAC, SE});
    const std::string offer = std::string({IAC, SB, OPT_CHARSET, CHARSET_REQUEST}) +
                              ";UTF-8;IBM437" + std::string({IAC, SE});
    for (bool asking : {true, false}) {
        SCOPED_TRACE(asking ? "asking" : "no longer asking");
        TelnetSeen seen;
        seen.asking = asking;
        TelnetLayer layer(true, hooks_into(seen));
        layer.ask_terminal();
        EXPECT_EQ(seen.sent, std::string({IAC, DO, OPT_TTYPE, IAC, WILL, OPT_CHARSET}));
        seen.sent.clear();
        telnet_receive(layer, answers);
        EXPECT_EQ(seen.sent.find(send_request) != std::string::npos, asking) << seen.sent;
        EXPECT_EQ(seen.sent.find(offer) != std::string::npos, asking) << seen.sent;
        using Names = std::vector<std::string>;
        EXPECT_EQ(seen.terminal_types, asking ? Names{"SyncTERM"} : Names{});
        EXPECT_EQ(seen.charsets, asking ? Names{"UTF-8"} : Names{});
    }
}

// --- The caller's charset layer ---

// What the layer sent down and told, and its clock.
struct CharsetSeen {
    std::string sent;
    int input_waiting = 0;
};
std::uint64_t charset_clock_ns = 0;
constexpr std::uint64_t PATIENCE_NS = 250'000'000;

CharsetHooks hooks_into(CharsetSeen& seen) {
    return {
        &seen,
        [](void* s, std::uint8_t byte) {
            static_cast<CharsetSeen*>(s)->sent += static_cast<char>(byte);
        },
        [](void* s) { ++static_cast<CharsetSeen*>(s)->input_waiting; },
        [] { return charset_clock_ns; },
    };
}

std::string for_door(CallerCharset& layer) {
    std::string bytes;
    while (layer.waiting() > 0) bytes += static_cast<char>(layer.next());
    return bytes;
}

void charset_take(CallerCharset& layer, const std::string& bytes) {
    layer.take(bytes_of(bytes), bytes.size());
}

// A UTF-8 caller is shown glyphs and taken home after a clear; what it types comes back as code
// page 437, its Enter and cursor keys folded.
TEST(CallerCharsetTest, TranslatesBothWaysForAUtf8Caller) {
    CharsetSeen seen;
    CallerCharset layer(false, true, PATIENCE_NS, hooks_into(seen));
    std::vector<std::uint8_t> out;
    for (char c : "\xdb\xff\x1b[2Jx"s) layer.put_glyph(static_cast<std::uint8_t>(c), out);
    EXPECT_EQ(text_of(out), "\u2588\u00a0\x1b[2J\x1b[Hx");
    charset_take(layer, "\u2554\u00e9\u20ac\x1bOA\r\n");
    EXPECT_EQ(for_door(layer), "\xc9\x82?\x1b[A\r");
}

// A key sequence split across reads waits whole, however it is cut, until its final byte or its
// patience; with no patience it goes on at once, as it came.
TEST(CallerCharsetTest, HoldsAKeySequenceWholeForItsPatience) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::uint64_t patience_ns;
        std::string before_patience;  // what the door has once every piece came
        std::string after_patience;   // and what it has after the patience
    };
    const Case cases[] = {
        {"ESC [ A cut after ESC", {"\x1b", "[A"}, PATIENCE_NS, "\x1b[A", ""},
        {"ESC [ A cut after [", {"x\x1b[", "A"}, PATIENCE_NS, "x\x1b[A", ""},
        {"ESC O A, held whole, folded", {"\x1bO", "A"}, PATIENCE_NS, "\x1b[A", ""},
        {"ESC [ 1 5 ~ cut twice", {"\x1b[1", "5", "~"}, PATIENCE_NS, "\x1b[15~", ""},
        {"ESC [ [ A (the Linux console's F1)", {"\x1b[", "[", "A"}, PATIENCE_NS, "\x1b[[A", ""},
        {"a lone ESC", {"\x1b"}, PATIENCE_NS, "", "\x1b"},
        {"ESC O with nothing after it", {"\x1bO"}, PATIENCE_NS, "", "\x1bO"},
        {"ESC then a letter", {"\x1b", "x"}, PATIENCE_NS, "\x1bx", ""},
        {"ESC ESC: the first is a lone one", {"\x1b", "\x1b"}, PATIENCE_NS, "\x1b", "\x1b"},
        {"a sequence cut by a control", {"\x1b[1", "\r"}, PATIENCE_NS, "\x1b[1\r", ""},
        {"no patience: ESC O cut goes on unfolded", {"\x1bO", "A"}, 0, "\x1bOA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharsetSeen seen;
        CallerCharset layer(true, false, c.patience_ns, hooks_into(seen));
        charset_clock_ns = 1'000;
        std::string got;
        for (const std::string& piece : c.pieces) {
            charset_take(layer, piece);
            got += for_door(layer);
            charset_clock_ns += 10'000'000;
        }
        EXPECT_EQ(got, c.before_patience);
        EXPECT_FALSE(layer.release_held_sequence(1'000 + c.patience_ns - 1));
        layer.release_held_sequence(charset_clock_ns + c.patience_ns);
        EXPECT_EQ(for_door(layer), c.after_patience);
        EXPECT_EQ(layer.due_ns(), 0u);
    }
}

// The patience counts from the sequence's start, not from its latest piece.
TEST(CallerCharsetTest, ThePatienceCountsFromTheSequencesStart) {
    CharsetSeen seen;
    CallerCharset layer(false, false, PATIENCE_NS, hooks_into(seen));
    charset_clock_ns = 1'000;
    charset_take(layer, "\x1b");
    EXPECT_EQ(layer.due_ns(), 1'000 + PATIENCE_NS);
    charset_clock_ns += PATIENCE_NS - 1;
    charset_take(layer, "[");
    EXPECT_EQ(for_door(layer), "");
    EXPECT_EQ(layer.due_ns(), 1'000 + PATIENCE_NS);
    EXPECT_TRUE(layer.release_held_sequence(1'000 + PATIENCE_NS));
    EXPECT_EQ(for_door(layer), "\x1b[");
}

// Finding out the charset: the door's output and the caller's bytes are held until an answer
// (or the patience) says which, then go on translated as the answer wants.
TEST(CallerCharsetTest, HoldsEverythingUntilTheCharsetIsKnown) {
    struct Case {
        const char* name;
        void (*answer)(CallerCharset& layer);
        bool utf8;
    };
    const Case cases[] = {
        {"the probe one cell wide",
         [](CallerCharset& l) { charset_take(l, "\x1b[5;2R"); }, true},
        {"the probe two cells wide",
         [](CallerCharset& l) { charset_take(l, "\x1b[5;3R"); }, false},
        {"a code page 437 terminal type",
         [](CallerCharset& l) { l.terminal_type_told("SyncTERM"); }, false},
        {"another terminal type and then UTF-8 agreed",
         [](CallerCharset& l) {
             l.terminal_type_told("xterm");
             l.charset_agreed("UTF-8", 5);
         },
         true},
        {"TELNET answers but no report in time",
         [](CallerCharset& l) {
             l.telnet_answered();
             l.detection_due(CHARSET_PATIENCE_NS);
         },
         false},
        {"no answer at all in time (a cooked terminal)",
         [](CallerCharset& l) { l.detection_due(CHARSET_PATIENCE_NS); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharsetSeen seen;
        CallerCharset layer(true, false, PATIENCE_NS, hooks_into(seen));
        layer.start_detection(0);
        layer.detection_due(CHARSET_PATIENCE_NS - 1);
        ASSERT_TRUE(layer.detecting());
        layer.hold_output(0xdb);
        charset_take(layer, "\u00e9");
        EXPECT_EQ(seen.sent, "");
        EXPECT_EQ(layer.waiting(), 0u);
        c.answer(layer);
        EXPECT_FALSE(layer.detecting());
        EXPECT_EQ(layer.utf8(), c.utf8);
        EXPECT_EQ(seen.sent, "\xdb") << "the held door byte, sent on as the line's send takes it";
        EXPECT_EQ(seen.input_waiting, 1);
        EXPECT_EQ(for_door(layer), c.utf8 ? "\x82" : "\xc3\xa9");
    }
}

}  // namespace
