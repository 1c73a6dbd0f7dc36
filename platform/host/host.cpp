// SPDX-License-Identifier: MIT
// The host binding: which console and machine are bound, the clock, sleeping and the idle waits
// on that machine, the hook lists and the idle detector.
#include "platform/host/host.h"

#include <vector>

#include "platform/console.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"

namespace zelvoran {

namespace {

// No terminal: the page is kept by the console, nothing is drawn and no key comes.
class HeadlessConsole final : public HostConsole {
public:
    bool key_available() override { return false; }
    std::uint8_t read_key_byte() override { return 0; }
    void show(const PageView&, bool) override {}
    bool page_seen() const override { return false; }
};

HeadlessConsole headless_console;
HostConsole* bound_console = nullptr;

std::vector<int>& watched_descriptors() {
    static std::vector<int> descriptors;
    return descriptors;
}
// For each watched descriptor, when a wait last found it quiet.
std::vector<std::uint64_t>& quiet_moments() {
    static std::vector<std::uint64_t> moments;
    return moments;
}
std::vector<HostHook>& before_wait_hooks() {
    static std::vector<HostHook> hooks;
    return hooks;
}
std::vector<HostHook>& halt_hooks() {
    static std::vector<HostHook> hooks;
    return hooks;
}
std::vector<HostDueHook>& due_hooks() {
    static std::vector<HostDueHook> hooks;
    return hooks;
}

unsigned empty_polls = 0;
std::uint64_t program_due_ns = 0;  // 0: nothing due
std::uint64_t activity_count = 0;

constexpr std::uint64_t NS_PER_MS = 1'000'000;
constexpr std::uint32_t MS_PER_HUNDREDTH = 10;
constexpr std::uint32_t HUNDREDTHS_PER_SECOND = 100;

// Waits shorter than this leave gathered output to the lines, which write it once it is a
// little old.
constexpr std::uint64_t LONG_WAIT_NS = 1'000'000;

void run_before_wait_hooks() {
    // Indexed: a hook may add hooks.
    auto& hooks = before_wait_hooks();
    for (std::size_t i = 0; i < hooks.size(); ++i) hooks[i]();
}

}  // namespace

HostConsole& host_console() { return bound_console != nullptr ? *bound_console : headless_console; }
void host_set_console(HostConsole* console) { bound_console = console; }

std::uint64_t host_now_ms() { return host_machine.now_ms(); }
std::uint64_t host_now_ns() { return host_machine.now_ns(); }

void host_time_of_day(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                      std::uint16_t& hundredths) {
    host_machine.time_of_day(hour, minute, second, hundredths);
}

void host_sleep_ms(std::uint32_t ms) {
    // A program that sleeps between its polls is not spinning: its polls start counting again.
    empty_polls = 0;
    run_before_wait_hooks();
    host_machine.sleep_ms(ms);
}

void host_wait_for_input(std::uint32_t timeout_ms) {
    run_before_wait_hooks();
    display_refresh(false);
    host_machine.wait_for_input(timeout_ms);
}

void host_wait_until_ns(std::uint64_t deadline_ns) {
    const std::uint64_t now = host_now_ns();
    if (deadline_ns <= now) return;
    if (deadline_ns - now >= LONG_WAIT_NS) run_before_wait_hooks();
    display_refresh(false);
    host_machine.wait_until_ns(deadline_ns);
}

void host_watch_descriptor(int descriptor, bool watch) {
    auto& fds = watched_descriptors();
    auto& quiet = quiet_moments();
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] == descriptor) {
            if (!watch) {
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                quiet.erase(quiet.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
    }
    if (watch && descriptor >= 0) {
        fds.push_back(descriptor);
        quiet.push_back(0);
    }
}

std::uint64_t host_descriptor_quiet_ns(int descriptor) {
    const auto& fds = watched_descriptors();
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i] == descriptor) return quiet_moments()[i];
    return 0;
}

namespace {
// A hook is kept once however often it is added (modules may add theirs at every open).
template <typename Hook>
void add_hook(std::vector<Hook>& hooks, Hook hook) {
    if (hook == nullptr) return;
    for (Hook h : hooks)
        if (h == hook) return;
    hooks.push_back(hook);
}

// Milliseconds until the time of day turns to its next second (rounded up: the wait ends in
// the new second).
std::uint32_t ms_to_next_second() {
    std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    host_time_of_day(hour, minute, second, hundredths);
    return (HUNDREDTHS_PER_SECOND - hundredths) * MS_PER_HUNDREDTH;
}

// The wait until `due` (0: nothing due), as far as it is shorter than `wait`.
std::uint32_t shorter_wait(std::uint32_t wait, std::uint64_t due, std::uint64_t now) {
    if (due == 0) return wait;
    if (due <= now) return 0;
    const std::uint64_t ms = (due - now + NS_PER_MS - 1) / NS_PER_MS;
    return ms < wait ? static_cast<std::uint32_t>(ms) : wait;
}

// The idle wait's length: to the next second, or sooner to the program's next due moment or
// the earliest due hook's.
std::uint32_t ms_to_next_due() {
    const std::uint64_t now = host_now_ns();
    std::uint32_t wait = shorter_wait(ms_to_next_second(), program_due_ns, now);
    for (HostDueHook hook : due_hooks()) wait = shorter_wait(wait, hook(), now);
    return wait;
}
}  // namespace

void host_before_wait(HostHook hook) { add_hook(before_wait_hooks(), hook); }
void host_on_halt(HostHook hook) { add_hook(halt_hooks(), hook); }
void host_next_due(HostDueHook hook) { add_hook(due_hooks(), hook); }

void host_program_due_in(std::uint32_t ms) {
    program_due_ns = ms == NOTHING_DUE ? 0 : host_now_ns() + std::uint64_t(ms) * NS_PER_MS;
}

void host_idle_poll() {
    if (++empty_polls < IDLE_POLLS_PER_WAIT) return;
    empty_polls = 0;
    host_idle_wait();
}

void host_idle_wait() { host_wait_for_input(ms_to_next_due()); }

void host_note_activity() {
    empty_polls = 0;
    ++activity_count;
}

std::uint64_t host_activity_count() { return activity_count; }

void host_set_machine(const HostMachine& machine) { host_machine = machine; }

// --- inside the platform ---

void host_reset() {
    // The hook lists and watched descriptors stay: their owners added them once.
    empty_polls = 0;
    program_due_ns = 0;
}

const std::vector<int>& host_watched_descriptors() { return watched_descriptors(); }

void host_note_quiet(std::size_t index, std::uint64_t now_ns) {
    if (index < quiet_moments().size()) quiet_moments()[index] = now_ns;
}

void host_run_before_wait_hooks() { run_before_wait_hooks(); }

void host_run_halt_hooks() {
    auto& hooks = halt_hooks();
    // Each hook once, even if one halts again.
    std::vector<HostHook> pending;
    pending.swap(hooks);
    for (HostHook hook : pending) hook();
}

}  // namespace zelvoran
