// SPDX-License-Identifier: MIT
// What the sysop's console client costs a headless door. In one process: the door (the kit on the
// real host, its console headless and offered on its socket) and a client on a thread of its
// own that connects like zelvoran-console, takes every page and types.
//   1. 1 MB of text and colour changes written to the console, with the client attached and
//      with the console plainly headless, in alternating rounds; the medians and their ratio
//      (target: attached at most 1.2 times headless).
//   2. A key the client sends, to the return of wait_key in the door, at random moments while
//      the door waits (target: median under 1 ms).
//   bench_console_attached [--rounds N] [--samples N]
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "door/input.h"
#include "door/program.h"
#include "door/start.h"
#include "platform/console.h"
#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_sockets.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"

using namespace zelvoran;

namespace cp = console_protocol;

namespace {

constexpr std::size_t TOTAL_BYTES = 1 << 20;
constexpr std::size_t WINDOW_EVERY_BYTES = 64;
constexpr double TARGET_RATIO = 1.2;
constexpr double TARGET_KEY_US = 1000;
constexpr int MIN_GAP_MS = 5;
constexpr int MAX_GAP_MS = 30;
constexpr char SAMPLE_KEY = 'k';
constexpr int FRAMES = 200;

int rounds = 15;
int samples = 200;
std::string runtime_directory;

// The client: attached, reading and checking every frame the door sends; it types on request.
class Client {
public:
    bool connect() {
        std::string problem;
        std::string directory = console_directory(false, problem);
        for (const ConsoleSocket& socket : console_sockets(directory))
            if (socket.pid == ::getpid()) fd_ = console_connect(socket.path);
        if (fd_ < 0) return false;
        std::string hello;
        cp::append_frame(hello, cp::HELLO, std::string{static_cast<char>(cp::VERSION), static_cast<char>(cp::MODE_ATTACH)});
        if (::send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) return false;
        reader_ = std::thread([this] { read_all(); });
        return true;
    }
    void type(char key) {
        std::string frame;
        cp::append_frame(frame, cp::KEYS, std::string(1, key));
        sent_ns.store(bench::monotonic_ns());
        ssize_t sent = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
        (void)sent;
    }
    void close() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::uint64_t pages() const { return pages_.load(); }
    std::atomic<std::uint64_t> sent_ns{0};

private:
    void read_all() {
        static cp::FrameReader<cp::DOOR_PAYLOAD_MAX> reader;
        for (;;) {
            ssize_t got = ::recv(fd_, reader.space(), reader.room(), 0);
            if (got <= 0) return;
            reader.filled(static_cast<std::size_t>(got));
            cp::Frame frame;
            while (reader.next(frame))
                if (frame.type == cp::PAGE) pages_.fetch_add(1);
        }
    }
    int fd_ = -1;
    std::thread reader_;
    std::atomic<std::uint64_t> pages_{0};
};

// Every cell of the page changed and shown at once: what the display pays at most 60 times a
// second while a door writes; the average of FRAMES.
double frame_us() {
    static const char line[] = "\xB0\xB1\xB2\xDB The quick brown fox jumps over the lazy dog 0123456789 \xC4\xCD\xB3\xBA\xDA\xBF";
    std::uint64_t start = bench::monotonic_ns();
    for (int frame = 0; frame < FRAMES; ++frame) {
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            console_foreground(static_cast<std::uint8_t>((frame + row) % 16));
            console_background(static_cast<std::uint8_t>((frame + row) / 3 % 8));
            console_write(line, sizeof line - 1);
            console_write_line();
        }
        host_console().show(console_page_view(), true);
    }
    return static_cast<double>(bench::monotonic_ns() - start) / 1e3 / FRAMES;
}

double megabyte_ms() {
    std::uint64_t start = bench::monotonic_ns();
    bench::write_console_megabyte(TOTAL_BYTES, WINDOW_EVERY_BYTES);
    return static_cast<double>(bench::monotonic_ns() - start) / 1e6;
}

void door_main() {
    HostConsole* offered = &host_console();
    Client client;
    if (!client.connect()) {
        std::printf("console_attached: the door's console socket cannot be reached\n");
        halt(1);
    }
    // Until the door has welcomed the client.
    while (client.pages() == 0) {
        console_key_pressed();
        host_sleep_ms(1);
    }

    std::vector<double> attached, headless, attached_frames, headless_frames;
    std::uint64_t pages_before = client.pages();
    for (int round = 0; round < rounds; ++round) {
        host_set_console(nullptr);
        headless.push_back(megabyte_ms());
        headless_frames.push_back(frame_us());
        host_set_console(offered);
        attached.push_back(megabyte_ms());
        attached_frames.push_back(frame_us());
    }
    std::uint64_t pages = client.pages() - pages_before;
    double ratio = bench::median(attached) / bench::median(headless);
    std::printf("console_attached: %zu bytes of text and colour changes to the console, %d rounds\n", TOTAL_BYTES, rounds);
    std::printf("  headless          median %8.2f ms\n", bench::median(headless));
    std::printf("  client attached   median %8.2f ms\n", bench::median(attached));
    std::printf("  attached/headless %.3fx (target at most %.1fx): %s\n", ratio, TARGET_RATIO,
                ratio <= TARGET_RATIO ? "met" : "NOT met");

    std::printf("one frame with every cell changed, shown at once (average of %d)\n", FRAMES);
    std::printf("  headless          median %8.2f us\n", bench::median(headless_frames));
    std::printf("  client attached   median %8.2f us\n", bench::median(attached_frames));
    std::printf("  (%llu pages sent to the client in all)\n", static_cast<unsigned long long>(pages));

    door_start(false);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gap(MIN_GAP_MS, MAX_GAP_MS);
    std::vector<double> latencies;
    std::thread typist([&] {
        for (int sample = 0; sample < samples; ++sample) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            client.type(SAMPLE_KEY);
            while (client.sent_ns.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int sample = 0; sample < samples; ++sample) {
        char key = 0;
        wait_key(key);
        std::uint64_t now = bench::monotonic_ns();
        std::uint64_t sent = client.sent_ns.exchange(0);
        if (key == SAMPLE_KEY && sent != 0) latencies.push_back(static_cast<double>(now - sent) / 1e3);
    }
    typist.join();
    double key_median = bench::median(latencies);
    std::printf("key from the client to wait_key's return, %zu samples\n", latencies.size());
    std::printf("  median %8.1f us  90%% %8.1f us  worst %8.1f us (target: median under %.0f us): %s\n",
                key_median, bench::percentile(latencies, 0.9), bench::worst(latencies), TARGET_KEY_US,
                key_median < TARGET_KEY_US ? "met" : "NOT met");
    client.close();
    halt(0);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
    }
    // A door of its own: headless, local, its socket and its files in private directories.
    std::string work = (std::filesystem::temp_directory_path() / "zelvoran-console-bench-XXXXXX").string();
    if (mkdtemp(work.data()) == nullptr || chdir(work.c_str()) != 0) return 1;
    runtime_directory = work;
    setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
    setenv("ZELVORAN_HEADLESS", "1", 1);
    for (const char* name : {"ZELVORAN_COM1", "ZELVORAN_COM2", "ZELVORAN_COM3", "ZELVORAN_COM4"}) unsetenv(name);
    host_on_halt([] {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_directory, ignored);
    });
    char program[] = "bench_console_attached";
    char* door_argv[] = {program, nullptr};
    door_run_program(1, door_argv, door_main);
    return 0;
}
