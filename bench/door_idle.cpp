// SPDX-License-Identifier: MIT
// How a real door uses the processor while it waits for a key, and how fast it wakes. The child
// is a door (the kit's entry, door_start with the command line "1 38400": a caller on COM1) that
// loops on door_get_key. COM1 is wired to a TCP peer on 127.0.0.1 and the console is a
// pseudo-terminal, both owned by the parent, which is the caller and the sysop: it sends line
// bytes and types keys at random moments and compares when each was sent with when the door had it.
//
//   bench_door_idle [--samples N] [--idle-seconds S] [--no-compare]
//
// Reported:
// - processor time over wall time while door_get_key waits 5 s for nothing (goal: at most 1%);
// - latency to the return of door_get_key, which always includes the 20 ms pause read_key makes
//   after each key, and the same less that pause as timed in the same child (an estimate: the
//   pause's own jitter is of the size of the latency);
// - latency to the return of wait_key called directly in the same door, the moment the key is
//   taken (goal: median under 1 ms);
// then, unless --no-compare, the environment's idle benchmark (bench_idle_wait) in the same run,
// and headless doors waiting, 1 and 64 of them, against as many processes blocked in poll()
// (bench_door_fleet's waiting part).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "door/input.h"
#include "door/program.h"
#include "door/session.h"
#include "door/start.h"
#include "env/multitasker.h"
#include "platform/console.h"

using namespace zelvoran;

namespace {

// Local keys that steer the child door; the samples are lower-case letters.
constexpr char SWITCH_TO_WAIT_KEY = 'W';
constexpr char QUIT_KEY = 'Q';
constexpr std::uint16_t READ_KEY_PAUSE_MS = 20;  // the pause read_key makes after every key
constexpr int PAUSE_CALIBRATIONS = 25;
constexpr int REPORT_TIMEOUT_MS = 10000;
constexpr int SAMPLE_TIMEOUT_MS = 2000;

using bench::median;
using bench::monotonic_ns;
using bench::percentile;
using bench::process_cpu_ns;
using bench::worst;

struct Options {
    int samples = 200;
    double idle_seconds = 5.0;
    bool compare = true;
};

// What the child sends back through its result pipe.
enum class Report : std::uint8_t { ready = 1, received = 2 };
struct ReportRecord {
    Report kind;
    std::uint8_t byte;       // ready: the multitasker; received: the key
    std::uint8_t from_line;  // received: the key came from the caller
    std::uint64_t wall_ns;   // ready: median of the timed pauses; received: when the key was had
    std::uint64_t cpu_ns;    // received: the child's processor time by then
};

void report(const ReportRecord& record) { bench::send_report(record); }

// ---- The door (child) -----------------------------------------------------------------------

// The pause read_key makes, as long as it really takes here, so it can be taken off the times to
// the return of door_get_key.
std::uint64_t timed_read_key_pause_ns() {
    std::vector<std::uint64_t> pauses;
    for (int i = 0; i < PAUSE_CALIBRATIONS; ++i) {
        std::uint64_t start = monotonic_ns();
        console_delay(READ_KEY_PAUSE_MS);
        pauses.push_back(monotonic_ns() - start);
    }
    std::sort(pauses.begin(), pauses.end());
    return pauses[pauses.size() / 2];
}

// door_get_key for each key, until the sysop types the switch key; then wait_key itself, until
// the sysop types the quit key. Each key is reported as soon as the call returns it.
void door_main() {
    door_start(false);
    std::uint64_t pause_ns = timed_read_key_pause_ns();
    report({Report::ready, static_cast<std::uint8_t>(multitasker), 0, pause_ns, 0});
    bool direct = false;
    for (;;) {
        char key = 0;
        if (direct) {
            wait_key(key);
        } else {
            door_get_key(key);
        }
        std::uint64_t wall = monotonic_ns();
        std::uint64_t cpu = process_cpu_ns();
        bool from_line = door_session.last_key_remote;
        report({Report::received, static_cast<std::uint8_t>(key), from_line, wall, cpu});
        if (!from_line && key == SWITCH_TO_WAIT_KEY) direct = true;
        if (!from_line && key == QUIT_KEY) return;
    }
}

// ---- The caller and the sysop (parent) ------------------------------------------------------

struct Parent : bench::PtyDoor {
    // Drains the console and the line for `ms` milliseconds; any report meanwhile is a fault.
    bool quiet_ms(int ms) {
        ReportRecord stray;
        std::uint64_t deadline = monotonic_ns() + std::uint64_t(ms) * 1000000u;
        for (;;) {
            std::uint64_t now = monotonic_ns();
            if (now >= deadline) return true;
            if (door_gone) return false;
            if (next_report(stray, int((deadline - now) / 1000000u) + 1)) {
                std::fprintf(stderr, "bench_door_idle: unexpected key %d reported\n", int(stray.byte));
                return false;
            }
        }
    }
    // Sends one byte by the line or the keyboard and waits for the door's report of it.
    bool send(char byte, bool by_line, std::uint64_t& sent, ReportRecord& record) {
        sent = monotonic_ns();
        if (write(by_line ? peer : master, &byte, 1) != 1) return false;
        return next_report(record, SAMPLE_TIMEOUT_MS) && record.kind == Report::received &&
               record.byte == std::uint8_t(byte) && bool(record.from_line) == by_line;
    }
};

int fail(const char* what) {
    std::fprintf(stderr, "bench_door_idle: %s: %s\n", what, std::strerror(errno));
    return 1;
}

const char* multitasker_name(int value) {
    switch (static_cast<Multitasker>(value)) {
        case Multitasker::desqview: return "DESQview";
        case Multitasker::windows: return "Windows";
        case Multitasker::os2: return "OS/2";
        case Multitasker::windows_nt: return "Windows NT";
        case Multitasker::dos5_network: return "DOS 5+ with network";
        case Multitasker::dos5: return "DOS 5+";
        default: return "none";
    }
}

struct Latencies {
    std::vector<double> line_us, key_us;
    int lost = 0;
};

// 2 * samples inputs, line and keyboard in turn, each after a random 5-25 ms with nothing
// arriving, counted from the door's report of the one before.
bool measure(Parent& parent, int samples, std::mt19937& random_gap, Latencies& into) {
    std::uniform_int_distribution<int> gap_ms(5, 25);
    for (int i = 0; i < 2 * samples; ++i) {
        bool by_line = i % 2 == 0;
        if (!parent.quiet_ms(gap_ms(random_gap))) return false;
        char byte = char('a' + i % 16);
        std::uint64_t sent = 0;
        ReportRecord record;
        if (!parent.send(byte, by_line, sent, record)) {
            ++into.lost;
            continue;
        }
        (by_line ? into.line_us : into.key_us).push_back(double(record.wall_ns - sent) / 1e3);
    }
    return true;
}

std::vector<double> less(const std::vector<double>& v, double amount) {
    std::vector<double> out;
    for (double x : v) out.push_back(x - amount);
    return out;
}

void show(const char* what, const std::vector<double>& v) {
    std::printf("  %-58s %5zu %10.1f %10.1f %10.1f\n", what, v.size(), median(v), percentile(v, 0.9),
                worst(v));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--no-compare") options.compare = false;
        else if (name == "--samples" && i + 1 < argc) options.samples = std::atoi(argv[++i]);
        else if (name == "--idle-seconds" && i + 1 < argc) options.idle_seconds = std::atof(argv[++i]);
    }

    Parent parent;
    if (!parent.listen()) return fail(parent.failed_call);
    const std::string& wiring = parent.wiring;

    // The door writes its scratch and text files where it runs: a directory of its own.
    std::string work = (std::filesystem::temp_directory_path() / "zelvoran-door-idle-XXXXXX").string();
    if (mkdtemp(work.data()) == nullptr) return fail("mkdtemp");

    pid_t child = parent.start();
    if (child < 0) return fail(parent.failed_call);
    if (child == 0) {
        if (chdir(work.c_str()) != 0) _exit(4);
        char program[] = "bench_door_idle";
        char port[] = "1";
        char speed[] = "38400";
        char* door_argv[] = {program, port, speed, nullptr};
        door_run_program(3, door_argv, door_main);
        _exit(5);
    }
    auto give_up = [&](const char* why) {
        std::fprintf(stderr, "bench_door_idle: %s\n", why);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::filesystem::remove_all(work);
        return 1;
    };

    ReportRecord record;
    if (!parent.next_report(record, REPORT_TIMEOUT_MS) || record.kind != Report::ready) {
        return give_up("the door did not start");
    }
    if (parent.peer < 0) return give_up("the door did not dial COM1");
    double pause_us = double(record.wall_ns) / 1e3;
    std::printf("door on COM1 %s (command line \"1 38400\"), console on a pseudo-terminal, "
                "multitasker %d (%s)\n",
                wiring.c_str(), int(record.byte), multitasker_name(record.byte));
    std::printf("read_key's %u ms pause takes %.1f us here (median of %d)\n\n", READ_KEY_PAUSE_MS,
                pause_us, PAUSE_CALIBRATIONS);

    // Idle: from the door's having one key to its having the next, nothing arrives for the set time.
    std::uint64_t sent = 0;
    ReportRecord before, after;
    if (!parent.send('i', true, sent, before)) return give_up("no report of the first key");
    if (!parent.quiet_ms(int(options.idle_seconds * 1000))) return give_up("stray report while idle");
    if (!parent.send('j', true, sent, after)) return give_up("no report after the idle time");
    double idle_cpu_ms = double(after.cpu_ns - before.cpu_ns) / 1e6;
    double idle_wall_ms = double(after.wall_ns - before.wall_ns) / 1e6;
    double idle_fraction = idle_cpu_ms / idle_wall_ms;

    std::mt19937 random_gap(12345);
    Latencies through_get_key, through_wait_key;
    if (!measure(parent, options.samples, random_gap, through_get_key)) return give_up("stray report");
    if (!parent.send(SWITCH_TO_WAIT_KEY, false, sent, record)) return give_up("the door did not switch");
    if (!measure(parent, options.samples, random_gap, through_wait_key)) return give_up("stray report");
    char quit = QUIT_KEY;
    if (write(parent.master, &quit, 1) != 1) return give_up("cannot type the quit key");
    while (parent.next_report(record, SAMPLE_TIMEOUT_MS)) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::filesystem::remove_all(work);

    std::printf("idle: door_get_key waiting %.1f s with no input: processor %.3f ms = %.3f%% of "
                "wall time (goal at most 1%%)\n\n",
                idle_wall_ms / 1e3, idle_cpu_ms, 100 * idle_fraction);
    std::printf("  %-58s %5s %10s %10s %10s\n", "latency, us", "n", "median", "90%", "worst");
    show("line byte -> door_get_key returns (with the pause)", through_get_key.line_us);
    show("local key -> door_get_key returns (with the pause)", through_get_key.key_us);
    show("line byte -> door_get_key returns, less the pause (est.)", less(through_get_key.line_us, pause_us));
    show("local key -> door_get_key returns, less the pause (est.)", less(through_get_key.key_us, pause_us));
    show("line byte -> wait_key returns (key taken)", through_wait_key.line_us);
    show("local key -> wait_key returns (key taken)", through_wait_key.key_us);
    int lost = through_get_key.lost + through_wait_key.lost;
    if (lost) std::printf("%d inputs not returned within %d ms\n", lost, SAMPLE_TIMEOUT_MS);
    bool met = idle_fraction <= 0.01 && median(through_wait_key.line_us) < 1000 &&
               median(through_wait_key.key_us) < 1000 && lost == 0;
    std::printf("%s (idle at most 1%%, median to wait_key's return under 1000 us)\n",
                met ? "goals met" : "GOALS NOT MET");
    bool door_ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!door_ended_well) std::printf("the door did not end with exit code 0 (status %d)\n", status);

    // The environment's benchmark, its hand-written wait on the same host, for comparison.
    if (options.compare) {
        std::string env_bench = std::string(ZELVORAN_BINARY_DIR) + "/bench/bench_idle_wait";
        if (access(env_bench.c_str(), X_OK) == 0) {
            std::printf("\nfor comparison, %s:\n", env_bench.c_str());
            std::fflush(stdout);
            std::string command = env_bench + " --samples " + std::to_string(options.samples) +
                                  " --idle-seconds " + std::to_string(options.idle_seconds);
            if (std::system(command.c_str()) != 0) std::printf("(bench_idle_wait failed)\n");
        }
    }
    // Headless doors waiting, 1 and 64 of them, against processes blocked in poll().
    if (options.compare) {
        std::string fleet_bench = std::string(ZELVORAN_BINARY_DIR) + "/bench/bench_door_fleet";
        if (access(fleet_bench.c_str(), X_OK) == 0) {
            std::printf("\n");
            std::fflush(stdout);
            std::string command = fleet_bench + " --only waiting";
            if (std::system(command.c_str()) != 0) std::printf("(bench_door_fleet failed)\n");
        }
    }
    return door_ended_well ? 0 : 1;
}
