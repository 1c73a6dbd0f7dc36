// SPDX-License-Identifier: MIT
// The UART driver: opening, configuring, inspecting and closing ports, the interrupt handler that
// moves bytes between the UARTs and the rings, and the character routines of the foreground.
#include "comm/uart.h"

#include "platform/console.h"
#include "platform/module_state.h"
#include "platform/runtime_core.h"

namespace zelvoran {

constinit UartState uart_state{};
ZELVORAN_MODULE_STATE(uart_state);

namespace {

constexpr std::uint8_t OPEN_IER = IER_RX_DATA | IER_LINE_STATUS | IER_MODEM_STATUS;
constexpr std::uint8_t OPEN_MCR = MCR_DTR | MCR_RTS | MCR_OUT2;
constexpr std::uint8_t TX_HELD = TX_HELD_CTS | TX_HELD_XOFF;

constexpr std::int32_t MIN_SPEED = 300;
constexpr std::int32_t MAX_SPEED = 115200;

// A byte takes 33 ms at 300 bps; a turn of a poll is at least a few microseconds of port reads.
constexpr std::uint32_t LINE_WAIT_QUICK_TURNS = 20'000;
constexpr std::uint16_t LINE_WAIT_STEP_MS = 54;  // one tick of the BIOS timer (54.9 ms)
constexpr std::uint8_t DOS_GET_TIME = 0x2C;
constexpr std::uint32_t CENTISECONDS_PER_DAY = 24ul * 60 * 60 * 100;

// The DOS clock, which the patience is measured on: whatever the service does takes time too.
std::uint32_t centiseconds_since_midnight() {
    Registers r;
    r.set_ah(DOS_GET_TIME);
    dos_call(r);
    const std::uint32_t seconds = (r.ch() * 60ul + r.cl()) * 60ul + (r.dx >> 8);
    return seconds * 100 + (r.dx & 0xFF);
}

// The base of a port the operations that work on open and closed ports alike accept, 0 for a port
// they ignore: one out of range, or without a base. Until `set_active_ports` gives them no port
// has one (base 0 would reach I/O ports 0 to 7, the DMA controller's on a PC).
inline std::uint16_t known_base(std::uint8_t port) {
    const unsigned index = port - 1u;
    return index < COM_PORTS ? active_ports.base[index] : 0;
}

// The record of an open port, or nullptr for a port that is not known or not open.
inline UartPort* open_port(std::uint8_t port) {
    if (port < 1 || port > COM_PORTS) return nullptr;  // an open port has a base
    UartPort& record = uart_port(port);
    return record.is_open ? &record : nullptr;
}

inline std::uint16_t base_of(std::uint8_t port) { return active_ports.base[port - 1]; }

// The IRQ an open port's handler was installed on.
inline std::uint8_t irq_of(std::uint8_t port) { return uart_port(port).irq; }

inline std::uint16_t ring_next(std::uint16_t index, std::uint16_t size) {
    return static_cast<std::uint16_t>(index + 1u >= size ? 0 : index + 1u);
}

// Bytes held between tail and head, not counting a full ring (head == tail).
inline std::uint16_t ring_held(std::uint16_t head, std::uint16_t tail, std::uint16_t size) {
    return static_cast<std::uint16_t>(head >= tail ? head - tail : head + std::uint32_t{size} - tail);
}

inline void discard(std::uint16_t address) { (void)port_in(address); }

// Reading these in turn clears whatever the UART has pending.
inline void clear_pending(std::uint16_t base) {
    discard(base + UART_MSR);
    discard(base + UART_LSR);
    discard(base + UART_RBR);
    discard(base + UART_IIR);
}

// Some open port other than those already closed uses this IRQ.
bool irq_in_use(std::uint8_t irq) {
    for (std::uint8_t n = 1; n <= default_port_table.port_count; ++n)
        if (uart_port(n).is_open && irq_of(n) == irq) return true;
    return false;
}

// The slave controller is acknowledged while any open port is served through it, whichever port
// was opened last: with ports on both controllers an interrupt may come through either.
void note_slave_ports() {
    irq_on_slave = false;
    for (std::uint8_t n = 1; n <= default_port_table.port_count; ++n)
        if (uart_port(n).is_open && irq_of(n) >= IRQS_PER_PIC) irq_on_slave = true;
}

// A read, modify and write of an 8259 mask register, then one more read of it.
void change_mask(std::uint16_t mask_port, std::uint8_t bit, bool masked) {
    std::uint8_t mask = port_in(mask_port);
    const std::uint8_t flag = static_cast<std::uint8_t>(1u << bit);
    mask = static_cast<std::uint8_t>(masked ? mask | flag : mask & ~flag);
    port_out(mask_port, mask);
    discard(mask_port);
}

void update_mcr(std::uint16_t base, std::uint8_t bit, bool on) {
    const std::uint8_t mcr = port_in(base + UART_MCR);
    port_out(base + UART_MCR, static_cast<std::uint8_t>(on ? mcr | bit : mcr & ~bit));
}

// Writes the IER with the transmit bit cleared and then as it was: a transmit interrupt that an
// IIR read has consumed is raised again while the holding register is empty.
inline void rearm_transmit(std::uint16_t base) {
    const std::uint8_t ier = port_in(base + UART_IER);
    port_out(base + UART_IER, static_cast<std::uint8_t>(ier & ~IER_TX_EMPTY));
    port_out(base + UART_IER, ier);
}

// The transmit interrupt is on exactly while there is something to send and no hold.
inline void update_transmit_enable(const UartPort& p, std::uint16_t base) {
    std::uint8_t ier = static_cast<std::uint8_t>(port_in(base + UART_IER) | IER_TX_EMPTY);
    if (p.status & (TX_HELD | TX_EMPTY)) ier = static_cast<std::uint8_t>(ier & ~IER_TX_EMPTY);
    port_out(base + UART_IER, ier);
}

inline void serve_modem_status(UartPort& p, std::uint16_t base) {
    const std::uint8_t msr = port_in(base + UART_MSR);
    if (p.handshake & HS_CTS) {
        if (msr & MSR_CTS)
            p.status = static_cast<std::uint8_t>(p.status & ~TX_HELD_CTS);
        else
            p.status |= TX_HELD_CTS;
    }
    update_transmit_enable(p, base);
}

inline void serve_received(UartPort& p, std::uint16_t base) {
    const std::uint8_t byte = port_in(base + UART_RBR);
    if (p.handshake & HS_XON_XOFF) {
        if (byte == p.xoff_char || byte == p.xon_char) {
            if (byte == p.xoff_char)
                p.status |= TX_HELD_XOFF;
            else
                p.status = static_cast<std::uint8_t>(p.status & ~TX_HELD_XOFF);
            update_transmit_enable(p, base);
            return;
        }
    }
    p.status = static_cast<std::uint8_t>(p.status & ~RX_EMPTY);
    if (p.status & RX_FULL) {
        p.status |= RX_LOST;  // the ring keeps what it holds; this byte is lost
    } else {
        p.rx_head = ring_next(p.rx_head, p.rx_size);
        p.rx_buffer[p.rx_head] = byte;
        bool over_mark;
        if (p.rx_head == p.rx_tail) {
            p.status |= RX_FULL;
            over_mark = true;
        } else {
            over_mark = ring_held(p.rx_head, p.rx_tail, p.rx_size) >= p.rts_off_mark;
        }
        if (over_mark && (p.handshake & HS_RTS)) update_mcr(base, MCR_RTS, false);
    }
    rearm_transmit(base);
}

inline void serve_transmit(UartPort& p, std::uint16_t base) {
    if (!(p.status & TX_EMPTY)) {
        p.tx_tail = ring_next(p.tx_tail, p.tx_size);
        port_out(base + UART_THR, p.tx_buffer[p.tx_tail]);
        if (p.tx_tail == p.tx_head) p.status |= TX_EMPTY;
    }
    p.status = static_cast<std::uint8_t>(p.status & ~(TX_FULL | TX_LOST));
    serve_modem_status(p, base);  // also consumes a pending modem-status interrupt
}

// Serves one pending cause; false for a cause the driver does not know. A 16550 left with its
// FIFOs on sets IIR bits 6 and 7, which are masked off, and reports waiting data as a time-out
// (0Ch), which is served as received data.
bool serve(UartPort& p, std::uint16_t base, std::uint8_t iir) {
    switch (iir & IIR_CAUSE_MASK) {
    case IIR_LINE_STATUS:
        discard(base + UART_LSR);  // the error is cleared, not recorded
        rearm_transmit(base);
        return true;
    case IIR_RX_DATA:
    case IIR_RX_TIMEOUT:
        serve_received(p, base);
        return true;
    case IIR_TX_EMPTY:
        serve_transmit(p, base);
        return true;
    case IIR_MODEM_STATUS:
        serve_modem_status(p, base);
        return true;
    default:
        return false;
    }
}

// A read, with interrupts masked and the ring not empty: the oldest byte, and RTS raised again
// under HS_RTS once the ring has room.
inline std::uint8_t take_received(UartPort& p, std::uint16_t base) {
    p.rx_tail = ring_next(p.rx_tail, p.rx_size);
    const std::uint8_t byte = p.rx_buffer[p.rx_tail];
    p.status = static_cast<std::uint8_t>(p.status & ~(RX_FULL | RX_LOST));
    if (p.rx_tail == p.rx_head) p.status |= RX_EMPTY;
    if ((p.handshake & HS_RTS) && ring_held(p.rx_head, p.rx_tail, p.rx_size) <= p.rts_on_mark)
        update_mcr(base, MCR_RTS, true);
    return byte;
}

// A write, with interrupts masked: queues the byte or drops it on a full ring. A byte queued
// during a hold clears TX_EMPTY too, so that the end of the hold restarts transmission.
inline void queue_byte(UartPort& p, std::uint16_t base, std::uint8_t byte) {
    if (p.status & TX_FULL) {
        p.status |= TX_LOST;
        return;
    }
    p.tx_head = ring_next(p.tx_head, p.tx_size);
    p.tx_buffer[p.tx_head] = byte;
    if (p.tx_head == p.tx_tail) p.status |= TX_FULL;
    p.status = static_cast<std::uint8_t>(p.status & ~TX_EMPTY);
    if (!(p.status & TX_HELD)) {
        const std::uint8_t ier = port_in(base + UART_IER);
        port_out(base + UART_IER, static_cast<std::uint8_t>(ier | IER_TX_EMPTY));
    }
}

}  // namespace

void uart_start() {
    for (UartPort& p : uart_state.ports) p = UartPort{};
    for (InterruptVector& v : saved_vectors) v = 0;
    irq_on_slave = false;
    saved_ier = 0;
}

bool uart_open(std::uint8_t port, std::uint16_t rx_size, std::uint16_t tx_size) {
    // A refused open leaves `irq_on_slave` as the open ports need it.
    if (known_base(port) == 0) return false;
    UartPort& p = uart_port(port);
    if (p.is_open) return false;
    // IRQ 16 and above name no controller input (taken modulo 16 they would put the handler on
    // the timer's or another device's vector).
    const std::uint8_t irq = active_ports.irq[port - 1];
    if (irq >= IRQ_COUNT) return false;

    // A ring has at least one slot. The rings come first: when the heap cannot give them the
    // program ends before the vector or the controller's mask has been touched.
    if (rx_size == 0) rx_size = 1;
    if (tx_size == 0) tx_size = 1;
    auto* rx_buffer = static_cast<std::uint8_t*>(allocate(rx_size));
    auto* tx_buffer = static_cast<std::uint8_t*>(allocate(tx_size));

    interrupts_off();
    const std::uint16_t base = base_of(port);
    saved_ier = port_in(base + UART_IER);
    port_out(base + UART_IER, OPEN_IER);  // the writes turn the transmit interrupt on as needed
    clear_pending(base);

    if (!irq_in_use(irq)) {
        saved_vectors[irq] = get_interrupt_vector(irq_vector(irq));
        set_interrupt_vector(irq_vector(irq), uart_interrupt);
        if (irq < IRQS_PER_PIC) {
            change_mask(PIC_MASTER_DATA, irq, false);
        } else {
            change_mask(PIC_MASTER_DATA, PIC_CASCADE_INPUT, false);
            change_mask(PIC_SLAVE_DATA, static_cast<std::uint8_t>(irq - IRQS_PER_PIC), false);
        }
    }
    port_out(base + UART_MCR, OPEN_MCR);

    p.rx_size = rx_size;
    p.tx_size = tx_size;
    p.rx_buffer = rx_buffer;
    p.tx_buffer = tx_buffer;
    p.rts_on_mark = static_cast<std::uint16_t>(rx_size >= 2 ? rx_size - 2 : 0);
    p.rts_off_mark = static_cast<std::uint16_t>(rx_size - 1);
    p.xon_char = XON;
    p.xoff_char = XOFF;
    p.irq = irq;
    p.is_open = true;
    note_slave_ports();
    interrupts_on();
    return true;
}

void uart_close(std::uint8_t port) {
    if (port < 1 || port > COM_PORTS) return;
    UartPort& p = uart_port(port);
    if (!p.is_open) return;

    interrupts_off();
    const std::uint16_t base = base_of(port);
    port_out(base + UART_IER, saved_ier);
    p.is_open = false;

    const std::uint8_t irq = irq_of(port);
    if (!irq_in_use(irq)) {
        // The master's cascade input stays open: other slave lines may need it.
        if (irq < IRQS_PER_PIC)
            change_mask(PIC_MASTER_DATA, irq, true);
        else
            change_mask(PIC_SLAVE_DATA, static_cast<std::uint8_t>(irq - IRQS_PER_PIC), true);
        set_interrupt_vector(irq_vector(irq), saved_vectors[irq]);
    }
    clear_pending(base);

    release(p.rx_buffer, p.rx_size);
    release(p.tx_buffer, p.tx_size);
    p.rx_buffer = nullptr;
    p.tx_buffer = nullptr;
    note_slave_ports();
    interrupts_on();
}

void uart_close_all() {
    for (std::uint8_t n = 1; n <= default_port_table.port_count; ++n)
        if (uart_port(n).is_open) uart_close(n);
}

std::uint16_t uart_divisor(std::int32_t speed) {
    if (speed < MIN_SPEED) speed = MIN_SPEED;
    if (speed > MAX_SPEED) speed = MAX_SPEED;
    // In integers, for a processor without floating point: floor(115200 / speed + 1/2).
    const std::int32_t twice_clock = 2 * static_cast<std::int32_t>(UART_BASE_BPS);
    return static_cast<std::uint16_t>((twice_clock + speed) / (2 * speed));
}

void uart_set_line(std::uint8_t port, std::int32_t speed, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits) {
    if (port < 1 || port > COM_PORTS || !uart_port(port).is_open) return;

    interrupts_off();
    const std::uint16_t divisor = uart_divisor(speed);
    std::uint8_t parity_bits;
    switch (parity) {
    case 'E': case 'e': parity_bits = LCR_PARITY_EVEN; break;
    case 'O': case 'o': parity_bits = LCR_PARITY_ODD; break;
    case 'M': case 'm': parity_bits = LCR_PARITY_MARK; break;
    case 'S': case 's': parity_bits = LCR_PARITY_SPACE; break;
    default: parity_bits = LCR_PARITY_NONE; break;
    }
    const std::uint8_t stop = stop_bits == 2 ? LCR_STOP_2 : LCR_STOP_1;
    const std::uint8_t data = data_bits >= 5 && data_bits <= 8
                                  ? static_cast<std::uint8_t>(LCR_DATA_5 + data_bits - 5)
                                  : LCR_DATA_8;

    const std::uint16_t base = base_of(port);
    discard(base + UART_LSR);
    discard(base + UART_RBR);
    port_out(base + UART_LCR, static_cast<std::uint8_t>(data | stop | parity_bits));
    std::uint8_t lcr = port_in(base + UART_LCR);
    port_out(base + UART_LCR, static_cast<std::uint8_t>(lcr | LCR_DLAB));
    port_out(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
    lcr = port_in(base + UART_LCR);
    port_out(base + UART_LCR, static_cast<std::uint8_t>(lcr & ~LCR_DLAB));
    clear_pending(base);
    port_out(base + UART_MCR, OPEN_MCR);
    uart_purge(port, 'B');
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
    if (irq_on_slave) port_out(PIC_SLAVE_COMMAND, PIC_EOI);
    interrupts_on();
}

void uart_set_dtr(std::uint8_t port, bool raise) {
    const std::uint16_t base = known_base(port);
    if (base == 0) return;
    interrupts_off();
    update_mcr(base, MCR_DTR, raise);
    interrupts_on();
}

bool uart_cts_low(std::uint8_t port) {
    const std::uint16_t base = known_base(port);
    return base != 0 && !(port_in(base + UART_MSR) & MSR_CTS);
}

bool uart_transmitter_busy(std::uint8_t port) {
    const std::uint16_t base = known_base(port);
    return base != 0 && !(port_in(base + UART_LSR) & LSR_THRE);
}

bool uart_carrier(std::uint8_t port) {
    const std::uint16_t base = known_base(port);
    return base != 0 && (port_in(base + UART_MSR) & MSR_DCD);
}

void uart_purge(std::uint8_t port, char which) {
    UartPort* p = open_port(port);
    if (!p) return;
    const bool input = which == 'I' || which == 'i' || which == 'B' || which == 'b';
    const bool output = which == 'O' || which == 'o' || which == 'B' || which == 'b';
    if (!input && !output) return;

    interrupts_off();
    const std::uint16_t base = base_of(port);
    if (input) {
        p->rx_head = p->rx_tail = 0;
        p->status = static_cast<std::uint8_t>((p->status & ~(RX_FULL | RX_LOST)) | RX_EMPTY);
        clear_pending(base);
    }
    if (output) {
        p->tx_head = p->tx_tail = 0;
        p->status = static_cast<std::uint8_t>((p->status & ~(TX_FULL | TX_LOST)) | TX_EMPTY);
        discard(base + UART_IIR);
        discard(base + UART_MSR);
        discard(base + UART_LSR);
    }
    interrupts_on();
}

std::uint16_t uart_input_room(std::uint8_t port) {
    const UartPort* p = open_port(port);
    if (!p) return 0;
    const std::uint16_t held =
        (p->status & RX_FULL) ? p->rx_size : ring_held(p->rx_head, p->rx_tail, p->rx_size);
    return static_cast<std::uint16_t>(p->rx_size - held);
}

std::uint16_t uart_output_held(std::uint8_t port) {
    const UartPort* p = open_port(port);
    if (!p) return 0;
    return (p->status & TX_FULL) ? p->tx_size : ring_held(p->tx_head, p->tx_tail, p->tx_size);
}

std::uint16_t uart_buffer_count(std::uint8_t port, char which) {
    if (which == 'I' || which == 'i') return uart_input_room(port);
    if (which == 'O' || which == 'o') return uart_output_held(port);
    return 0;
}

bool LineWait::next_turn() {
    if (quick_turns_ < LINE_WAIT_QUICK_TURNS) {
        ++quick_turns_;
        port_poll_pause();
        return true;
    }
    const std::uint32_t now = centiseconds_since_midnight();
    if (!stepping_) {
        stepping_ = true;
        started_ = now;
    }
    const std::uint32_t waited = now >= started_ ? now - started_ : now + CENTISECONDS_PER_DAY - started_;
    if (waited * 10 >= LINE_PATIENCE_MS) return false;
    if (service_) service_();
    console_delay(LINE_WAIT_STEP_MS);
    return true;
}

bool uart_wait_sent(std::uint8_t port, void (*service)()) {
    const UartPort* p = open_port(port);
    if (!p) return true;
    // The handler empties the ring; with interrupts masked this would never end.
    if (!interrupts_enabled()) interrupts_on();
    const std::uint16_t base = base_of(port);
    LineWait wait(service);
    // The ring is empty and the handler has handed its last byte to THR...
    while (!(p->status & TX_EMPTY) || (port_in(base + UART_IER) & IER_TX_EMPTY))
        if (!wait.next_turn()) return false;
    // ...which the UART shifts out after the byte before it: only then may DTR fall.
    while (!(port_in(base + UART_LSR) & LSR_TEMT))
        if (!wait.next_turn()) return false;
    return true;
}

void uart_set_handshake(std::uint8_t port, std::uint8_t modes) {
    UartPort* p = open_port(port);
    if (!p) return;
    interrupts_off();  // the handler reads the modes
    p->handshake = modes;
    interrupts_on();
}

void uart_interrupt() {
    // One invocation serves every pending cause of every open port, rescanning from port 1 after
    // each, and acknowledges the controller once at the end. A scan that finds only causes it
    // cannot serve ends the invocation instead of rescanning them for ever.
    bool served;
    do {
        served = false;
        for (std::uint8_t n = 1; n <= default_port_table.port_count; ++n) {
            UartPort& p = uart_port(n);
            if (!p.is_open) continue;
            const std::uint16_t base = base_of(n);
            const std::uint8_t iir = port_in(base + UART_IIR);
            if (iir & IIR_NO_INTERRUPT) continue;
            if (serve(p, base, iir)) {
                served = true;
                break;
            }
        }
    } while (served);
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
    if (irq_on_slave) port_out(PIC_SLAVE_COMMAND, PIC_EOI);
}

std::uint8_t uart_get_char(std::uint8_t port) {
    UartPort* p = open_port(port);
    if (!p) return 0;
    interrupts_off();
    const std::uint8_t byte = (p->status & RX_EMPTY) ? 0 : take_received(*p, base_of(port));
    interrupts_on();
    return byte;
}

std::uint8_t uart_wait_char(std::uint8_t port) {
    UartPort* p = open_port(port);
    if (!p) return 0;
    if (!interrupts_enabled()) interrupts_on();  // the handler fills the ring
    for (;;) {
        while (p->status & RX_EMPTY) cpu_pause();
        interrupts_off();
        if (!(p->status & RX_EMPTY)) break;
        interrupts_on();
    }
    const std::uint8_t byte = take_received(*p, base_of(port));
    interrupts_on();
    return byte;
}

void uart_put_char(std::uint8_t port, std::uint8_t byte) {
    UartPort* p = open_port(port);
    if (!p) return;
    interrupts_off();
    queue_byte(*p, base_of(port), byte);
    interrupts_on();
}

void uart_wait_put_char(std::uint8_t port, std::uint8_t byte) {
    UartPort* p = open_port(port);
    if (!p) return;
    if (!interrupts_enabled()) interrupts_on();  // the handler makes room
    for (;;) {
        while (p->status & (TX_FULL | TX_LOST)) cpu_pause();
        interrupts_off();
        if (!(p->status & (TX_FULL | TX_LOST))) break;
        interrupts_on();
    }
    queue_byte(*p, base_of(port), byte);
    interrupts_on();
}

}  // namespace zelvoran
