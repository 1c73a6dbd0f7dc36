// SPDX-License-Identifier: MIT
// What the benchmarks share: the clocks they time with, TCP peers on 127.0.0.1, the kit started on
// its UART driver, and the child processes they run (a door on a pseudo-terminal that reports
// through a pipe, or a program with its output thrown away).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace bench {

// ---- Clocks and figures ---------------------------------------------------------------------

inline std::uint64_t clock_ns(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

inline std::uint64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }

// The processor time this process has used, all its threads together.
inline std::uint64_t process_cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

inline double worst(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// ---- TCP on 127.0.0.1 -----------------------------------------------------------------------

// A socket listening on 127.0.0.1 at a port the system chooses, its number put in `port`; -1 if
// there is none (errno says why).
inline int listen_on_loopback(std::uint16_t& port, int backlog = 1) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, backlog) != 0) {
        int error = errno;
        if (listener >= 0) close(listener);
        errno = error;
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// The wiring that has a COM port dial 127.0.0.1:port.
inline std::string connect_wiring(std::uint16_t port) {
    return "connect:127.0.0.1:" + std::to_string(port);
}

inline void set_no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A connection to 127.0.0.1:port, or -1.
inline int connect_to_loopback(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP peer on 127.0.0.1 that takes one connection and reads all it is sent, on a thread of its
// own: it counts the bytes and notes when the first read and the last came, and how many bytes
// the first read had. It is never joined; it lives as long as the benchmark.
class ReadingPeer {
public:
    // Reads at most `chunk_bytes` at a time; `fail` is called when there is no listener.
    explicit ReadingPeer(void (*fail)(const char* what), std::size_t chunk_bytes = 1 << 16) {
        listener_ = listen_on_loopback(port_);
        if (listener_ < 0) fail("listen on 127.0.0.1");
        std::thread([this, chunk_bytes] { read_all(chunk_bytes); }).detach();
    }

    std::uint16_t port() const { return port_; }
    std::uint64_t received() const { return received_.load(); }

    // Bytes a second from the first arrival to the last, the first read's bytes not counted
    // (they were on their way before the clock started).
    double rate() const {
        std::uint64_t span = last_ns_.load() - first_ns_.load();
        return span ? double(received_.load() - first_chunk_.load()) * 1e9 / double(span) : 0;
    }

    // With `pump`, the kit's interrupt windows keep turning meanwhile, so that what its line
    // has gathered is written.
    void wait_for(std::uint64_t total, bool pump = false) const {
        while (received_.load() < total) {
            if (pump)
                cpu_pause();
            else
                std::this_thread::yield();
        }
    }

private:
    void read_all(std::size_t chunk_bytes) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::vector<char> buffer(chunk_bytes);
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            const std::uint64_t now = monotonic_ns();
            if (received_.load() == 0) {
                first_ns_ = now;
                first_chunk_ = static_cast<std::uint64_t>(n);
            }
            last_ns_ = now;
            received_ += static_cast<std::uint64_t>(n);
        }
        close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> first_chunk_{0};
    std::atomic<std::uint64_t> first_ns_{0};
    std::atomic<std::uint64_t> last_ns_{0};
};

// ---- The kit on the real host ---------------------------------------------------------------

// The platform on the real host binding, the UART driver and the driver selection started.
inline void start_kit(int argc, char** argv) {
    platform_start(argc, argv);
    uart_start();
    init_driver_selection();
}

// The kit started for a program that takes no parameters.
inline void start_kit(char* program) {
    char* arguments[] = {program, nullptr};
    start_kit(1, arguments);
}

// The UART driver chosen, on the four COM ports at their default addresses and IRQs.
inline void use_uart_on_default_ports() {
    std::uint16_t base[4];
    std::uint8_t irq[4];
    get_default_ports(base[0], base[1], base[2], base[3], irq[0], irq[1], irq[2], irq[3]);
    set_active_ports(base[0], base[1], base[2], base[3], irq[0], irq[1], irq[2], irq[3]);
    use_uart_driver();
}

// ---- Screen output ---------------------------------------------------------------------------

// `total` bytes of text in words of changing colours, lines of changing length (so that the page
// scrolls) written to the console, an interrupt window every `window_every` bytes as a door
// passes them while it writes to its port.
inline void write_console_megabyte(std::size_t total, std::size_t window_every) {
    static const char words[] = "The quick brown fox jumps over the lazy dog \xB0\xB1\xB2\xDB 0123456789 ";
    std::size_t written = 0;
    std::size_t since_window = 0;
    std::uint32_t turn = 0;
    while (written < total) {
        console_foreground(static_cast<std::uint8_t>(turn % 16));
        console_background(static_cast<std::uint8_t>((turn / 16) % 8));
        std::size_t start = (turn * 7) % (sizeof words - 1);
        std::size_t length = 5 + turn % 11;
        if (start + length > sizeof words - 1) length = sizeof words - 1 - start;
        console_write(words + start, length);
        written += length;
        if (turn % 9 == 8) {
            console_write_line();
            written += 2;
        }
        since_window += length;
        if (since_window >= window_every) {
            interrupt_window();
            since_window = 0;
        }
        ++turn;
    }
}

// ---- Child processes ------------------------------------------------------------------------

// In a child: where its reports go.
inline int report_fd = -1;

// In a child: sends one fixed-size record to the parent; a child that cannot report ends.
template <typename Record>
void send_report(const Record& record) {
    if (write(report_fd, &record, sizeof record) != sizeof record) _exit(3);
}

// The parent's side of a door run as a child on an 80x25 pseudo-terminal (its console), with
// COM1 wired to dial a listener here (the caller's end, `peer`, once accepted) and its reports
// coming back through a pipe.
struct PtyDoor {
    int master = -1;  // the pseudo-terminal the door's console is on
    int results = -1;
    int listener = -1;
    int peer = -1;  // the caller's end of COM1
    std::string wiring;
    const char* failed_call = "";  // what did not work when start or listen failed
    bool master_gone = false;
    bool door_gone = false;

    // Listens for the door's call on 127.0.0.1 and has `wiring` say so; false if it cannot.
    bool listen() {
        std::uint16_t port = 0;
        listener = listen_on_loopback(port);
        if (listener < 0) {
            failed_call = "listen on 127.0.0.1";
            return false;
        }
        wiring = connect_wiring(port);
        return true;
    }

    // Forks the door: returns 0 in the child (its COM1 wired here, TERM set, report_fd the pipe),
    // the child's id in the parent, or -1 (failed_call and errno say why).
    pid_t start() {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            failed_call = "pipe";
            return -1;
        }
        winsize size{25, 80, 0, 0};
        pid_t child = forkpty(&master, nullptr, nullptr, &size);
        if (child < 0) {
            failed_call = "forkpty";
            return -1;
        }
        if (child == 0) {
            close(pipe_fds[0]);
            close(listener);
            report_fd = pipe_fds[1];
            setenv("ZELVORAN_COM1", wiring.c_str(), 1);
            setenv("TERM", "xterm-256color", 1);
            return 0;
        }
        close(pipe_fds[1]);
        results = pipe_fds[0];
        return child;
    }

    // Waits up to timeout_ms for one report, meanwhile draining the console (so the door never
    // blocks drawing it) and accepting the line's connection. False at the timeout or when the
    // door is gone.
    template <typename Record>
    bool next_report(Record& record, int timeout_ms) {
        std::uint64_t deadline = monotonic_ns() + std::uint64_t(timeout_ms) * 1000000u;
        for (;;) {
            pollfd fds[3] = {{results, POLLIN, 0}, {master, POLLIN, 0}, {listener, POLLIN, 0}};
            std::uint64_t now = monotonic_ns();
            if (now >= deadline) return false;
            int wait_ms = int((deadline - now) / 1000000u) + 1;
            if (poll(fds, peer < 0 ? 3 : 2, wait_ms) < 0) continue;
            if (fds[1].revents & POLLIN) {
                char screen[4096];
                if (read(master, screen, sizeof screen) < 0 && errno != EINTR && errno != EAGAIN) {
                    master_gone = true;
                }
            }
            if (peer < 0 && (fds[2].revents & POLLIN)) {
                peer = accept(listener, nullptr, nullptr);
                set_no_delay(peer);
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(results, &record, sizeof record);
                if (n == sizeof record) return true;
                if (n <= 0) {
                    door_gone = true;
                    return false;
                }
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                door_gone = true;
                return false;
            }
            if (master_gone) {
                door_gone = true;
                return false;
            }
        }
    }
};

// Starts a program with its standard input and output on /dev/null, `environment` ("NAME=value")
// added, in `folder` when one is named, and in a process group of its own with `own_group`.
// Returns its process id, or -1.
inline pid_t spawn_quietly(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {},
                           const std::string& folder = "", bool own_group = false) {
    pid_t child = fork();
    if (child == 0) {
        if (own_group) setpgid(0, 0);
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(nothing, 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Runs a program to its end, its output discarded; returns its wait status.
inline int run_quietly(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {}) {
    pid_t child = spawn_quietly(arguments, environment);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace bench
