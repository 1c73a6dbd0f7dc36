// SPDX-License-Identifier: MIT
// The FOSSIL resident of the PC model on int 14h. Each port (0 = COM1 .. 3 = COM4) has its own
// input and output buffers over the same line the UART model would use. Bytes move between the
// buffers and the line at interrupt windows: input only while there is room (the line's host
// buffers hold the rest), output at once or, on a paced line, one byte per character time on
// the fine clock, each character straight after the one before while the buffer holds more.
// With the FOSSIL absent, int 14h is the BIOS's: it programs the UART itself through the ports.
#include "platform/pc/fossil.h"

#include "platform/cpu.h"
#include "platform/pc/backend.h"
#include "platform/machine.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"
#include "platform/pc/uart.h"

namespace zelvoran {

namespace {

inline constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
inline constexpr std::uint32_t FRAME_BITS = 10;  // 8N1: start, 8 data, stop
inline constexpr std::uint32_t SPEED_AT_START_BPS = 9600;
inline constexpr std::uint32_t WAIT_MS = 1;

// Function 07h: the timer tick the FOSSIL hooks (int 1Ch, 18.2 a second).
inline constexpr std::uint8_t TIMER_INTERRUPT = 0x1C;
inline constexpr std::uint8_t TICKS_PER_SECOND = 18;
inline constexpr std::uint16_t MS_PER_TICK = 55;
inline constexpr std::uint16_t NOTHING_TO_PEEK = 0xFFFF;

struct Ring {
    std::uint8_t bytes[FOSSIL_BUFFER_SIZE];
    std::uint16_t head;  // next slot to take
    std::uint16_t count;

    bool empty() const { return count == 0; }
    bool full() const { return count == FOSSIL_BUFFER_SIZE; }
    void put(std::uint8_t b) {
        bytes[(head + count) % FOSSIL_BUFFER_SIZE] = b;
        ++count;
    }
    std::uint8_t take() {
        const std::uint8_t b = bytes[head];
        head = static_cast<std::uint16_t>((head + 1) % FOSSIL_BUFFER_SIZE);
        --count;
        return b;
    }
    void clear() { head = count = 0; }
};

struct FossilPort {
    Ring input;
    Ring output;
    Line* line;  // set by the first init
    bool active;
    bool paced;
    bool dtr;
    std::uint32_t speed_bps;
    std::uint64_t next_send_ns;     // paced: when the line can take the next byte
    std::uint64_t next_receive_ns;  // paced: when the next byte can have arrived
    std::uint64_t input_room_ns;    // paced: when the full input buffer last got room
    bool input_busy;                // paced: bytes have kept coming since the last one was taken
    bool unflushed;  // bytes went to the line since it was last flushed
};

struct Fossil {
    FossilPort ports[COM_PORTS];
    bool any_line;
};
Fossil fossil;

std::uint64_t frame_ns(const FossilPort& p) {
    const std::uint32_t paced_bps = p.line ? p.line->paced_bps() : 0;  // the wiring's, if it says
    return FRAME_BITS * NANOSECONDS_PER_SECOND / (paced_bps != 0 ? paced_bps : p.speed_bps);
}

void send_one(FossilPort& p) {
    const std::uint8_t b = p.output.take();
    if (!p.line) return;  // never initialised: the byte goes nowhere
    p.line->send(b);
    pc_backend.note_activity();
    p.unflushed = true;
}

void flush_line(FossilPort& p) {
    if (!p.unflushed) return;
    p.unflushed = false;
    p.line->flush();
}

void move_bytes(FossilPort& p) {
    if (!p.output.empty()) {
        if (!p.paced || !p.line) {
            while (!p.output.empty()) send_one(p);
        } else {
            // The line has been busy since the buffer last had a byte (`queue_output` starts an
            // idle line's frames at the moment of the put): each frame follows the one before.
            const std::uint64_t now = pc_backend.now_ns();
            while (!p.output.empty() && p.next_send_ns <= now) {
                send_one(p);
                p.next_send_ns += frame_ns(p);
            }
        }
    }
    if (p.active && p.line) {
        std::uint64_t now = 0;
        if (p.paced) now = pc_backend.now_ns();
        std::uint8_t b;
        while (!p.input.full() && (!p.paced || p.next_receive_ns <= now)) {
            if (!p.line->receive(b)) {
                p.input_busy = false;  // the line is idle: the next byte arrives when it is found
                break;
            }
            p.input.put(b);
            pc_backend.note_activity();
            if (p.paced) {
                // After an idle line the byte has just arrived; while bytes keep coming it came
                // right behind the one before, or once a full buffer got room (the line waited).
                std::uint64_t end = now;
                if (p.input_busy)
                    end = p.input_room_ns > p.next_receive_ns ? p.input_room_ns : p.next_receive_ns;
                p.next_receive_ns = end + frame_ns(p);
                p.input_busy = true;
            }
        }
    }
}

// A byte for the output buffer; on a paced line that had nothing left to send, its frame
// starts now rather than where the last one ended.
void queue_output(FossilPort& p, std::uint8_t b) {
    if (p.paced && p.output.empty()) {
        const std::uint64_t now = pc_backend.now_ns();
        if (p.next_send_ns < now) p.next_send_ns = now;
    }
    p.output.put(b);
}

// Input taken by the program: a full buffer has room again from now.
void note_input_room(FossilPort& p) {
    if (p.paced && p.input.full()) p.input_room_ns = pc_backend.now_ns();
}

// A sparse window hook: every FOSSIL call moves the bytes of its port first, so between calls
// input can wait a few windows; paced output goes out on the clock, looked at in every window.
void fossil_window() {
    if (!fossil.any_line) return;
    for (FossilPort& p : fossil.ports) {
        if (!p.line) continue;
        move_bytes(p);
        if (p.paced && !p.output.empty()) window_hooks_due();
    }
}

void fossil_flush_lines() {
    for (FossilPort& p : fossil.ports)
        if (p.line) flush_line(p);
}

// A turn of a FOSSIL wait: the machine runs, time passes.
void wait_turn(FossilPort& p) {
    move_bytes(p);
    pc_backend.wait_for_input(WAIT_MS);
    interrupt_window();
    move_bytes(p);
}

bool carrier(const FossilPort& p) { return p.active && p.line && p.line->carrier(); }

std::uint16_t status(FossilPort& p) {
    std::uint8_t ah = 0;
    if (!p.input.empty()) ah |= FOSSIL_AH_RDA;
    if (!p.output.full()) ah |= FOSSIL_AH_THRE;
    if (p.output.empty()) ah |= FOSSIL_AH_TSRE;
    std::uint8_t al = FOSSIL_AL_ALWAYS;
    if (carrier(p)) al |= FOSSIL_AL_DCD;
    return static_cast<std::uint16_t>((ah << 8) | al);
}

void set_dtr(FossilPort& p, bool on) {
    p.dtr = on;
    if (p.line) p.line->set_dtr(on);
}

void fossil_call(FossilPort& p, Registers& r) {
    move_bytes(p);
    switch (r.ah()) {
    case FOSSIL_SET_BAUD:
        p.speed_bps = FOSSIL_BAUD_RATES[r.al() >> FOSSIL_BAUD_SHIFT];
        if (p.line) p.line->set_speed(p.speed_bps);
        r.ax = status(p);
        break;
    case FOSSIL_TRANSMIT:
        while (p.output.full()) wait_turn(p);
        queue_output(p, r.al());
        move_bytes(p);
        r.ax = status(p);
        break;
    case FOSSIL_RECEIVE:
        // Waits for a byte while a caller is there to send one; with none, AH reports a timeout
        // instead of waiting for ever.
        while (p.input.empty() && carrier(p)) wait_turn(p);
        if (p.input.empty()) {
            r.ax = static_cast<std::uint16_t>(FOSSIL_AH_TIMEOUT << 8);
        } else {
            note_input_room(p);
            r.ax = p.input.take();
            move_bytes(p);
        }
        break;
    case FOSSIL_STATUS:
        r.ax = status(p);
        break;
    case FOSSIL_INIT: {
        const std::uint8_t com = static_cast<std::uint8_t>(&p - fossil.ports + 1);
        if (!p.line) {
            p.line = com_line_opened(com);
            if (p.line) {
                fossil.any_line = true;
                p.paced = p.line->paced();
                p.line->set_speed(p.speed_bps);
            }
        }
        p.active = true;
        set_dtr(p, true);  // init raises DTR
        if (p.line) p.line->set_rts(true);
        r.ax = FOSSIL_SIGNATURE;
        r.set_bl(FOSSIL_MAX_FUNCTION);
        r.set_bh(FOSSIL_REVISION);
        break;
    }
    case FOSSIL_DEINIT:
        p.active = false;  // DTR is left as it is
        break;
    case FOSSIL_DTR:
        set_dtr(p, r.al() != 0);
        break;
    case FOSSIL_TIMER_INFO:
        r.set_al(TIMER_INTERRUPT);
        r.set_ah(TICKS_PER_SECOND);
        r.dx = MS_PER_TICK;
        break;
    case FOSSIL_FLUSH_OUTPUT:
        while (!p.output.empty()) wait_turn(p);
        if (p.line) flush_line(p);
        break;
    case FOSSIL_PURGE_OUTPUT:
        p.output.clear();
        break;
    case FOSSIL_PURGE_INPUT:
        note_input_room(p);
        p.input.clear();
        break;
    case FOSSIL_TRANSMIT_NO_WAIT:
        if (p.output.full()) {
            r.ax = 0;
        } else {
            queue_output(p, r.al());
            move_bytes(p);
            r.ax = 1;
        }
        break;
    case FOSSIL_PEEK:
        r.ax = p.input.empty() ? NOTHING_TO_PEEK : p.input.bytes[p.input.head];
        break;
    default:
        break;  // functions this FOSSIL does not offer leave the registers alone
    }
}

// The BIOS's int 14h: functions 00h to 03h programming the UART through its ports; the status is
// AH = LSR, AL = MSR. It does not wait: a byte that cannot go or come at once reports a timeout.
inline constexpr std::uint8_t BIOS_TIMEOUT = 0x80;
inline constexpr std::uint32_t BIOS_BAUD_RATES[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
inline constexpr std::uint8_t BIOS_LINE_BITS = 0x1F;  // AL bits 4-0 are LCR bits 4-0

std::uint16_t bios_status(std::uint16_t base) {
    const std::uint8_t lsr = port_in(static_cast<std::uint16_t>(base + UART_LSR));
    const std::uint8_t msr = port_in(static_cast<std::uint16_t>(base + UART_MSR));
    return static_cast<std::uint16_t>((lsr << 8) | msr);
}

void bios_serial(std::uint16_t base, Registers& r) {
    interrupt_window();  // the BIOS's code takes time: the hardware has its turn first
    switch (r.ah()) {
    case FOSSIL_SET_BAUD: {
        const std::uint16_t divisor =
            static_cast<std::uint16_t>(UART_BASE_BPS / BIOS_BAUD_RATES[r.al() >> FOSSIL_BAUD_SHIFT]);
        port_out(static_cast<std::uint16_t>(base + UART_LCR), LCR_DLAB);
        port_out(static_cast<std::uint16_t>(base + UART_DLL), static_cast<std::uint8_t>(divisor));
        port_out(static_cast<std::uint16_t>(base + UART_DLM), static_cast<std::uint8_t>(divisor >> 8));
        port_out(static_cast<std::uint16_t>(base + UART_LCR), r.al() & BIOS_LINE_BITS);
        port_out(static_cast<std::uint16_t>(base + UART_IER), 0);
        r.ax = bios_status(base);
        break;
    }
    case FOSSIL_TRANSMIT: {
        port_out(static_cast<std::uint16_t>(base + UART_MCR), MCR_DTR | MCR_RTS);
        const std::uint8_t msr = port_in(static_cast<std::uint16_t>(base + UART_MSR));
        const std::uint8_t lsr = port_in(static_cast<std::uint16_t>(base + UART_LSR));
        const bool ready = (msr & MSR_CTS) && (msr & MSR_DSR) && (lsr & LSR_THRE);
        if (ready) port_out(static_cast<std::uint16_t>(base + UART_THR), r.al());
        r.set_ah(static_cast<std::uint8_t>(lsr | (ready ? 0 : BIOS_TIMEOUT)));
        break;
    }
    case FOSSIL_RECEIVE: {
        const std::uint8_t lsr = port_in(static_cast<std::uint16_t>(base + UART_LSR));
        if (lsr & LSR_DR) {
            r.set_al(port_in(static_cast<std::uint16_t>(base + UART_RBR)));
            r.set_ah(lsr & LSR_ERRORS);
        } else {
            r.set_ah(static_cast<std::uint8_t>(lsr | BIOS_TIMEOUT));
        }
        break;
    }
    case FOSSIL_STATUS:
        r.ax = bios_status(base);
        break;
    default:
        break;  // no such BIOS function: registers unchanged (and so never the FOSSIL signature)
    }
}

}  // namespace

void fossil_reset() {
    fossil = Fossil{};
    for (FossilPort& p : fossil.ports) p.speed_bps = SPEED_AT_START_BPS;
    window_hook_add_sparse(fossil_window);
    pc_backend.before_wait(fossil_flush_lines);
    pc_backend.on_halt(fossil_flush_lines);
}

void fossil_service(Registers& r) {
    if (r.dx >= COM_PORTS) return;  // no such port: nothing answers
    if (!machine_answers().fossil_present) {
        bios_serial(COM_BASE[r.dx], r);
        return;
    }
    fossil_call(fossil.ports[r.dx], r);
}

}  // namespace zelvoran
