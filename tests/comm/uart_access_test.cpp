// SPDX-License-Identifier: MIT
// The UART driver's register accesses, in order, on a recording UART: COM1, COM2 and the two
// 8259s are replaced on the bus by devices that answer from a few registers and log every read
// and write. Each row is one operation (or one run of the handler for an IIR cause) and the
// accesses it must make, so that a missing clearing read, EOI or IER rewrite shows in its row.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "comm_support.h"
#include "platform/cpu.h"
#include "platform/pc/bus.h"

using namespace zelvoran;

using namespace comm_test;

namespace {

// Base addresses come from the driver's own table, so the recorders sit where the default ports
// are expected.
constexpr std::uint16_t COM1 = COM_BASE[0];
constexpr std::uint16_t COM2 = COM_BASE[1];
constexpr std::uint8_t RECEIVED = 'r';

// UARTs and 8259s log into this one list, so the order of accesses between the chips can be
// checked as well as the order within one chip.
std::vector<std::string> access_log;

// Zero-padded upper-case hex of at least the given width: 3 with two digits gives "03". The buffer
// holds seven characters and the terminator, enough for the three-digit addresses and two-digit
// values used here.
std::string hex(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}
std::string R(std::uint16_t address) { return "R " + hex(address, 3); }
std::string W(std::uint16_t address, std::uint8_t value) {
    return "W " + hex(address, 3) + " " + hex(value, 2);
}

// A UART that keeps what is written to it and answers IIR from a list of causes, then "none".
struct RecordingUart {
    // Kept across resets, while the registers and the causes are replaced before each row.
    std::uint16_t base;
    // Last value written to each register offset. LCR, IER and MCR read back from here, which the
    // driver's read-modify-write sequences depend on.
    std::uint8_t written[UART_MSR + 1] = {};
    std::deque<std::uint8_t> causes;
};
RecordingUart uarts[2] = {{COM1, {}, {}}, {COM2, {}, {}}};

// The access is logged before the register is decoded, so a read shows in the log whatever it
// answers.
std::uint8_t read_uart(void* device, std::uint16_t address) {
    RecordingUart& u = *static_cast<RecordingUart*>(device);
    access_log.push_back(R(address));
    switch (address - u.base) {
    case UART_RBR: return RECEIVED;
    case UART_IIR: {
        // An empty list reads as no interrupt pending. This is what ends the handler's rescan
        // after the one queued cause has been served.
        if (u.causes.empty()) return IIR_NO_INTERRUPT;
        const std::uint8_t cause = u.causes.front();
        u.causes.pop_front();
        return cause;
    }
    // The transmitter looks free at each read, so a wait for THRE adds no repeated LSR reads to
    // the expected lists.
    case UART_LSR: return LSR_THRE;
    case UART_MSR: return MSR_CTS | MSR_DCD;
    default: return u.written[address - u.base];
    }
}

void write_uart(void* device, std::uint16_t address, std::uint8_t value) {
    RecordingUart& u = *static_cast<RecordingUart*>(device);
    access_log.push_back(W(address, value));
    // With DLAB set, offsets 0 and 1 are the divisor latch, not THR and IER. Storing the DLM write
    // of 0 as a register would wipe the kept IER, and the handler rows would then read back 0
    // instead of OPEN_IER.
    const bool divisor_latch = (u.written[UART_LCR] & LCR_DLAB) && address - u.base <= UART_DLM;
    if (!divisor_latch) u.written[address - u.base] = value;
}

// The 8259s: command ports read 0 and take commands; mask ports keep the mask.
std::uint8_t masks[2];
// The device pointer is not needed: the address alone tells master from slave.
std::uint8_t read_pic(void*, std::uint16_t address) {
    access_log.push_back(R(address));
    if (address == PIC_MASTER_DATA) return masks[0];
    if (address == PIC_SLAVE_DATA) return masks[1];
    return 0;
}
void write_pic(void*, std::uint16_t address, std::uint8_t value) {
    access_log.push_back(W(address, value));
    if (address == PIC_MASTER_DATA) masks[0] = value;
    if (address == PIC_SLAVE_DATA) masks[1] = value;
}

// The recorders are mapped after start(), so that they take the place of what the machine has at
// those addresses.
void start_recording_machine() {
    start();
    for (RecordingUart& u : uarts) {
        // Builds a fresh recorder with the same base, so that no register value or unserved cause
        // leaks from one row into the next.
        u = RecordingUart{u.base, {}, {}};
        bus_map(u.base, static_cast<std::uint16_t>(u.base + UART_MSR + 1), &u, read_uart, write_uart);
    }
    // The expected mask writes are computed from these same constants, so the masks must start at
    // them.
    masks[0] = PIC_MASTER_MASK_AT_START;
    masks[1] = PIC_SLAVE_MASK_AT_START;
    bus_map(PIC_MASTER_COMMAND, PIC_MASTER_DATA, nullptr, read_pic, write_pic);
    bus_map(PIC_SLAVE_COMMAND, PIC_SLAVE_DATA, nullptr, read_pic, write_pic);
}

// One access per line lets a failed comparison print as a line-by-line diff that points at the
// missing or extra access.
std::string joined(const std::vector<std::string>& accesses) {
    std::string text;
    for (const std::string& a : accesses) text += a + "\n";
    return text;
}

// The accesses of the operations themselves, by register.
std::vector<std::string> clearing_reads(std::uint16_t base) {
    // On this UART family these reads clear the four interrupt causes in turn: modem status, line
    // status, received data and transmitter empty.
    return {R(base + UART_MSR), R(base + UART_LSR), R(base + UART_RBR), R(base + UART_IIR)};
}
std::vector<std::string> output_purge_reads(std::uint16_t base) {
    // RBR is left out on purpose of the list: purging output must not swallow a byte that is
    // waiting to be received.
    return {R(base + UART_IIR), R(base + UART_MSR), R(base + UART_LSR)};
}
std::vector<std::string> ier_rewrite(std::uint16_t base, std::uint8_t ier) {
    // The IER is written twice, first without the transmit bit and then in full. OPEN_IER lacks
    // that bit, so in the rows here both writes carry the same value, and both must still appear.
    return {R(base + UART_IER), W(base + UART_IER, static_cast<std::uint8_t>(ier & ~IER_TX_EMPTY)),
            W(base + UART_IER, ier)};
}
// The left operand is a copy, so the shared building blocks stay unchanged. A bare braced list
// cannot be an operand of +, which is why the callers spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The transmit interrupt is absent because a port opens with nothing queued.
constexpr std::uint8_t OPEN_IER = IER_RX_DATA | IER_LINE_STATUS | IER_MODEM_STATUS;
// OUT2 gates the UART's interrupt output on a PC, so without it no request would reach the 8259.
constexpr std::uint8_t OPEN_MCR = MCR_DTR | MCR_RTS | MCR_OUT2;
constexpr std::uint8_t BIT_IRQ4 = 1u << 4, BIT_CASCADE = 1u << 2, BIT_IRQ10 = 1u << (10 - 8);

std::vector<std::string> open_accesses(std::uint8_t irq) {
    // The read fetches the IER that close must put back later. MCR comes last in the list, so OUT2
    // connects the interrupt output after stale causes are cleared and the mask is open.
    std::vector<std::string> a = {R(COM1 + UART_IER), W(COM1 + UART_IER, OPEN_IER)};
    a = a + clearing_reads(COM1);
    if (irq == 4) {
        a = a + std::vector<std::string>{R(PIC_MASTER_DATA), W(PIC_MASTER_DATA, PIC_MASTER_MASK_AT_START & ~BIT_IRQ4),
                                         R(PIC_MASTER_DATA)};
    } else {
        // A slave line needs two unmaskings: the cascade on the master, then the line itself on
        // the slave.
        a = a + std::vector<std::string>{R(PIC_MASTER_DATA), W(PIC_MASTER_DATA, PIC_MASTER_MASK_AT_START & ~BIT_CASCADE),
                                         R(PIC_MASTER_DATA), R(PIC_SLAVE_DATA),
                                         W(PIC_SLAVE_DATA, PIC_SLAVE_MASK_AT_START & ~BIT_IRQ10),
                                         R(PIC_SLAVE_DATA)};
    }
    return a + std::vector<std::string>{W(COM1 + UART_MCR, OPEN_MCR)};
}

// uart_set_line at 38400 bps (divisor 3), 8N1.
std::vector<std::string> set_line_accesses(std::uint8_t irq) {
    // The LCR is first written without DLAB, then read back to add DLAB around the two divisor
    // writes, and read again to drop it. 115200 / 38400 = 3, so the low byte is 3 and the high
    // byte 0.
    std::vector<std::string> a = {R(COM1 + UART_LSR), R(COM1 + UART_RBR), W(COM1 + UART_LCR, LCR_DATA_8),
                                  R(COM1 + UART_LCR), W(COM1 + UART_LCR, LCR_DATA_8 | LCR_DLAB),
                                  W(COM1 + UART_DLL, 3), W(COM1 + UART_DLM, 0), R(COM1 + UART_LCR),
                                  W(COM1 + UART_LCR, LCR_DATA_8)};
    a = a + clearing_reads(COM1) + std::vector<std::string>{W(COM1 + UART_MCR, OPEN_MCR)};
    a = a + clearing_reads(COM1) + output_purge_reads(COM1);  // the purge of both rings
    a.push_back(W(PIC_MASTER_COMMAND, PIC_EOI));
    // IRQ 8 and up pass through both controllers, so both get an end of interrupt, the master
    // first.
    if (irq >= 8) a.push_back(W(PIC_SLAVE_COMMAND, PIC_EOI));
    return a;
}

std::vector<std::string> close_accesses(std::uint8_t irq) {
    std::vector<std::string> a = {W(COM1 + UART_IER, 0)};  // the IER the open found
    // On IRQ 10 the slave's mask alone is restored. The cascade stays unmasked, so that row has no
    // access to the master.
    if (irq == 4)
        a = a + std::vector<std::string>{R(PIC_MASTER_DATA), W(PIC_MASTER_DATA, PIC_MASTER_MASK_AT_START),
                                         R(PIC_MASTER_DATA)};
    else
        a = a + std::vector<std::string>{R(PIC_SLAVE_DATA), W(PIC_SLAVE_DATA, PIC_SLAVE_MASK_AT_START),
                                         R(PIC_SLAVE_DATA)};
    return a + clearing_reads(COM1);
}

// One run of the handler: the cause's own accesses, the rescan that finds nothing, the EOIs.
std::vector<std::string> handler_accesses(const std::vector<std::string>& serve,
                                          bool slave_eoi, bool com2_open = false) {
    std::vector<std::string> a = {R(COM1 + UART_IIR)};
    a = a + serve + std::vector<std::string>{R(COM1 + UART_IIR)};
    // An open COM2 is scanned too, and its empty cause list makes that a single IIR read.
    if (com2_open) a.push_back(R(COM2 + UART_IIR));
    a.push_back(W(PIC_MASTER_COMMAND, PIC_EOI));
    if (slave_eoi) a.push_back(W(PIC_SLAVE_COMMAND, PIC_EOI));
    return a;
}

// A receive ring of one slot makes a single received byte fill it, which the rows on a full ring
// use.
void open_com1(std::uint8_t irq, std::uint16_t rx_size = 16) {
    active_ports.irq[0] = irq;
    ASSERT_TRUE(uart_open(1, rx_size, 16));
    uart_set_line(1, 38400, 8, 'N', 1);
}

void run_handler(std::uint8_t cause) {
    // The recorder raises no interrupt by itself, so the handler is called directly, with
    // interrupts off as they would be on a real entry.
    uarts[0].causes.push_back(cause);
    interrupts_off();
    uart_interrupt();
    interrupts_on();
}

// Setup and operation are plain function pointers, so the lambdas in the table cannot capture;
// what they share lives in globals.
struct AccessCase {
    const char* name;
    void (*setup)();  // before the log starts
    void (*operation)();
    std::vector<std::string> expected;
};

}  // namespace

TEST(UartRegisterAccesses, EachOperationAndEachHandlerCauseInOrder) {
    const AccessCase cases[] = {
        {"open on IRQ 4", [] { active_ports.irq[0] = 4; }, [] { uart_open(1, 16, 16); },
         open_accesses(4)},
        {"open on IRQ 10", [] { active_ports.irq[0] = 10; }, [] { uart_open(1, 16, 16); },
         open_accesses(10)},
        {"set_line on IRQ 4", [] { active_ports.irq[0] = 4; uart_open(1, 16, 16); },
         [] { uart_set_line(1, 38400, 8, 'N', 1); }, set_line_accesses(4)},
        {"set_line on IRQ 10", [] { active_ports.irq[0] = 10; uart_open(1, 16, 16); },
         [] { uart_set_line(1, 38400, 8, 'N', 1); }, set_line_accesses(10)},
        {"close on IRQ 4", [] { open_com1(4); }, [] { uart_close(1); }, close_accesses(4)},
        {"close on IRQ 10", [] { open_com1(10); }, [] { uart_close(1); }, close_accesses(10)},
        {"output purge", [] { open_com1(4); }, [] { uart_purge(1, 'O'); }, output_purge_reads(COM1)},
        {"input purge", [] { open_com1(4); }, [] { uart_purge(1, 'I'); }, clearing_reads(COM1)},
        {"IRQ 16 refused", [] { active_ports.irq[0] = 16; },
         [] { EXPECT_FALSE(uart_open(1, 16, 16)); }, {}},
        {"handler: line status", [] { open_com1(4); }, [] { run_handler(IIR_LINE_STATUS); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_LSR)} + ier_rewrite(COM1, OPEN_IER), false)},
        {"handler: received data", [] { open_com1(4); }, [] { run_handler(IIR_RX_DATA); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_RBR)} + ier_rewrite(COM1, OPEN_IER), false)},
        {"handler: received data fills the ring, no HS_RTS", [] { open_com1(4, 1); },
         [] { run_handler(IIR_RX_DATA); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_RBR)} + ier_rewrite(COM1, OPEN_IER), false)},
        {"handler: received data fills the ring under HS_RTS",
         [] { open_com1(4, 1); uart_port(1).handshake = HS_RTS; }, [] { run_handler(IIR_RX_DATA); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_RBR), R(COM1 + UART_MCR),
                                                   W(COM1 + UART_MCR, OPEN_MCR & ~MCR_RTS)} +
                              ier_rewrite(COM1, OPEN_IER),
                          false)},
        {"handler: transmitter empty, one byte queued", [] { open_com1(4); uart_put_char(1, 't'); },
         [] { run_handler(IIR_TX_EMPTY); },
         handler_accesses({W(COM1 + UART_THR, 't'), R(COM1 + UART_MSR), R(COM1 + UART_IER),
                           W(COM1 + UART_IER, OPEN_IER)},
                          false)},
        {"handler: modem status", [] { open_com1(4); }, [] { run_handler(IIR_MODEM_STATUS); },
         handler_accesses({R(COM1 + UART_MSR), R(COM1 + UART_IER), W(COM1 + UART_IER, OPEN_IER)}, false)},
        {"handler on IRQ 10", [] { open_com1(10); }, [] { run_handler(IIR_RX_DATA); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_RBR)} + ier_rewrite(COM1, OPEN_IER), true)},
        {"handler on IRQ 10 after refused opens",
         [] {
             // The two refusals must leave the driver's note of a port on the slave alone, or the
             // slave's EOI would be missing from this row.
             open_com1(10);
             EXPECT_FALSE(uart_open(1, 16, 16));  // already open
             EXPECT_FALSE(uart_open(5, 16, 16));  // no such port
         },
         [] { run_handler(IIR_RX_DATA); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_RBR)} + ier_rewrite(COM1, OPEN_IER), true)},
        {"handler with ports on both controllers, the master's opened last",
         [] {
             // COM2 takes the slave first and COM1 the master second. The later open must not
             // cancel the need for the slave's EOI.
             active_ports.irq[1] = 10;
             ASSERT_TRUE(uart_open(2, 16, 16));
             open_com1(4);
         },
         [] { run_handler(IIR_RX_DATA); },
         handler_accesses(std::vector<std::string>{R(COM1 + UART_RBR)} + ier_rewrite(COM1, OPEN_IER), true,
                          true)},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_recording_machine();
        c.setup();
        // Drops the accesses made by the setup, so that the operation's own remain.
        access_log.clear();
        c.operation();
        EXPECT_EQ(joined(access_log), joined(c.expected));
    }
}

// The slave is no longer acknowledged once its last port has closed; a port left open on it still is.
TEST(UartRegisterAccesses, TheSlaveIsAcknowledgedWhileAPortIsOpenOnIt) {
    start_recording_machine();
    active_ports.irq[1] = 10;
    ASSERT_TRUE(uart_open(2, 16, 16));
    open_com1(4);
    // COM2 was the one port on the slave, so the flag falls although COM1 is still open on the
    // master.
    uart_close(2);
    EXPECT_FALSE(irq_on_slave);
    EXPECT_FALSE(uart_open(1, 16, 16));  // refused, already open: nothing changes
    EXPECT_FALSE(irq_on_slave);
    ASSERT_TRUE(uart_open(2, 16, 16));
    // Closing the master's port must not clear the flag while COM2 holds IRQ 10.
    uart_close(1);
    EXPECT_TRUE(irq_on_slave);
}

// IRQ 16 and above are refused before anything is touched: the timer's vector (IRQ 0, which
// 16 modulo 16 would name) keeps its handler and nothing is allocated.
TEST(UartOpen, RefusesAnIrqOf16OrMore) {
    start();
    const InterruptVector timer = get_interrupt_vector(irq_vector(0));
    const std::size_t heap = test_machine::heap_in_use();
    // 16 is the first refused value and 255 the largest the type holds. Reduced modulo 16 they
    // would name IRQ 0, 4 and 15.
    for (std::uint8_t irq : {16, 20, 255}) {
        SCOPED_TRACE(irq);
        active_ports.irq[0] = irq;
        EXPECT_FALSE(uart_open(1, 16, 16));
        EXPECT_FALSE(uart_port(1).is_open);
        EXPECT_EQ(get_interrupt_vector(irq_vector(0)), timer);
        EXPECT_EQ(test_machine::heap_in_use(), heap);
    }
}
