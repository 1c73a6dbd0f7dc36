// SPDX-License-Identifier: MIT
// The UART model register by register: one access from a known state, and the state after it.
// Each row names the state it starts from (reached from the reset by ordinary accesses), the
// state that must hold there, the access, what a read gives, and the state after. A change in
// what an access does to IIR, LSR, MSR, IER, LCR or the IRQ output shows as the row that fails.
#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"
#include "platform/pc/uart.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t COM1 = 1;
constexpr std::uint16_t BASE = COM_BASE[0];

std::uint8_t in(std::uint16_t offset) { return port_in(static_cast<std::uint16_t>(BASE + offset)); }
void out(std::uint16_t offset, std::uint8_t value) {
    port_out(static_cast<std::uint16_t>(BASE + offset), value);
}
test_machine::TestLine& line() { return test_machine::line(COM1); }

// The registers a driver sees, and the interrupt output as the bus sees it.
struct State {
    std::uint8_t ier, iir, lcr, lsr, msr;
    bool irq;
    bool operator==(const State&) const = default;
};

std::string describe(const State& s) {
    char text[96];
    std::snprintf(text, sizeof text, "IER %02X IIR %02X LCR %02X LSR %02X MSR %02X IRQ %s", s.ier,
                  s.iir, s.lcr, s.lsr, s.msr, s.irq ? "high" : "low");
    return text;
}

State state_now() {
    const UartSnapshot s = uart_snapshot(COM1);
    return State{s.ier, s.iir, s.lcr, s.lsr, s.msr, s.irq_output};
}

// The states a row starts from.
enum class From {
    open,             // DTR, RTS and OUT2 raised, the deltas of the first look read away
    thr_empty_armed,  // open, IER asks for THR empty: the cause is raised at once
    byte_in_rbr,      // open, IER asks for received data, one byte from the caller in RBR
    byte_and_thre,    // open, IER asks for both: the byte outranks THR empty
    cts_dropped,      // open, IER asks for modem status, the caller's side dropped CTS
    overrun,          // loopback, IER asks for line status and data, two bytes written to THR
    divisor_latch,    // open, LCR's divisor latch access bit set
};

void reach(From from) {
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    in(UART_MSR);
    switch (from) {
    case From::open:
        break;
    case From::thr_empty_armed:
        out(UART_IER, IER_TX_EMPTY);
        break;
    case From::byte_in_rbr:
    case From::byte_and_thre:
        out(UART_IER, from == From::byte_in_rbr ? IER_RX_DATA : IER_RX_DATA | IER_TX_EMPTY);
        line().push("k");
        cpu_pause();
        break;
    case From::cts_dropped:
        out(UART_IER, IER_MODEM_STATUS);
        line().set_cts(false);
        cpu_pause();
        break;
    case From::overrun:
        out(UART_MCR, MCR_LOOPBACK);
        in(UART_MSR);
        out(UART_IER, IER_LINE_STATUS | IER_RX_DATA);
        out(UART_THR, '1');
        out(UART_THR, '2');
        break;
    case From::divisor_latch:
        out(UART_LCR, LCR_DLAB | UART_LCR_AT_START);
        break;
    }
    (void)line().take_sent();
}

enum class Access { read, write };

struct Row {
    const char* name;
    From from;
    State before;
    Access access;
    std::uint16_t reg;
    std::uint8_t value;  // written, or what the read must give
    State after;
    const char* sent;  // what reached the caller
};

constexpr std::uint8_t LSR_IDLE = LSR_THRE | LSR_TEMT;
constexpr std::uint8_t MSR_ON = MSR_DCD | MSR_DSR | MSR_CTS;
constexpr std::uint8_t LCR = UART_LCR_AT_START;
constexpr std::uint8_t LCR_LATCH = LCR_DLAB | UART_LCR_AT_START;

constexpr State OPEN{0, IIR_NO_INTERRUPT, LCR, LSR_IDLE, MSR_ON, false};
constexpr State THRE_RAISED{IER_TX_EMPTY, IIR_TX_EMPTY, LCR, LSR_IDLE, MSR_ON, true};
constexpr State BYTE{IER_RX_DATA, IIR_RX_DATA, LCR, LSR_IDLE | LSR_DR, MSR_ON, true};
constexpr std::uint8_t IER_BOTH = IER_RX_DATA | IER_TX_EMPTY;
constexpr State BYTE_AND_THRE{IER_BOTH, IIR_RX_DATA, LCR, LSR_IDLE | LSR_DR, MSR_ON, true};
constexpr State CTS_LOW{IER_MODEM_STATUS, IIR_MODEM_STATUS, LCR, LSR_IDLE,
                        MSR_DCD | MSR_DSR | MSR_DCTS, true};
constexpr std::uint8_t IER_ERR = IER_LINE_STATUS | IER_RX_DATA;
constexpr State OVERRUN{IER_ERR, IIR_LINE_STATUS, LCR, LSR_IDLE | LSR_DR | LSR_OE, 0, false};
constexpr State LATCH{0, IIR_NO_INTERRUPT, LCR_LATCH, LSR_IDLE, MSR_ON, false};

// State fields in declaration order: IER, IIR, LCR, LSR, MSR, IRQ.
const Row ROWS[] = {
    {"IIR read with nothing pending changes nothing", From::open, OPEN, Access::read, UART_IIR,
     IIR_NO_INTERRUPT, OPEN, ""},
    {"enabling THR empty while THR is empty raises it at once", From::open, OPEN, Access::write,
     UART_IER, IER_TX_EMPTY, THRE_RAISED, ""},
    {"IIR read reporting THR empty clears that cause", From::thr_empty_armed, THRE_RAISED,
     Access::read, UART_IIR, IIR_TX_EMPTY,
     {IER_TX_EMPTY, IIR_NO_INTERRUPT, LCR, LSR_IDLE, MSR_ON, false}, ""},
    {"THR write on an unpaced line sends and is empty again", From::thr_empty_armed, THRE_RAISED,
     Access::write, UART_THR, 'x', THRE_RAISED, "x"},
    {"rewriting IER with THR empty already enabled keeps the cause", From::thr_empty_armed,
     THRE_RAISED, Access::write, UART_IER, IER_TX_EMPTY, THRE_RAISED, ""},
    {"IER write turning THR empty off drops the cause and the line", From::thr_empty_armed,
     THRE_RAISED, Access::write, UART_IER, 0, OPEN, ""},
    {"MCR write dropping OUT2 takes the output off the bus", From::thr_empty_armed, THRE_RAISED,
     Access::write, UART_MCR, MCR_DTR | MCR_RTS,
     {IER_TX_EMPTY, IIR_TX_EMPTY, LCR, LSR_IDLE, MSR_ON, false}, ""},
    {"MCR write to loopback: inputs follow MCR, output off the bus", From::thr_empty_armed,
     THRE_RAISED, Access::write, UART_MCR, MCR_LOOPBACK | MCR_OUT2,
     {IER_TX_EMPTY, IIR_TX_EMPTY, LCR, LSR_IDLE, MSR_DCD | MSR_DDSR | MSR_DCTS, false}, ""},
    {"RBR read takes the byte and clears DR and the cause", From::byte_in_rbr, BYTE, Access::read,
     UART_RBR, 'k', {IER_RX_DATA, IIR_NO_INTERRUPT, LCR, LSR_IDLE, MSR_ON, false}, ""},
    {"LSR read shows DR and clears nothing else", From::byte_in_rbr, BYTE, Access::read, UART_LSR,
     LSR_IDLE | LSR_DR, BYTE, ""},
    {"IIR read reporting received data clears nothing", From::byte_and_thre, BYTE_AND_THRE,
     Access::read, UART_IIR, IIR_RX_DATA, BYTE_AND_THRE, ""},
    {"RBR read uncovers the THR-empty cause below it", From::byte_and_thre, BYTE_AND_THRE,
     Access::read, UART_RBR, 'k', {IER_BOTH, IIR_TX_EMPTY, LCR, LSR_IDLE, MSR_ON, true}, ""},
    {"IIR read reporting modem status clears nothing", From::cts_dropped, CTS_LOW, Access::read,
     UART_IIR, IIR_MODEM_STATUS, CTS_LOW, ""},
    {"MSR read gives the delta and clears it with the cause", From::cts_dropped, CTS_LOW,
     Access::read, UART_MSR, MSR_DCD | MSR_DSR | MSR_DCTS,
     {IER_MODEM_STATUS, IIR_NO_INTERRUPT, LCR, LSR_IDLE, MSR_DCD | MSR_DSR, false}, ""},
    {"IIR read reporting line status clears nothing", From::overrun, OVERRUN, Access::read,
     UART_IIR, IIR_LINE_STATUS, OVERRUN, ""},
    {"LSR read gives OE and clears it, uncovering the data", From::overrun, OVERRUN, Access::read,
     UART_LSR, LSR_IDLE | LSR_DR | LSR_OE,
     {IER_ERR, IIR_RX_DATA, LCR, LSR_IDLE | LSR_DR, 0, false}, ""},
    {"RBR read after an overrun gives the later byte, OE stays", From::overrun, OVERRUN,
     Access::read, UART_RBR, '2', {IER_ERR, IIR_LINE_STATUS, LCR, LSR_IDLE | LSR_OE, 0, false},
     ""},
    {"IER read under the latch gives DLM", From::divisor_latch, LATCH, Access::read, UART_IER, 0,
     LATCH, ""},
    {"IER write under the latch sets DLM, not IER", From::divisor_latch, LATCH, Access::write,
     UART_IER, IER_TX_EMPTY, LATCH, ""},
    {"THR write under the latch sets DLL and sends nothing", From::divisor_latch, LATCH,
     Access::write, UART_THR, 'x', LATCH, ""},
    {"LCR write closing the latch", From::divisor_latch, LATCH, Access::write, UART_LCR, LCR, OPEN,
     ""},
    {"FCR write enabling the FIFOs sets IIR's FIFO bits", From::open, OPEN, Access::write,
     UART_FCR, FCR_ENABLE,
     {0, IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT, LCR, LSR_IDLE, MSR_ON, false}, ""},
    {"LSR and MSR writes are ignored", From::open, OPEN, Access::write, UART_LSR, 0xFF, OPEN, ""},
};

using UartRegisterTable = KitTest;

TEST_F(UartRegisterTable, EachAccessFromItsStateGivesTheStateAfter) {
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        test_machine::bind();
        reach(row.from);
        ASSERT_EQ(describe(state_now()), describe(row.before));
        if (row.access == Access::read)
            EXPECT_EQ(in(row.reg), row.value);
        else
            out(row.reg, row.value);
        EXPECT_EQ(describe(state_now()), describe(row.after));
        EXPECT_EQ(line().take_sent(), row.sent);
    }
}

}  // namespace
