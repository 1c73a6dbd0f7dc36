// SPDX-License-Identifier: MIT
// The test machine's in-memory lines (the caller's side is driven by the test) and its log of the
// software interrupts the program issues.
#include "platform/test/test_line.h"

#include <deque>
#include <string>
#include <vector>

#include "platform/host/caller_terminals.h"
#include "platform/host/host.h"
#include "platform/host/lines/caller_charset.h"
#include "platform/hw/com_ports.h"
#include "platform/test_machine.h"

namespace zelvoran {

namespace {

class MemoryLine;

}  // namespace

struct test_machine::TestLine::State {
    std::deque<std::uint8_t> input;  // the caller's bytes the port has not taken yet
    std::vector<std::pair<std::uint64_t, std::string>> scheduled;  // bytes pushed for later
    std::string sent;                // what the door sent since the last take
    bool carrier = true;
    bool cts = true;
    bool dtr = false;
    bool rts = false;
    bool opened = false;
    bool paced = false;
    std::uint32_t paced_bps = 0;
    bool ignores_dtr = false;
    std::uint32_t speed_bps = 0;
    std::uint16_t window_columns = 0;  // the caller's window as told, 0 by 0 when not told
    std::uint16_t window_rows = 0;
    bool utf8 = false;
};

namespace {

constexpr std::uint64_t NO_SEQUENCE_PATIENCE = 0;

// The caller's side in memory, under the caller's charset layer a host line runs: for a UTF-8
// caller the door's bytes go out as the host line sends them (glyphs, the way home after a
// clear) and the caller's UTF-8 comes back as the bytes the door knows.
class MemoryLine final : public Line {
public:
    test_machine::TestLine::State state;

    // No patience for a key sequence begun: the test pushes the caller's bytes as it means them
    // to arrive, and the kit's own pause after ESC is what it tests.
    MemoryLine() : charset_(false, false, NO_SEQUENCE_PATIENCE, charset_hooks()) {}
    // Back to a caller just connected (the charset layer's state too).
    void reset() {
        state = test_machine::TestLine::State{};
        charset_ = host_lines::CallerCharset(false, false, NO_SEQUENCE_PATIENCE, charset_hooks());
    }

    void open() override { state.opened = true; }
    bool receive(std::uint8_t& byte) override {
        follow_utf8();
        // One pushed byte at a time, so that what the port has not taken stays pushed.
        while (charset_.waiting() == 0 && !state.input.empty()) {
            std::uint8_t next = state.input.front();
            state.input.pop_front();
            charset_.take(&next, 1);
        }
        if (charset_.waiting() == 0 && !charset_.release_held_sequence(host_now_ns())) return false;
        byte = charset_.next();
        return true;
    }
    void send(std::uint8_t byte) override {
        follow_utf8();
        if (!state.utf8) {
            state.sent.push_back(static_cast<char>(byte));
            return;
        }
        glyph_.clear();
        charset_.put_glyph(byte, glyph_);
        state.sent.append(glyph_.begin(), glyph_.end());
    }
    void flush() override {}
    bool carrier() override { return state.carrier; }
    bool cts() override { return state.cts; }
    void set_dtr(bool on) override {
        if (state.dtr && !on && !state.ignores_dtr) {
            state.carrier = false;  // dropping DTR hangs up
            line_changed();
        }
        state.dtr = on;
    }
    void set_rts(bool on) override { state.rts = on; }
    void set_speed(std::uint32_t bits_per_second) override { state.speed_bps = bits_per_second; }
    bool paced() const override { return state.paced; }
    std::uint32_t paced_bps() const override { return state.paced_bps; }

private:
    host_lines::CharsetHooks charset_hooks() {
        return {this,
                [](void* line, std::uint8_t byte) {
                    static_cast<MemoryLine*>(line)->state.sent.push_back(static_cast<char>(byte));
                },
                [](void*) { line_changed(); }, host_now_ns};
    }
    // The charset as the test or the door last set it (TestLine::set_utf8, caller_set_utf8).
    void follow_utf8() {
        if (charset_.utf8() != state.utf8) charset_.set_utf8(state.utf8);
    }

    host_lines::CallerCharset charset_;
    std::vector<std::uint8_t> glyph_;
};

struct TestLines {
    MemoryLine lines[COM_PORTS];
    test_machine::TestLine views[COM_PORTS + 1];  // the last one stands for a port out of range
    MemoryLine unwired;
    std::vector<test_machine::InterruptRecord> interrupt_log;
};

TestLines& test_lines() {
    static TestLines lines;
    return lines;
}

// The caller's terminal as the test lines say it: the window the test told, and whether the
// door has said the caller speaks UTF-8.
bool test_caller_window(std::uint8_t com, CallerWindow& window) {
    if (com < 1 || com > COM_PORTS) return false;
    const test_machine::TestLine::State& state = test_lines().lines[com - 1].state;
    if (state.window_columns == 0 && state.window_rows == 0) return false;
    window.columns = state.window_columns;
    window.rows = state.window_rows;
    return true;
}

void test_caller_set_utf8(std::uint8_t com, bool on) {
    if (com >= 1 && com <= COM_PORTS) test_lines().lines[com - 1].state.utf8 = on;
}

bool test_caller_utf8(std::uint8_t com) {
    return com >= 1 && com <= COM_PORTS && test_lines().lines[com - 1].state.utf8;
}

constexpr CallerTerminals TEST_CALLER_TERMINALS{test_caller_window, test_caller_set_utf8,
                                                test_caller_utf8};

}  // namespace

Line* test_line_for(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS) return nullptr;
    return &test_lines().lines[com - 1];
}

void test_lines_reset() {
    TestLines& t = test_lines();
    for (std::uint8_t i = 0; i < COM_PORTS; ++i) {
        t.lines[i].reset();
        t.views[i].state = &t.lines[i].state;
    }
    t.unwired.reset();
    t.views[COM_PORTS].state = &t.unwired.state;
    caller_terminals_set(&TEST_CALLER_TERMINALS);  // the caller's terminal is the test lines'
}

std::uint64_t test_lines_next_arrival_ms() {
    std::uint64_t next = UINT64_MAX;
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com)
        for (const auto& pushed : test_lines().lines[com - 1].state.scheduled)
            if (pushed.first < next) next = pushed.first;
    return next;
}

void test_lines_clock_moved(std::uint64_t now_ms) {
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        auto& scheduled = test_lines().lines[com - 1].state.scheduled;
        for (std::size_t i = 0; i < scheduled.size();) {
            if (scheduled[i].first <= now_ms) {
                test_machine::line(com).push(scheduled[i].second);
                scheduled.erase(scheduled.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
}

void test_interrupt_log_record(std::uint8_t number, const Registers& in) {
    test_lines().interrupt_log.push_back(test_machine::InterruptRecord{number, in});
}

void test_interrupt_log_reset() { test_lines().interrupt_log.clear(); }

namespace test_machine {

void TestLine::push(std::string_view bytes) {
    for (char c : bytes) state->input.push_back(static_cast<std::uint8_t>(c));
    line_changed();
}

void TestLine::push_at(std::uint64_t at_ms, std::string_view bytes) {
    state->scheduled.emplace_back(at_ms, std::string(bytes));
    test_lines_clock_moved(now_ms());
}

std::string TestLine::take_sent() {
    std::string sent;
    sent.swap(state->sent);
    return sent;
}

std::size_t TestLine::pending_input() const { return state->input.size(); }
void TestLine::set_carrier(bool on) {
    state->carrier = on;
    line_changed();
}
void TestLine::set_cts(bool on) {
    state->cts = on;
    line_changed();
}
void TestLine::set_paced(bool on) { state->paced = on; }
void TestLine::set_paced_bps(std::uint32_t bits_per_second) {
    state->paced = true;
    state->paced_bps = bits_per_second;
}
void TestLine::set_ignores_dtr(bool on) { state->ignores_dtr = on; }
void TestLine::set_window(std::uint16_t columns, std::uint16_t rows) {
    state->window_columns = columns;
    state->window_rows = rows;
}
void TestLine::set_utf8(bool on) { state->utf8 = on; }
bool TestLine::utf8() const { return state->utf8; }
bool TestLine::carrier() const { return state->carrier; }
bool TestLine::dtr() const { return state->dtr; }
bool TestLine::rts() const { return state->rts; }
bool TestLine::opened() const { return state->opened; }
std::uint32_t TestLine::speed_bps() const { return state->speed_bps; }

TestLine& line(std::uint8_t com) {
    TestLines& t = test_lines();
    if (!t.views[0].state) test_lines_reset();
    if (com < 1 || com > COM_PORTS) return t.views[COM_PORTS];
    return t.views[com - 1];
}

const std::vector<InterruptRecord>& interrupt_log() { return test_lines().interrupt_log; }
void clear_interrupt_log() { test_lines().interrupt_log.clear(); }

}  // namespace test_machine

}  // namespace zelvoran
