// SPDX-License-Identifier: MIT
// A `paced` line delivers at the speed the divisor sets: the kit sends through port_send_char
// with the UART driver, as fast as it may, to TCP peers on 127.0.0.1 (COM1 to COM4, all wired
// `paced`), and each peer measures the rate at which bytes reach it. 8N1 is ten bits a byte, so
// 38400 bps should deliver 3840 bytes/s and 2400 bps 240 bytes/s; the goal is within 1%, also
// with a busy process pinned to the kit's core beside it (COM3 and COM4), where the line's
// schedule must hold although the kit gets the core only part of the time.
//
//   bench_comm_paced [--seconds S]   how long each run sends (default 5)
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr double BITS_PER_BYTE_8N1 = 10.0;
constexpr double GOAL_PERCENT = 1.0;

using bench::monotonic_ns;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_comm_paced: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// A TCP peer that notes when its first and its last bytes came.
struct TimingPeer : bench::ReadingPeer {
    TimingPeer() : ReadingPeer(fail, 4096) {}
};

struct Run {
    std::uint8_t com;
    std::int32_t speed;
    bool busy_neighbour;
};

// Pins the calling thread (the kit's) to one core.
void pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) fail("sched_setaffinity");
}

// A process that only spins, pinned to `cpu`.
pid_t start_busy_neighbour(int cpu) {
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        pin_to(cpu);
        volatile std::uint64_t turns = 0;
        for (;;) turns = turns + 1;
    }
    return pid;
}

void stop_busy_neighbour(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);

    TimingPeer peers[4];
    for (int i = 0; i < 4; ++i) {
        const std::string name = "ZELVORAN_COM" + std::to_string(i + 1);
        const std::string wiring = bench::connect_wiring(peers[i].port()) + ",paced";
        setenv(name.c_str(), wiring.c_str(), 1);
    }
    setenv("ZELVORAN_HEADLESS", "1", 1);
    bench::start_kit(argv[0]);
    bench::use_uart_on_default_ports();

    const Run runs[] = {{1, 38400, false}, {2, 2400, false}, {3, 38400, true}, {4, 2400, true}};
    bool all_met = true;
    const int cpu = sched_getcpu();
    std::printf("%8s %6s %10s %14s %14s %10s %6s\n", "bps", "busy", "bytes", "goal bytes/s",
                "measured", "off by", "met");
    for (const Run& run : runs) {
        TimingPeer& peer = peers[run.com - 1];
        pid_t neighbour = -1;
        if (run.busy_neighbour) {
            pin_to(cpu);
            neighbour = start_busy_neighbour(cpu);
        }
        select_port(run.com);
        if (!port_selected_ok) fail("select_port");
        port_set_baud(run.speed);

        std::uint64_t sent = 0;
        const std::uint64_t end = monotonic_ns() + static_cast<std::uint64_t>(seconds * 1e9);
        while (monotonic_ns() < end) port_send_char(static_cast<std::uint8_t>(sent++));
        port_flush_output();
        if (neighbour > 0) stop_busy_neighbour(neighbour);
        peer.wait_for(sent, true);

        const double goal = run.speed / BITS_PER_BYTE_8N1;
        const double measured = peer.rate();
        const double off = (measured - goal) * 100.0 / goal;
        const bool met = std::fabs(off) <= GOAL_PERCENT;
        all_met = all_met && met;
        std::printf("%8d %6s %10llu %14.1f %14.1f %9.2f%% %6s\n", run.speed,
                    run.busy_neighbour ? "yes" : "no", static_cast<unsigned long long>(sent), goal,
                    measured, off, met ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("goal: each speed delivered within %.0f%% of its rate, alone and beside a busy "
                "process: %s\n",
                GOAL_PERCENT,
                all_met ? "met" : "NOT met");
    std::fflush(stdout);
    port_close(selected_port);
    halt(0);
}
