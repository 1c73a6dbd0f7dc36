// SPDX-License-Identifier: MIT
// `door_write` of the BBS-style art stream in remote mode: a child process runs the kit on the
// real host binding with COM1 wired to a TCP peer on 127.0.0.1 (the parent) and a headless
// console, the local echo going through the ANSI interpreter. Reported: bytes per second from
// the first `door_write` until the last byte has left the driver, the bytes the peer received
// (they must be the whole stream, in order), and for reference the same writes in local mode
// (the echo alone).
//
//   bench_door_write [--bytes N]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ansi_stream.h"
#include "bench_support.h"
#include "comm/driver.h"
#include "comm/uart.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

using bench::monotonic_ns;

struct Result {
    std::uint64_t remote_ns;
    std::uint64_t local_ns;
};

void write_all(const std::string& data) {
    ansi_bench::for_each_text(data, [](const Text& text) { door_write(text); });
}

[[noreturn]] void run_door(const std::string& data, int report_fd, char* program) {
    bench::start_kit(program);
    bench::use_uart_on_default_ports();
    select_port(1);
    port_set_baud(115200);

    door_session.local_mode = false;
    door_session.local_ansi_on = true;
    door_session.local_colour_on = true;
    console_clear();

    Result result{};
    std::uint64_t t0 = monotonic_ns();
    write_all(data);
    port_flush_output();
    result.remote_ns = monotonic_ns() - t0;

    door_session.local_mode = true;
    t0 = monotonic_ns();
    write_all(data);
    result.local_ns = monotonic_ns() - t0;

    if (write(report_fd, &result, sizeof result) != sizeof result) _exit(3);
    door_session.local_mode = false;
    halt(0);  // the line is flushed and closed on the way out
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_door_write: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size = 4000000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--bytes") size = std::strtoul(argv[i + 1], nullptr, 10);
    const std::string data = ansi_bench::load_stream(size);

    std::uint16_t port = 0;
    int listener = bench::listen_on_loopback(port);
    if (listener < 0) return fail("listen on 127.0.0.1");
    std::string wiring = bench::connect_wiring(port);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return fail("pipe");
    pid_t child = fork();
    if (child < 0) return fail("fork");
    if (child == 0) {
        close(pipe_fds[0]);
        close(listener);
        setenv("ZELVORAN_COM1", wiring.c_str(), 1);
        setenv("ZELVORAN_HEADLESS", "1", 1);
        run_door(data, pipe_fds[1], argv[0]);
    }
    close(pipe_fds[1]);

    int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) return fail("accept");
    std::string received;
    received.reserve(data.size());
    char buffer[65536];
    std::uint64_t first = 0, last = 0;
    for (;;) {
        ssize_t n = read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        if (first == 0) first = monotonic_ns();
        last = monotonic_ns();
        received.append(buffer, static_cast<std::size_t>(n));
    }
    Result result{};
    bool reported = read(pipe_fds[0], &result, sizeof result) == sizeof result;
    int status = 0;
    waitpid(child, &status, 0);
    if (!reported) {
        std::fprintf(stderr, "bench_door_write: the door did not report (status %d)\n", status);
        return 1;
    }

    double mb = double(data.size()) / 1e6;
    std::printf("stream %zu bytes of BBS-style art, COM1 %s, headless console\n", data.size(),
                wiring.c_str());
    std::printf("remote door_write with the local echo: %.2f MB/s (%.3f s)\n",
                mb / (double(result.remote_ns) / 1e9), double(result.remote_ns) / 1e9);
    std::printf("peer received %zu bytes, %s; first to last byte %.3f s\n", received.size(),
                received == data ? "the whole stream in order" : "NOT THE STREAM",
                double(last - first) / 1e9);
    std::printf("local-mode door_write (the echo alone): %.2f MB/s\n",
                mb / (double(result.local_ns) / 1e9));
    return received == data ? 0 : 1;
}
