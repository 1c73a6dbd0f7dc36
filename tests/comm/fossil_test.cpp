// SPDX-License-Identifier: MIT
// The FOSSIL driver on the test machine: each operation as its int 14h calls, checked in the
// machine's interrupt log, and the resident's answers.
#include <gtest/gtest.h>

#include <vector>

#include "comm/driver.h"
#include "comm/fossil.h"
#include "comm_support.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/test_machine.h"

using namespace zelvoran;

using test_machine::line;

namespace {

// The int 14h calls made since the log was last cleared.
std::vector<Registers> fossil_calls() {
    // Copies the register values each call went in with, oldest first, so a test can check both
    // the number of calls and their order. Other interrupts in the log are skipped.
    std::vector<Registers> calls;
    for (const test_machine::InterruptRecord& r : test_machine::interrupt_log())
        if (r.number == intr::FOSSIL) calls.push_back(r.in);
    return calls;
}

// Selecting a port makes int 14h calls of its own, so the log is cleared last and a test sees just
// what it does itself. Ports count from 1 here but from 0 in DX: port 1 goes out as DX 0.
void start_fossil(std::uint8_t port = 1) {
    comm_test::start();
    use_fossil_driver();
    select_port(port);
    test_machine::clear_interrupt_log();
}

// Bytes need some turns of the machine to cross between line and driver, so tests pause after
// pushing input and before looking at what was sent.
void pause_a_while() {
    for (int i = 0; i < 64; ++i) cpu_pause();
}

}  // namespace

TEST(FossilSpeed, TableOfCodes) {
    struct Case {
        std::int32_t speed;
        std::uint8_t al;
    };
    // The top three bits of AL carry the speed and the low five the line format, so 2400 is 0xA0 +
    // 0x03 = 0xA3. Three bits give eight codes, so some are shared: 300 and 57600 are both 0x43. A
    // speed without a code, such as 14400, 0 or 301, gets 0x03, the same as 19200; nothing is
    // rounded to a neighbour.
    const Case cases[] = {
        {300, 0x43},    {600, 0x63},    {1200, 0x83},   {2400, 0xA3},  {4800, 0xC3},
        {9600, 0xE3},   {19200, 0x03},  {38400, 0x23},  {57600, 0x43}, {76800, 0x63},
        {115200, 0x83}, {14400, 0x03},  {28800, 0x03},  {0, 0x03},     {-300, 0x03},
        {301, 0x03},    {230400, 0x03},
    };
    start_fossil();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        test_machine::clear_interrupt_log();
        port_set_baud(c.speed);
        const auto calls = fossil_calls();
        // ASSERT, not EXPECT: the lines below index the vector, which must not be empty.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah(), FOSSIL_SET_BAUD);
        EXPECT_EQ(calls[0].al(), c.al);
        EXPECT_EQ(calls[0].al() & 0x1F, FOSSIL_LINE_8N1);
        EXPECT_EQ(calls[0].dx, 0);
    }
}

TEST(FossilSpeed, KeptPortIsLeftAtItsSpeed) {
    start_fossil();
    // Set after the port was selected, so only the speed change meets the flag.
    keep_port_as_found = true;
    port_set_baud(2400);
    EXPECT_TRUE(fossil_calls().empty());
}

TEST(FossilCalls, EachOperationIsItsFunctionOnThePort) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*operation)();
        std::uint8_t ah;
        int al;  // -1: not looked at
    };
    const Case cases[] = {
        {"send", [] { port_send_char('Q'); }, FOSSIL_TRANSMIT, 'Q'},
        {"set dtr", [] { port_set_dtr(true); }, FOSSIL_DTR, 1},
        {"drop dtr", [] { port_set_dtr(false); }, FOSSIL_DTR, 0},
        {"flush", [] { port_flush_output(); }, FOSSIL_FLUSH_OUTPUT, -1},
        {"purge output", [] { port_purge_output(); }, FOSSIL_PURGE_OUTPUT, -1},
        {"purge input", [] { fossil_purge_input(); }, FOSSIL_PURGE_INPUT, -1},
        {"carrier", [] { (void)port_carrier(); }, FOSSIL_STATUS, -1},
        {"char waiting", [] { (void)port_char_waiting(); }, FOSSIL_STATUS, -1},
        {"deinit", [] { fossil_deinit(); }, FOSSIL_DEINIT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 3 makes DX 2, which a driver stuck on the first port would not produce.
        start_fossil(3);
        c.operation();
        const auto calls = fossil_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah(), c.ah);
        EXPECT_EQ(calls[0].dx, 2);
        if (c.al >= 0) {
            EXPECT_EQ(calls[0].al(), c.al);
        }
    }
}

TEST(FossilReceive, NothingWaitingIsOneStatusCall) {
    start_fossil();
    // Starts nonzero to show that a failed receive overwrites it with 0.
    std::uint8_t ch = 'x';
    EXPECT_FALSE(fossil_receive(ch));
    EXPECT_EQ(ch, 0);
    const auto calls = fossil_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ah(), FOSSIL_STATUS);
    // Makes a status call too, so it comes after the count.
    EXPECT_FALSE(fossil_char_waiting());
}

TEST(FossilReceive, AWaitingByteIsStatusThenReceive) {
    start_fossil();
    // 0xFF checks that the highest byte value arrives as data, not as a sign of no data.
    line(1).push("A\xFF");
    pause_a_while();
    EXPECT_TRUE(port_char_waiting());
    // The check for a waiting byte asked for status itself; without clearing, three calls would be
    // counted.
    test_machine::clear_interrupt_log();
    std::uint8_t ch = 0;
    EXPECT_TRUE(fossil_receive(ch));
    EXPECT_EQ(ch, 'A');
    const auto calls = fossil_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ah(), FOSSIL_STATUS);
    EXPECT_EQ(calls[1].ah(), FOSSIL_RECEIVE);
    port_receive_char(ch);
    EXPECT_EQ(ch, 0xFF);
    port_receive_char(ch);
    EXPECT_EQ(ch, 0);  // nothing more: 0, as a NUL byte would look
    EXPECT_FALSE(port_char_waiting());
}

TEST(FossilLine, SendCarrierAndDtrReachTheLine) {
    start_fossil();
    port_set_baud(38400);
    for (char ch : std::string("via fossil")) port_send_char(static_cast<std::uint8_t>(ch));
    port_flush_output();
    pause_a_while();
    EXPECT_EQ(line(1).take_sent(), "via fossil");
    EXPECT_TRUE(port_carrier());
    line(1).set_carrier(false);
    EXPECT_FALSE(port_carrier());
    // Carrier is raised again first, so the loss checked at the end can only come from DTR.
    line(1).set_carrier(true);
    port_set_dtr(false);
    EXPECT_FALSE(line(1).dtr());
    EXPECT_FALSE(port_carrier());  // dropping DTR hung up
}

TEST(FossilSelect, DeinitialisesThenInitialises) {
    comm_test::start();
    use_fossil_driver();
    test_machine::clear_interrupt_log();
    select_port(2);
    EXPECT_EQ(selected_port, 2);
    EXPECT_EQ(fossil_port, 1);
    EXPECT_TRUE(port_selected_ok);
    const auto calls = fossil_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ah(), FOSSIL_DEINIT);
    // The deinit already goes to the newly chosen port, 2 - 1 = 1, as does the init after it.
    EXPECT_EQ(calls[0].dx, 1);
    EXPECT_EQ(calls[1].ah(), FOSSIL_INIT);
    EXPECT_EQ(calls[1].bx, 0);
    EXPECT_EQ(calls[1].dx, 1);
}

TEST(FossilSelect, MissingFossilLeavesPortNotSelected) {
    comm_test::start();
    // Must be set before selecting, since the answer to init decides port_selected_ok.
    machine_answers().fossil_present = false;
    use_fossil_driver();
    select_port(1);
    EXPECT_FALSE(port_selected_ok);
    EXPECT_FALSE(fossil_init());
    // Later calls are still made.
    test_machine::clear_interrupt_log();
    port_send_char('x');
    EXPECT_EQ(fossil_calls().size(), 1u);
}

TEST(FossilSelect, KeptPortIsPurgedNotInitialised) {
    comm_test::start();
    use_fossil_driver();
    // With this set, selection sends the two purges in place of deinit and init, so a missing
    // driver goes unnoticed.
    keep_port_as_found = true;
    machine_answers().fossil_present = false;  // not asked: the port counts as selected
    test_machine::clear_interrupt_log();
    select_port(1);
    EXPECT_TRUE(port_selected_ok);
    const auto calls = fossil_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ah(), FOSSIL_PURGE_OUTPUT);
    EXPECT_EQ(calls[1].ah(), FOSSIL_PURGE_INPUT);
}

TEST(FossilSelect, PortZeroIsFfffAndIsInitialised) {
    comm_test::start();
    use_fossil_driver();
    test_machine::clear_interrupt_log();
    select_port(0);
    EXPECT_EQ(selected_port, 0);
    // 0 - 1 wraps round in 16 bits to 0xFFFF.
    EXPECT_EQ(fossil_port, 0xFFFF);
    const auto calls = fossil_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].ah(), FOSSIL_INIT);
    EXPECT_EQ(calls[1].dx, 0xFFFF);
}

TEST(FossilClose, DeinitialisesTheSelectedPortWhateverTheArgument) {
    start_fossil(2);
    // Had the argument been used, DX would be 3; the selected port 2 gives 1.
    port_close(4);
    const auto calls = fossil_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ah(), FOSSIL_DEINIT);
    EXPECT_EQ(calls[0].dx, 1);
}
