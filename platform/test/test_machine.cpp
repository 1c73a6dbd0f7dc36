// SPDX-License-Identifier: MIT
// The test machine: the host binding's machine (the test clock, waits that move it, the keyboard
// queue, standard input from the test) and the PC model's backend (the test lines and the
// interrupt log), binding, the page read-back and the heap limit.
#include "platform/test_machine.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"
#include "platform/host/lines/wiring.h"
#include "platform/module_state.h"
#include "platform/pc/backend.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"
#include "platform/test/test_line.h"
#include "platform/text_files.h"

namespace zelvoran {

namespace {

constexpr std::uint64_t NOON_MS = 12ull * 60 * 60 * 1000;
constexpr std::uint64_t MS_PER_DAY = 24ull * 60 * 60 * 1000;
constexpr std::uint32_t MICROSECONDS_PER_MS = 1000;
constexpr std::uint32_t NANOSECONDS_PER_US = 1000;
// A simulated day of idle waiting with nothing arriving: the test forgot to give the program
// its input, and would otherwise never end.
constexpr std::uint64_t STUCK_MS = MS_PER_DAY;

// The clock: `now_ms` counts from `bind`, the time of day is `day_base_ms` + now.
struct TestClock {
    std::uint64_t now_ms = 0;
    std::uint32_t extra_us = 0;  // microseconds past now_ms, below 1000
    std::uint64_t day_base_ms = 0;
    std::uint64_t idle_ms = 0;  // time spent in idle waits since the last activity
    std::uint64_t activity_seen = 0;  // host_activity_count() when idle_ms was last counted
};

struct ScheduledKeys {
    std::uint64_t at_ms;
    std::string keys;
};

// The keyboard: PC key bytes in the order the program will read them.
class TestConsole final : public HostConsole {
public:
    std::deque<std::uint8_t> queue;
    std::vector<ScheduledKeys> scheduled;
    std::size_t shows = 0;

    bool key_available() override { return !queue.empty(); }
    std::uint8_t read_key_byte() override {
        if (queue.empty()) return 0;
        std::uint8_t byte = queue.front();
        queue.pop_front();
        return byte;
    }
    void show(const PageView&, bool) override { ++shows; }
};

TestConsole test_console;
TestClock test_clock;

// What the program reads from standard input.
std::string given_input;
std::size_t given_input_pos = 0;

test_machine::HandedLineRecord handed_lines[4];

// The clock has moved: due scheduled keys enter the queue, due bytes reach their lines.
void on_clock_moved() {
    std::uint64_t now = test_clock.now_ms;
    test_lines_clock_moved(now);
    auto& list = test_console.scheduled;
    for (std::size_t i = 0; i < list.size();) {
        if (list[i].at_ms <= now) {
            for (char ch : list[i].keys) test_console.queue.push_back(static_cast<std::uint8_t>(ch));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            host_note_activity();
        } else {
            ++i;
        }
    }
}

void advance_clock_us(std::uint64_t us) {
    const std::uint64_t total = test_clock.extra_us + us;
    test_clock.now_ms += total / MICROSECONDS_PER_MS;
    test_clock.extra_us = static_cast<std::uint32_t>(total % MICROSECONDS_PER_MS);
    on_clock_moved();
}

void advance_clock_ms(std::uint64_t ms) {
    test_clock.now_ms += ms;
    on_clock_moved();
}

// --- the test machine as the host binding's machine ---

std::uint64_t clock_ms() { return test_clock.now_ms; }
std::uint64_t clock_ns() {
    return (test_clock.now_ms * MICROSECONDS_PER_MS + test_clock.extra_us) * NANOSECONDS_PER_US;
}

void clock_time_of_day(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                       std::uint16_t& hundredths) {
    std::uint64_t t = (test_clock.day_base_ms + test_clock.now_ms) % MS_PER_DAY;
    hour = static_cast<std::uint16_t>(t / 3600000u);
    minute = static_cast<std::uint16_t>(t / 60000u % 60u);
    second = static_cast<std::uint16_t>(t / 1000u % 60u);
    hundredths = static_cast<std::uint16_t>(t / 10u % 100u);
}

// The test machine's calendar stands still on one day.
void clock_date(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day) {
    constexpr std::uint16_t TEST_MACHINE_YEAR = 2000;
    year = TEST_MACHINE_YEAR;
    month = 1;
    day = 1;
}

void sleep_on_clock(std::uint32_t ms) {
    display_refresh(false);
    advance_clock_ms(ms);
}

// Idle time counts from the last activity; a program that waits a simulated day for input that
// never comes is stopped.
void count_idle(std::uint64_t ms) {
    if (host_activity_count() != test_clock.activity_seen) {
        test_clock.activity_seen = host_activity_count();
        test_clock.idle_ms = 0;
    }
    test_clock.idle_ms += ms;
    if (test_clock.idle_ms > STUCK_MS) {
        std::fprintf(stderr,
                     "test machine: the program waited a simulated day for input that never "
                     "came (no key queued, nothing on the lines)\n");
        std::abort();
    }
}

// Keys or line bytes scheduled for a moment within the wait end it then, as their arrival
// would on a real machine.
std::uint64_t ms_to_next_arrival(std::uint64_t timeout_ms) {
    std::uint64_t next = test_lines_next_arrival_ms();
    for (const ScheduledKeys& keys : test_console.scheduled)
        if (keys.at_ms < next) next = keys.at_ms;
    const std::uint64_t now = test_clock.now_ms;
    if (next <= now) return 0;
    return next - now < timeout_ms ? next - now : timeout_ms;
}

void wait_on_clock(std::uint32_t timeout_ms) {
    if (host_console().key_available()) return;
    const std::uint64_t ms = ms_to_next_arrival(timeout_ms);
    count_idle(ms);
    advance_clock_ms(ms);
}

void wait_on_clock_until_ns(std::uint64_t deadline_ns) {
    if (host_console().key_available()) return;
    const std::uint64_t now = clock_ns();
    if (deadline_ns <= now) return;
    advance_clock_us((deadline_ns - now + NANOSECONDS_PER_US - 1) / NANOSECONDS_PER_US);
}

// A test that runs the program with arguments gets them; without, its own stay.
void start_with_arguments(int argc, char** argv) {
    if (argc > 1) runtime_take_command_line(argc, argv);
}

std::uint16_t read_standard_input(TextFile& file) {
    std::size_t n = given_input.size() - given_input_pos;
    if (n > files_buffer_size(file)) n = files_buffer_size(file);
    given_input.copy(files_buffer(file), n, given_input_pos);
    given_input_pos += n;
    file.buffer_pos = 0;
    file.buffer_end = static_cast<std::uint16_t>(n);
    return 0;
}

TextHook standard_input_reader() { return read_standard_input; }

// Keeps the handed line for the test to read back.
void hand_over(std::uint8_t com, HandedLine kind, std::int32_t handle) {
    if (com < 1 || com > 4) return;
    handed_lines[com - 1] = test_machine::HandedLineRecord{true, kind, handle};
}

// Working files keep their names: each test has a folder of its own.
Text same_name(const Text& name) { return name; }
void nothing_to_remove(const Text&) {}

constexpr HostMachine TEST_MACHINE{
    clock_ms,        clock_ns,       clock_time_of_day,      clock_date,             clock_ms,
    sleep_on_clock,  wait_on_clock,  wait_on_clock_until_ns, start_with_arguments,
    standard_input_reader, hand_over, same_name,            nothing_to_remove};

// --- the test machine as the PC model's backend ---

void reset_test_parts() {
    test_lines_reset();
    test_interrupt_log_reset();
}

constexpr PcBackend TEST_MACHINE_BACKEND{
    host_now_ms,        host_now_ns,       host_time_of_day,         host_wait_for_input,
    host_wait_until_ns, host_before_wait,  host_on_halt,             host_note_activity,
    test_line_for,      host_wiring_say_unwired, reset_test_parts,  test_interrupt_log_record};

const std::uint8_t* page_cell(std::uint8_t column, std::uint8_t row) {
    static const std::uint8_t outside[2] = {0, 0};
    if (column < 1 || row < 1 || column > SCREEN_COLUMNS || row > SCREEN_ROWS) return outside;
    return screen_memory(SEGMENT_COLOUR) + ((row - 1) * SCREEN_COLUMNS + (column - 1)) * 2u;
}

}  // namespace

namespace test_machine {

void bind() {
    host_set_machine(TEST_MACHINE);
    host_set_console(&test_console);
    test_console.queue.clear();
    test_console.scheduled.clear();
    test_console.shows = 0;
    test_clock = TestClock{};
    test_clock.day_base_ms = NOON_MS;
    test_clock.activity_seen = host_activity_count();
    host_reset();

    // Load images first, then the machine's own start (which may install its services).
    module_state_restore_all();
    pc_backend_set(TEST_MACHINE_BACKEND);
    machine_reset();

    runtime_reset();
    set_standard_input("");
    files_reset();
    console_reset();
    window_hook_add_sparse(display_window_hook);
    display_reset();
    for (auto& record : handed_lines) record = HandedLineRecord{};
}

HandedLineRecord handed_line(std::uint8_t com) {
    if (com < 1 || com > 4) return HandedLineRecord{};
    return handed_lines[com - 1];
}

void set_command_line(const std::vector<std::string>& parameters) {
    std::string tail;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) tail += ' ';
        tail += parameters[i];
    }
    runtime_set_command_line("ZELVORAN", tail);
}

void set_standard_input(std::string_view bytes) {
    given_input.assign(bytes);
    given_input_pos = 0;
}

void push_key(char ch) {
    test_console.queue.push_back(static_cast<std::uint8_t>(ch));
    host_note_activity();
}

void push_keys(std::string_view keys) {
    for (char ch : keys) push_key(ch);
}

void push_extended(std::uint8_t scan_code) {
    push_key(0);
    push_key(static_cast<char>(scan_code));
}

void push_keys_at(std::uint64_t at_ms, std::string_view keys) {
    test_console.scheduled.push_back(ScheduledKeys{at_ms, std::string(keys)});
    on_clock_moved();
}

std::size_t keys_pending() { return test_console.queue.size(); }

void set_time_of_day(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                     std::uint16_t hundredths) {
    std::uint64_t wanted = ((hour * 60ull + minute) * 60ull + second) * 1000ull + hundredths * 10ull;
    std::uint64_t now = test_clock.now_ms % MS_PER_DAY;
    test_clock.day_base_ms = (wanted % MS_PER_DAY + MS_PER_DAY - now) % MS_PER_DAY;
}

void advance_ms(std::uint64_t ms) {
    host_note_activity();
    advance_clock_ms(ms);
}

void advance_us(std::uint64_t us) {
    host_note_activity();
    advance_clock_us(us);
}

std::uint64_t now_ms() { return test_clock.now_ms; }
std::uint64_t now_us() { return clock_ns() / NANOSECONDS_PER_US; }

std::uint8_t char_at(std::uint8_t column, std::uint8_t row) { return page_cell(column, row)[0]; }
std::uint8_t attr_at(std::uint8_t column, std::uint8_t row) { return page_cell(column, row)[1]; }

std::string row_text(std::uint8_t row) {
    std::string text(SCREEN_COLUMNS, ' ');
    for (std::uint8_t c = 1; c <= SCREEN_COLUMNS; ++c) text[c - 1] = static_cast<char>(char_at(c, row));
    return text;
}

std::uint8_t cursor_column() { return console_page_view().cursor_column; }
std::uint8_t cursor_row() { return console_page_view().cursor_row; }
bool cursor_visible() { return !video_cursor_shape().hidden; }
std::uint8_t cursor_start_line() { return video_cursor_shape().start_line; }
std::uint8_t cursor_end_line() { return video_cursor_shape().end_line; }

std::size_t display_shows() { return test_console.shows; }

void set_heap_limit(std::size_t bytes) { runtime_set_heap_limit(bytes); }
std::size_t heap_in_use() { return runtime_heap_in_use(); }

InterruptHandler vector_handler(std::uint8_t number) {
    return interrupt_handler(number);
}

}  // namespace test_machine

}  // namespace zelvoran
