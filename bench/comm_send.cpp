// SPDX-License-Identifier: MIT
// Bytes per second through `port_send_char` with the UART driver, on the real host binding with
// COM1 wired to a TCP peer on 127.0.0.1 (unpaced), against the same bytes written to a TCP peer
// with one write() system call a byte (the socket as it comes, and with TCP_NODELAY) and with
// write() in 4 KB blocks. Each run is timed until the peer has received the last byte. The goal:
// the kit at least 30 times the rate of write() a byte on the socket as it comes.
//
//   bench_comm_send [--bytes N] [--syscall-bytes N]   the table
//   bench_comm_send --kit-only N                      N bytes through the kit, nothing timed
//                                                     (for callgrind_send.sh)
#include <unistd.h>

#include <cerrno>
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

using bench::monotonic_ns;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_comm_send: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// A TCP peer on 127.0.0.1 that takes everything and counts it.
struct DiscardPeer : bench::ReadingPeer {
    DiscardPeer() : ReadingPeer(fail) {}
};

int connect_to(std::uint16_t port, bool no_delay = false) {
    const int fd = bench::connect_to_loopback(port);
    if (fd < 0) fail("connect");
    if (no_delay) bench::set_no_delay(fd);
    return fd;
}

void start_kit(DiscardPeer& peer, char* program) {
    setenv("ZELVORAN_COM1", bench::connect_wiring(peer.port()).c_str(), 1);
    setenv("ZELVORAN_HEADLESS", "1", 1);
    bench::start_kit(program);
    bench::use_uart_on_default_ports();
    select_port(1);
    if (!port_selected_ok) fail("select_port");
    port_set_baud(115200);
}

void send_through_kit(std::uint64_t bytes) {
    for (std::uint64_t i = 0; i < bytes; ++i) port_send_char(static_cast<std::uint8_t>(i));
    port_flush_output();
}

struct Row {
    const char* name;
    std::uint64_t bytes;
    std::uint64_t ns;
    double rate() const { return ns ? double(bytes) * 1e9 / double(ns) : 0; }
};

void print_row(const Row& row, double reference) {
    std::printf("%-34s %12llu %10.3f %12.2f %9.1fx\n", row.name,
                static_cast<unsigned long long>(row.bytes), double(row.ns) / 1e9,
                row.rate() / 1e6, reference > 0 ? row.rate() / reference : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t kit_bytes = 4u << 20;
    std::uint64_t syscall_bytes = 1u << 20;
    std::uint64_t kit_only = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (option == "--bytes") kit_bytes = value;
        if (option == "--syscall-bytes") syscall_bytes = value;
        if (option == "--kit-only") kit_only = value;
    }

    DiscardPeer kit_peer;
    start_kit(kit_peer, argv[0]);
    if (kit_only) {
        send_through_kit(kit_only);
        halt(0);
    }

    // The kit: from the first byte until the peer has the last.
    std::uint64_t t0 = monotonic_ns();
    send_through_kit(kit_bytes);
    kit_peer.wait_for(kit_bytes, true);
    const Row kit{"port_send_char (UART driver)", kit_bytes, monotonic_ns() - t0};

    // One write() a byte: with the socket as it comes, and with Nagle's delay off.
    auto write_bytes = [&](const char* name, bool no_delay) {
        DiscardPeer peer;
        const int fd = connect_to(peer.port(), no_delay);
        const std::uint64_t start = monotonic_ns();
        for (std::uint64_t i = 0; i < syscall_bytes; ++i) {
            const char ch = static_cast<char>(i);
            if (write(fd, &ch, 1) != 1) fail("write");
        }
        peer.wait_for(syscall_bytes);
        const Row row{name, syscall_bytes, monotonic_ns() - start};
        close(fd);
        return row;
    };
    const Row per_byte = write_bytes("write() one byte a call", false);
    const Row per_byte_no_delay = write_bytes("  the same with TCP_NODELAY", true);

    // write() in 4 KB blocks.
    DiscardPeer block_peer;
    const int block_fd = connect_to(block_peer.port());
    static char block[4096];
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>(i);
    t0 = monotonic_ns();
    for (std::uint64_t sent = 0; sent < kit_bytes; sent += sizeof block)
        if (write(block_fd, block, sizeof block) != static_cast<ssize_t>(sizeof block))
            fail("write");
    block_peer.wait_for((kit_bytes + sizeof block - 1) / sizeof block * sizeof block);
    const Row blocks{"write() in 4 KB blocks", kit_bytes, monotonic_ns() - t0};
    close(block_fd);

    std::printf("%-34s %12s %10s %12s %10s\n", "to a TCP peer on 127.0.0.1", "bytes", "seconds",
                "MB/s", "vs 1/call");
    const double reference = per_byte.rate();
    print_row(kit, reference);
    print_row(per_byte, reference);
    print_row(per_byte_no_delay, reference);
    print_row(blocks, reference);
    std::printf("goal: port_send_char at least 30x write() one byte a call: %s\n",
                kit.rate() >= 30 * reference ? "met" : "NOT met");
    std::fflush(stdout);
    halt(0);
}
