// SPDX-License-Identifier: MIT
// The FOSSIL resident on int 14h over the test line, and int 14h when no FOSSIL is loaded.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/pc/fossil.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr std::uint16_t COM1 = 0;  // FOSSIL port numbers start at 0

Registers fossil(std::uint8_t function, std::uint8_t al = 0, std::uint16_t port = COM1,
                 std::uint16_t bx = 0) {
    Registers r;
    r.ax = static_cast<std::uint16_t>((function << 8) | al);
    r.bx = bx;
    r.dx = port;
    interrupt_call(intr::FOSSIL, r);
    return r;
}

test_machine::TestLine& line() { return test_machine::line(1); }

using FossilTest = KitTest;

TEST_F(FossilTest, InitAnswersTheSignatureAndOpensTheLine) {
    EXPECT_FALSE(line().opened());
    const Registers r = fossil(FOSSIL_INIT);
    EXPECT_EQ(r.ax, FOSSIL_SIGNATURE);
    EXPECT_EQ(r.bl(), FOSSIL_MAX_FUNCTION);
    EXPECT_EQ(r.bh(), FOSSIL_REVISION);
    EXPECT_TRUE(line().opened());
    EXPECT_TRUE(line().dtr());
}

TEST_F(FossilTest, PortNumberPicksTheComLine) {
    fossil(FOSSIL_INIT, 0, 2);
    EXPECT_TRUE(test_machine::line(3).opened());
    EXPECT_FALSE(line().opened());
    fossil(FOSSIL_TRANSMIT, 'w', 2);
    EXPECT_EQ(test_machine::line(3).take_sent(), "w");
}

TEST_F(FossilTest, PortOutOfRangeIsNotAnswered) {
    const Registers r = fossil(FOSSIL_INIT, 0, 4);
    EXPECT_EQ(r.ax, FOSSIL_INIT << 8);
}

TEST_F(FossilTest, AbsentFossilNeverGivesTheSignature) {
    machine_answers().fossil_present = false;
    Registers r = fossil(FOSSIL_INIT);
    EXPECT_NE(r.ax, FOSSIL_SIGNATURE);
    EXPECT_EQ(r.ax, FOSSIL_INIT << 8);  // the BIOS has no such function
    r = fossil(FOSSIL_STATUS);          // the BIOS's status: LSR and MSR of a port never opened
    EXPECT_FALSE(r.ah() & FOSSIL_AH_RDA);
    EXPECT_FALSE(r.al() & FOSSIL_AL_DCD);
    EXPECT_FALSE(line().opened());
}

TEST_F(FossilTest, StatusBits) {
    fossil(FOSSIL_INIT);
    Registers r = fossil(FOSSIL_STATUS);
    EXPECT_EQ(r.ah(), FOSSIL_AH_THRE | FOSSIL_AH_TSRE);
    EXPECT_EQ(r.al(), FOSSIL_AL_ALWAYS | FOSSIL_AL_DCD);
    line().push("a");
    r = fossil(FOSSIL_STATUS);
    EXPECT_TRUE(r.ah() & FOSSIL_AH_RDA);
    line().set_carrier(false);
    r = fossil(FOSSIL_STATUS);
    EXPECT_EQ(r.al(), FOSSIL_AL_ALWAYS);
}

TEST_F(FossilTest, StatusBeforeInitShowsNoCarrier) {
    const Registers r = fossil(FOSSIL_STATUS);
    EXPECT_EQ(r.al(), FOSSIL_AL_ALWAYS);
    EXPECT_FALSE(r.ah() & FOSSIL_AH_RDA);
}

TEST_F(FossilTest, SendAndReceive) {
    fossil(FOSSIL_INIT);
    for (char c : std::string("hi!")) {
        const Registers r = fossil(FOSSIL_TRANSMIT, static_cast<std::uint8_t>(c));
        EXPECT_TRUE(r.ah() & FOSSIL_AH_THRE);
    }
    EXPECT_EQ(line().take_sent(), "hi!");
    line().push("ok");
    EXPECT_EQ(fossil(FOSSIL_PEEK).ax, 'o');
    EXPECT_EQ(fossil(FOSSIL_RECEIVE).ax, 'o');
    EXPECT_EQ(fossil(FOSSIL_RECEIVE).ax, 'k');
    EXPECT_EQ(fossil(FOSSIL_PEEK).ax, 0xFFFF);
    EXPECT_FALSE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA);
}

TEST_F(FossilTest, ReceiveWithWaitGivesUpWhenNoCallerIsThere) {
    fossil(FOSSIL_INIT);
    line().set_carrier(false);
    const Registers r = fossil(FOSSIL_RECEIVE);  // no caller: a timeout, not a hang
    EXPECT_TRUE(r.ah() & FOSSIL_AH_TIMEOUT);
}

TEST_F(FossilTest, DroppingDtrHangsUp) {
    fossil(FOSSIL_INIT);
    fossil(FOSSIL_DTR, 0);
    EXPECT_FALSE(line().dtr());
    EXPECT_FALSE(line().carrier());
    EXPECT_FALSE(fossil(FOSSIL_STATUS).al() & FOSSIL_AL_DCD);
    fossil(FOSSIL_DTR, 1);
    EXPECT_TRUE(line().dtr());
    EXPECT_FALSE(fossil(FOSSIL_STATUS).al() & FOSSIL_AL_DCD);
}

TEST_F(FossilTest, SetBaudTellsTheLine) {
    fossil(FOSSIL_INIT);
    struct Case {
        std::uint8_t al;
        std::uint32_t bps;
    };
    const Case cases[] = {{0x43, 300}, {0x63, 600}, {0x83, 1200}, {0xA3, 2400},
                          {0xC3, 4800}, {0xE3, 9600}, {0x03, 19200}, {0x23, 38400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bps);
        const Registers r = fossil(FOSSIL_SET_BAUD, c.al);
        EXPECT_EQ(line().speed_bps(), c.bps);
        EXPECT_TRUE(r.al() & FOSSIL_AL_ALWAYS);  // the status comes back
    }
}

TEST_F(FossilTest, FlushWaitsUntilAPacedLineHasSentEverything) {
    line().set_paced(true);
    fossil(FOSSIL_INIT);
    fossil(FOSSIL_SET_BAUD, 0x43);  // 300 bps: 33 ms a byte
    for (char c : std::string("abcd")) fossil(FOSSIL_TRANSMIT, static_cast<std::uint8_t>(c));
    EXPECT_FALSE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_TSRE);
    const std::uint64_t before = test_machine::now_ms();
    fossil(FOSSIL_FLUSH_OUTPUT);
    EXPECT_EQ(line().take_sent(), "abcd");
    EXPECT_GE(test_machine::now_ms() - before, 99u);
    EXPECT_TRUE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_TSRE);
}

// Bytes a second both ways over a paced line, looked at once a millisecond: frames follow one
// another across the clock's ticks, so speeds of more than a byte a millisecond keep their rate.
TEST_F(FossilTest, PacedLineMovesBytesAtItsSpeedBothWays) {
    struct Case {
        std::uint8_t al;
        std::uint32_t bytes_per_second;  // 8N1: ten bits a byte
    };
    const Case cases[] = {{0x23, 3840}, {0x03, 1920}, {0xE3, 960}, {0xA3, 240}};
    constexpr std::size_t OFFERED = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes_per_second);
        test_machine::bind();
        line().set_paced(true);
        fossil(FOSSIL_INIT);
        fossil(FOSSIL_SET_BAUD, c.al);
        line().push(std::string(OFFERED, 'r'));
        for (std::size_t i = 0; i < OFFERED; ++i) ASSERT_EQ(fossil(FOSSIL_TRANSMIT_NO_WAIT, 's').ax, 1);
        for (int ms = 0; ms < 1000; ++ms) {
            test_machine::advance_ms(1);
            fossil(FOSSIL_STATUS);
        }
        const std::size_t received = OFFERED - line().pending_input();
        const std::size_t sent = line().take_sent().size();
        const std::size_t slack = c.bytes_per_second / 100 + 2;
        EXPECT_GE(received, c.bytes_per_second - slack);
        EXPECT_LE(received, c.bytes_per_second + slack);
        EXPECT_GE(sent, c.bytes_per_second - slack);
        EXPECT_LE(sent, c.bytes_per_second + slack);
    }
}

TEST_F(FossilTest, PurgeOutputDropsWhatIsNotSent) {
    line().set_paced(true);
    fossil(FOSSIL_INIT);
    fossil(FOSSIL_SET_BAUD, 0x43);
    for (char c : std::string("abcd")) fossil(FOSSIL_TRANSMIT, static_cast<std::uint8_t>(c));
    fossil(FOSSIL_PURGE_OUTPUT);
    test_machine::advance_ms(1000);
    fossil(FOSSIL_FLUSH_OUTPUT);
    EXPECT_EQ(line().take_sent(), "a");  // the first was on the wire already
}

TEST_F(FossilTest, PurgeInputDropsWhatWasReceived) {
    fossil(FOSSIL_INIT);
    line().push("xyz");
    EXPECT_TRUE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA);
    fossil(FOSSIL_PURGE_INPUT);
    EXPECT_FALSE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA);
}

TEST_F(FossilTest, DeinitStopsReceivingAndLeavesDtr) {
    fossil(FOSSIL_INIT);
    fossil(FOSSIL_DEINIT);
    EXPECT_TRUE(line().dtr());
    line().push("q");
    EXPECT_FALSE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA);
    EXPECT_EQ(line().pending_input(), 1u);  // left on the line
    fossil(FOSSIL_INIT);
    EXPECT_TRUE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA);
}

TEST_F(FossilTest, TransmitWithoutWaitRefusesWhenFull) {
    line().set_paced(true);
    fossil(FOSSIL_INIT);
    fossil(FOSSIL_SET_BAUD, 0x43);
    std::size_t accepted = 0;
    while (fossil(FOSSIL_TRANSMIT_NO_WAIT, 'x').ax == 1) ++accepted;
    EXPECT_EQ(accepted, FOSSIL_BUFFER_SIZE + 1u);  // the buffer, and the byte on the wire
    EXPECT_FALSE(fossil(FOSSIL_STATUS).ah() & FOSSIL_AH_THRE);
}

TEST_F(FossilTest, BiosSerialWhenAbsentProgramsTheUart) {
    machine_answers().fossil_present = false;
    fossil(FOSSIL_SET_BAUD, 0xE3);  // BIOS code 7: 9600
    fossil(FOSSIL_TRANSMIT, 'b');   // raises DTR and RTS, which opens the line
    EXPECT_TRUE(line().opened());
    EXPECT_EQ(line().speed_bps(), 9600u);
    EXPECT_EQ(line().take_sent(), "b");
    line().push("r");
    Registers r = fossil(FOSSIL_STATUS);
    EXPECT_TRUE(r.ah() & 0x01);  // LSR data ready
    EXPECT_TRUE(r.al() & 0x80);  // MSR carrier
    r = fossil(FOSSIL_RECEIVE);
    EXPECT_EQ(r.al(), 'r');
    EXPECT_EQ(r.ah(), 0);
}

}  // namespace
