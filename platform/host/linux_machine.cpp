// SPDX-License-Identifier: MIT
// Linux as the machine under the host binding: the real clocks, the sleep, and the idle wait in
// one poll() on the console's keys and the lines' descriptors. Bound from the program's load.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"

namespace zelvoran {

namespace {

constexpr std::uint64_t MS_PER_SECOND = 1000;
constexpr std::uint64_t NS_PER_MS = 1'000'000;
constexpr std::uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr long NS_PER_HUNDREDTH = 10'000'000;

std::uint64_t milliseconds_of(const timespec& ts) {
    return static_cast<std::uint64_t>(ts.tv_sec) * MS_PER_SECOND +
           static_cast<std::uint64_t>(ts.tv_nsec) / NS_PER_MS;
}

std::uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return milliseconds_of(ts);
}

std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * NS_PER_SECOND +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t coarse_monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return milliseconds_of(ts);
}

// The local time of the second `seconds`, turned once a second: a program that asks the time at
// every poll (the time left is counted at each key look) then pays for the clock, not for the
// time zone's rules.
const tm& local_time_of(std::time_t seconds) {
    static std::time_t turned = -1;
    static tm local{};
    if (seconds != turned) {
        localtime_r(&seconds, &local);
        turned = seconds;
    }
    return local;
}

void local_time_of_day(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                       std::uint16_t& hundredths) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const tm& local = local_time_of(ts.tv_sec);
    hour = static_cast<std::uint16_t>(local.tm_hour);
    minute = static_cast<std::uint16_t>(local.tm_min);
    second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    hundredths = static_cast<std::uint16_t>(ts.tv_nsec / NS_PER_HUNDREDTH);
}

void local_date(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day) {
    constexpr int TM_YEAR_BASE = 1900;
    std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    year = static_cast<std::uint16_t>(local.tm_year + TM_YEAR_BASE);
    month = static_cast<std::uint8_t>(local.tm_mon + 1);
    day = static_cast<std::uint8_t>(local.tm_mday);
}

// The wait, shortened so as to wake in time to show a change that the rate limit held back.
std::uint64_t until_display_due(std::uint64_t wait_ms) {
    std::uint32_t pending = display_pending_ms();
    return pending != 0 && pending < wait_ms ? pending : wait_ms;
}

void sleep_for_ms(std::uint64_t ms) {
    timespec ts{static_cast<time_t>(ms / MS_PER_SECOND),
                static_cast<long>(ms % MS_PER_SECOND) * static_cast<long>(NS_PER_MS)};
    nanosleep(&ts, nullptr);
}

// What the waits watch: the console's keys first (when it has a descriptor), then the
// descriptors the lines registered, for a byte and for a hang-up. Kept from wait to wait.
std::vector<pollfd>& wait_descriptors(int console_fd) {
    static std::vector<pollfd> fds;
    fds.clear();
    if (console_fd >= 0) fds.push_back(pollfd{console_fd, POLLIN, 0});
    for (int fd : host_watched_descriptors()) fds.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
    return fds;
}

// A wait on `fds` has ended (`rc` as poll() gave it): the lines' descriptors it found nothing
// on are noted quiet, and the console is told whether its descriptor woke it.
void after_wait(const std::vector<pollfd>& fds, int rc, int console_fd) {
    const bool console_woke = rc > 0 && console_fd >= 0 && fds[0].revents != 0;
    if (rc >= 0) {
        const std::size_t first = console_fd >= 0 ? 1 : 0;
        const std::uint64_t now = monotonic_ns();
        for (std::size_t i = first; i < fds.size(); ++i)
            if (fds[i].revents == 0) host_note_quiet(i - first, now);
    }
    host_console().waited(console_woke);
}

int poll_for_ms(std::vector<pollfd>& fds, std::uint64_t ms) {
    return poll(fds.empty() ? nullptr : fds.data(), fds.size(), static_cast<int>(ms));
}

// The sleep watches what the idle wait watches until something first wakes it, so that a
// console client that connects is answered at once and a quiet line needs no look of its own
// after it; after that it only sleeps, and input left for the program to take cannot keep
// waking it.
void linux_sleep_ms(std::uint32_t ms) {
    std::uint64_t deadline = monotonic_ms() + ms;
    bool watching = true;
    for (;;) {
        display_refresh(false);
        std::uint64_t now = monotonic_ms();
        if (now >= deadline) return;
        const std::uint64_t wait = until_display_due(deadline - now);
        if (!watching) {
            sleep_for_ms(wait);
            host_console().waited(false);
            continue;
        }
        const int console_fd = host_console().input_descriptor();
        std::vector<pollfd>& fds = wait_descriptors(console_fd);
        int rc = poll_for_ms(fds, wait);
        if (rc < 0 && errno != EINTR) sleep_for_ms(wait);
        if (rc != 0) watching = false;
        after_wait(fds, rc, console_fd);
    }
}

void linux_wait_for_input(std::uint32_t timeout_ms) {
    const int console_fd = host_console().input_descriptor();
    std::vector<pollfd>& fds = wait_descriptors(console_fd);
    const std::uint64_t wait = until_display_due(timeout_ms);
    int rc = poll_for_ms(fds, wait);
    // Nothing sensible to wait on: sleep the timeout so the caller's loop does not spin.
    if (rc < 0 && errno != EINTR) sleep_for_ms(wait);
    after_wait(fds, rc, console_fd);
    display_refresh(false);
}

void linux_wait_until_ns(std::uint64_t deadline_ns) {
    const std::uint64_t now = monotonic_ns();
    if (deadline_ns <= now) return;
    const std::uint64_t wait_ns = deadline_ns - now;
    const int console_fd = host_console().input_descriptor();
    std::vector<pollfd>& fds = wait_descriptors(console_fd);
    const timespec timeout{static_cast<time_t>(wait_ns / NS_PER_SECOND),
                           static_cast<long>(wait_ns % NS_PER_SECOND)};
    int rc = ppoll(fds.empty() ? nullptr : fds.data(), fds.size(), &timeout, nullptr);
    after_wait(fds, rc, console_fd);
}

}  // namespace

HostMachine host_machine{monotonic_ms,         monotonic_ns,
                         local_time_of_day,    local_date,
                         coarse_monotonic_ms,
                         linux_sleep_ms,       linux_wait_for_input,
                         linux_wait_until_ns,  linux_start,
                         linux_standard_input_reader, linux_take_handed_line,
                         linux_private_file_name,     linux_private_file_done};

}  // namespace zelvoran
