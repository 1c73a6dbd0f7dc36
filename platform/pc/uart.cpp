// SPDX-License-Identifier: MIT
// A UART of the PC model (the machine holds four), an 8250/16450 with the 16550's FIFO control
// register, faithful where the drivers rely on the datasheet. Quirks kept on purpose:
//  - The IRQ output is worked out in one place, `update_interrupt`, after every access that may
//    change a cause and at every look at the line; IIR is worked out from the causes when read.
//  - LSR's DR, THRE and TEMT follow from what RBR, THR and the shift register hold.
//  - Enabling the THR-empty interrupt (IER bit 1 going from 0 to 1) while THR is empty raises it
//    at once; drivers re-arm transmission that way. Rewriting IER with the bit already set does not.
//  - Reading IIR while it reports THR empty clears that cause; so does writing THR.
//  - The line is opened by the first MCR write that raises DTR (a modem is told the port is ready);
//    until then the modem inputs read as off and bytes written to THR go nowhere.
//  - A received byte is taken from the line only while RBR is free, so nothing is lost below the
//    driver; an overrun (OE) can only come from loopback, where THR feeds RBR directly.
//  - In loopback the modem inputs follow MCR (RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD), the line
//    keeps the DTR and RTS it had, and the interrupt output is off the bus (the OUT2 pin is idle).
//  - On a paced line the shift register holds a byte for one frame time (start, data, parity and
//    stop bits at the divisor's speed) on the machine's fine clock, and THR passes its byte
//    on the moment the shift ends, so a driver that refills on THRE keeps the line busy back to
//    back; a byte written to an idle transmitter starts at once. Input arrives no faster.
//    Unpaced lines take each byte at once, so THR is empty again right after the write.
//  - The FIFOs are one byte deep: FCR only sets IIR's FIFO bits and clears the registers.
// Windows come several times a byte, so the lines are looked at (modem inputs, input) by a sparse
// window hook: every SPARSE_HOOK_WINDOWS windows, after a wait, and at the next window once RBR
// is freed, the MCR changes or a line says it changed. Paced lines, which run on the clock, are
// looked at in every window. A line that gathers output judges its age itself.
#include "platform/pc/uart.h"

#include <array>

#include "platform/pc/backend.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"

namespace zelvoran {

namespace {

inline constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
inline constexpr std::uint32_t DIVISOR_ZERO_MEANS = 0x10000;

std::uint64_t now_ns() { return pc_backend.now_ns(); }

bool loopback(const Uart& u) { return (u.mcr & MCR_LOOPBACK) != 0; }
bool dlab(const Uart& u) { return (u.lcr & LCR_DLAB) != 0; }
bool rbr_full(const Uart& u) { return (u.causes & IER_RX_DATA) != 0; }

void set_cause(Uart& u, std::uint8_t cause, bool standing) {
    u.causes = static_cast<std::uint8_t>(standing ? u.causes | cause : u.causes & ~cause);
}
void set_rbr_full(Uart& u, bool full) { set_cause(u, IER_RX_DATA, full); }
void set_thre_pending(Uart& u, bool pending) { set_cause(u, IER_TX_EMPTY, pending); }
void set_line_errors(Uart& u, std::uint8_t errors) {
    u.line_errors = errors;
    set_cause(u, IER_LINE_STATUS, errors != 0);
}
void set_msr(Uart& u, std::uint8_t msr) {
    u.msr = msr;
    set_cause(u, IER_MODEM_STATUS, (msr & MSR_DELTAS) != 0);
}

// One character on the wire: start bit, data bits, parity, stop bits (1.5 for 5 data bits).
std::uint64_t frame_ns(const Uart& u) {
    const std::uint32_t data_bits = 5u + (u.lcr & LCR_WORD_LENGTH);
    std::uint32_t half_bits = 2 + 2 * data_bits + ((u.lcr & LCR_PARITY_ENABLE) ? 2 : 0);
    if (u.lcr & LCR_STOP_2)
        half_bits += data_bits == 5 ? 3 : 4;
    else
        half_bits += 2;
    if (u.paced_bps != 0)  // the wiring's speed, whatever the divisor
        return static_cast<std::uint64_t>(half_bits) * NANOSECONDS_PER_SECOND / (2ull * u.paced_bps);
    const std::uint64_t divisor = u.divisor ? u.divisor : DIVISOR_ZERO_MEANS;
    return static_cast<std::uint64_t>(half_bits) * NANOSECONDS_PER_SECOND * divisor /
           (2ull * UART_BASE_BPS);
}

std::uint8_t line_status(const Uart& u) {
    std::uint8_t lsr = u.line_errors;
    if (rbr_full(u)) lsr |= LSR_DR;
    if (!u.thr_full) lsr |= LSR_THRE;
    if (!u.thr_full && !u.tsr_full) lsr |= LSR_TEMT;
    return lsr;
}

std::uint8_t modem_inputs(const Uart& u) {
    if (loopback(u)) {
        std::uint8_t in = 0;
        if (u.mcr & MCR_RTS) in |= MSR_CTS;
        if (u.mcr & MCR_DTR) in |= MSR_DSR;
        if (u.mcr & MCR_OUT1) in |= MSR_RI;
        if (u.mcr & MCR_OUT2) in |= MSR_DCD;
        return in;
    }
    if (!u.line_open) return 0;
    std::uint8_t in = 0;
    if (u.line->cts()) in |= MSR_CTS;
    if (u.line->dsr()) in |= MSR_DSR;
    if (u.line->ring()) in |= MSR_RI;
    if (u.line->carrier()) in |= MSR_DCD;
    return in;
}

// Samples the modem inputs and latches a delta for each change (TERI on the ring's trailing edge).
void poll_modem(Uart& u) {
    const std::uint8_t now = modem_inputs(u);
    const std::uint8_t before = u.msr & static_cast<std::uint8_t>(~MSR_DELTAS);
    const std::uint8_t changed = now ^ before;
    std::uint8_t deltas = u.msr & MSR_DELTAS;
    if (changed & MSR_CTS) deltas |= MSR_DCTS;
    if (changed & MSR_DSR) deltas |= MSR_DDSR;
    if (changed & MSR_DCD) deltas |= MSR_DDCD;
    if ((changed & MSR_RI) && !(now & MSR_RI)) deltas |= MSR_TERI;
    set_msr(u, now | deltas);
}

// IIR by the enabled causes: the one of the highest priority in the datasheet's order (line
// status, received data, THR empty, modem status).
constexpr std::uint8_t interrupt_of_causes(std::uint8_t enabled) {
    if (enabled & IER_LINE_STATUS) return IIR_LINE_STATUS;
    if (enabled & IER_RX_DATA) return IIR_RX_DATA;
    if (enabled & IER_TX_EMPTY) return IIR_TX_EMPTY;
    if (enabled & IER_MODEM_STATUS) return IIR_MODEM_STATUS;
    return IIR_NO_INTERRUPT;
}
constexpr auto IIR_OF_CAUSES = [] {
    std::array<std::uint8_t, IER_WRITABLE + 1> table{};
    for (std::uint8_t causes = 0; causes <= IER_WRITABLE; ++causes)
        table[causes] = interrupt_of_causes(causes);
    return table;
}();

std::uint8_t interrupt_identification(const Uart& u) {
    const std::uint8_t iir = IIR_OF_CAUSES[u.causes & u.ier];
    return (u.fcr & FCR_ENABLE) ? static_cast<std::uint8_t>(iir | IIR_FIFOS_ENABLED) : iir;
}

// The IRQ output: on while an enabled cause stands, gated by OUT2 (and off the bus in loopback).
// The PIC hears of it only when the wired OR of the UARTs on its line changes.
inline void update_interrupt(Uart& u) {
    const bool output = (u.causes & u.ier) != 0 &&
                        (u.mcr & (MCR_OUT2 | MCR_LOOPBACK)) == MCR_OUT2;
    if (output == u.irq_output) return;  // the wired OR cannot have changed
    u.irq_output = output;
    u.irq->toggle(u.irq_bit);
}

// A byte arriving in RBR; one still unread there is overwritten and OE set.
void receive(Uart& u, std::uint8_t byte) {
    if (rbr_full(u)) set_line_errors(u, u.line_errors | LSR_OE);
    u.rbr = byte;
    set_rbr_full(u, true);
}

void put_on_line(Uart& u, std::uint8_t byte) {
    if (loopback(u)) {
        receive(u, byte);
        return;
    }
    if (!u.line_open) return;  // DTR never raised: nobody listens
    u.line->send(byte);
    pc_backend.note_activity();
    u.unflushed = true;
}

// Paced input: when the frame of a byte taken from the line at `now` ended. After an idle line
// it has only just arrived; while bytes keep coming it shifted in right behind the one before
// (the model looks only at windows, so `now` may be late), unless RBR was still full then: the
// line waited for RBR to be read, as a handshake would hold the sender.
std::uint64_t received_frame_end(const Uart& u, std::uint64_t now) {
    if (!u.rx_busy) return now;
    return u.rbr_freed_ns > u.rx_ready_ns ? u.rbr_freed_ns : u.rx_ready_ns;
}

// Paced: moves the shift register's byte out when its frame time is over, and THR into it.
void advance_transmitter(Uart& u, std::uint64_t now) {
    while (u.tsr_full && now >= u.tsr_done_ns) {
        u.tsr_full = false;
        put_on_line(u, u.tsr);
        if (u.thr_full) {
            u.tsr = u.thr;
            u.tsr_full = true;
            u.thr_full = false;
            u.tsr_done_ns += frame_ns(u);
            set_thre_pending(u, true);
        }
    }
}

[[gnu::noinline]] void write_thr_paced(Uart& u, std::uint8_t byte) {
    const std::uint64_t now = now_ns();
    advance_transmitter(u, now);
    if (!u.tsr_full) {
        u.tsr = byte;
        u.tsr_full = true;
        // The shift register is free: its last frame ended before now. After an idle line this
        // frame starts now. When the program was waiting for the transmitter in the idle wait
        // and came back late (the host woke it late, or the wait spans several frames), the
        // frame follows right behind the last one, as it would had the program been there in
        // time, so the line keeps its rate: the line's schedule is absolute.
        const bool late = u.sender_waited && now - u.tsr_done_ns <= PACED_CATCH_UP_NS;
        u.sender_waited = late;
        u.tsr_done_ns = (late ? u.tsr_done_ns : now) + frame_ns(u);
        u.thr_full = false;
        set_thre_pending(u, true);
        advance_transmitter(u, now);  // catching up: a frame that is already over goes out
    } else {
        u.thr = byte;  // a byte still waiting in THR is overwritten, as on the chip
        u.thr_full = true;
        set_thre_pending(u, false);
    }
}

void write_thr(Uart& u, std::uint8_t byte) {
    if (u.paced && u.line_open && !loopback(u)) [[unlikely]] {
        write_thr_paced(u, byte);
        return;
    }
    put_on_line(u, byte);
    u.thr_full = false;
    set_thre_pending(u, true);  // THR passed its byte on and is empty again
}

void take_from_line(Uart& u) {
    if (rbr_full(u) || !u.line_open || loopback(u)) return;
    std::uint64_t now = 0;
    if (u.paced) {
        now = now_ns();
        if (now < u.rx_ready_ns) return;
    }
    std::uint8_t byte;
    if (!u.line->receive(byte)) {
        u.rx_busy = false;  // the line is idle: the next byte arrives when it is found
        return;
    }
    pc_backend.note_activity();
    receive(u, byte);
    if (u.paced) {
        u.rx_ready_ns = received_frame_end(u, now) + frame_ns(u);
        u.rx_busy = true;
    }
}

void tell_speed(Uart& u) {
    if (!u.line_open || u.divisor == 0 || u.divisor == u.divisor_told) return;
    u.divisor_told = u.divisor;
    u.line->set_speed(UART_BASE_BPS / u.divisor);
}

void tell_modem_control(Uart& u) {
    if (!u.line_open || loopback(u)) return;
    const bool dtr = (u.mcr & MCR_DTR) != 0;
    const bool rts = (u.mcr & MCR_RTS) != 0;
    if (dtr != u.dtr_told) {
        u.dtr_told = dtr;
        u.line->set_dtr(dtr);
    }
    if (rts != u.rts_told) {
        u.rts_told = rts;
        u.line->set_rts(rts);
    }
}

void open_line(Uart& u) {
    Line* line = u.com_line->opened();
    if (!line) return;
    u.line = line;
    u.line_open = true;
    u.paced = line->paced();
    u.paced_bps = line->paced_bps();
    window_hooks_due();
    u.divisor_told = 0;
    tell_speed(u);
    u.dtr_told = !(u.mcr & MCR_DTR);
    u.rts_told = !(u.mcr & MCR_RTS);
    tell_modem_control(u);
}

// Each register is a device of its own on the bus, so that an access goes straight to its
// register's code. A read that changes what the interrupt logic looks at (the received data, a
// cause cleared by the read, the line or modem status) works out the interrupt again; the others
// leave it as it is. Every write but those to the scratch and factory test registers works it out.
Uart& uart_of(void* device) { return *static_cast<Uart*>(device); }

std::uint8_t read_rbr(void* device, std::uint16_t) {
    Uart& u = uart_of(device);
    if (dlab(u)) return static_cast<std::uint8_t>(u.divisor);
    if (u.paced && rbr_full(u)) u.rbr_freed_ns = now_ns();
    set_rbr_full(u, false);  // reading RBR clears DR and the received-data cause
    window_hooks_due();  // the line's next byte moves in at the window
    update_interrupt(u);
    return u.rbr;
}

std::uint8_t read_ier(void* device, std::uint16_t) {
    const Uart& u = uart_of(device);
    return dlab(u) ? static_cast<std::uint8_t>(u.divisor >> 8) : u.ier;
}

std::uint8_t read_iir(void* device, std::uint16_t) {
    Uart& u = uart_of(device);
    const std::uint8_t value = interrupt_identification(u);
    // Reading IIR while it reports THR empty clears that cause.
    if ((value & IIR_CAUSE_MASK) == IIR_TX_EMPTY) {
        set_thre_pending(u, false);
        update_interrupt(u);
    }
    return value;
}

std::uint8_t read_lcr(void* device, std::uint16_t) { return uart_of(device).lcr; }
std::uint8_t read_mcr(void* device, std::uint16_t) { return uart_of(device).mcr; }
std::uint8_t read_scr(void* device, std::uint16_t) { return uart_of(device).scr; }

// Reading LSR clears the error bits and the line-status cause.
[[gnu::noinline]] std::uint8_t read_lsr_with_errors_or_shifting(Uart& u) {
    if (u.paced && u.tsr_full) advance_transmitter(u, now_ns());
    const std::uint8_t value = line_status(u);
    set_line_errors(u, 0);
    update_interrupt(u);
    return value;
}

std::uint8_t read_lsr(void* device, std::uint16_t) {
    Uart& u = uart_of(device);
    if (u.line_errors || (u.paced && u.tsr_full)) [[unlikely]]
        return read_lsr_with_errors_or_shifting(u);
    return line_status(u);
}

// The inputs as the last look found them, unless a look is due (on the test machine the caller's
// side has just moved) or the line is paced (looked at in every window anyway). Reading MSR
// clears the deltas.
[[gnu::noinline]] std::uint8_t read_msr_looking(Uart& u) {
    if (u.line_moved || u.paced) poll_modem(u);
    const std::uint8_t value = u.msr;
    if (value & MSR_DELTAS) {
        set_msr(u, value & static_cast<std::uint8_t>(~MSR_DELTAS));
        update_interrupt(u);
    }
    return value;
}

std::uint8_t read_msr(void* device, std::uint16_t) {
    Uart& u = uart_of(device);
    if (u.line_moved || u.paced || (u.msr & MSR_DELTAS)) [[unlikely]]
        return read_msr_looking(u);
    return u.msr;
}

// The divisor latch's halves change no interrupt cause.
void write_thr_or_dll(void* device, std::uint16_t, std::uint8_t value) {
    Uart& u = uart_of(device);
    if (dlab(u)) {
        u.divisor = static_cast<std::uint16_t>((u.divisor & 0xFF00) | value);
        return;
    }
    write_thr(u, value);
    update_interrupt(u);
}

void write_ier(void* device, std::uint16_t, std::uint8_t value) {
    Uart& u = uart_of(device);
    if (dlab(u)) {
        u.divisor = static_cast<std::uint16_t>((u.divisor & 0x00FF) | (value << 8));
        return;
    }
    const std::uint8_t ier = value & IER_WRITABLE;
    if (!(ier & IER_TX_EMPTY))
        set_thre_pending(u, false);
    else if (!(u.ier & IER_TX_EMPTY) && !u.thr_full)
        set_thre_pending(u, true);  // enabled while THR is empty: raised at once, drivers rely on it
    u.ier = ier;
    update_interrupt(u);
}

void write_fcr(void* device, std::uint16_t, std::uint8_t value) {
    Uart& u = uart_of(device);
    u.fcr = value & FCR_ENABLE;
    if (value & FCR_CLEAR_RX) {
        if (u.paced && rbr_full(u)) u.rbr_freed_ns = now_ns();
        set_rbr_full(u, false);
        window_hooks_due();
    }
    if (value & FCR_CLEAR_TX) u.thr_full = false;
    update_interrupt(u);
}

void write_lcr(void* device, std::uint16_t, std::uint8_t value) {
    Uart& u = uart_of(device);
    const bool latch_closed = dlab(u) && !(value & LCR_DLAB);
    u.lcr = value;
    if (latch_closed) tell_speed(u);  // the divisor is complete when the latch closes
    update_interrupt(u);
}

void write_mcr(void* device, std::uint16_t, std::uint8_t value) {
    Uart& u = uart_of(device);
    u.mcr = value & MCR_WRITABLE;
    if (!u.line_open && (u.mcr & MCR_DTR) && !loopback(u)) open_line(u);
    tell_modem_control(u);
    poll_modem(u);
    window_hooks_due();  // loopback may have ended, DTR may have hung up
    update_interrupt(u);
}

void write_scr(void* device, std::uint16_t, std::uint8_t value) { uart_of(device).scr = value; }

// LSR and MSR: factory test registers, writes ignored.
void write_ignored(void*, std::uint16_t, std::uint8_t) {}

// By register offset, RBR to SCR.
constexpr PortRead REGISTER_READS[UART_REGISTER_COUNT] = {
    read_rbr, read_ier, read_iir, read_lcr, read_mcr, read_lsr, read_msr, read_scr};
constexpr PortWrite REGISTER_WRITES[UART_REGISTER_COUNT] = {
    write_thr_or_dll, write_ier, write_fcr, write_lcr, write_mcr, write_ignored, write_ignored,
    write_scr};

}  // namespace

Uart::Uart(std::uint16_t base_address, SharedIrq& irq_line, ComLine& com)
    : base(base_address), irq(&irq_line), irq_bit(irq_line.join()), com_line(&com) {}

std::uint8_t Uart::read(std::uint16_t offset) {
    return REGISTER_READS[offset % UART_REGISTER_COUNT](this,
                                                        static_cast<std::uint16_t>(base + offset));
}

void Uart::write(std::uint16_t offset, std::uint8_t value) {
    REGISTER_WRITES[offset % UART_REGISTER_COUNT](this, static_cast<std::uint16_t>(base + offset),
                                                  value);
}

void Uart::map_registers() {
    for (std::uint16_t r = 0; r < UART_REGISTER_COUNT; ++r) {
        const std::uint16_t port = static_cast<std::uint16_t>(base + r);
        bus_map(port, port, this, REGISTER_READS[r], REGISTER_WRITES[r]);
    }
}

void Uart::look() {
    if (paced && tsr_full) advance_transmitter(*this, now_ns());
    take_from_line(*this);
    poll_modem(*this);
    update_interrupt(*this);
}

void Uart::flush_line() {
    if (!unflushed) return;
    unflushed = false;
    line->flush();
}

UartSnapshot Uart::snapshot() const {
    return UartSnapshot{ier,       interrupt_identification(*this), lcr, mcr, line_status(*this),
                        msr,       divisor,  irq_output, line_open};
}

bool Uart::transmitter_due(std::uint64_t& due) {
    if (!line_open || !paced || loopback(*this) || !tsr_full) return false;
    // With THR full too the program waits to hand over more: it may sleep past the frame, as the
    // bytes it then writes follow on the line's schedule.
    due = tsr_done_ns;
    if (thr_full) {
        const std::uint64_t later = now_ns() + PACED_WAIT_NS;
        if (due < later) due = later;
    }
    sender_waited = true;
    return true;
}

void Uart::finish_sending() {
    if (!line_open || !paced) return;
    while (tsr_full) {
        pc_backend.wait_until_ns(tsr_done_ns);
        advance_transmitter(*this, now_ns());
    }
}

}  // namespace zelvoran
