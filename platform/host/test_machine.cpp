// The test machine's own parts: binding, the keyboard queue, the test clock, the page read-back
// and the heap limit. The lines, the interrupt log and the answers belong to the PC model.
#include "platform/test_machine.h"

#include <deque>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/test_line.h"
#include "platform/host/lines/wiring.h"
#include "platform/module_state.h"
#include "platform/pc/backend.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr std::uint64_t NOON_MS = 12ull * 60 * 60 * 1000;
constexpr std::uint64_t MS_PER_DAY = 24ull * 60 * 60 * 1000;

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

test_machine::HandedLineRecord handed_lines[4];

void on_clock_moved() {
    std::uint64_t now = host_test_clock().now_ms;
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

// The test machine as the PC model's backend: the test clock (the host's clock while it is
// bound), the idle waits that move it, the test lines and the interrupt log.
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
    host_bind_test_machine(true);
    host_set_console(&test_console);
    test_console.queue.clear();
    test_console.scheduled.clear();
    test_console.shows = 0;
    TestClock& clock = host_test_clock();
    clock = TestClock{};
    clock.day_base_ms = NOON_MS;
    host_set_clock_listener(on_clock_moved);
    host_reset();

    // Load images first, then the machine's own start (which may install its services).
    module_state_restore_all();
    pc_backend_set(TEST_MACHINE_BACKEND);
    machine_reset();

    runtime_reset();
    files_use_test_input(true);
    files_set_test_input("");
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

void set_standard_input(std::string_view bytes) { files_set_test_input(bytes); }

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
    TestClock& clock = host_test_clock();
    std::uint64_t now = clock.now_ms % MS_PER_DAY;
    clock.day_base_ms = (wanted % MS_PER_DAY + MS_PER_DAY - now) % MS_PER_DAY;
}

void advance_ms(std::uint64_t ms) {
    host_test_clock().now_ms += ms;
    host_note_activity();
    on_clock_moved();
}

void advance_us(std::uint64_t us) {
    TestClock& clock = host_test_clock();
    const std::uint64_t total = clock.extra_us + us;
    clock.now_ms += total / MICROSECONDS_PER_MS;
    clock.extra_us = static_cast<std::uint32_t>(total % MICROSECONDS_PER_MS);
    host_note_activity();
    on_clock_moved();
}

std::uint64_t now_ms() { return host_test_clock().now_ms; }
std::uint64_t now_us() { return host_now_ns() / NANOSECONDS_PER_US; }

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

void test_machine_hand_over(std::uint8_t com, HandedLine kind, std::int32_t handle) {
    if (com < 1 || com > 4) return;
    handed_lines[com - 1] = test_machine::HandedLineRecord{true, kind, handle};
}

}  // namespace zelvoran
