// SPDX-License-Identifier: MIT
// A door on the real platform for the serial drivers' end-to-end tests. COM1 is wired by
// ZELVORAN_COM1 as the test sets it; the driver is "uart" or "fossil".
//   echo DRIVER BYTES    after the caller's start byte, sends BYTES of the test pattern through
//                        the selection layer in ring-sized chunks and checks that each chunk
//                        comes back byte for byte (over TELNET as a TELNET caller's bytes reach
//                        the door: its Enter and cursor keys folded)
//   hangup DRIVER        after the start byte, sends until carrier is gone
// It prints "line WHERE" (for a pty the slave's name) at start, and "ready" on standard output
// once the port is set up, after which the caller sends the start byte.
// Exit codes: 0 success, 10 port not selected, 11 echo differs, 12 carrier lost during the echo,
// 13 carrier never lost.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../byte_pattern.h"
#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/host/lines/caller_codec.h"
#include "platform/host/lines/wiring.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t PORT = 1;
constexpr std::size_t CHUNK = DEFAULT_RING_SIZE;  // never more in flight than the ring holds
constexpr std::size_t HANGUP_LIMIT = 256u << 20;
constexpr unsigned SELF_STOP_SECONDS = 120;

void open_port(const char* driver) {
    std::uint16_t b1, b2, b3, b4;
    std::uint8_t i1, i2, i3, i4;
    get_default_ports(b1, b2, b3, b4, i1, i2, i3, i4);
    set_active_ports(b1, b2, b3, b4, i1, i2, i3, i4);
    if (std::strcmp(driver, "fossil") == 0)
        use_fossil_driver();
    else
        use_uart_driver();
    select_port(PORT);
    if (!port_selected_ok) {
        std::fprintf(stderr, "port not selected\n");
        halt(10);
    }
    port_set_baud(115200);
}

// The next byte from the caller; ends the program when carrier goes first.
std::uint8_t next_byte() {
    while (!port_char_waiting()) {
        if (!port_carrier()) {
            std::fprintf(stderr, "carrier lost\n");
            halt(12);
        }
        cpu_pause();
    }
    std::uint8_t ch = 0;
    port_receive_char(ch);
    return ch;
}

bool line_is_telnet() {
    const char* wiring = std::getenv("ZELVORAN_COM1");
    return wiring != nullptr && std::strstr(wiring, ",telnet") != nullptr;
}

void echo(std::size_t total) {
    // What the caller echoes reaches the door through the line's input rules; a key sequence
    // begun at the end of a chunk goes on by itself, since nothing follows until the next chunk
    // is sent.
    CallerInput caller_bytes(CallerInputRules{false, line_is_telnet(), line_is_telnet()});
    std::uint8_t sent[CHUNK];
    std::uint8_t expected[CHUNK + CALLER_INPUT_SLACK + 1];
    (void)next_byte();  // the caller is ready
    for (std::size_t at = 0; at < total; at += CHUNK) {
        const std::size_t count = total - at < CHUNK ? total - at : CHUNK;
        for (std::size_t i = 0; i < count; ++i) port_send_char(sent[i] = pattern_byte(at + i));
        std::size_t due = caller_bytes.take(sent, count, expected, sizeof expected);
        due += caller_bytes.release_sequence(expected + due, sizeof expected - due);
        for (std::size_t i = 0; i < due; ++i) {
            const std::uint8_t got = next_byte();
            if (got != expected[i]) {
                std::fprintf(stderr, "byte %zu came back as %u, not %u\n", at + i, got,
                             expected[i]);
                halt(11);
            }
        }
    }
    port_flush_output();
    std::printf("echoed %zu\n", total);
}

void send_until_hangup() {
    (void)next_byte();
    for (std::size_t sent = 0; sent < HANGUP_LIMIT; ++sent) {
        if (!port_carrier()) {
            std::printf("carrier lost after %zu\n", sent);
            std::fflush(stdout);
            halt(0);
        }
        port_send_char(pattern_byte(sent));
    }
    std::fprintf(stderr, "carrier never lost\n");
    halt(13);
}

}  // namespace

int main(int argc, char** argv) {
    alarm(SELF_STOP_SECONDS);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s echo|hangup uart|fossil [BYTES]\n", argv[0]);
        return 2;
    }
    platform_start(1, argv);
    uart_start();
    init_driver_selection();

    const std::string where = host_wiring_address(PORT);
    std::printf("line %s\n", where.c_str());
    std::fflush(stdout);

    open_port(argv[2]);
    std::printf("ready\n");  // set up and purged: the caller's start byte will not be lost
    std::fflush(stdout);
    if (std::strcmp(argv[1], "echo") == 0)
        echo(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1u << 20);
    else
        send_until_hangup();
    std::fflush(stdout);
    port_close(PORT);
    halt(0);
}
