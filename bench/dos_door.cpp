// SPDX-License-Identifier: MIT
// The demonstration door as a DOS program, in DOSBox at fixed cycles:
//   - the screen-file display at 115200 bps (SCRBENCH.EXE: the door's start-up, then a screen file
//     of about 64 KB non-stop), measured by the TCP caller from its first byte to its last,
//     against the line's own 11,520 bytes/s (goal: 90% or more), for the sample screen and for a
//     coloured text that scrolls at every line; and as the door counts it itself, in BIOS timer
//     ticks, which at DOSBox's fixed cycles give the emulated instructions a byte whatever the
//     host (at 3000 cycles, a 386's, a full 38400 line needs 781 or fewer);
//   - DOSBox's processor time while ZELVORAN.EXE plays its animated prompt for the caller, against
//     SERCHECK.EXE waiting for a byte by polling (port_poll_pause), in the same run.
//
//   bench_dos_door [--rounds N] [--seconds S] [--cycles C] [--display-only]
//     N rounds of each (default 3), S seconds a processor measurement (default 3), C DOSBox's
//     cycles for the display (default the tests' own); --display-only: no processor figures
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/dosbox.h"
#include "support/programs.h"

namespace {

constexpr double LINE_BYTES_PER_SECOND = 115200.0 / 10.0;  // 8N1: ten bits a byte
constexpr double GOAL_SHARE = 0.90;
constexpr std::size_t SCREEN_FILE_BYTES = 64 * 1024;
const std::string SCREEN_FILE = "ZELVORAN.ANS";
const std::string PROMPT_FILE = "PROMPT.TXT";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_dos_door: %s\n", what);
    std::exit(1);
}

std::string sample(const std::string& name) { return source_dir() + "/demo/samples/" + name; }

// The sample screen file repeated to about 64 KB, in `folder`.
std::string big_screen_file(const ScratchDirectory& folder) {
    std::string text;
    std::FILE* in = std::fopen(sample(SCREEN_FILE).c_str(), "rb");
    if (in == nullptr) fail("no sample screen file");
    std::string piece;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) piece.append(buffer, n);
    std::fclose(in);
    while (text.size() + piece.size() <= SCREEN_FILE_BYTES) text += piece;
    folder.write(SCREEN_FILE, text);
    return folder.file(SCREEN_FILE);
}

// About 64 KB of coloured lines, each of which scrolls the screen, in `folder`.
std::string scrolling_file(const ScratchDirectory& folder) {
    std::string text;
    for (int line = 0; text.size() < SCREEN_FILE_BYTES - 100; ++line) {
        text += "\x1b[1;" + std::to_string(31 + line % 7) + "mLine " + std::to_string(line) +
                ": the quick brown fox jumps over the lazy dog, again and again\x1b[0m\r\n";
    }
    folder.write("SCROLL.ANS", text);
    return folder.file("SCROLL.ANS");
}

constexpr double TICK_MS = 54.925;

struct Display {
    double rate = 0;                  // bytes a second, as the caller sees them come
    double instructions_per_byte = 0;  // from the door's own count of timer ticks
};

// One display: bytes a second from the caller's first byte to its last, before the door ends and
// the line closes; `bytes` is what came.
Display display_rate(const std::string& screen_file, std::size_t& bytes, int cycles) {
    const std::string name = std::filesystem::path(screen_file).filename().string();
    DosBoxRun run({dos_program("ANSWER.EXE"), dos_program("SCRBENCH.EXE"), screen_file},
                  {"ANSWER.EXE", "SCRBENCH.EXE 1 115200 " + name}, cycles);
    if (!run.accept_line() || !run.send("G")) fail("DOSBox did not connect");
    std::string received;
    if (!run.receive(1, received, 20'000)) fail("no first byte");
    const std::uint64_t first_ns = bench::monotonic_ns();
    std::uint64_t last_ns = first_ns;
    constexpr int QUIET_MS = 5'000;  // the door has ended by then
    while (run.receive(received.size() + 1, received, QUIET_MS)) last_ns = bench::monotonic_ns();
    run.finish();
    bytes = received.size();
    if (bytes < SCREEN_FILE_BYTES / 2) fail("the screen file did not arrive");
    Display d;
    d.rate = double(bytes - 1) * 1e9 / double(last_ns - first_ns);
    const std::string ticks = run.drive_c_file("TICKS.TXT");
    if (!ticks.empty()) d.instructions_per_byte = std::stod(ticks) * TICK_MS * cycles / double(bytes);
    return d;
}

double cpu_share_over(DosBoxRun& run, double seconds) {
    const std::int64_t cpu_before = run.cpu_ms();
    const std::uint64_t start_ns = bench::monotonic_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const std::int64_t cpu_after = run.cpu_ms();
    const std::uint64_t end_ns = bench::monotonic_ns();
    return double(cpu_after - cpu_before) * 1e6 / double(end_ns - start_ns);
}

// DOSBox's share of one processor while the door plays its prompt for a caller.
double prompt_cpu_share(double seconds) {
    DosBoxRun run({binary_path("ZELVORAN.EXE"), dos_program("ANSWER.EXE"), sample(SCREEN_FILE),
                   sample(PROMPT_FILE)},
                  {"ANSWER.EXE", "ZELVORAN.EXE 1 2400 " + SCREEN_FILE + " " + PROMPT_FILE});
    if (!run.accept_line() || !run.send("G")) fail("DOSBox did not connect");
    std::string received;
    run.receive(4096, received, 20'000);  // the screen file: the door is at its prompt soon after
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double share = cpu_share_over(run, seconds);
    run.send("\r");
    run.finish();
    return share;
}

// The anchor: DOSBox's share while a program waits for a byte by polling.
double polling_cpu_share(double seconds) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), "P");
    if (!run.accept_line() || !run.send("G")) fail("DOSBox did not connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double share = cpu_share_over(run, seconds);
    run.send("K");
    run.finish();
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    double seconds = 3;
    int cycles = DOSBOX_CYCLES;
    bool display_only = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--display-only") display_only = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
        if (option == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
        if (option == "--cycles") cycles = std::atoi(argv[i + 1]);
    }
    std::printf("DOSBox at fixed %d cycles for the display, %d for the processor\n", cycles, DOSBOX_CYCLES);

    ScratchDirectory folder;
    struct File {
        const char* what;
        std::string path;
    };
    bool sample_met = true;
    const File files[] = {{"sample screen", big_screen_file(folder)}, {"scrolling text", scrolling_file(folder)}};
    for (const File& file : files) {
        std::vector<double> shares, instructions;
        for (int round = 1; round <= rounds; ++round) {
            std::size_t bytes = 0;
            const Display d = display_rate(file.path, bytes, cycles);
            shares.push_back(d.rate / LINE_BYTES_PER_SECOND);
            instructions.push_back(d.instructions_per_byte);
            std::printf("%s round %d: %zu bytes at %.0f bytes/s, %.1f%% of the line's %.0f; "
                        "%.0f instructions a byte\n",
                        file.what, round, bytes, d.rate, 100 * shares.back(), LINE_BYTES_PER_SECOND,
                        instructions.back());
        }
        const double share = bench::median(shares);
        if (&file == &files[0]) sample_met = share >= GOAL_SHARE;
        std::printf("%s: median %.1f%% of the line's rate at 115200 bps (goal %.0f%%): %s; median %.0f "
                    "instructions a byte (%.0f bytes/s at %d cycles)\n",
                    file.what, 100 * share, 100 * GOAL_SHARE, share >= GOAL_SHARE ? "met" : "NOT met",
                    bench::median(instructions), cycles * 1000.0 / bench::median(instructions), cycles);
    }

    if (display_only) return sample_met ? 0 : 1;
    std::vector<double> prompt, polling;
    for (int round = 1; round <= rounds; ++round) {
        prompt.push_back(prompt_cpu_share(seconds));
        polling.push_back(polling_cpu_share(seconds));
        std::printf("processor round %d: DOSBox %.1f%% of a core at the prompt, %.1f%% polling\n",
                    round, 100 * prompt.back(), 100 * polling.back());
    }
    const double prompt_share = bench::median(prompt);
    const double poll_share = bench::median(polling);
    std::printf("prompt: DOSBox median %.1f%% of a core, %.1f%% for a program that polls (ratio %.2f)\n",
                100 * prompt_share, 100 * poll_share, poll_share > 0 ? prompt_share / poll_share : 0);
    return sample_met ? 0 : 1;
}
