// SPDX-License-Identifier: MIT
// How a waiting door uses the processor, and how fast it wakes. A child process runs the kit's
// kind of key wait (poll the line and the keyboard, give up the time slice every 100 passes) on
// the real host binding: COM1 is wired to a TCP peer on 127.0.0.1 and the console is a
// pseudo-terminal. The parent is the peer and the sysop: it sends line bytes and keys at random
// moments and compares when each was sent with when the wait returned it.
//
//   bench_idle_wait [--multitasker N] [--samples N] [--idle-seconds S]
//
// Reported: processor time over wall time while idle for 5 s (goal: at most 1%), a plain busy
// poll loop for reference (a whole core), and the median and worst latencies (goal: median under
// 1 ms), beside the floor's: a process blocked in poll() on a TCP connection, sent bytes at the
// same gaps.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "comm/driver.h"
#include "comm/uart.h"
#include "env/multitasker.h"
#include "platform/console.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

using bench::median;
using bench::monotonic_ns;
using bench::percentile;
using bench::process_cpu_ns;

constexpr int ANCHOR_WAIT_MS = 1000;  // the floor's wait: as long as a waiting door's
constexpr const char* LATENCY_GOAL = " (goal: median under 1000 us)";

struct Options {
    int multitasker = static_cast<int>(Multitasker::dos5);  // what a session on plain DOS 5+ uses
    int samples = 200;
    double idle_seconds = 5.0;
};

// What the child sends back through its result pipe.
enum class Report : std::uint8_t { ready = 1, idle = 2, busy = 3, received = 4 };
struct ReportRecord {
    Report kind;
    std::uint8_t byte;
    std::uint8_t from_line;
    std::uint64_t a;  // idle/busy: processor ns; received: monotonic ns when the wait returned
    std::uint64_t b;  // idle/busy: wall ns
};

void report(const ReportRecord& record) { bench::send_report(record); }

// ---- The waiting door (child) ---------------------------------------------------------------

// One pass of the kit's key wait: the line first, then the local keyboard, and every 100th
// empty pass gives up the time slice.
struct Wait {
    std::uint32_t idle_counter = 0;
    bool pass(std::uint8_t& key, bool& from_line) {
        if (port_char_waiting()) {
            port_receive_char(key);
            from_line = true;
            return true;
        }
        if (console_key_pressed()) {
            key = static_cast<std::uint8_t>(console_read_key());
            from_line = false;
            return true;
        }
        if (idle_counter % 100 == 99) release_time_slice();
        ++idle_counter;
        return false;
    }
};

[[noreturn]] void run_door(const Options& options, int argc, char** argv) {
    bench::start_kit(argc, argv);
    environment_start();
    multitasker = static_cast<Multitasker>(options.multitasker);
    bench::use_uart_on_default_ports();
    select_port(1);
    port_set_baud(115200);
    report({Report::ready, 0, 0, 0, 0});

    // Idle: nothing arrives for the whole time.
    Wait wait;
    std::uint8_t key = 0;
    bool from_line = false;
    std::uint64_t wall0 = monotonic_ns(), cpu0 = process_cpu_ns();
    std::uint64_t until = wall0 + std::uint64_t(options.idle_seconds * 1e9);
    while (monotonic_ns() < until) wait.pass(key, from_line);
    report({Report::idle, 0, 0, process_cpu_ns() - cpu0, monotonic_ns() - wall0});

    // Reference: a loop that polls without ever blocking, as a naive program would.
    wall0 = monotonic_ns();
    cpu0 = process_cpu_ns();
    until = wall0 + 2000000000u;
    volatile std::uint64_t spins = 0;
    while (monotonic_ns() < until) {
        pollfd none{-1, 0, 0};
        poll(&none, 1, 0);
        spins = spins + 1;
    }
    report({Report::busy, 0, 0, process_cpu_ns() - cpu0, monotonic_ns() - wall0});
    report({Report::ready, 0, 0, 0, 0});

    // Latency: wait for each byte and key the parent sends; 'q' from the keyboard ends.
    for (;;) {
        if (!wait.pass(key, from_line)) continue;
        report({Report::received, key, from_line, monotonic_ns(), 0});
        if (!from_line && key == 'q') break;
    }
    halt(0);
}

// ---- The peer and the sysop (parent) --------------------------------------------------------

// Drains the console and the line for `ms` milliseconds.
void idle_ms(bench::PtyDoor& parent, int ms) {
    ReportRecord stray;
    while (ms > 0 && parent.next_report(stray, ms)) {
        std::fprintf(stderr, "unexpected report %d\n", int(stray.kind));
    }
}

// The floor: a process blocked in poll() on a TCP connection on 127.0.0.1 until each byte comes,
// sent at the same gaps as the door's. A wait that blocks long lets the processor idle deeply,
// and waking from there is the machine's cost, not the door's: the door's latency is measured
// against this.
std::vector<double> floor_latencies_us(int samples, std::mt19937& random_gap,
                                       std::uniform_int_distribution<int>& gap_ms) {
    std::uint16_t port = 0;
    const int listener = bench::listen_on_loopback(port);
    const int sender = bench::connect_to_loopback(port);
    const int receiver = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int back[2];
    if (sender < 0 || receiver < 0 || ::pipe(back) != 0) return {};
    bench::set_no_delay(sender);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(sender);
        ::close(back[0]);
        for (;;) {
            pollfd ready{receiver, POLLIN, 0};
            if (::poll(&ready, 1, ANCHOR_WAIT_MS) <= 0) continue;
            char byte = 0;
            if (::read(receiver, &byte, 1) != 1) ::_exit(0);
            const std::uint64_t at = monotonic_ns();
            if (::write(back[1], &at, sizeof at) != sizeof at) ::_exit(1);
        }
    }
    ::close(receiver);
    ::close(back[1]);
    std::vector<double> latencies;
    for (int i = 0; i < samples; ++i) {
        ::usleep(static_cast<useconds_t>(gap_ms(random_gap)) * 1000u);
        const char byte = 'a';
        const std::uint64_t sent = monotonic_ns();
        std::uint64_t at = 0;
        if (::write(sender, &byte, 1) != 1 || ::read(back[0], &at, sizeof at) != sizeof at) break;
        latencies.push_back(double(at - sent) / 1e3);
    }
    ::close(sender);
    ::close(back[0]);
    ::waitpid(child, nullptr, 0);
    return latencies;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_idle_wait: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--multitasker") options.multitasker = std::atoi(argv[i + 1]);
        else if (name == "--samples") options.samples = std::atoi(argv[i + 1]);
        else if (name == "--idle-seconds") options.idle_seconds = std::atof(argv[i + 1]);
    }

    bench::PtyDoor parent;
    if (!parent.listen()) return fail(parent.failed_call);
    const std::string& wiring = parent.wiring;
    pid_t child = parent.start();
    if (child < 0) return fail(parent.failed_call);
    if (child == 0) run_door(options, argc, argv);

    ReportRecord record;
    if (!parent.next_report(record, 10000) || record.kind != Report::ready) {
        std::fprintf(stderr, "bench_idle_wait: the door did not start\n");
        kill(child, SIGKILL);
        return 1;
    }
    std::printf("multitasker %d (release: %s), COM1 %s, console on a pseudo-terminal\n",
                options.multitasker,
                options.multitasker == 1 ? "DESQview pause"
                : options.multitasker >= 2 && options.multitasker <= 5 ? "int 2Fh AX=1680h"
                                                                       : "DOS get time",
                wiring.c_str());

    double idle_fraction = 0, busy_fraction = 0;
    for (int phase = 0; phase < 2; ++phase) {
        if (!parent.next_report(record, int(options.idle_seconds * 1000) + 10000)) {
            std::fprintf(stderr, "bench_idle_wait: no idle report\n");
            kill(child, SIGKILL);
            return 1;
        }
        double fraction = double(record.a) / double(record.b);
        if (record.kind == Report::idle) {
            idle_fraction = fraction;
            std::printf("idle wait, %.1f s with no input: processor %.3f ms = %.3f%% of wall time "
                        "(goal at most 1%%)\n",
                        double(record.b) / 1e9, double(record.a) / 1e6, 100 * fraction);
        } else {
            busy_fraction = fraction;
            std::printf("busy-poll reference, %.1f s: processor %.1f ms = %.1f%% of wall time\n",
                        double(record.b) / 1e9, double(record.a) / 1e6, 100 * fraction);
        }
    }
    if (!parent.next_report(record, 10000) || record.kind != Report::ready || parent.peer < 0) {
        std::fprintf(stderr, "bench_idle_wait: the line did not connect\n");
        kill(child, SIGKILL);
        return 1;
    }

    std::mt19937 random_gap(12345);
    std::uniform_int_distribution<int> gap_ms(5, 25);
    std::vector<double> line_us, key_us;
    int lost = 0;
    for (int i = 0; i < 2 * options.samples; ++i) {
        bool by_line = i % 2 == 0;
        idle_ms(parent, gap_ms(random_gap));
        char byte = char('a' + i % 16);
        std::uint64_t sent = monotonic_ns();
        ssize_t n = write(by_line ? parent.peer : parent.master, &byte, 1);
        if (n != 1) return fail("write");
        if (!parent.next_report(record, 2000) || record.kind != Report::received ||
            record.byte != std::uint8_t(byte) || bool(record.from_line) != by_line) {
            ++lost;
            continue;
        }
        (by_line ? line_us : key_us).push_back(double(record.a - sent) / 1e3);
    }
    char quit = 'q';
    if (write(parent.master, &quit, 1) != 1) return fail("write");
    while (parent.next_report(record, 2000)) {
    }
    int status = 0;
    waitpid(child, &status, 0);

    auto show = [](const char* what, const std::vector<double>& v, const char* goal = LATENCY_GOAL) {
        const double worst = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
        std::printf("%s: %zu samples, median %.1f us, 90%% %.1f us, worst %.1f us%s\n", what,
                    v.size(), median(v), percentile(v, 0.9), worst, goal);
    };
    show("latency, byte from the peer on 127.0.0.1 to the wait returning it", line_us);
    show("latency, key on the console to the wait returning it", key_us);
    const std::vector<double> floor_us = floor_latencies_us(options.samples, random_gap, gap_ms);
    show("latency, floor: byte to a process blocked in poll() on 127.0.0.1", floor_us, "");
    if (!floor_us.empty() && median(floor_us) > 0)
        std::printf("latency against the floor: byte %.2fx, key %.2fx\n", median(line_us) / median(floor_us),
                    median(key_us) / median(floor_us));
    if (lost) std::printf("%d inputs not returned within 2 s\n", lost);
    bool met = idle_fraction <= 0.01 && median(line_us) < 1000 && median(key_us) < 1000 && !lost;
    std::printf("%s (busy reference %.0f%%)\n", met ? "goals met" : "GOALS NOT MET", 100 * busy_fraction);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
