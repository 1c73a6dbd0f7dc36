// SPDX-License-Identifier: MIT
// The UART model's registers as the drivers use them: the divisor latch, IIR priorities and the
// clear-on-read rules, the THR-empty re-arm, MSR deltas, OUT2 gating, receiving only into a free
// RBR, overrun, paced output, and the line behind the port.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/pc/pic.h"
#include "platform/pc/model.h"
#include "platform/pc/uart.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t COM1 = 1;
constexpr std::uint16_t BASE = COM_BASE[0];
constexpr std::uint8_t IRQ = 4;

std::uint8_t in(std::uint16_t offset) { return port_in(static_cast<std::uint16_t>(BASE + offset)); }
void out(std::uint16_t offset, std::uint8_t value) {
    port_out(static_cast<std::uint16_t>(BASE + offset), value);
}
test_machine::TestLine& line() { return test_machine::line(COM1); }

void set_divisor(std::uint16_t divisor) {
    out(UART_LCR, static_cast<std::uint8_t>(in(UART_LCR) | LCR_DLAB));
    out(UART_DLL, static_cast<std::uint8_t>(divisor));
    out(UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
    out(UART_LCR, static_cast<std::uint8_t>(in(UART_LCR) & ~LCR_DLAB));
}

using UartTest = KitTest;

TEST_F(UartTest, StartsIdle) {
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);
    EXPECT_EQ(in(UART_LSR), LSR_THRE | LSR_TEMT);
    EXPECT_EQ(in(UART_MSR), 0);  // the line is not open yet: no modem inputs
    EXPECT_EQ(in(UART_IER), 0);
    EXPECT_EQ(in(UART_LCR), UART_LCR_AT_START);
    EXPECT_FALSE(line().opened());
}

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoRegisters) {
    out(UART_IER, IER_RX_DATA);
    out(UART_LCR, LCR_DLAB | UART_LCR_AT_START);
    EXPECT_EQ(in(UART_DLL), UART_DIVISOR_AT_START);
    EXPECT_EQ(in(UART_DLM), 0);
    out(UART_DLL, 0x30);
    out(UART_DLM, 0x01);
    EXPECT_EQ(in(UART_DLL), 0x30);
    EXPECT_EQ(in(UART_DLM), 0x01);
    out(UART_LCR, UART_LCR_AT_START);
    EXPECT_EQ(in(UART_IER), IER_RX_DATA);
    EXPECT_EQ(uart_snapshot(COM1).divisor, 0x0130);
    EXPECT_TRUE(line().take_sent().empty());  // writing DLL sent nothing
}

TEST_F(UartTest, RaisingDtrOpensTheLineAndTellsItTheSpeed) {
    set_divisor(48);
    EXPECT_FALSE(line().opened());
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(line().opened());
    EXPECT_TRUE(line().dtr());
    EXPECT_TRUE(line().rts());
    EXPECT_EQ(line().speed_bps(), 2400u);
    set_divisor(1);  // the speed is told when the latch closes
    EXPECT_EQ(line().speed_bps(), 115200u);
    out(UART_MCR, MCR_DTR | MCR_OUT2);
    EXPECT_FALSE(line().rts());
}

TEST_F(UartTest, MsrDeltasAreLatchedAndClearedOnRead) {
    out(UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_EQ(in(UART_MSR), MSR_DCD | MSR_DSR | MSR_CTS | MSR_DDCD | MSR_DDSR | MSR_DCTS);
    EXPECT_EQ(in(UART_MSR), MSR_DCD | MSR_DSR | MSR_CTS);
    line().set_cts(false);
    cpu_pause();
    EXPECT_EQ(in(UART_MSR), MSR_DCD | MSR_DSR | MSR_DCTS);
    line().set_carrier(false);
    cpu_pause();
    EXPECT_EQ(in(UART_MSR), MSR_DDCD | MSR_DDSR);
    EXPECT_EQ(in(UART_MSR), 0);
}

TEST_F(UartTest, DroppingDtrHangsUp) {
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(in(UART_MSR) & MSR_DCD);
    out(UART_MCR, MCR_RTS | MCR_OUT2);
    EXPECT_FALSE(line().carrier());
    EXPECT_FALSE(in(UART_MSR) & MSR_DCD);
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_FALSE(in(UART_MSR) & MSR_DCD);  // stays down until a caller is back
    line().set_carrier(true);
    EXPECT_TRUE(in(UART_MSR) & MSR_DCD);
}

TEST_F(UartTest, ReceivesOnlyIntoAFreeRbr) {
    out(UART_MCR, MCR_DTR | MCR_RTS);
    line().push("abc");
    cpu_pause();
    EXPECT_EQ(line().pending_input(), 2u);
    EXPECT_TRUE(in(UART_LSR) & LSR_DR);
    cpu_pause();
    cpu_pause();
    EXPECT_EQ(line().pending_input(), 2u);  // RBR still holds 'a': the line keeps the rest
    EXPECT_EQ(in(UART_RBR), 'a');            // the window after the read brings 'b'
    EXPECT_EQ(line().pending_input(), 1u);
    EXPECT_EQ(in(UART_RBR), 'b');
    EXPECT_EQ(in(UART_RBR), 'c');
    EXPECT_FALSE(in(UART_LSR) & LSR_DR);
    EXPECT_FALSE(in(UART_LSR) & LSR_OE);
}

TEST_F(UartTest, SendsAtOnceOnAnUnpacedLine) {
    out(UART_MCR, MCR_DTR | MCR_RTS);
    for (char c : std::string("hello")) {
        EXPECT_TRUE(in(UART_LSR) & LSR_THRE);
        out(UART_THR, static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(line().take_sent(), "hello");
    EXPECT_EQ(in(UART_LSR), LSR_THRE | LSR_TEMT);
}

TEST_F(UartTest, BytesBeforeDtrGoNowhere) {
    out(UART_THR, 'x');
    out(UART_MCR, MCR_DTR);
    out(UART_THR, 'y');
    EXPECT_EQ(line().take_sent(), "y");
}

TEST_F(UartTest, IirReportsCausesInPriorityOrderAndEachClearsByItsOwnAccess) {
    // Loopback gives every cause at once: two bytes overrun RBR, THR is empty, RTS moves CTS.
    out(UART_MCR, MCR_LOOPBACK);
    out(UART_IER, IER_RX_DATA | IER_TX_EMPTY | IER_LINE_STATUS | IER_MODEM_STATUS);
    out(UART_THR, '1');
    out(UART_THR, '2');
    out(UART_MCR, MCR_LOOPBACK | MCR_RTS);
    EXPECT_EQ(in(UART_IIR), IIR_LINE_STATUS);
    EXPECT_EQ(in(UART_LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);  // clears OE
    EXPECT_EQ(in(UART_IIR), IIR_RX_DATA);
    EXPECT_EQ(in(UART_RBR), '2');  // the overrun lost the first byte
    EXPECT_EQ(in(UART_IIR), IIR_TX_EMPTY);  // this read clears the THR-empty cause
    EXPECT_EQ(in(UART_IIR), IIR_MODEM_STATUS);
    EXPECT_EQ(in(UART_MSR) & (MSR_DCTS | MSR_CTS), MSR_DCTS | MSR_CTS);
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);
}

TEST_F(UartTest, ThrEmptyIsRaisedWhenEnabledWithThrEmpty) {
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);
    out(UART_IER, IER_TX_EMPTY);
    EXPECT_EQ(in(UART_IIR), IIR_TX_EMPTY);
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);  // cleared by the read that reported it
    out(UART_IER, IER_TX_EMPTY);                // the bit already set: no new edge
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);
    out(UART_IER, 0);  // the driver's re-arm: off, then on again
    out(UART_IER, IER_TX_EMPTY);
    EXPECT_EQ(in(UART_IIR), IIR_TX_EMPTY);
}

TEST_F(UartTest, WritingThrClearsThrEmptyUntilThrEmptiesAgain) {
    line().set_paced(true);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    out(UART_IER, IER_TX_EMPTY);
    out(UART_THR, 'a');  // straight into the shift register: THR empty again
    EXPECT_EQ(in(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE);
    out(UART_THR, 'b');  // waits in THR
    EXPECT_EQ(in(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);
    test_machine::advance_ms(2);  // one frame at 9600 bps is about 1.04 ms
    cpu_pause();
    EXPECT_EQ(line().take_sent(), "a");
    EXPECT_EQ(in(UART_IIR), IIR_TX_EMPTY);
}

TEST_F(UartTest, PacedLineDeliversAtTheDivisorsSpeed) {
    line().set_paced(true);
    set_divisor(48);  // 2400 bps: 4.17 ms a byte
    out(UART_MCR, MCR_DTR | MCR_RTS);
    std::string sent;
    const std::string text = "0123456789";
    std::size_t next = 0;
    for (int ms = 0; ms < 100 && sent.size() < text.size(); ++ms) {
        while (next < text.size() && (in(UART_LSR) & LSR_THRE))
            out(UART_THR, static_cast<std::uint8_t>(text[next++]));
        test_machine::advance_ms(1);
        cpu_pause();
        sent += line().take_sent();
        if (ms == 20) {
            EXPECT_GE(sent.size(), 4u);
            EXPECT_LE(sent.size(), 5u);
        }
    }
    EXPECT_EQ(sent, text);
    EXPECT_GE(test_machine::now_ms(), 41u);
}

// One 8N1 frame, ten bits at the divisor's speed, in nanoseconds.
std::uint64_t frame_ns_8n1(std::uint16_t divisor) {
    return 10ull * 1'000'000'000ull * divisor / UART_BASE_BPS;
}

// A polling driver that writes the next byte whenever LSR shows THR empty, with the clock moving
// a few microseconds a poll: the bytes leave one frame apart, however the clock's ticks fall.
TEST_F(UartTest, PacedLineKeepsFramesBackToBackWhenRefilledOnThre) {
    constexpr std::uint64_t POLL_US = 7;
    constexpr std::size_t BYTES = 60;
    const std::uint16_t divisors[] = {3, 12, 48};  // 38400, 9600 and 2400 bps
    for (std::uint16_t divisor : divisors) {
        SCOPED_TRACE(divisor);
        test_machine::bind();
        line().set_paced(true);
        set_divisor(divisor);
        out(UART_MCR, MCR_DTR | MCR_RTS);
        const std::uint64_t start_us = test_machine::now_us();
        std::size_t written = 0;
        std::size_t sent = 0;
        std::uint64_t last_out_us = 0;
        while (sent < BYTES) {
            if (written < BYTES && (in(UART_LSR) & LSR_THRE)) {
                out(UART_THR, static_cast<std::uint8_t>('0' + written % 10));
                ++written;
            }
            test_machine::advance_us(POLL_US);
            in(UART_LSR);
            const std::size_t now_sent = line().take_sent().size();
            if (now_sent > 0) last_out_us = test_machine::now_us();
            sent += now_sent;
        }
        // The last frame ends BYTES frames after the first write; it is seen at the next poll.
        const std::uint64_t line_us = BYTES * frame_ns_8n1(divisor) / 1000;
        EXPECT_GE(last_out_us - start_us, line_us);
        EXPECT_LE(last_out_us - start_us, line_us + POLL_US + 1);
    }
}

// The same with the refill in a THR-empty interrupt handler, run at interrupt windows.
std::size_t handler_bytes_left;
void refill_on_thre() {
    while ((in(UART_IIR) & IIR_CAUSE_MASK) == IIR_TX_EMPTY && handler_bytes_left > 0) {
        out(UART_THR, 'i');
        --handler_bytes_left;
    }
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
}

TEST_F(UartTest, PacedLineKeepsFramesBackToBackWhenTheThreInterruptRefills) {
    constexpr std::uint64_t WINDOW_US = 5;
    constexpr std::size_t BYTES = 80;
    line().set_paced(true);
    set_divisor(3);
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    handler_bytes_left = BYTES;
    set_interrupt_vector(static_cast<std::uint8_t>(PIC_MASTER_VECTOR_BASE + IRQ), refill_on_thre);
    port_out(PIC_MASTER_DATA, static_cast<std::uint8_t>(port_in(PIC_MASTER_DATA) & ~(1u << IRQ)));
    interrupts_on();
    const std::uint64_t start_us = test_machine::now_us();
    out(UART_IER, IER_TX_EMPTY);  // raised at once: the handler starts the line
    std::size_t sent = 0;
    std::uint64_t last_out_us = 0;
    for (int window = 0; window < 100000 && sent < BYTES; ++window) {
        test_machine::advance_us(WINDOW_US);
        cpu_pause();
        const std::size_t now_sent = line().take_sent().size();
        if (now_sent > 0) last_out_us = test_machine::now_us();
        sent += now_sent;
    }
    ASSERT_EQ(sent, BYTES);
    const std::uint64_t line_us = BYTES * frame_ns_8n1(3) / 1000;
    EXPECT_GE(last_out_us - start_us, line_us);
    // Seen after the last wait of the windows, which may span several frames.
    EXPECT_LE(last_out_us - start_us, line_us + 2 * WINDOW_US + PACED_WAIT_NS / 1000);
}

// A byte written after the line has been idle starts at the write, not where the last one ended.
TEST_F(UartTest, PacedByteAfterAnIdleLineStartsAtTheWrite) {
    line().set_paced(true);
    set_divisor(3);  // 38400 bps: 260.4 us a byte
    out(UART_MCR, MCR_DTR | MCR_RTS);
    out(UART_THR, 'a');
    test_machine::advance_us(1000);
    EXPECT_EQ(in(UART_LSR) & LSR_TEMT, LSR_TEMT);
    EXPECT_EQ(line().take_sent(), "a");
    out(UART_THR, 'b');
    test_machine::advance_us(260);
    EXPECT_EQ(in(UART_LSR) & LSR_TEMT, 0);  // still shifting
    EXPECT_TRUE(line().take_sent().empty());
    test_machine::advance_us(1);
    EXPECT_EQ(in(UART_LSR) & LSR_TEMT, LSR_TEMT);
    EXPECT_EQ(line().take_sent(), "b");
}

TEST_F(UartTest, PacedLineReceivesNoFasterThanItsSpeed) {
    line().set_paced(true);
    set_divisor(48);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    line().push("xyz");
    cpu_pause();
    EXPECT_EQ(in(UART_RBR), 'x');
    EXPECT_FALSE(in(UART_LSR) & LSR_DR);
    test_machine::advance_ms(5);
    cpu_pause();
    EXPECT_EQ(in(UART_RBR), 'y');
}

// A reader that takes each byte as DR shows it, the clock moving a few microseconds a poll: the
// caller's bytes come in one frame apart (the first as soon as it is found).
TEST_F(UartTest, PacedLineReceivesBackToBackAtItsSpeed) {
    constexpr std::uint64_t POLL_US = 7;
    constexpr std::size_t BYTES = 60;
    line().set_paced(true);
    set_divisor(3);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    line().push(std::string(BYTES, 'r'));
    const std::uint64_t start_us = test_machine::now_us();
    std::size_t received = 0;
    while (received < BYTES) {
        if (in(UART_LSR) & LSR_DR) {
            EXPECT_EQ(in(UART_RBR), 'r');
            ++received;
        }
        if (received < BYTES) test_machine::advance_us(POLL_US);
        cpu_pause();
    }
    const std::uint64_t line_us = (BYTES - 1) * frame_ns_8n1(3) / 1000;
    EXPECT_GE(test_machine::now_us() - start_us, line_us);
    EXPECT_LE(test_machine::now_us() - start_us, line_us + POLL_US + 1);
}

// RBR read late holds the line: the byte that shifted in meanwhile moves up at the read, and the
// one after it comes a frame later, not at once.
TEST_F(UartTest, PacedLineHoldsInputWhileRbrIsFull) {
    line().set_paced(true);
    set_divisor(3);  // 38400 bps: 260.4 us a byte
    out(UART_MCR, MCR_DTR | MCR_RTS);
    line().push("stu");
    cpu_pause();
    ASSERT_TRUE(in(UART_LSR) & LSR_DR);
    test_machine::advance_us(2000);
    cpu_pause();
    EXPECT_EQ(in(UART_RBR), 's');
    EXPECT_EQ(in(UART_RBR), 't');
    EXPECT_FALSE(in(UART_LSR) & LSR_DR);
    test_machine::advance_us(260);
    cpu_pause();
    EXPECT_FALSE(in(UART_LSR) & LSR_DR);
    test_machine::advance_us(1);
    cpu_pause();
    EXPECT_EQ(in(UART_RBR), 'u');
}

TEST_F(UartTest, Out2GatesTheInterruptOntoTheBus) {
    out(UART_MCR, MCR_DTR | MCR_RTS);
    out(UART_IER, IER_RX_DATA);
    line().push("k");
    cpu_pause();
    EXPECT_EQ(in(UART_IIR), IIR_RX_DATA);
    EXPECT_FALSE(uart_snapshot(COM1).irq_output);
    EXPECT_FALSE(uart_irq_level(IRQ));
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(uart_snapshot(COM1).irq_output);
    EXPECT_TRUE(uart_irq_level(IRQ));
    EXPECT_EQ(pic_snapshot(false).irr & (1 << IRQ), 1 << IRQ);
    in(UART_RBR);
    EXPECT_FALSE(uart_irq_level(IRQ));
}

TEST_F(UartTest, IrqFollowsOnlyEnabledCauses) {
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    in(UART_MSR);
    line().push("k");
    cpu_pause();
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);  // IER is 0
    EXPECT_FALSE(uart_irq_level(IRQ));
    out(UART_IER, IER_RX_DATA);
    EXPECT_TRUE(uart_irq_level(IRQ));
    out(UART_IER, 0);
    EXPECT_FALSE(uart_irq_level(IRQ));
}

TEST_F(UartTest, PortsSharingAnIrqDriveItTogether) {
    const std::uint16_t com3 = COM_BASE[2];
    out(UART_MCR, MCR_OUT2);
    port_out(static_cast<std::uint16_t>(com3 + UART_MCR), MCR_OUT2);
    out(UART_IER, IER_TX_EMPTY);
    port_out(static_cast<std::uint16_t>(com3 + UART_IER), IER_TX_EMPTY);
    EXPECT_TRUE(uart_irq_level(IRQ));
    in(UART_IIR);  // COM1's cause cleared; COM3 still holds the line
    EXPECT_TRUE(uart_irq_level(IRQ));
    port_in(static_cast<std::uint16_t>(com3 + UART_IIR));
    EXPECT_FALSE(uart_irq_level(IRQ));
}

TEST_F(UartTest, InterruptReachesTheVectorThroughThePic) {
    static std::string first_call;
    static int calls;
    first_call.clear();
    calls = 0;
    set_interrupt_vector(PIC_MASTER_VECTOR_BASE + IRQ, [] {
        ++calls;
        while (!(port_in(BASE + UART_IIR) & IIR_NO_INTERRUPT)) {
            const char c = static_cast<char>(port_in(BASE + UART_RBR));
            if (calls == 1) first_call += c;
        }
        port_out(PIC_MASTER_COMMAND, PIC_EOI);
    });
    port_out(PIC_MASTER_DATA, static_cast<std::uint8_t>(port_in(PIC_MASTER_DATA) & ~(1 << IRQ)));
    out(UART_IER, IER_RX_DATA);
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    line().push("abc");
    cpu_pause();
    // The handler's rescan took every byte as it arrived. Each byte's arrival was a new edge on
    // the line, latched while the handler ran, so the controller may call it once more after
    // the EOI, to find nothing: as on the real thing.
    EXPECT_EQ(first_call, "abc");
    EXPECT_GE(calls, 1);
    EXPECT_EQ(line().pending_input(), 0u);
    EXPECT_EQ(pic_snapshot(false).isr, 0);
    EXPECT_EQ(pic_snapshot(false).irr & (1 << IRQ), 0);
}

TEST_F(UartTest, LoopbackKeepsTheLineAndTheBusOutOfIt) {
    out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    in(UART_MSR);
    out(UART_MCR, MCR_LOOPBACK | MCR_OUT2 | MCR_OUT1);
    EXPECT_TRUE(line().dtr());  // the line keeps what it had
    EXPECT_EQ(in(UART_MSR) & ~MSR_DELTAS, MSR_DCD | MSR_RI);
    out(UART_IER, IER_RX_DATA);
    out(UART_THR, 'q');
    EXPECT_EQ(in(UART_IIR), IIR_RX_DATA);
    EXPECT_FALSE(uart_irq_level(IRQ));
    EXPECT_EQ(in(UART_RBR), 'q');
    EXPECT_TRUE(line().take_sent().empty());
}

TEST_F(UartTest, RingTrailingEdgeSetsTeri) {
    out(UART_MCR, MCR_LOOPBACK | MCR_OUT1);
    in(UART_MSR);
    out(UART_MCR, MCR_LOOPBACK);
    EXPECT_EQ(in(UART_MSR), MSR_TERI);
}

TEST_F(UartTest, ScratchRegisterAndFifoControl) {
    out(UART_SCR, 0x5A);
    EXPECT_EQ(in(UART_SCR), 0x5A);
    out(UART_FCR, FCR_ENABLE);
    EXPECT_EQ(in(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT);
    out(UART_MCR, MCR_DTR);
    line().push("z");
    cpu_pause();
    out(UART_FCR, FCR_ENABLE | FCR_CLEAR_RX);
    EXPECT_FALSE(in(UART_LSR) & LSR_DR);
    out(UART_FCR, 0);
    EXPECT_EQ(in(UART_IIR), IIR_NO_INTERRUPT);
}

TEST_F(UartTest, EachPortHasItsOwnRegistersAndLine) {
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        SCOPED_TRACE(com);
        const std::uint16_t base = COM_BASE[com - 1];
        port_out(static_cast<std::uint16_t>(base + UART_MCR), MCR_DTR);
        port_out(static_cast<std::uint16_t>(base + UART_THR), static_cast<std::uint8_t>('0' + com));
        EXPECT_EQ(test_machine::line(com).take_sent(), std::string(1, static_cast<char>('0' + com)));
    }
}

}  // namespace
