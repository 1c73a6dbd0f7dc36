// A `paced` line delivers at the speed the divisor sets: the kit sends through port_send_char
// with the UART driver, as fast as it may, to TCP peers on 127.0.0.1 (COM1 and COM2, both
// wired `paced`), and each peer measures the rate at which bytes reach it. 8N1 is ten bits a
// byte, so 38400 bps should deliver 3840 bytes/s and 2400 bps 240 bytes/s; the goal is within 2%.
//
//   bench_comm_paced [--seconds S]   how long each speed sends (default 5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/runtime.h"

namespace {

constexpr double BITS_PER_BYTE_8N1 = 10.0;
constexpr double GOAL_PERCENT = 2.0;

std::uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_comm_paced: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// A TCP peer that notes when its first and its last bytes came.
struct TimingPeer {
    int listener = -1;
    std::uint16_t port = 0;
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> first_chunk{0};
    std::atomic<std::uint64_t> first_ns{0};
    std::atomic<std::uint64_t> last_ns{0};
    std::thread reader;

    TimingPeer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0)
            fail("listen on 127.0.0.1");
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        reader = std::thread([this] {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                const std::uint64_t now = monotonic_ns();
                if (received.load() == 0) {
                    first_ns = now;
                    first_chunk = static_cast<std::uint64_t>(n);
                }
                last_ns = now;
                received += static_cast<std::uint64_t>(n);
            }
            close(fd);
        });
        reader.detach();
    }

    // Bytes a second from the first arrival to the last, the first read's bytes not counted
    // (they were on their way before the clock started).
    double rate() const {
        const std::uint64_t span = last_ns.load() - first_ns.load();
        return span ? double(received.load() - first_chunk.load()) * 1e9 / double(span) : 0;
    }
};

struct Run {
    std::uint8_t com;
    std::int32_t speed;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);

    TimingPeer peers[2];
    for (int i = 0; i < 2; ++i) {
        const std::string name = "ZELVORAN_COM" + std::to_string(i + 1);
        const std::string wiring = "connect:127.0.0.1:" + std::to_string(peers[i].port) + ",paced";
        setenv(name.c_str(), wiring.c_str(), 1);
    }
    setenv("ZELVORAN_HEADLESS", "1", 1);
    char* arguments[] = {argv[0], nullptr};
    platform_start(1, arguments);
    uart_start();
    init_driver_selection();
    std::uint16_t base[4];
    std::uint8_t irq[4];
    get_default_ports(base[0], base[1], base[2], base[3], irq[0], irq[1], irq[2], irq[3]);
    set_active_ports(base[0], base[1], base[2], base[3], irq[0], irq[1], irq[2], irq[3]);
    use_uart_driver();

    const Run runs[] = {{1, 38400}, {2, 2400}};
    bool all_met = true;
    std::printf("%8s %10s %14s %14s %10s %6s\n", "bps", "bytes", "goal bytes/s", "measured", "off by",
                "met");
    for (const Run& run : runs) {
        TimingPeer& peer = peers[run.com - 1];
        select_port(run.com);
        if (!port_selected_ok) fail("select_port");
        port_set_baud(run.speed);

        std::uint64_t sent = 0;
        const std::uint64_t end = monotonic_ns() + static_cast<std::uint64_t>(seconds * 1e9);
        while (monotonic_ns() < end) port_send_char(static_cast<std::uint8_t>(sent++));
        port_flush_output();
        while (peer.received.load() < sent) cpu_pause();

        const double goal = run.speed / BITS_PER_BYTE_8N1;
        const double measured = peer.rate();
        const double off = (measured - goal) * 100.0 / goal;
        const bool met = std::fabs(off) <= GOAL_PERCENT;
        all_met = all_met && met;
        std::printf("%8d %10llu %14.1f %14.1f %9.2f%% %6s\n", run.speed,
                    static_cast<unsigned long long>(sent), goal, measured, off, met ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("goal: each speed delivered within %.0f%% of its rate: %s\n", GOAL_PERCENT,
                all_met ? "met" : "NOT met");
    std::fflush(stdout);
    port_close(selected_port);
    halt(0);
}
