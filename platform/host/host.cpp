// The host binding: which console is bound, the real or test clock, sleeping, the idle wait on
// poll(), the hook lists and the idle detector.
#include "platform/host/host.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/host_internal.h"

namespace zelvoran {

namespace {

// No terminal: the page is kept by the console, nothing is drawn and no key comes.
class HeadlessConsole final : public HostConsole {
public:
    bool key_available() override { return false; }
    std::uint8_t read_key_byte() override { return 0; }
    void show(const PageView&, bool) override {}
};

HeadlessConsole headless_console;
HostConsole* bound_console = nullptr;

bool test_machine_bound = false;
TestClock test_clock;
ClockListener clock_listener = nullptr;

std::vector<int>& watched_descriptors() {
    static std::vector<int> descriptors;
    return descriptors;
}
std::vector<HostHook>& before_wait_hooks() {
    static std::vector<HostHook> hooks;
    return hooks;
}
std::vector<HostHook>& halt_hooks() {
    static std::vector<HostHook> hooks;
    return hooks;
}

unsigned empty_polls = 0;
// The moment the next idle wait must end by (host_wake_by_ns); 0 for none.
std::uint64_t wake_by_ns = 0;

// A simulated day of idle waiting with nothing arriving: the test forgot to give the program
// its input, and would otherwise never end.
constexpr std::uint64_t TEST_STUCK_MS = 24ull * 60 * 60 * 1000;
constexpr std::uint64_t MS_PER_DAY = 24ull * 60 * 60 * 1000;
constexpr std::uint64_t LONG_WAIT_NS = 1'000'000;

std::uint64_t real_monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint64_t real_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void advance_test_clock(std::uint64_t ms) {
    test_clock.now_ms += ms;
    if (clock_listener != nullptr) clock_listener();
}

// What the idle wait watches: the console's keys first (when it has a descriptor), then the
// descriptors the lines registered.
std::vector<pollfd> idle_wait_descriptors(int console_fd) {
    std::vector<pollfd> fds;
    if (console_fd >= 0) fds.push_back(pollfd{console_fd, POLLIN, 0});
    for (int fd : watched_descriptors()) fds.push_back(pollfd{fd, POLLIN, 0});
    return fds;
}

void run_before_wait_hooks() {
    // Indexed: a hook may add hooks.
    auto& hooks = before_wait_hooks();
    for (std::size_t i = 0; i < hooks.size(); ++i) hooks[i]();
}

// A real wait of `wait_ns` shortened to end by the moment a hook asked for; the ask is used up.
std::uint64_t wait_within_wake_by(std::uint64_t wait_ns) {
    const std::uint64_t due = wake_by_ns;
    wake_by_ns = 0;
    if (due == 0) return wait_ns;
    const std::uint64_t now = real_monotonic_ns();
    return due <= now ? 0 : std::min(wait_ns, due - now);
}

}  // namespace

HostConsole& host_console() { return bound_console != nullptr ? *bound_console : headless_console; }
void host_set_console(HostConsole* console) { bound_console = console; }

std::uint64_t host_now_ms() { return test_machine_bound ? test_clock.now_ms : real_monotonic_ms(); }
std::uint64_t host_now_ns() {
    if (!test_machine_bound) return real_monotonic_ns();
    return (test_clock.now_ms * MICROSECONDS_PER_MS + test_clock.extra_us) * NANOSECONDS_PER_US;
}

void host_time_of_day(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                      std::uint16_t& hundredths) {
    if (test_machine_bound) {
        std::uint64_t t = (test_clock.day_base_ms + test_clock.now_ms) % MS_PER_DAY;
        hour = static_cast<std::uint16_t>(t / 3600000u);
        minute = static_cast<std::uint16_t>(t / 60000u % 60u);
        second = static_cast<std::uint16_t>(t / 1000u % 60u);
        hundredths = static_cast<std::uint16_t>(t / 10u % 100u);
        return;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    hour = static_cast<std::uint16_t>(local.tm_hour);
    minute = static_cast<std::uint16_t>(local.tm_min);
    second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    hundredths = static_cast<std::uint16_t>(ts.tv_nsec / 10000000);
}

void host_sleep_ms(std::uint32_t ms) {
    run_before_wait_hooks();
    if (test_machine_bound) {
        display_refresh(false);
        advance_test_clock(ms);
        return;
    }
    std::uint64_t deadline = real_monotonic_ms() + ms;
    for (;;) {
        display_refresh(false);
        std::uint64_t now = real_monotonic_ms();
        if (now >= deadline) return;
        std::uint64_t wait = deadline - now;
        // Wake in time to show a change that the rate limit held back.
        std::uint32_t pending = display_pending_ms();
        if (pending != 0 && pending < wait) wait = pending;
        timespec ts{static_cast<time_t>(wait / 1000), static_cast<long>(wait % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
        host_console().waited(false);
    }
}

void host_wait_for_input(std::uint32_t timeout_ms) {
    run_before_wait_hooks();
    display_refresh(false);
    if (test_machine_bound) {
        if (host_console().key_available()) return;
        test_clock.idle_ms += timeout_ms;
        if (test_clock.idle_ms > TEST_STUCK_MS) {
            std::fprintf(stderr,
                         "test machine: the program waited a simulated day for input that never "
                         "came (no key queued, nothing on the lines)\n");
            std::abort();
        }
        advance_test_clock(timeout_ms);
        return;
    }
    const int console_fd = host_console().input_descriptor();
    std::vector<pollfd> fds = idle_wait_descriptors(console_fd);
    std::uint32_t wait = timeout_ms;
    std::uint32_t pending = display_pending_ms();
    if (pending != 0 && pending < wait) wait = pending;
    // Rounded up: a wait that ends before the moment only comes back to wait again.
    wait = static_cast<std::uint32_t>(
        (wait_within_wake_by(std::uint64_t{wait} * 1'000'000u) + 999'999u) / 1'000'000u);
    int rc = poll(fds.empty() ? nullptr : fds.data(), fds.size(), static_cast<int>(wait));
    if (rc < 0 && errno != EINTR) {
        // Nothing sensible to wait on: sleep the timeout so the caller's loop does not spin.
        timespec ts{0, static_cast<long>(wait) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    host_console().waited(rc > 0 && console_fd >= 0 && fds[0].revents != 0);
    display_refresh(false);
}

void host_wait_until_ns(std::uint64_t deadline_ns) {
    const std::uint64_t now = host_now_ns();
    if (deadline_ns <= now) return;
    std::uint64_t wait_ns = deadline_ns - now;
    // A shorter wait leaves gathered output to the lines, which write it once it is a little old.
    if (wait_ns >= LONG_WAIT_NS) run_before_wait_hooks();
    display_refresh(false);
    if (test_machine_bound) {
        if (host_console().key_available()) return;
        const std::uint64_t wait_us = (wait_ns + NANOSECONDS_PER_US - 1) / NANOSECONDS_PER_US;
        const std::uint64_t total_us = test_clock.extra_us + wait_us;
        test_clock.now_ms += total_us / MICROSECONDS_PER_MS;
        test_clock.extra_us = static_cast<std::uint32_t>(total_us % MICROSECONDS_PER_MS);
        if (clock_listener != nullptr) clock_listener();
        return;
    }
    wait_ns = wait_within_wake_by(wait_ns);
    const int console_fd = host_console().input_descriptor();
    std::vector<pollfd> fds = idle_wait_descriptors(console_fd);
    const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000u),
                           static_cast<long>(wait_ns % 1'000'000'000u)};
    int rc = ppoll(fds.empty() ? nullptr : fds.data(), fds.size(), &timeout, nullptr);
    host_console().waited(rc > 0 && console_fd >= 0 && fds[0].revents != 0);
}

void host_wake_by_ns(std::uint64_t deadline_ns) {
    if (wake_by_ns == 0 || deadline_ns < wake_by_ns) wake_by_ns = deadline_ns;
}

void host_watch_descriptor(int descriptor, bool watch) {
    auto& fds = watched_descriptors();
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] == descriptor) {
            if (!watch) fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    if (watch && descriptor >= 0) fds.push_back(descriptor);
}

namespace {
// A hook is kept once however often it is added (modules may add theirs at every open).
void add_hook(std::vector<HostHook>& hooks, HostHook hook) {
    if (hook == nullptr) return;
    for (HostHook h : hooks)
        if (h == hook) return;
    hooks.push_back(hook);
}
}  // namespace

void host_before_wait(HostHook hook) { add_hook(before_wait_hooks(), hook); }
void host_on_halt(HostHook hook) { add_hook(halt_hooks(), hook); }

bool host_is_test_machine() { return test_machine_bound; }

void host_idle_poll() {
    if (empty_polls < IDLE_POLLS_BEFORE_WAIT) {
        ++empty_polls;
        return;
    }
    // Idle: every further empty poll waits until input or the short timeout.
    host_wait_for_input(IDLE_WAIT_MS);
}

void host_note_activity() {
    empty_polls = 0;
    test_clock.idle_ms = 0;
}

void host_release_time_slice() { host_wait_for_input(IDLE_WAIT_MS); }

// --- inside the platform ---

void host_bind_test_machine(bool bound) { test_machine_bound = bound; }
TestClock& host_test_clock() { return test_clock; }
void host_set_clock_listener(ClockListener listener) { clock_listener = listener; }

void host_reset() {
    // The hook lists and watched descriptors stay: their owners added them once.
    empty_polls = 0;
    test_clock.idle_ms = 0;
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
