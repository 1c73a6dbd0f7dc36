// SPDX-License-Identifier: MIT
// The serial drivers under real DOS, in DOSBox at fixed cycles (tests/dos/programs/SERCHECK.EXE):
//   - the rate at which the program sends at 115200 bps through port_send_char and the UART
//     driver, measured by the TCP peer from its first byte to its last, against the line's own
//     11,520 bytes/s (goal: 95% or more);
//   - DOSBox's processor time while the program waits for a byte as a door waits for a key
//     (cpu_pause, which halts until the next interrupt), against the same wait polling with
//     port_poll_pause in the same run.
//
//   bench_dos_serial [--rounds N] [--kilobytes K] [--seconds S]
//     N rounds of each (default 3), K kilobytes a send (default 64), S seconds a wait (default 3)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/dosbox.h"

namespace {

constexpr double LINE_BYTES_PER_SECOND = 115200.0 / 10.0;  // 8N1: ten bits a byte
constexpr double GOAL_SHARE = 0.95;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_dos_serial: %s\n", what);
    std::exit(1);
}

// One send of `kilobytes` KB: bytes a second from the peer's first byte to its last.
double send_rate(int kilobytes) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), "S " + std::to_string(kilobytes));
    if (!run.accept_line() || !run.send("G")) fail("DOSBox did not connect");
    const std::size_t total = static_cast<std::size_t>(kilobytes) * 1024;
    std::string received;
    if (!run.receive(1, received, 20'000)) fail("no first byte");
    const std::uint64_t first_ns = bench::monotonic_ns();
    if (!run.receive(total, received, 600'000)) fail("the send did not complete");
    const std::uint64_t last_ns = bench::monotonic_ns();
    run.send("K");
    run.finish();
    return double(total - 1) * 1e9 / double(last_ns - first_ns);
}

// DOSBox's share of one processor while the program waits `seconds` for the peer's byte.
double waiting_cpu_share(const std::string& mode, double seconds) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), mode);
    if (!run.accept_line() || !run.send("G")) fail("DOSBox did not connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program is in its wait
    const std::int64_t cpu_before = run.cpu_ms();
    const std::uint64_t start_ns = bench::monotonic_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const std::int64_t cpu_after = run.cpu_ms();
    const std::uint64_t end_ns = bench::monotonic_ns();
    run.send("K");
    run.finish();
    return double(cpu_after - cpu_before) * 1e6 / double(end_ns - start_ns);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int kilobytes = 64;
    double seconds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
        if (option == "--kilobytes") kilobytes = std::atoi(argv[i + 1]);
        if (option == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
    }
    std::printf("DOSBox at fixed %d cycles, COM1 at 115200 bps\n", DOSBOX_CYCLES);

    std::vector<double> shares;
    for (int round = 1; round <= rounds; ++round) {
        const double rate = send_rate(kilobytes);
        shares.push_back(rate / LINE_BYTES_PER_SECOND);
        std::printf("send round %d: %.0f bytes/s, %.1f%% of the line's %.0f\n", round, rate,
                    100 * shares.back(), LINE_BYTES_PER_SECOND);
    }
    const double share = bench::median(shares);
    std::printf("send: median %.1f%% of the line's rate (goal %.0f%%): %s\n", 100 * share,
                100 * GOAL_SHARE, share >= GOAL_SHARE ? "met" : "NOT met");

    std::vector<double> sleeping, polling;
    for (int round = 1; round <= rounds; ++round) {
        sleeping.push_back(waiting_cpu_share("W", seconds));
        polling.push_back(waiting_cpu_share("P", seconds));
        std::printf("wait round %d: DOSBox %.1f%% of a core in cpu_pause, %.1f%% polling\n", round,
                    100 * sleeping.back(), 100 * polling.back());
    }
    const double sleep_share = bench::median(sleeping);
    const double poll_share = bench::median(polling);
    std::printf("wait: DOSBox median %.1f%% of a core while the program waits, %.1f%% when it "
                "polls instead (ratio %.2f)\n",
                100 * sleep_share, 100 * poll_share, poll_share > 0 ? sleep_share / poll_share : 0);
    return share >= GOAL_SHARE ? 0 : 1;
}
