// SPDX-License-Identifier: MIT
// The UART driver on the test machine: opening and closing, line parameters, the rings and the
// interrupt handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "comm/uart.h"
#include "comm_support.h"
#include "platform/cpu.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"

using namespace zelvoran;

using namespace comm_test;
using test_machine::line;

namespace {

// Takes every byte in the receive ring, oldest first.
std::string drain(std::uint8_t com) {
    std::string bytes;
    while (!(uart_port(com).status & RX_EMPTY))
        bytes.push_back(static_cast<char>(uart_get_char(com)));
    return bytes;
}

void expect_same_record(const UartPort& a, const UartPort& b) {
    EXPECT_EQ(a.is_open, b.is_open);
    EXPECT_EQ(a.rx_buffer, b.rx_buffer);
    EXPECT_EQ(a.tx_buffer, b.tx_buffer);
    EXPECT_EQ(a.rx_size, b.rx_size);
    EXPECT_EQ(a.tx_size, b.tx_size);
    EXPECT_EQ(a.rx_head, b.rx_head);
    EXPECT_EQ(a.rx_tail, b.rx_tail);
    EXPECT_EQ(a.tx_head, b.tx_head);
    EXPECT_EQ(a.tx_tail, b.tx_tail);
    EXPECT_EQ(a.rts_off_mark, b.rts_off_mark);
    EXPECT_EQ(a.rts_on_mark, b.rts_on_mark);
    EXPECT_EQ(a.xon_char, b.xon_char);
    EXPECT_EQ(a.xoff_char, b.xoff_char);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.handshake, b.handshake);
}

// Opens a port and sets it up as the selection layer does.
void open_port(std::uint8_t com, std::uint16_t rx_size = 2048, std::uint16_t tx_size = 2048) {
    ASSERT_TRUE(uart_open(com, rx_size, tx_size));
    uart_set_line(com, 115200, 8, 'N', 1);
}

}  // namespace

TEST(UartStart, EveryPortAtItsStartValues) {
    start();
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        SCOPED_TRACE(com);
        expect_same_record(uart_port(com), UartPort{});
        EXPECT_EQ(uart_port(com).status, RX_EMPTY | TX_EMPTY);
        EXPECT_EQ(uart_port(com).rts_off_mark, 0xFFFF);
        EXPECT_EQ(uart_port(com).xoff_char, 0x13);
    }
    EXPECT_FALSE(irq_on_slave);
    EXPECT_EQ(saved_ier, 0);
    for (InterruptVector v : saved_vectors) EXPECT_EQ(v, 0u);
}

TEST(UartStart, ActivePortsZeroUntilSet) {
    test_machine::bind();
    uart_start();
    EXPECT_EQ(active_ports.base[0], 0);
    EXPECT_EQ(active_ports.irq[0], 0);
    EXPECT_EQ(default_port_table.port_count, 4);
    EXPECT_EQ(default_port_table.base[3], 0x2E8);
    EXPECT_EQ(default_port_table.irq[2], 4);
}

TEST(UartOpen, ProgramsTheUartAndTheController) {
    start();
    set_interrupt_vector(COM1_VECTOR, sentinel_handler);
    const InterruptVector sentinel = get_interrupt_vector(COM1_VECTOR);
    port_out(default_port_table.base[0] + UART_IER, IER_MODEM_STATUS);  // left by earlier software
    ASSERT_TRUE(irq_masked(4));

    ASSERT_TRUE(uart_open(1, 100, 50));
    EXPECT_EQ(reg(1, UART_IER), IER_RX_DATA | IER_LINE_STATUS | IER_MODEM_STATUS);
    EXPECT_EQ(reg(1, UART_MCR) & (MCR_DTR | MCR_RTS | MCR_OUT2), MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_EQ(test_machine::vector_handler(COM1_VECTOR), &uart_interrupt);
    EXPECT_EQ(saved_vectors[4], sentinel);
    EXPECT_EQ(saved_ier, IER_MODEM_STATUS);
    EXPECT_FALSE(irq_masked(4));
    EXPECT_FALSE(irq_on_slave);
    EXPECT_TRUE(line(1).dtr());
    EXPECT_TRUE(line(1).rts());

    const UartPort& p = uart_port(1);
    EXPECT_TRUE(p.is_open);
    EXPECT_EQ(p.rx_size, 100);
    EXPECT_EQ(p.tx_size, 50);
    EXPECT_NE(p.rx_buffer, nullptr);
    EXPECT_NE(p.tx_buffer, nullptr);
    EXPECT_EQ(p.rts_off_mark, 99);
    EXPECT_EQ(p.rts_on_mark, 98);
    EXPECT_TRUE(interrupts_enabled());
}

TEST(UartOpen, RefusesPortsOutOfRangeAndOpenPorts) {
    start();
    const InterruptVector vector = get_interrupt_vector(COM1_VECTOR);
    EXPECT_FALSE(uart_open(0, 16, 16));
    EXPECT_FALSE(uart_open(5, 16, 16));
    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), vector);
    ASSERT_TRUE(uart_open(1, 16, 16));
    const std::size_t heap = test_machine::heap_in_use();
    EXPECT_FALSE(uart_open(1, 16, 16));
    EXPECT_EQ(test_machine::heap_in_use(), heap);  // nothing allocated for the refused open
    EXPECT_FALSE(uart_cts_low(5));
    EXPECT_FALSE(uart_carrier(0));
    EXPECT_FALSE(uart_transmitter_busy(5));
    EXPECT_EQ(uart_buffer_count(2, 'I'), 0);  // not open
    EXPECT_EQ(uart_get_char(5), 0);
}

// Before the table names a base (or where it names base 0) a port is unknown: base 0 would reach
// I/O ports 0 to 7 (the DMA controller on a PC), whose unclaimed reads (FFh) show a carrier.
TEST(UartOpen, PortsWithoutABaseAreUnknown) {
    struct Case {
        const char* what;
        PortTable table;
    };
    const Case cases[] = {
        {"before set_active_ports", PortTable{}},
        {"base 0 in the table", PortTable{COM_PORTS, {0, 0, 0, 0}, {4, 3, 4, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        active_ports = c.table;
        const InterruptVector vector = get_interrupt_vector(COM1_VECTOR);
        const std::size_t heap = test_machine::heap_in_use();
        EXPECT_FALSE(uart_open(1, 16, 16));
        EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), vector);
        EXPECT_EQ(test_machine::heap_in_use(), heap);
        EXPECT_FALSE(uart_carrier(1));
        EXPECT_FALSE(uart_cts_low(1));
        EXPECT_FALSE(uart_transmitter_busy(1));
        uart_set_dtr(1, true);
        EXPECT_FALSE(line(1).opened());  // COM1's UART was not touched either
    }
}

TEST(UartOpen, SlaveIrqUnmasksTheCascadeAndTheLine) {
    start();
    active_ports.irq[0] = 10;  // a board jumpered to IRQ 10 (its interrupts never come)
    const InterruptVector vector = get_interrupt_vector(irq_vector(10));
    ASSERT_TRUE(uart_open(1, 16, 16));
    EXPECT_TRUE(irq_on_slave);
    EXPECT_EQ(test_machine::vector_handler(irq_vector(10)), &uart_interrupt);
    EXPECT_EQ(irq_vector(10), 0x72);
    EXPECT_FALSE(irq_masked(2));
    EXPECT_FALSE(irq_masked(10));
    uart_close(1);
    EXPECT_TRUE(irq_masked(10));
    EXPECT_FALSE(irq_masked(2));  // the cascade stays open
    EXPECT_EQ(get_interrupt_vector(irq_vector(10)), vector);
}

// A failed ring allocation ends the program with 203; the exit chain then finds the vector, the
// mask and the UART as they were.
namespace failed_open {
InterruptVector vector_before;
std::uint8_t mask_before, ier_before, mcr_before;

void check_untouched() {
    const bool same = get_interrupt_vector(COM1_VECTOR) == vector_before &&
                      port_in(PIC_MASTER_DATA) == mask_before &&
                      reg(1, UART_IER) == ier_before && reg(1, UART_MCR) == mcr_before &&
                      !uart_port(1).is_open;
    std::fprintf(stderr, same ? "vector and mask untouched\n" : "hardware touched\n");
}

void open_with_heap(std::size_t room) {
    start();
    set_interrupt_vector(COM1_VECTOR, sentinel_handler);
    vector_before = get_interrupt_vector(COM1_VECTOR);
    mask_before = port_in(PIC_MASTER_DATA);
    ier_before = reg(1, UART_IER);
    mcr_before = reg(1, UART_MCR);
    test_machine::set_heap_limit(test_machine::heap_in_use() + room);
    exit_proc = check_untouched;
    uart_open(1, 2048, 2048);
    std::fprintf(stderr, "the open came back\n");
    std::_Exit(1);
}
}  // namespace failed_open

TEST(UartOpenDeathTest, FailedAllocationLeavesVectorAndMaskAsFound) {
    struct Case {
        const char* name;
        std::size_t room;
    };
    const Case cases[] = {{"no room for the receive ring", 1000},
                          {"no room for the transmit ring", 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(failed_open::open_with_heap(c.room),
                    testing::ExitedWithCode(runtime_error::HEAP_OVERFLOW),
                    "vector and mask untouched");
    }
}

TEST(UartClose, PutsBackVectorMaskAndIer) {
    start();
    set_interrupt_vector(COM1_VECTOR, sentinel_handler);
    port_out(default_port_table.base[0] + UART_IER, IER_LINE_STATUS);
    const std::uint8_t mask = port_in(PIC_MASTER_DATA);
    const std::size_t heap = test_machine::heap_in_use();
    open_port(1);
    uart_close(1);
    EXPECT_FALSE(uart_port(1).is_open);
    EXPECT_EQ(test_machine::vector_handler(COM1_VECTOR), &sentinel_handler);
    EXPECT_EQ(port_in(PIC_MASTER_DATA), mask);
    EXPECT_EQ(reg(1, UART_IER), IER_LINE_STATUS);
    EXPECT_EQ(test_machine::heap_in_use(), heap);
    // DTR and RTS stay as they were: closing is not hanging up.
    EXPECT_TRUE(line(1).dtr());
    EXPECT_TRUE(line(1).rts());
    EXPECT_TRUE(reg(1, UART_MCR) & MCR_OUT2);
    // And it can be opened again.
    EXPECT_TRUE(uart_open(1, 16, 16));
}

TEST(UartClose, SharedIrqStaysServedUntilTheLastPortCloses) {
    start();
    set_interrupt_vector(COM1_VECTOR, sentinel_handler);
    const InterruptVector sentinel = get_interrupt_vector(COM1_VECTOR);
    const InterruptVector com2_vector = get_interrupt_vector(COM2_VECTOR);
    const std::uint8_t mask = port_in(PIC_MASTER_DATA);
    open_port(1);  // IRQ 4
    open_port(3);  // IRQ 4 too
    open_port(2);  // IRQ 3
    EXPECT_EQ(saved_vectors[4], sentinel);  // not overwritten by the second open

    uart_close(1);
    EXPECT_EQ(test_machine::vector_handler(COM1_VECTOR), &uart_interrupt);
    EXPECT_FALSE(irq_masked(4));
    receive(3, "still served");
    EXPECT_EQ(drain(3), "still served");

    uart_close(2);
    EXPECT_EQ(get_interrupt_vector(COM2_VECTOR), com2_vector);
    EXPECT_TRUE(irq_masked(3));
    EXPECT_EQ(test_machine::vector_handler(COM1_VECTOR), &uart_interrupt);

    uart_close(3);
    EXPECT_EQ(test_machine::vector_handler(COM1_VECTOR), &sentinel_handler);
    EXPECT_TRUE(irq_masked(4));
    EXPECT_EQ(port_in(PIC_MASTER_DATA), mask);
}

TEST(UartClose, CloseAllClosesEveryOpenPortAndIgnoresOthers) {
    start();
    const InterruptVector com2_vector = get_interrupt_vector(COM2_VECTOR);
    open_port(2);
    open_port(4);
    uart_close(1);  // not open: nothing happens
    EXPECT_EQ(test_machine::vector_handler(COM2_VECTOR), &uart_interrupt);
    uart_close_all();
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) EXPECT_FALSE(uart_port(com).is_open);
    EXPECT_EQ(get_interrupt_vector(COM2_VECTOR), com2_vector);
    EXPECT_TRUE(irq_masked(3));
}

TEST(UartSetLine, DivisorTable) {
    struct Case {
        std::int32_t speed;
        std::uint16_t divisor;
    };
    const Case cases[] = {
        {0, 384},     {-5, 384},    {299, 384},   {300, 384},    {600, 192},  {1200, 96},
        {2400, 48},   {4800, 24},   {9600, 12},   {14400, 8},    {19200, 6},  {28800, 4},
        {33600, 3},   {38400, 3},   {57600, 2},   {76800, 2},    {115200, 1}, {230400, 1},
        {2147483647, 1},
    };
    start();
    open_port(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(uart_divisor(c.speed), c.divisor);
        uart_set_line(1, c.speed, 8, 'N', 1);
        EXPECT_EQ(divisor(1), c.divisor);
        EXPECT_EQ(reg(1, UART_LCR) & LCR_DLAB, 0);
        EXPECT_EQ(line(1).speed_bps(), 115200u / c.divisor);
    }
}

// The divisor is worked out in integers; it must be the one of the floating-point rule, 2304 over
// speed / 50 rounded with a half going up, at every speed, the halves included.
TEST(UartSetLine, IntegerDivisorMatchesTheFloatingPointRuleAtEverySpeed) {
    const auto floating_divisor = [](std::int32_t speed) {
        const std::int32_t clamped = speed < 300 ? 300 : speed > 115200 ? 115200 : speed;
        return static_cast<std::uint16_t>(2304.0 / (static_cast<double>(clamped) / 50.0) + 0.5);
    };
    int mismatches = 0;
    for (std::int32_t speed = 1; speed <= 130000; ++speed) {
        if (uart_divisor(speed) == floating_divisor(speed)) continue;
        if (++mismatches <= 5) ADD_FAILURE() << "speed " << speed << ": " << uart_divisor(speed);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(UartClose, PutsBackAVectorOutsideTheKitExactly) {
    start();
    const InterruptVector bios = 0xF000FEA5;  // a far address into ROM, as a BIOS leaves it
    set_interrupt_vector(COM1_VECTOR, bios);
    open_port(1);
    EXPECT_EQ(saved_vectors[4], bios);
    EXPECT_EQ(test_machine::vector_handler(COM1_VECTOR), &uart_interrupt);
    uart_close(1);
    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), bios);
}

TEST(UartSetLine, ParityDataAndStopBitsForcedIntoRange) {
    struct Case {
        const char* name;
        std::uint8_t data_bits;
        char parity;
        std::uint8_t stop_bits;
        std::uint8_t lcr;
    };
    const Case cases[] = {
        {"8N1", 8, 'N', 1, LCR_DATA_8 | LCR_STOP_1 | LCR_PARITY_NONE},
        {"7E1", 7, 'E', 1, 0x02 | LCR_PARITY_EVEN},
        {"lower-case e is even", 8, 'e', 1, LCR_DATA_8 | LCR_PARITY_EVEN},
        {"odd", 8, 'o', 1, LCR_DATA_8 | LCR_PARITY_ODD},
        {"mark", 8, 'M', 1, LCR_DATA_8 | LCR_PARITY_MARK},
        {"space", 8, 's', 1, LCR_DATA_8 | LCR_PARITY_SPACE},
        {"X is none", 8, 'X', 1, LCR_DATA_8 | LCR_PARITY_NONE},
        {"5 data bits", 5, 'N', 1, LCR_DATA_5},
        {"6 data bits", 6, 'N', 2, 0x01 | LCR_STOP_2},
        {"9 data bits become 8", 9, 'N', 1, LCR_DATA_8},
        {"4 data bits become 8", 4, 'N', 1, LCR_DATA_8},
        {"0 stop bits become 1", 8, 'N', 0, LCR_DATA_8 | LCR_STOP_1},
        {"3 stop bits become 1", 8, 'N', 3, LCR_DATA_8 | LCR_STOP_1},
        {"2 stop bits", 8, 'N', 2, LCR_DATA_8 | LCR_STOP_2},
    };
    start();
    open_port(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uart_set_line(1, 2400, c.data_bits, c.parity, c.stop_bits);
        EXPECT_EQ(reg(1, UART_LCR), c.lcr);
        EXPECT_EQ(divisor(1), 48);
    }
}

TEST(UartSetLine, RaisesDtrAndRtsAndEmptiesBothRings) {
    start();
    open_port(1);
    receive(1, "stale input");
    uart_set_dtr(1, false);
    EXPECT_FALSE(line(1).dtr());
    line(1).set_carrier(true);  // a new call on the line
    uart_set_line(1, 9600, 8, 'N', 1);
    EXPECT_TRUE(line(1).dtr());
    EXPECT_TRUE(line(1).rts());
    EXPECT_EQ(uart_port(1).status & (RX_EMPTY | TX_EMPTY), RX_EMPTY | TX_EMPTY);
    EXPECT_EQ(uart_buffer_count(1, 'I'), 2048);
    EXPECT_TRUE(interrupts_enabled());
}

TEST(UartSetLine, IgnoresClosedAndUnknownPorts) {
    start();
    uart_set_line(1, 300, 7, 'E', 2);
    EXPECT_NE(reg(1, UART_LCR), 0x02 | LCR_PARITY_EVEN | LCR_STOP_2);
    uart_set_line(5, 300, 8, 'N', 1);  // must not touch anything
}

TEST(UartModemLines, DtrCtsAndCarrierFollowTheLine) {
    start();
    // These work on a port that is not open (once DTR has connected the line).
    open_port(1);
    uart_close(1);
    EXPECT_TRUE(uart_carrier(1));
    EXPECT_FALSE(uart_cts_low(1));
    line(1).set_cts(false);
    EXPECT_TRUE(uart_cts_low(1));
    line(1).set_carrier(false);
    EXPECT_FALSE(uart_carrier(1));

    open_port(2);
    EXPECT_TRUE(line(2).dtr());
    uart_set_dtr(2, false);
    EXPECT_FALSE(reg(2, UART_MCR) & MCR_DTR);
    EXPECT_TRUE(reg(2, UART_MCR) & MCR_RTS);  // the other bits kept
    EXPECT_FALSE(line(2).carrier());           // dropping DTR hangs up
    EXPECT_FALSE(uart_carrier(2));
    uart_set_dtr(2, true);
    EXPECT_TRUE(reg(2, UART_MCR) & MCR_DTR);
    settle();
    EXPECT_FALSE(uart_transmitter_busy(2));
}

TEST(UartRing, HoldsItsSizeAndDropsTheNextByte) {
    for (std::uint16_t size : {1, 2, 7, 2048}) {
        SCOPED_TRACE(size);
        start();
        open_port(1, size, 16);
        const std::string bytes = all_byte_values(size + 1u);

        receive(1, bytes.substr(0, size - 1u));
        EXPECT_FALSE(uart_port(1).status & RX_FULL);
        receive(1, bytes.substr(size - 1u, 1));  // the n-th store fills the ring
        EXPECT_EQ(uart_port(1).status & (RX_FULL | RX_LOST | RX_EMPTY), RX_FULL);
        EXPECT_EQ(uart_buffer_count(1, 'I'), 0);  // the free space, not the bytes held
        EXPECT_EQ(uart_input_room(1), 0);

        receive(1, bytes.substr(size, 1));  // the (n+1)-th is dropped
        EXPECT_EQ(line(1).pending_input(), 0u);
        EXPECT_EQ(uart_port(1).status & (RX_FULL | RX_LOST), RX_FULL | RX_LOST);
        EXPECT_EQ(uart_buffer_count(1, 'I'), 0);

        EXPECT_EQ(static_cast<char>(uart_get_char(1)), bytes[0]);
        EXPECT_EQ(uart_port(1).status & (RX_FULL | RX_LOST), 0);  // one read clears both
        EXPECT_EQ(uart_buffer_count(1, 'I'), 1);
        EXPECT_EQ(drain(1), bytes.substr(1, size - 1u));
        EXPECT_EQ(uart_buffer_count(1, 'I'), size);
    }
}

TEST(UartRing, WrapsAroundInOrder) {
    start();
    open_port(1, 5, 5);
    std::string got;
    const std::string bytes = all_byte_values(23);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        receive(1, bytes.substr(i, 3));
        got += drain(1);
    }
    EXPECT_EQ(got, bytes);
}

TEST(UartRing, GetCharOnEmptyRingGivesZeroAndChangesNothing) {
    start();
    open_port(1, 8, 8);
    receive(1, "abc");
    EXPECT_EQ(drain(1), "abc");  // the indices now stand away from 0
    const UartPort before = uart_port(1);
    const std::uint8_t ier = reg(1, UART_IER), mcr = reg(1, UART_MCR);
    EXPECT_EQ(uart_get_char(1), 0);
    expect_same_record(uart_port(1), before);
    EXPECT_EQ(reg(1, UART_IER), ier);
    EXPECT_EQ(reg(1, UART_MCR), mcr);
    EXPECT_TRUE(interrupts_enabled());
}

TEST(UartRing, ReceivedNulIsAByte) {
    start();
    open_port(1);
    receive(1, std::string("\0", 1));
    EXPECT_FALSE(uart_port(1).status & RX_EMPTY);
    EXPECT_EQ(uart_buffer_count(1, 'I'), 2047);
    EXPECT_EQ(uart_get_char(1), 0);
    EXPECT_TRUE(uart_port(1).status & RX_EMPTY);
}

TEST(UartRing, WaitCharTakesTheOldestByte) {
    start();
    open_port(1);
    receive(1, "xy");
    EXPECT_EQ(uart_wait_char(1), 'x');
    EXPECT_EQ(uart_wait_char(1), 'y');
    EXPECT_EQ(uart_wait_char(3), 0);  // not open: no wait
}

TEST(UartTransmit, RingDrainsThroughTheHandlerAndTheInterruptTurnsOff) {
    start();
    open_port(1, 16, 16);
    for (char ch : std::string("hello")) uart_put_char(1, static_cast<std::uint8_t>(ch));
    settle();
    EXPECT_EQ(line(1).take_sent(), "hello");
    EXPECT_TRUE(uart_port(1).status & TX_EMPTY);
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
    EXPECT_EQ(uart_buffer_count(1, 'O'), 0);
    EXPECT_EQ(uart_port(1).tx_tail, uart_port(1).tx_head);
}

TEST(UartTransmit, WaitingWritesCarryMoreThanTheRingInOrder) {
    start();
    open_port(1, 16, 7);
    const std::string bytes = all_byte_values(1000);
    for (char ch : bytes) uart_wait_put_char(1, static_cast<std::uint8_t>(ch));
    uart_wait_sent(1);
    EXPECT_TRUE(uart_port(1).status & TX_EMPTY);
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
    settle();
    EXPECT_EQ(line(1).take_sent(), bytes);
}

TEST(UartTransmit, FullRingDropsTheByteUntilTheNextTransmitInterrupt) {
    start();
    open_port(1, 16, 4);
    uart_port(1).handshake = HS_CTS;
    line(1).set_cts(false);
    settle();
    ASSERT_TRUE(uart_port(1).status & TX_HELD_CTS);

    for (char ch : std::string("abcd")) uart_put_char(1, static_cast<std::uint8_t>(ch));
    EXPECT_EQ(uart_port(1).status & (TX_FULL | TX_LOST), TX_FULL);
    EXPECT_EQ(uart_buffer_count(1, 'O'), 4);
    uart_put_char(1, 'e');
    EXPECT_EQ(uart_port(1).status & (TX_FULL | TX_LOST), TX_FULL | TX_LOST);
    settle();
    EXPECT_EQ(line(1).take_sent(), "");  // held: nothing leaves

    line(1).set_cts(true);
    settle();
    EXPECT_FALSE(uart_port(1).status & TX_HELD_CTS);
    EXPECT_EQ(uart_port(1).status & (TX_FULL | TX_LOST), 0);
    EXPECT_EQ(line(1).take_sent(), "abcd");
    EXPECT_TRUE(uart_port(1).status & TX_EMPTY);
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
}

TEST(UartTransmit, PurgeEmptiesTheRingAndTheInterruptTurnsItselfOff) {
    start();
    open_port(1, 16, 16);
    uart_port(1).handshake = HS_XON_XOFF;
    receive(1, "\x13");
    uart_put_char(1, 'a');
    uart_put_char(1, 'b');
    EXPECT_EQ(uart_buffer_count(1, 'O'), 2);
    uart_purge(1, 'o');
    EXPECT_EQ(uart_buffer_count(1, 'O'), 0);
    receive(1, "\x11");
    EXPECT_EQ(line(1).take_sent(), "");
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
}

TEST(UartBufferCount, LettersAndLimits) {
    start();
    open_port(1, 10, 6);
    EXPECT_EQ(uart_buffer_count(1, 'I'), 10);
    EXPECT_EQ(uart_buffer_count(1, 'i'), 10);
    EXPECT_EQ(uart_buffer_count(1, 'O'), 0);
    EXPECT_EQ(uart_buffer_count(1, 'B'), 0);
    receive(1, "0123456789");
    EXPECT_EQ(uart_buffer_count(1, 'I'), 0);
    EXPECT_EQ(uart_buffer_count(1, 'B'), 0);
    uart_purge(1, 'X');  // unknown letter: nothing happens
    EXPECT_EQ(uart_buffer_count(1, 'I'), 0);
    uart_purge(1, 'i');
    EXPECT_EQ(uart_buffer_count(1, 'I'), 10);

    uart_port(1).handshake = HS_CTS;
    line(1).set_cts(false);
    settle();
    for (int i = 0; i < 6; ++i) uart_put_char(1, 'z');
    EXPECT_EQ(uart_buffer_count(1, 'o'), 6);
    uart_purge(1, 'B');
    EXPECT_EQ(uart_buffer_count(1, 'O'), 0);
}

TEST(UartHandshake, XonXoffNeverReachTheRingAndHoldTransmission) {
    start();
    open_port(1, 16, 16);
    uart_port(1).handshake = HS_XON_XOFF;

    receive(1, "\x13");
    EXPECT_TRUE(uart_port(1).status & TX_HELD_XOFF);
    EXPECT_TRUE(uart_port(1).status & RX_EMPTY);

    for (char ch : std::string("held")) uart_put_char(1, static_cast<std::uint8_t>(ch));
    settle();
    EXPECT_EQ(line(1).take_sent(), "");
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);

    receive(1, "x\x13y");  // a second XOFF changes nothing
    EXPECT_EQ(line(1).take_sent(), "");

    receive(1, "\x11z");
    EXPECT_FALSE(uart_port(1).status & TX_HELD_XOFF);
    EXPECT_EQ(line(1).take_sent(), "held");  // the end of the hold restarts transmission
    EXPECT_EQ(drain(1), "xyz");
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
}

TEST(UartHandshake, WithoutXonXoffTheCharactersAreData) {
    start();
    open_port(1, 16, 16);
    receive(1, "\x13\x11");
    EXPECT_FALSE(uart_port(1).status & TX_HELD_XOFF);
    EXPECT_EQ(drain(1), "\x13\x11");
}

TEST(UartHandshake, RtsFollowsTheReceiveWaterMarks) {
    start();
    open_port(1);  // 2048 slots: RTS drops at 2047 held and rises at 2046
    uart_port(1).handshake = HS_RTS;
    const std::string bytes = all_byte_values(2048);

    receive(1, bytes.substr(0, 2046));
    EXPECT_TRUE(line(1).rts());
    receive(1, bytes.substr(2046, 1));  // the 2047th byte
    EXPECT_FALSE(line(1).rts());
    EXPECT_FALSE(reg(1, UART_MCR) & MCR_RTS);
    EXPECT_TRUE(reg(1, UART_MCR) & MCR_DTR);

    EXPECT_EQ(static_cast<char>(uart_get_char(1)), bytes[0]);  // leaves 2046
    EXPECT_TRUE(line(1).rts());

    receive(1, bytes.substr(2047, 1));  // 2047 held again
    EXPECT_FALSE(line(1).rts());
    EXPECT_EQ(uart_get_char(1), static_cast<std::uint8_t>(bytes[1]));  // 2046 again
    EXPECT_TRUE(line(1).rts());
}

TEST(UartHandshake, RtsStaysDownUntilTheReadLeavesTheLowMark) {
    start();
    open_port(1, 8, 8);  // drops at 7, rises at 6
    uart_port(1).handshake = HS_RTS;
    receive(1, "12345678");  // full
    EXPECT_FALSE(line(1).rts());
    uart_get_char(1);  // 7 held
    EXPECT_FALSE(line(1).rts());
    uart_get_char(1);  // 6 held
    EXPECT_TRUE(line(1).rts());
}

TEST(UartHandshake, CtsHoldsAndReleasesTransmission) {
    start();
    open_port(1, 16, 16);
    uart_port(1).handshake = HS_CTS;
    line(1).set_cts(false);
    settle();
    EXPECT_TRUE(uart_port(1).status & TX_HELD_CTS);
    uart_put_char(1, 'q');
    settle();
    EXPECT_EQ(line(1).take_sent(), "");
    line(1).set_cts(true);
    settle();
    EXPECT_FALSE(uart_port(1).status & TX_HELD_CTS);
    EXPECT_EQ(line(1).take_sent(), "q");
}

// Two ports on IRQ 3 raise their interrupts while a lower-priority IRQ 4 is in service: one
// invocation serves both and acknowledges once, so IRQ 4 stays in service for its own handler.
namespace shared_irq {
int uart_calls;
std::uint8_t in_service_after;

void counting_uart_handler() {
    ++uart_calls;
    uart_interrupt();
}

void com1_raw_handler() {
    test_machine::line(2).push("b");
    test_machine::line(4).push("d");
    for (int i = 0; i < 16; ++i) cpu_pause();  // flag clear: the bytes reach the UARTs only
    interrupts_on();                            // IRQ 3 nests here
    interrupts_off();
    in_service_after = pic_snapshot(false).isr;
    (void)port_in(default_port_table.base[0] + UART_RBR);
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
}
}  // namespace shared_irq

TEST(UartInterrupt, OneInvocationServesBothPortsAndAcknowledgesOnce) {
    start();
    open_port(2);
    open_port(4);
    shared_irq::uart_calls = 0;
    shared_irq::in_service_after = 0xFF;
    set_interrupt_vector(COM2_VECTOR, shared_irq::counting_uart_handler);

    // COM1 programmed by hand as a device on IRQ 4.
    const std::uint16_t com1 = default_port_table.base[0];
    port_out(com1 + UART_IER, IER_RX_DATA);
    port_out(com1 + UART_MCR, MCR_OUT2 | MCR_DTR);
    set_interrupt_vector(COM1_VECTOR, shared_irq::com1_raw_handler);
    port_out(PIC_MASTER_DATA, static_cast<std::uint8_t>(port_in(PIC_MASTER_DATA) & ~(1u << 4)));
    line(1).push("x");
    settle();

    EXPECT_EQ(shared_irq::uart_calls, 1);
    EXPECT_EQ(shared_irq::in_service_after, 1u << 4);
    EXPECT_EQ(drain(2), "b");
    EXPECT_EQ(drain(4), "d");
    EXPECT_EQ(pic_snapshot(false).isr, 0);
}

TEST(UartInterrupt, TwoPortsPendingTogetherTakeOneInvocation) {
    start();
    open_port(1);
    open_port(3);
    shared_irq::uart_calls = 0;
    set_interrupt_vector(COM1_VECTOR, shared_irq::counting_uart_handler);
    interrupts_off();
    line(1).push("1");
    line(3).push("3");
    for (int i = 0; i < 16; ++i) cpu_pause();
    interrupts_on();
    settle();
    EXPECT_EQ(shared_irq::uart_calls, 1);
    EXPECT_EQ(drain(1), "1");
    EXPECT_EQ(drain(3), "3");
    EXPECT_EQ(pic_snapshot(false).isr, 0);
}

// The handler's THR write raises THR empty again, and its IER write withdraws it before the end
// of interrupt: on an 8259A that request is gone, so each byte costs one invocation, not two.
TEST(UartInterrupt, EachByteSentTakesOneInvocation) {
    start();
    open_port(1);
    shared_irq::uart_calls = 0;
    set_interrupt_vector(COM1_VECTOR, shared_irq::counting_uart_handler);
    for (char ch : std::string("hello")) uart_wait_put_char(1, static_cast<std::uint8_t>(ch));
    settle();
    EXPECT_EQ(shared_irq::uart_calls, 5);
    EXPECT_EQ(line(1).take_sent(), "hello");
    EXPECT_EQ(pic_snapshot(false).isr, 0);
}

TEST(UartInterrupt, ModemStatusChangesAreConsumed) {
    start();
    open_port(1);
    for (int i = 0; i < 5; ++i) {
        line(1).set_cts(i % 2 == 0);
        line(1).set_carrier(i % 2 == 1);
        settle();
    }
    EXPECT_TRUE(reg(1, UART_IIR) & IIR_NO_INTERRUPT);
    EXPECT_EQ(pic_snapshot(false).isr, 0);
    receive(1, "ok");
    EXPECT_EQ(drain(1), "ok");
}

// Earlier software may leave a 16550's FIFOs on; the driver neither enables nor disables them.
// The IIR then carries bits 6 and 7, which the handler must look past.
TEST(UartInterrupt, FifosLeftOnAreServedAndNeverRescannedForEver) {
    constexpr std::uint16_t UART_FCR = 2;
    constexpr std::uint8_t FCR_ENABLE = 0x01;
    start();
    port_out(default_port_table.base[0] + UART_FCR, FCR_ENABLE);
    open_port(1, 64, 64);
    EXPECT_EQ(reg(1, UART_IIR) & IIR_FIFOS_ENABLED, IIR_FIFOS_ENABLED);
    receive(1, "fifo in");
    EXPECT_EQ(drain(1), "fifo in");
    for (char ch : std::string("fifo out")) uart_put_char(1, static_cast<std::uint8_t>(ch));
    settle();
    EXPECT_EQ(line(1).take_sent(), "fifo out");
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
    EXPECT_EQ(pic_snapshot(false).isr, 0);
}
