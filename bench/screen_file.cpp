// SPDX-License-Identifier: MIT
// A screen file shown non-stop by the demonstration door to a TCP caller, with the local echo
// through the ANSI interpreter: bytes per second with the console headless and with it on a
// terminal (a pane of a private tmux server), on an unpaced line; and on a line paced at 38400
// bit/s, the time taken against the line's own time for the same bytes (line_time_ratio, 1.0 is
// the line's speed exactly). Unpaced runs also give their rate as a share of raw loopback's
// (share_of_raw_loopback: the same bytes written to a TCP peer in 4 KB blocks, right after).
//
// Each run starts the built zelvoran-demo on a generated ANSI file, connects as its caller, and
// times from the first byte received to the first frame of the animated prompt that follows the
// file; then sends Enter and waits for the door to end.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using bench::run_quietly;

using Clock = std::chrono::steady_clock;
constexpr auto PATIENCE = std::chrono::seconds(600);
constexpr double PACED_BPS = 38400;
constexpr double BITS_PER_BYTE = 10;  // start, eight data bits, stop
const std::string DEMO = std::string(ZELVORAN_BINARY_DIR) + "/zelvoran-demo";
// The door's start reports the multitasker in green, then clears the caller's screen.
const std::string OPENING = "\x1b[32m\x1b[2J";

// ANSI art of about `size` bytes: rows of 79 CP437 shades and letters, colour changes between.
std::string ansi_file(std::size_t size) {
    std::mt19937 random(7);
    const char glyphs[] = "\xb0\xb1\xb2\xdb ABCDEFGHabcdefgh0123";
    std::string text;
    while (text.size() < size) {
        int column = 0;
        while (column < 79) {
            text += "\x1b[" + std::to_string(random() % 2) + ";" + std::to_string(30 + random() % 8) + "m";
            int run = 1 + static_cast<int>(random() % 12);
            for (int i = 0; i < run && column < 79; ++i, ++column) text += glyphs[random() % (sizeof glyphs - 1)];
        }
        text += "\r\n";
    }
    text.resize(size);
    return text;
}

// A port on 127.0.0.1 that nothing listens on now.
int free_port() {
    std::uint16_t port = 0;
    int s = bench::listen_on_loopback(port);
    if (s >= 0) ::close(s);
    return port;
}

// A connection to the door's port once it listens, or -1 after 20 s.
int connect_to(int port) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        int s = bench::connect_to_loopback(static_cast<std::uint16_t>(port));
        if (s >= 0) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The door, started headless as a child of this process or as the program of a tmux pane.
class Door {
public:
    Door(const std::filesystem::path& folder, int port, bool terminal, bool paced) : folder_(folder) {
        std::string wiring = "ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port) + (paced ? ",paced" : "");
        if (terminal) {
            socket_ = (folder / "tmux.socket").string();
            std::ofstream config(folder / "tmux.conf");
            config << "set -g default-terminal 'xterm-256color'\nset -g status off\nset -g escape-time 0\n";
            config.close();
            std::string command = "env LC_ALL=C.UTF-8 " + wiring + " '" + DEMO + "' 1 38400 ART.ANS PROMPT";
            run_quietly({"tmux", "-S", socket_, "-f", (folder / "tmux.conf").string(), "new-session", "-d", "-x",
                         "80", "-y", "25", "-c", folder.string(), command});
            return;
        }
        child_ = bench::spawn_quietly({DEMO, "1", "38400", "ART.ANS", "PROMPT"},
                                      {"ZELVORAN_HEADLESS=1", wiring}, folder.string(), true);
    }
    ~Door() {
        if (!socket_.empty()) {
            run_quietly({"tmux", "-S", socket_, "kill-server"});
        } else if (child_ > 0) {
            // Given time to end by itself after the Enter; then it is not waited for any longer.
            auto deadline = Clock::now() + std::chrono::seconds(10);
            int status = 0;
            while (::waitpid(child_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(-child_, SIGKILL);
                    ::waitpid(child_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

private:
    std::filesystem::path folder_;
    std::string socket_;
    pid_t child_ = -1;
};

struct Run {
    bool ok = false;
    double seconds = 0;
    std::size_t bytes = 0;  // from the first byte received to the end of the file
};

// Times one display of `file` as the caller sees it.
Run show_once(const std::string& file, bool terminal, bool paced) {
    Run run;
    char pattern[] = "/tmp/zelvoran-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return run;
    std::filesystem::path folder = pattern;
    std::ofstream(folder / "ART.ANS", std::ios::binary) << file;
    std::ofstream(folder / "PROMPT", std::ios::binary) << "frame\r\n";
    int port = free_port();
    {
        Door door(folder, port, terminal, paced);
        int caller = connect_to(port);
        if (caller >= 0) {
            std::string received;
            std::size_t end_of_file = OPENING.size() + file.size();
            Clock::time_point first{}, last{};
            auto deadline = Clock::now() + PATIENCE;
            char buffer[1 << 16];
            while (Clock::now() < deadline) {
                pollfd p{caller, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                ssize_t n = ::recv(caller, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                if (received.empty()) first = Clock::now();
                received.append(buffer, static_cast<std::size_t>(n));
                // The file's bytes, its closing colour, then the first frame's cursor position.
                if (received.size() > end_of_file && received.find(";1f", end_of_file) != std::string::npos) {
                    last = Clock::now();
                    run.ok = received.compare(OPENING.size(), file.size(), file) == 0;
                    run.bytes = received.find(";1f", end_of_file);
                    break;
                }
            }
            run.seconds = std::chrono::duration<double>(last - first).count();
            ::send(caller, "\r", 1, MSG_NOSIGNAL);
            pollfd p{caller, POLLIN, 0};
            while (::poll(&p, 1, 2000) > 0 && ::recv(caller, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(caller);
        }
    }
    std::filesystem::remove_all(folder);
    return run;
}

bool tmux_present() { return run_quietly({"tmux", "-V"}) == 0; }

// The anchor: the same bytes written to a TCP peer on 127.0.0.1 in 4 KB blocks, from the first
// write until the peer has the last byte.
double raw_loopback_seconds(const std::string& bytes) {
    bench::ReadingPeer peer([](const char*) {});
    const int fd = bench::connect_to_loopback(peer.port());
    if (fd < 0) return 0;
    constexpr std::size_t BLOCK = 4096;
    const auto start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += BLOCK) {
        const std::size_t count = std::min(BLOCK, bytes.size() - at);
        if (::send(fd, bytes.data() + at, count, MSG_NOSIGNAL) != static_cast<ssize_t>(count)) {
            ::close(fd);
            return 0;
        }
    }
    peer.wait_for(bytes.size());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return seconds;
}

void BM_ScreenFileToCaller(benchmark::State& state) {
    const bool terminal = state.range(0) != 0;
    const bool paced = state.range(1) != 0;
    const auto size = static_cast<std::size_t>(state.range(2));
    if (terminal && !tmux_present()) {
        state.SkipWithError("tmux is not installed");
        return;
    }
    const std::string file = ansi_file(size);
    double line_ratio = 0;
    double raw_ratio = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Run run = show_once(file, terminal, paced);
        if (!run.ok) {
            state.SkipWithError("the caller did not receive the whole file");
            return;
        }
        state.SetIterationTime(run.seconds);
        bytes += file.size();
        // The first byte arrives one character time after it was sent: the rest took this long.
        double line_seconds = static_cast<double>(run.bytes - 1) * BITS_PER_BYTE / PACED_BPS;
        line_ratio = run.seconds / line_seconds;
        // The door's rate as a share of raw loopback's for the same bytes, measured right after.
        if (!paced) raw_ratio = raw_loopback_seconds(file) / run.seconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (paced) state.counters["line_time_ratio"] = line_ratio;
    if (!paced) state.counters["share_of_raw_loopback"] = raw_ratio;
}
BENCHMARK(BM_ScreenFileToCaller)
    ->ArgNames({"terminal", "paced", "bytes"})
    ->Args({0, 0, 1 << 20})
    ->Args({1, 0, 1 << 20})
    ->Args({0, 1, 40 << 10})
    ->Args({1, 1, 40 << 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
