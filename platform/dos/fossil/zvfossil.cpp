// SPDX-License-Identifier: MIT
// ZVFOSSIL.COM: a resident FOSSIL (revision 5) on interrupt 14h over the kit's own UART driver, so
// that a door that talks to a FOSSIL (the kit's own FOSSIL path among them) runs on a PC that has
// none. `ZVFOSSIL` installs it and stays resident; `ZVFOSSIL U` removes it again when nothing has
// hooked interrupt 14h after it. Ports 0 to 3 (DX) are COM1 to COM4 at the usual addresses and
// IRQs; a port is opened by the FOSSIL's initialisation and closed by its deinitialisation, which
// puts the IRQ's vector and the 8259's mask back.
#include <cstdint>

#include "comm/uart.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/runtime_core.h"

using namespace zelvoran;

extern "C" {
// The caller's registers on entry to interrupt 14h; AX to DX go back from here (zvfossil.S).
constinit Registers zvfossil_registers{};
extern InterruptVector zvfossil_previous_vector;
void zvfossil_entry();
extern std::uint8_t __resident_end[];
std::uint32_t zvfossil_serve();
int zvfossil_main();
}

namespace {

constexpr std::uint8_t FOSSIL_VECTOR = 0x14;
constexpr std::uint16_t FOSSIL_SIGNATURE = 0x1954;
constexpr std::uint16_t SIGNATURE_OFFSET = 6;  // from the entry, then the highest function
constexpr std::uint8_t FOSSIL_REVISION = 5;
constexpr std::uint8_t HIGHEST_FUNCTION = 0x1B;
constexpr std::uint16_t NO_PORT = 0x00FF;  // an initialisation that asks for no port

// Functions (AH).
namespace fn {
constexpr std::uint8_t SET_SPEED = 0x00;
constexpr std::uint8_t TRANSMIT = 0x01;
constexpr std::uint8_t RECEIVE = 0x02;
constexpr std::uint8_t STATUS = 0x03;
constexpr std::uint8_t INIT = 0x04;
constexpr std::uint8_t DEINIT = 0x05;
constexpr std::uint8_t DTR = 0x06;
constexpr std::uint8_t TIMER = 0x07;
constexpr std::uint8_t FLUSH_OUTPUT = 0x08;
constexpr std::uint8_t PURGE_OUTPUT = 0x09;
constexpr std::uint8_t PURGE_INPUT = 0x0A;
constexpr std::uint8_t TRANSMIT_NO_WAIT = 0x0B;
constexpr std::uint8_t PEEK = 0x0C;
constexpr std::uint8_t KEY_NO_WAIT = 0x0D;
constexpr std::uint8_t KEY_WAIT = 0x0E;
constexpr std::uint8_t FLOW_CONTROL = 0x0F;
constexpr std::uint8_t CONTROL_CHECK = 0x10;
constexpr std::uint8_t SET_CURSOR = 0x11;
constexpr std::uint8_t GET_CURSOR = 0x12;
constexpr std::uint8_t WRITE_ANSI = 0x13;
constexpr std::uint8_t WATCHDOG = 0x14;
constexpr std::uint8_t WRITE_BIOS = 0x15;
constexpr std::uint8_t TIMER_CHAIN = 0x16;
constexpr std::uint8_t READ_BLOCK = 0x18;
constexpr std::uint8_t WRITE_BLOCK = 0x19;
constexpr std::uint8_t BREAK = 0x1A;
constexpr std::uint8_t DRIVER_INFO = 0x1B;
constexpr std::uint8_t REMOVE = 0x7E;  // this driver's own: ZVFOSSIL U asks the resident to go
}  // namespace fn
constexpr std::uint16_t REMOVE_KEY = 0x5A56;  // "ZV" in BX, and in AX when it went

// Status (AX of functions 00h, 01h, 03h).
constexpr std::uint8_t STATUS_RX_READY = 0x01;     // AH: a received byte waits
constexpr std::uint8_t STATUS_RX_OVERRUN = 0x02;   // AH: received bytes were lost
constexpr std::uint8_t STATUS_TX_ROOM = 0x20;      // AH: the output buffer has room
constexpr std::uint8_t STATUS_TX_EMPTY = 0x40;     // AH: the output buffer and the UART are empty
constexpr std::uint8_t STATUS_ALWAYS = 0x08;       // AL: always set
constexpr std::uint8_t STATUS_DCD = 0x80;          // AL: carrier detect

// Function 00h's AL: the speed in bits 7 to 5, parity in 4 and 3, stop bits in 2, data bits in
// 1 and 0.
constexpr std::int32_t SPEEDS[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr std::uint8_t SPEED_SHIFT = 5;
constexpr std::uint8_t PARITY_ODD = 0x08, PARITY_EVEN = 0x18, PARITY_BITS = 0x18;
constexpr std::uint8_t TWO_STOP_BITS = 0x04;
constexpr std::uint8_t DATA_BITS = 0x03;

// Function 0Fh's AL.
constexpr std::uint8_t FLOW_XON_XOFF_TRANSMIT = 0x01;
constexpr std::uint8_t FLOW_CTS_RTS = 0x02;

// Function 07h: the timer tick interrupt, its rate and its length.
constexpr std::uint8_t TIMER_TICK_VECTOR = 0x1C;
constexpr std::uint8_t TICKS_PER_SECOND = 18;
constexpr std::uint16_t MS_PER_TICK = 55;

constexpr std::uint16_t RING_BYTES = 1024;  // each port's receive and transmit ring
constexpr std::uint8_t RING_SLOTS = 2 * COM_PORTS;

constexpr std::uint8_t INT_VIDEO = 0x10;
constexpr std::uint8_t INT_KEYBOARD = 0x16;
constexpr std::uint16_t FLAG_ZERO = 0x0040;
constexpr std::uint16_t BIOS_DATA_SEGMENT = 0x40;
constexpr std::uint16_t BIOS_TIMER_COUNT = 0x6C;
constexpr std::uint32_t TICK_MICROSECONDS = 54925;

constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr std::uint16_t PSP_TAIL = 0x80;
constexpr std::uint8_t DOS_WRITE_CHAR = 0x02;
constexpr std::uint8_t DOS_STAY_RESIDENT = 0x31;
constexpr std::uint8_t DOS_WRITE = 0x40;
constexpr std::uint8_t DOS_FREE = 0x49;
constexpr std::uint16_t STANDARD_OUTPUT = 1;

const char IDENT[] = "ZVFOSSIL, the Zelvoran door kit's FOSSIL over its own UART driver";

// The rings come from fixed slots: enough for every port to be open at once.
alignas(2) constinit std::uint8_t ring_slots[RING_SLOTS][RING_BYTES] = {};
constinit bool slot_used[RING_SLOTS] = {};

// --- the far side of the caller's registers ---

std::uint16_t own_segment() { return dos_program_segment(); }

std::uint16_t near_offset(const void* object) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object));
}

// --- the functions ---

inline std::uint8_t port_of(const Registers& r) { return static_cast<std::uint8_t>(r.dx + 1); }

std::uint16_t status_of(std::uint8_t port) {
    const UartPort& p = uart_port(port);
    std::uint8_t ah = 0;
    if (p.is_open) {
        if (!(p.status & RX_EMPTY)) ah |= STATUS_RX_READY;
        if (p.status & RX_LOST) ah |= STATUS_RX_OVERRUN;
        if (!(p.status & TX_FULL)) ah |= STATUS_TX_ROOM;
        if ((p.status & TX_EMPTY) && (port_in(active_ports.base[port - 1] + UART_LSR) & LSR_TEMT))
            ah |= STATUS_TX_EMPTY;
    }
    std::uint8_t al = STATUS_ALWAYS;
    if (uart_carrier(port)) al |= STATUS_DCD;
    return static_cast<std::uint16_t>(ah << 8 | al);
}

void set_speed(std::uint8_t port, std::uint8_t al) {
    const std::int32_t speed = SPEEDS[al >> SPEED_SHIFT];
    const std::uint8_t parity_bits = al & PARITY_BITS;
    const char parity = parity_bits == PARITY_ODD ? 'O' : parity_bits == PARITY_EVEN ? 'E' : 'N';
    const std::uint8_t stop_bits = (al & TWO_STOP_BITS) ? 2 : 1;
    uart_set_line(port, speed, static_cast<std::uint8_t>(5 + (al & DATA_BITS)), parity, stop_bits);
}

bool init(std::uint8_t port) {
    if (uart_port(port).is_open) {
        uart_set_dtr(port, true);
        return true;
    }
    return uart_open(port, RING_BYTES, RING_BYTES);
}

std::uint16_t peek(std::uint8_t port) {
    const UartPort& p = uart_port(port);
    if (!p.is_open) return 0xFFFF;
    interrupts_off();
    std::uint16_t byte = 0xFFFF;
    if (!(p.status & RX_EMPTY)) {
        const std::uint16_t next = static_cast<std::uint16_t>(p.rx_tail + 1u >= p.rx_size ? 0 : p.rx_tail + 1u);
        byte = p.rx_buffer[next];
    }
    interrupts_on();
    return byte;
}

bool transmit_no_wait(std::uint8_t port, std::uint8_t byte) {
    const UartPort& p = uart_port(port);
    if (!p.is_open || (p.status & TX_FULL)) return false;
    uart_put_char(port, byte);
    return true;
}

void set_flow_control(std::uint8_t port, std::uint8_t al) {
    std::uint8_t modes = 0;
    if (al & FLOW_XON_XOFF_TRANSMIT) modes |= HS_XON_XOFF;
    if (al & FLOW_CTS_RTS) modes |= HS_CTS | HS_RTS;
    uart_set_handshake(port, modes);
}

// Functions 18h and 19h move the bytes through this buffer, a piece at a time.
constexpr std::uint16_t BLOCK_PIECE = 64;

std::uint16_t read_block(std::uint8_t port, std::uint16_t segment, std::uint16_t offset,
                         std::uint16_t most) {
    const UartPort& p = uart_port(port);
    std::uint8_t piece[BLOCK_PIECE];
    std::uint16_t done = 0;
    while (p.is_open && done < most && !(p.status & RX_EMPTY)) {
        std::uint16_t n = 0;
        while (n < BLOCK_PIECE && done + n < most && !(p.status & RX_EMPTY))
            piece[n++] = uart_get_char(port);
        far_copy_out(segment, static_cast<std::uint16_t>(offset + done), piece, n);
        done = static_cast<std::uint16_t>(done + n);
    }
    return done;
}

std::uint16_t write_block(std::uint8_t port, std::uint16_t segment, std::uint16_t offset,
                          std::uint16_t count) {
    std::uint8_t piece[BLOCK_PIECE];
    std::uint16_t done = 0;
    while (done < count) {
        const std::uint16_t n = count - done < BLOCK_PIECE ? count - done : BLOCK_PIECE;
        far_copy_in(piece, segment, static_cast<std::uint16_t>(offset + done), n);
        for (std::uint16_t i = 0; i < n; ++i, ++done)
            if (!transmit_no_wait(port, piece[i])) return done;
    }
    return done;
}

// The speed code of function 00h nearest below the port's divisor's speed (19200 past 38400).
std::uint8_t speed_code(std::uint8_t port) {
    const std::uint16_t base = active_ports.base[port - 1];
    interrupts_off();
    const std::uint8_t lcr = port_in(base + UART_LCR);
    port_out(base + UART_LCR, lcr | LCR_DLAB);
    const std::uint16_t divisor =
        static_cast<std::uint16_t>(port_in(base + UART_DLM) << 8 | port_in(base + UART_DLL));
    port_out(base + UART_LCR, lcr);
    interrupts_on();
    const std::int32_t speed = divisor ? 115200 / divisor : 0;
    for (std::uint8_t code = 0; code < 8; ++code)
        if (SPEEDS[code] == speed) return static_cast<std::uint8_t>(code << SPEED_SHIFT);
    return 0;
}

// Function 1Bh's record.
struct [[gnu::packed]] DriverInfo {
    std::uint16_t size = sizeof(DriverInfo);
    std::uint8_t revision = FOSSIL_REVISION;
    std::uint8_t driver_revision = 1;
    std::uint16_t ident_offset = 0;
    std::uint16_t ident_segment = 0;
    std::uint16_t input_size = 0;
    std::uint16_t input_free = 0;
    std::uint16_t output_size = 0;
    std::uint16_t output_free = 0;
    std::uint8_t screen_width = 80;
    std::uint8_t screen_height = 25;
    std::uint8_t speed = 0;
};
static_assert(sizeof(DriverInfo) == 19);

std::uint16_t driver_info(std::uint8_t port, std::uint16_t segment, std::uint16_t offset,
                          std::uint16_t room) {
    DriverInfo info;
    info.ident_offset = near_offset(IDENT);
    info.ident_segment = own_segment();
    const UartPort& p = uart_port(port);
    if (p.is_open) {
        info.input_size = p.rx_size;
        info.input_free = uart_buffer_count(port, 'I');
        info.output_size = p.tx_size;
        info.output_free = static_cast<std::uint16_t>(p.tx_size - uart_buffer_count(port, 'O'));
    }
    info.speed = speed_code(port);
    const std::uint16_t n = room < sizeof info ? room : sizeof info;
    far_copy_out(segment, offset, &info, n);
    return n;
}

Registers bios(std::uint8_t number, std::uint8_t ah, Registers r = {}) {
    r.set_ah(ah);
    interrupt_call(number, r);
    return r;
}

// Whether interrupt 14h leads here (and not to a program that hooked it since).
bool vector_is_ours(InterruptVector vector) {
    return vector == (static_cast<InterruptVector>(own_segment()) << 16 | near_offset(reinterpret_cast<const void*>(zvfossil_entry)));
}

// The resident removes itself: its ports closed, interrupt 14h back as it found it.
void remove(Registers& r) {
    if (r.bx != REMOVE_KEY || !vector_is_ours(get_interrupt_vector(FOSSIL_VECTOR))) {
        r.ax = 0;
        return;
    }
    uart_close_all();
    set_interrupt_vector(FOSSIL_VECTOR, zvfossil_previous_vector);
    r.ax = REMOVE_KEY;
    r.bx = own_segment();
}

// The functions that need no port.
bool serve_without_port(Registers& r) {
    switch (r.ah()) {
    case fn::TIMER:
        r.set_al(TIMER_TICK_VECTOR);
        r.set_ah(TICKS_PER_SECOND);
        r.dx = MS_PER_TICK;
        return true;
    case fn::KEY_NO_WAIT: {
        const Registers k = bios(INT_KEYBOARD, 0x01);
        r.ax = (k.flags & FLAG_ZERO) ? 0xFFFF : k.ax;
        return true;
    }
    case fn::KEY_WAIT: r.ax = bios(INT_KEYBOARD, 0x00).ax; return true;
    case fn::SET_CURSOR: {
        Registers v;
        v.dx = r.dx;
        bios(INT_VIDEO, 0x02, v);
        return true;
    }
    case fn::GET_CURSOR: r.dx = bios(INT_VIDEO, 0x03).dx; return true;
    case fn::WRITE_ANSI: {
        Registers d;
        d.set_ah(DOS_WRITE_CHAR);
        d.dx = r.al();
        dos_call(d);
        return true;
    }
    case fn::WRITE_BIOS: {
        Registers v;
        v.set_al(r.al());
        bios(INT_VIDEO, 0x0E, v);
        return true;
    }
    case fn::CONTROL_CHECK: r.ax = 0; return true;  // no ^C or ^K is watched for
    case fn::WATCHDOG:
    case fn::BREAK: return true;
    case fn::TIMER_CHAIN: r.ax = 0xFFFF; return true;  // no chain of tick functions is kept
    case fn::REMOVE: remove(r); return true;
    default: return false;
    }
}

bool serve(Registers& r) {
    if (serve_without_port(r)) return true;
    if (r.ah() == fn::INIT && r.dx == NO_PORT) {
        r.ax = FOSSIL_SIGNATURE;
        r.set_bl(HIGHEST_FUNCTION);
        r.set_bh(FOSSIL_REVISION);
        return true;
    }
    if (r.dx >= COM_PORTS) return false;  // not a port of this driver's
    const std::uint8_t port = port_of(r);
    switch (r.ah()) {
    case fn::SET_SPEED: set_speed(port, r.al()); r.ax = status_of(port); return true;
    case fn::TRANSMIT: uart_wait_put_char(port, r.al()); r.ax = status_of(port); return true;
    case fn::RECEIVE: r.ax = uart_wait_char(port); return true;
    case fn::STATUS: r.ax = status_of(port); return true;
    case fn::INIT:
        if (!init(port)) return false;
        r.ax = FOSSIL_SIGNATURE;
        r.set_bl(HIGHEST_FUNCTION);
        r.set_bh(FOSSIL_REVISION);
        return true;
    case fn::DEINIT: uart_close(port); return true;
    case fn::DTR: uart_set_dtr(port, r.al() != 0); return true;
    case fn::FLUSH_OUTPUT: (void)uart_wait_sent(port); return true;
    case fn::PURGE_OUTPUT: uart_purge(port, 'O'); return true;
    case fn::PURGE_INPUT: uart_purge(port, 'I'); return true;
    case fn::TRANSMIT_NO_WAIT: r.ax = transmit_no_wait(port, r.al()) ? 1 : 0; return true;
    case fn::PEEK: r.ax = peek(port); return true;
    case fn::FLOW_CONTROL: set_flow_control(port, r.al()); return true;
    case fn::READ_BLOCK: r.ax = read_block(port, r.es, r.di, r.cx); return true;
    case fn::WRITE_BLOCK: r.ax = write_block(port, r.es, r.di, r.cx); return true;
    case fn::DRIVER_INFO: r.ax = driver_info(port, r.es, r.di, r.cx); return true;
    default: return false;
    }
}

// --- installing and removing ---

void write_out(const char* text) {
    std::uint16_t n = 0;
    while (text[n] != '\0') ++n;
    Registers r;
    r.set_ah(DOS_WRITE);
    r.bx = STANDARD_OUTPUT;
    r.cx = n;
    r.ds = own_segment();
    r.dx = near_offset(text);
    dos_call(r);
}

void free_memory(std::uint16_t segment) {
    Registers r;
    r.set_ah(DOS_FREE);
    r.es = segment;
    dos_call(r);
}

// A copy of this driver behind interrupt 14h: its entry there, the signature beside it, and the
// same ident at the same place.
bool resident_found() {
    const InterruptVector vector = get_interrupt_vector(FOSSIL_VECTOR);
    const auto segment = static_cast<std::uint16_t>(vector >> 16);
    const auto offset = static_cast<std::uint16_t>(vector);
    if (offset != near_offset(reinterpret_cast<const void*>(zvfossil_entry))) return false;
    if (far_word(segment, static_cast<std::uint16_t>(offset + SIGNATURE_OFFSET)) != FOSSIL_SIGNATURE) return false;
    for (std::uint16_t i = 0; i < sizeof IDENT; ++i)
        if (far_byte(segment, static_cast<std::uint16_t>(near_offset(IDENT) + i)) != static_cast<std::uint8_t>(IDENT[i]))
            return false;
    return true;
}

int install() {
    if (resident_found()) {
        write_out("ZVFOSSIL is already installed.\r\n");
        return 1;
    }
    active_ports = default_port_table;
    uart_start();
    zvfossil_previous_vector = get_interrupt_vector(FOSSIL_VECTOR);
    set_interrupt_vector(FOSSIL_VECTOR, static_cast<InterruptVector>(own_segment()) << 16 |
                                            near_offset(reinterpret_cast<const void*>(zvfossil_entry)));
    write_out("ZVFOSSIL: a revision 5 FOSSIL on interrupt 14h for COM1 to COM4 (ZVFOSSIL U removes it).\r\n");
    free_memory(far_word(own_segment(), PSP_ENVIRONMENT));
    Registers r;
    r.set_ah(DOS_STAY_RESIDENT);
    r.set_al(0);
    r.dx = static_cast<std::uint16_t>((near_offset(__resident_end) + 15u) / 16u);
    dos_call(r);
    return 0;  // not reached
}

int remove_resident() {
    if (!resident_found()) {
        write_out("ZVFOSSIL is not installed.\r\n");
        return 1;
    }
    Registers r;
    r.set_ah(fn::REMOVE);
    r.bx = REMOVE_KEY;
    interrupt_call(FOSSIL_VECTOR, r);
    if (r.ax != REMOVE_KEY) {
        write_out("ZVFOSSIL cannot be removed: a program installed after it holds interrupt 14h.\r\n");
        return 1;
    }
    free_memory(r.bx);
    write_out("ZVFOSSIL removed.\r\n");
    return 0;
}

// The command tail's first word: U removes the resident copy.
bool removal_asked() {
    const std::uint8_t length = far_byte(own_segment(), PSP_TAIL);
    for (std::uint16_t i = 1; i <= length; ++i) {
        const std::uint8_t ch = far_byte(own_segment(), static_cast<std::uint16_t>(PSP_TAIL + i));
        if (ch == ' ' || ch == '\t' || ch == '/') continue;
        return ch == 'U' || ch == 'u';
    }
    return false;
}

}  // namespace

namespace zelvoran {

void* allocate(std::uint32_t size) {
    if (size > RING_BYTES) return nullptr;
    for (std::uint8_t i = 0; i < RING_SLOTS; ++i) {
        if (!slot_used[i]) {
            slot_used[i] = true;
            return ring_slots[i];
        }
    }
    return nullptr;
}

void release(void* block, std::uint32_t) {
    for (std::uint8_t i = 0; i < RING_SLOTS; ++i)
        if (block == ring_slots[i]) slot_used[i] = false;
}

// The driver's waits for the line (a flush) count BIOS timer ticks.
void console_delay(std::uint16_t ms) {
    std::uint32_t ticks = (static_cast<std::uint32_t>(ms) * 1000u + TICK_MICROSECONDS - 1) / TICK_MICROSECONDS;
    std::uint16_t last = far_word(BIOS_DATA_SEGMENT, BIOS_TIMER_COUNT);
    while (ticks > 0) {
        cpu_pause();
        const std::uint16_t now = far_word(BIOS_DATA_SEGMENT, BIOS_TIMER_COUNT);
        if (now == last) continue;
        --ticks;
        last = now;
    }
}

}  // namespace zelvoran

std::uint32_t zvfossil_serve() { return serve(zvfossil_registers) ? 1 : 0; }

int zvfossil_main() { return removal_asked() ? remove_resident() : install(); }
