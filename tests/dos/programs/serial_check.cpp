// SPDX-License-Identifier: MIT
// A DOS program that drives COM1 through the kit's serial drivers for the DOSBox tests. After
// the open it waits for the peer's 'G', then does what the command tail names:
//   S  sends the test pattern (SEND_BYTES bytes) through port_send_char, then waits for the
//      peer's 'K';
//   T  sends the pattern as S does, then ends at once: only the flush keeps the last bytes from
//      being cut off when DOSBox ends with the program;
//   R  takes RECEIVE_BYTES bytes of the pattern, sending one 'A' for every ACK_EVERY bytes it has
//      taken so that the peer keeps its window below the ring size, then waits for the peer's 'K';
//   E  sends back every byte it receives, 256 of them (or as many as the number after it says),
//      then waits for the peer's 'K';
//   F  selects the port through the FOSSIL driver (and waits for nothing);
//   Z  calls the functions of a FOSSIL resident (ZVFOSSIL.COM) itself on port 0: it initialises
//      it, reads its driver information, sends "BLOCK" by a block write once the peer's "Gabc"
//      has come (peeked at, then taken by a block read), then 'X' without wait and 'Y' with,
//      flushes, and deinitialises it;
//   W  waits for the peer's 'K' as a door waits for a key, with cpu_pause;
//   P  waits for it polling, with port_poll_pause (a wait that never lets the processor sleep).
// A number after S, T or R gives the size in kilobytes instead; a second number the line's speed
// (115200 bps unless given).
// Every run writes REPORT.TXT: the vector of COM1's IRQ and the master 8259's mask before the
// first open, while the port is open and after the close, and what the run found. A UART run
// opens and closes the port REOPENINGS times before it opens it for its work.
#include <cstdint>

#include "../../comm/byte_pattern.h"
#include "comm/driver.h"
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr std::uint32_t SEND_BYTES = 1024ul * 1024ul;
constexpr std::uint32_t RECEIVE_BYTES = 1024ul * 1024ul;
constexpr std::uint16_t ACK_EVERY = 512;
constexpr std::uint16_t ECHO_BYTES = 256;
constexpr std::int32_t SPEED = 115200;
constexpr std::uint8_t COM1 = 1;
constexpr std::uint8_t COM1_VECTOR = irq_vector(4);
// Opens and closes before the run's own open: their rings together are more than the heap holds,
// so each close must give its rings back.
constexpr std::uint8_t REOPENINGS = 16;

constexpr std::uint8_t GO = 'G';
constexpr std::uint8_t ACK = 'A';
constexpr std::uint8_t PEER_DONE = 'K';

constexpr std::uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr std::uint8_t DOS_CREATE = 0x3C;
constexpr std::uint8_t DOS_WRITE = 0x40;
constexpr std::uint8_t DOS_CLOSE = 0x3E;
constexpr std::uint8_t BIOS_TIME = 0x1A;
constexpr std::uint32_t TICKS_PER_10_S = 182;

// The report, gathered in memory and written at the end.
char report[512];
std::uint16_t report_length = 0;

void add(const char* text) {
    while (*text && report_length < sizeof report) report[report_length++] = *text++;
}

void add_hex(std::uint32_t value, int digits) {
    char text[9] = {};
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
    add(text);
}

void add_decimal(std::uint32_t value) {
    char text[11] = {};
    int i = 10;
    do text[--i] = static_cast<char>('0' + value % 10); while ((value /= 10) != 0);
    add(text + i);
}

void add_line(const char* key, std::uint32_t value, bool hex = false, int digits = 0) {
    add(key);
    add("=");
    if (hex) add_hex(value, digits); else add_decimal(value);
    add("\r\n");
}

void write_report() {
    static const char name[] = "REPORT.TXT";
    Registers r;
    r.set_ah(DOS_CREATE);
    r.cx = 0;
    r.ds = dos_data_segment();
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
    dos_call(r);
    if (r.flags & FLAG_CARRY) return;
    const std::uint16_t handle = r.ax;
    r = Registers{};
    r.set_ah(DOS_WRITE);
    r.bx = handle;
    r.cx = report_length;
    r.ds = dos_data_segment();
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(report));
    dos_call(r);
    r = Registers{};
    r.set_ah(DOS_CLOSE);
    r.bx = handle;
    dos_call(r);
}

std::uint32_t bios_ticks() {
    Registers r;
    interrupt_call(BIOS_TIME, r);  // AH=0: ticks since midnight in CX:DX
    return static_cast<std::uint32_t>(r.cx) << 16 | r.dx;
}

struct Command {
    char mode = '?';
    std::uint32_t number = 0;  // 0: the mode's own size
    std::int32_t speed = SPEED;
};

// A decimal number of the tail from `i` on, after blanks.
std::uint32_t tail_number(const std::uint8_t* tail, std::uint8_t& i) {
    while (i <= tail[0] && tail[i] <= ' ') ++i;
    std::uint32_t n = 0;
    for (; i <= tail[0] && tail[i] >= '0' && tail[i] <= '9'; ++i) n = n * 10 + (tail[i] - '0');
    return n;
}

// The command tail: the mode's letter, then an optional decimal number.
Command command() {
    std::uint8_t tail[128];
    far_copy_in(tail, dos_psp_segment, PSP_TAIL_LENGTH, sizeof tail);
    Command c;
    std::uint8_t i = 1;
    while (i <= tail[0] && tail[i] <= ' ') ++i;
    if (i <= tail[0]) c.mode = static_cast<char>(tail[i++]);
    c.number = tail_number(tail, i);
    if (const std::uint32_t speed = tail_number(tail, i)) c.speed = static_cast<std::int32_t>(speed);
    return c;
}

void add_vector_and_mask(const char* when) {
    add("vector_");
    add_line(when, get_interrupt_vector(COM1_VECTOR), true, 8);
    add("mask_");
    add_line(when, port_in(PIC_MASTER_DATA), true, 2);
}

bool sleep_while_waiting = true;

// A byte from the line, waiting at most ten seconds; false when none came.
bool receive(std::uint8_t& ch) {
    const std::uint32_t start = bios_ticks();
    while (!port_char_waiting()) {
        if (bios_ticks() - start > TICKS_PER_10_S) return false;
        if (sleep_while_waiting)
            cpu_pause();
        else
            port_poll_pause();
    }
    port_receive_char(ch);
    return true;
}

// The peer says when it has everything: the program must not end, and DOSBox with it, while the
// last bytes are still on their way.
void wait_for_peer_done() {
    port_flush_output();
    std::uint8_t ch = 0;
    add_line("peer_done", receive(ch) && ch == PEER_DONE);
}

void send_pattern(std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) port_send_char(pattern_byte(i));
    wait_for_peer_done();
}

void send_pattern_and_end(std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) port_send_char(pattern_byte(i));
    port_flush_output();
}

void receive_pattern(std::uint32_t bytes) {
    std::uint32_t wrong = 0;
    std::uint32_t taken = 0;
    for (; taken < bytes; ++taken) {
        std::uint8_t ch;
        if (!receive(ch)) break;
        if (ch != pattern_byte(taken)) ++wrong;
        if ((taken + 1) % ACK_EVERY == 0) port_send_char(ACK);
    }
    add_line("received", taken);
    add_line("wrong", wrong);
    add_line("lost", (uart_port(COM1).status & RX_LOST) != 0);
    wait_for_peer_done();
}

void echo(std::uint32_t bytes) {
    std::uint32_t echoed = 0;
    for (; echoed < bytes; ++echoed) {
        std::uint8_t ch;
        if (!receive(ch)) break;
        port_send_char(ch);
    }
    add_line("echoed", echoed);
    wait_for_peer_done();
}

// --- Z: a FOSSIL resident's functions, called directly ---

constexpr std::uint8_t FOSSIL_INTERRUPT = 0x14;
constexpr std::uint16_t DRIVER_INFO_BYTES = 19;

Registers fossil(std::uint8_t function, std::uint8_t al = 0, Registers r = {}) {
    r.set_ah(function);
    r.set_al(al);
    r.dx = 0;  // COM1
    interrupt_call(FOSSIL_INTERRUPT, r);
    return r;
}

// ES:DI and CX for a block or record of the data segment.
Registers with_buffer(void* buffer, std::uint16_t size) {
    Registers r;
    r.es = dos_data_segment();
    r.di = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer));
    r.cx = size;
    return r;
}

void call_fossil_functions() {
    const Registers init = fossil(0x04);
    add_line("init_ax", init.ax, true, 4);
    add_line("init_bx", init.bx, true, 4);
    add_line("vector_open_matches", get_interrupt_vector(COM1_VECTOR) >> 16 ==
                                        get_interrupt_vector(FOSSIL_INTERRUPT) >> 16);
    fossil(0x00, 0x23);  // 38400 bps, 8N1
    std::uint8_t info[DRIVER_INFO_BYTES] = {};
    add_line("info_bytes", fossil(0x1B, 0, with_buffer(info, sizeof info)).ax);
    add_line("info_size", info[0] | info[1] << 8);
    add_line("info_revision", info[2]);
    add_line("info_input_size", info[8] | info[9] << 8);
    std::uint8_t ident[9] = {};
    far_copy_in(ident, static_cast<std::uint16_t>(info[6] | info[7] << 8),
                static_cast<std::uint16_t>(info[4] | info[5] << 8), 8);
    add("info_ident=");
    add(reinterpret_cast<const char*>(ident));
    add("\r\n");

    // The peer sends "Gabc" once the line is up.
    const std::uint32_t start = bios_ticks();
    while (!(fossil(0x03).ah() & 0x01) && bios_ticks() - start < TICKS_PER_10_S) {}
    const std::uint32_t settle = bios_ticks();
    while (bios_ticks() - settle < 10) {}  // the rest of the four bytes
    add_line("peek", fossil(0x0C).ax, true, 4);
    char block[16] = {};
    add_line("read_block", fossil(0x18, 0, with_buffer(block, sizeof block - 1)).ax);
    add("read=");
    add(block);
    add("\r\n");
    add_line("peek_empty", fossil(0x0C).ax, true, 4);

    char sent[] = "BLOCK";
    add_line("write_block", fossil(0x19, 0, with_buffer(sent, 5)).ax);
    add_line("no_wait", fossil(0x0B, 'X').ax);
    fossil(0x01, 'Y');
    fossil(0x08);
    add_line("status_after_flush", fossil(0x03).ax, true, 4);
    fossil(0x05);
    add_vector_and_mask("after");
}

void close_at_exit() {
    port_close(COM1);
    add_vector_and_mask("after");
    write_report();
}

}  // namespace

int main() {
    const Command given = command();
    const char what = given.mode;
    const std::uint32_t given_bytes = given.number * 1024ul;
    add("mode=");
    const char mode_text[2] = {what, 0};
    add(mode_text);
    add("\r\n");
    add_vector_and_mask("before");

    std::uint16_t b1, b2, b3, b4;
    std::uint8_t i1, i2, i3, i4;
    get_default_ports(b1, b2, b3, b4, i1, i2, i3, i4);
    set_active_ports(b1, b2, b3, b4, i1, i2, i3, i4);
    if (what == 'Z') {
        call_fossil_functions();
        write_report();
        return 0;
    }
    if (what == 'F') {
        use_fossil_driver();
        select_port(COM1);
        add_line("fossil", port_selected_ok);
        write_report();
        return 0;
    }
    use_uart_driver();
    std::uint8_t reopened = 0;
    for (; reopened < REOPENINGS; ++reopened) {
        select_port(COM1);
        if (!port_selected_ok) break;
        port_close(COM1);
    }
    add_line("reopened", reopened);
    select_port(COM1);
    add_line("opened", port_selected_ok);
    if (!port_selected_ok) {
        write_report();
        return 1;
    }
    port_set_baud(given.speed);
    exit_proc = close_at_exit;  // a carrier lost while sending ends the program through halt
    add_vector_and_mask("open");
    add_line("carrier", port_carrier());
    std::uint8_t go = 0;
    add_line("peer_go", receive(go) && go == GO);

    switch (what) {
    case 'S': send_pattern(given.number ? given_bytes : SEND_BYTES); break;
    case 'T': send_pattern_and_end(given.number ? given_bytes : SEND_BYTES); break;
    case 'R': receive_pattern(given.number ? given_bytes : RECEIVE_BYTES); break;
    case 'E': echo(given.number ? given.number : ECHO_BYTES); break;
    case 'P': sleep_while_waiting = false; [[fallthrough]];
    case 'W': wait_for_peer_done(); break;
    default: add("unknown mode\r\n"); break;
    }
    return 0;
}
