// SPDX-License-Identifier: MIT
// One UART of the model built alone, against a line of the test's own and an IRQ input of its own:
// no machine, no bus, no controller. The driver's headers are included with the model's, as both
// name the chip's registers from platform/hw/, and the driver's values program the model's chip.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "comm/fossil.h"
#include "comm/uart.h"
#include "platform/pc/bus.h"
#include "platform/pc/com_line.h"
#include "platform/pc/fossil.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"

using namespace zelvoran;

namespace {

class FakeLine : public Line {
public:
    void open() override { ++opens; }
    bool receive(std::uint8_t& byte) override {
        if (incoming.empty()) return false;
        byte = incoming.front();
        incoming.pop_front();
        return true;
    }
    void send(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
    void flush() override {}
    bool carrier() override { return true; }
    bool cts() override { return true; }
    void set_dtr(bool on) override { dtr = on; }
    void set_rts(bool on) override { rts = on; }
    void set_speed(std::uint32_t bits_per_second) override { speed = bits_per_second; }

    int opens = 0;
    std::deque<std::uint8_t> incoming;
    std::string sent;
    bool dtr = false;
    bool rts = false;
    std::uint32_t speed = 0;
};

FakeLine* fake_line = nullptr;
Line* find_fake_line(std::uint8_t) { return fake_line; }

constexpr std::uint8_t IRQ4_BIT = 1u << 4;
constexpr std::uint8_t OPEN_MCR = MCR_DTR | MCR_RTS | MCR_OUT2;

class UartAlone : public ::testing::Test {
protected:
    void SetUp() override { fake_line = &line; }
    void TearDown() override { fake_line = nullptr; }

    bool irq_high() const { return (pins.levels & IRQ4_BIT) != 0; }

    FakeLine line;
    IrqPins pins{};
    SharedIrq irq{IrqInput{&pins, IRQ4_BIT}};
    ComLine com{1, find_fake_line};
    Uart uart{COM_BASE[0], irq, com};
};

TEST_F(UartAlone, TheDriversSettingsReachTheLineWhenDtrOpensIt) {
    const std::uint16_t divisor = uart_divisor(2400);
    uart.write(UART_LCR, LCR_DLAB);
    uart.write(UART_DLL, static_cast<std::uint8_t>(divisor));
    uart.write(UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
    uart.write(UART_LCR, LCR_DATA_8 | LCR_STOP_1 | LCR_PARITY_NONE);
    EXPECT_EQ(line.opens, 0);  // nobody listens before DTR
    uart.write(UART_MCR, OPEN_MCR);
    uart.write(UART_MCR, OPEN_MCR);
    EXPECT_EQ(line.opens, 1);
    EXPECT_EQ(line.speed, 2400u);
    EXPECT_TRUE(line.dtr);
    EXPECT_TRUE(line.rts);
    EXPECT_EQ(uart.read(UART_MSR) & (MSR_CTS | MSR_DCD), MSR_CTS | MSR_DCD);
}

TEST_F(UartAlone, BytesGoBothWaysAndTheOutputDrivesItsIrq) {
    uart.write(UART_MCR, OPEN_MCR);
    uart.write(UART_IER, IER_TX_EMPTY);  // THR is empty: raised at once
    EXPECT_TRUE(irq_high());
    EXPECT_EQ(pins.requests & IRQ4_BIT, IRQ4_BIT);
    EXPECT_EQ(uart.read(UART_IIR) & IIR_CAUSE_MASK, IIR_TX_EMPTY);  // the read clears it
    EXPECT_FALSE(irq_high());
    uart.write(UART_THR, 'x');
    EXPECT_EQ(line.sent, "x");

    uart.write(UART_IER, IER_RX_DATA);
    line.incoming.push_back('y');
    uart.look();
    EXPECT_TRUE(irq_high());
    EXPECT_EQ(uart.read(UART_LSR) & LSR_DR, LSR_DR);
    EXPECT_EQ(uart.read(UART_RBR), 'y');
    EXPECT_FALSE(irq_high());
    EXPECT_EQ(uart.snapshot().iir, IIR_NO_INTERRUPT);
}

// Two UARTs on one IRQ, as COM1 and COM3: the input is high while either drives it. (They share
// one line here too, which the first to raise DTR opens, as the UART and the FOSSIL share one.)
TEST_F(UartAlone, SharersDriveTheirIrqTogether) {
    Uart other{COM_BASE[2], irq, com};
    uart.write(UART_MCR, OPEN_MCR);
    other.write(UART_MCR, OPEN_MCR);
    EXPECT_EQ(line.opens, 1);
    uart.write(UART_IER, IER_TX_EMPTY);
    other.write(UART_IER, IER_TX_EMPTY);
    EXPECT_TRUE(irq_high());
    uart.write(UART_IER, 0);
    EXPECT_TRUE(irq_high());  // the other still drives it
    EXPECT_TRUE(other.snapshot().irq_output);
    other.write(UART_IER, 0);
    EXPECT_FALSE(irq_high());
}

}  // namespace
