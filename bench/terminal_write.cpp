// SPDX-License-Identifier: MIT
// The cost of showing the console on a real terminal: 1 MB of text and colour changes written
// to the console, in one go, with the terminal attached (inside a private tmux server) and with
// the console headless. Reports both times, their ratio (target: attached at most 1.5 times
// headless) and the bytes written to the terminal; then the cost of one frame at its worst (the
// whole page scrolled and recoloured, shown at once), which the display pays at most 60 times a
// second while a door writes.
//   bench_terminal_write                               runs both and reports
//   bench_terminal_write --child attached|headless OUT one run, its result written to OUT
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench_support.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/host/host.h"
#include "platform/pc/bus.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr std::size_t TOTAL_BYTES = 1 << 20;
constexpr std::size_t WINDOW_EVERY_BYTES = 64;  // a door passes windows as it writes to its port
constexpr int RUNS = 3;
constexpr double TARGET_RATIO = 1.5;
constexpr int RESULT_WAIT_MS = 120000;
constexpr int FRAMES = 200;

// Bytes this process has handed to write() so far: all of them go to the terminal here.
long long bytes_written_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// The page as it stands, shown at once, so that the time includes the last of the drawing.
void show_final_page() {
    CursorShape shape = video_cursor_shape();
    PageView page{screen_memory(SEGMENT_COLOUR), console_where_x(), console_where_y(), !shape.hidden,
                  shape.start_line, shape.end_line};
    host_console().show(page, true);
}

// A full line in new colours then a scroll: every cell of the page changes.
void scroll_page_once(int frame) {
    static const char line[] = "\xB0\xB1\xB2\xDB The quick brown fox jumps over the lazy dog 0123456789 \xC4\xCD\xB3\xBA\xDA\xBF";
    console_foreground(static_cast<std::uint8_t>(frame % 16));
    console_background(static_cast<std::uint8_t>((frame / 3) % 8));
    console_write(line, sizeof line - 1);
    console_write_line();
}

int child(char* program, const char* mode, const char* result_path) {
    char* arguments[] = {program, nullptr};
    platform_start(1, arguments);
    long long bytes_before = bytes_written_so_far();
    auto start = std::chrono::steady_clock::now();
    bench::write_console_megabyte(TOTAL_BYTES, WINDOW_EVERY_BYTES);
    show_final_page();
    auto end = std::chrono::steady_clock::now();
    long long bytes = bytes_written_so_far() - bytes_before;
    double ms = std::chrono::duration<double, std::milli>(end - start).count();

    long long frame_bytes_before = bytes_written_so_far();
    auto frames_start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        for (int line = 0; line < SCREEN_ROWS; ++line) scroll_page_once(frame + line);
        show_final_page();
    }
    auto frames_end = std::chrono::steady_clock::now();
    double frame_ms = std::chrono::duration<double, std::milli>(frames_end - frames_start).count() / FRAMES;
    long long frame_bytes = (bytes_written_so_far() - frame_bytes_before) / FRAMES;
    if (FILE* out = std::fopen(result_path, "w")) {
        std::fprintf(out, "%s %.3f %lld %.4f %lld\n", mode, ms, bytes, frame_ms, frame_bytes);
        std::fclose(out);
    }
    halt(0);
}

struct Result {
    double ms = 0;
    long long bytes = 0;
    double frame_ms = 0;
    long long frame_bytes = 0;
    bool ok = false;
};

// One run of the child inside a private tmux server of its own.
Result run_in_tmux(const std::string& self, const std::string& mode, int run) {
    std::string tag = std::to_string(getpid()) + "-" + mode + "-" + std::to_string(run);
    std::string socket_path = "/tmp/zelvoran-bench-" + tag + ".socket";
    std::string result_path = "/tmp/zelvoran-bench-" + tag + ".result";
    std::string config_path = "/tmp/zelvoran-bench-" + tag + ".conf";
    std::remove(result_path.c_str());
    {
        std::ofstream config(config_path);
        config << "set -g default-terminal tmux-256color\nset -g status off\n"
               << "set -g default-shell /bin/sh\n";
    }
    std::string environment = "env -u ZELVORAN_COM1 -u ZELVORAN_COM2 -u ZELVORAN_COM3 -u ZELVORAN_COM4 "
                              "-u ZELVORAN_HEADLESS LC_ALL=C.UTF-8";
    if (mode == "headless") environment += " ZELVORAN_HEADLESS=1";
    std::string tmux = "env -u TMUX tmux -S '" + socket_path + "' -f '" + config_path + "'";
    std::string command = tmux + " new-session -d -x 80 -y 25 \"" + environment + " '" + self +
                          "' --child " + mode + " '" + result_path + "'; sleep 600\"";
    Result result;
    if (std::system(command.c_str()) == 0) {
        for (int waited = 0; waited < RESULT_WAIT_MS && !result.ok; waited += 10) {
            std::ifstream in(result_path);
            std::string name;
            if (in >> name >> result.ms >> result.bytes >> result.frame_ms >> result.frame_bytes)
                result.ok = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::system((tmux + " kill-server 2>/dev/null").c_str());
    std::remove(result_path.c_str());
    std::remove(config_path.c_str());
    std::remove(socket_path.c_str());
    return result;
}

// The best of a few runs: the least disturbed by the rest of the machine.
Result best_of_runs(const std::string& self, const std::string& mode) {
    Result best;
    for (int run = 0; run < RUNS; ++run) {
        Result result = run_in_tmux(self, mode, run);
        if (result.ok && (!best.ok || result.ms < best.ms)) best = result;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[0], argv[2], argv[3]);
    if (std::system("tmux -V > /dev/null 2>&1") != 0) {
        std::printf("terminal_write: tmux is not installed, nothing measured\n");
        return 0;
    }
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';
    Result attached = best_of_runs(self, "attached");
    Result headless = best_of_runs(self, "headless");
    if (!attached.ok || !headless.ok) {
        std::printf("terminal_write: a run did not report\n");
        return 1;
    }
    double ratio = headless.ms > 0 ? attached.ms / headless.ms : 0;
    std::printf("terminal_write: %zu bytes of text and colour changes to the console, best of %d\n",
                TOTAL_BYTES, RUNS);
    std::printf("  attached (tmux)  %9.2f ms  %10lld bytes to the terminal\n", attached.ms, attached.bytes);
    std::printf("  headless         %9.2f ms  %10lld bytes to the terminal\n", headless.ms, headless.bytes);
    std::printf("  attached/headless %.2fx (target at most %.1fx): %s\n", ratio, TARGET_RATIO,
                ratio <= TARGET_RATIO ? "met" : "NOT met");
    std::printf("one frame with every cell changed, shown at once (average of %d)\n", FRAMES);
    std::printf("  attached (tmux)  %9.3f ms  %10lld bytes to the terminal\n", attached.frame_ms,
                attached.frame_bytes);
    std::printf("  headless         %9.3f ms  %10lld bytes to the terminal\n", headless.frame_ms,
                headless.frame_bytes);
    return 0;
}
