// SPDX-License-Identifier: MIT
// The two 8259s: masking, priorities, the cascade, end of interrupt, and when an interrupt is taken.
#include <gtest/gtest.h>

#include <vector>

#include "support/kit_test.h"
#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/pc/pic.h"

using namespace zelvoran;

namespace {

std::vector<int> taken;  // IRQ numbers, in the order their handlers ran
bool acknowledge = true;

template <int Irq>
void handler() {
    taken.push_back(Irq);
    EXPECT_FALSE(interrupts_enabled());
    if (!acknowledge) return;
    if (Irq >= 8) port_out(PIC_SLAVE_COMMAND, PIC_EOI);
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
}

constexpr std::uint8_t vector_of(int irq) {
    return static_cast<std::uint8_t>(irq < 8 ? PIC_MASTER_VECTOR_BASE + irq
                                             : PIC_SLAVE_VECTOR_BASE + irq - 8);
}

class PicTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        taken.clear();
        acknowledge = true;
        set_interrupt_vector(vector_of(3), handler<3>);
        set_interrupt_vector(vector_of(4), handler<4>);
        set_interrupt_vector(vector_of(5), handler<5>);
        set_interrupt_vector(vector_of(10), handler<10>);
        set_interrupt_vector(vector_of(11), handler<11>);
    }
    static void unmask(std::uint16_t data_port, std::uint8_t bits) {
        port_out(data_port, static_cast<std::uint8_t>(port_in(data_port) & ~bits));
    }
    // A request as a device makes it: a rising edge, the line then held high until the device
    // is served. One left high is lowered first, so that each request is an edge of its own.
    static void request(std::uint8_t irq) {
        irq_line(irq, false);
        irq_line(irq, true);
    }
    static void request_and_window(std::uint8_t irq) {
        request(irq);
        cpu_pause();
    }
};

TEST_F(PicTest, StartsWithTheBiosMasks) {
    EXPECT_EQ(port_in(PIC_MASTER_DATA), PIC_MASTER_MASK_AT_START);
    EXPECT_EQ(port_in(PIC_SLAVE_DATA), PIC_SLAVE_MASK_AT_START);
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(PicTest, MaskedLineIsNotTakenUntilUnmasked) {
    request(4);
    interrupt_window();
    EXPECT_TRUE(taken.empty());
    unmask(PIC_MASTER_DATA, 1 << 4);  // the request stands; the window after the write takes it
    EXPECT_EQ(taken, std::vector<int>{4});
}

TEST_F(PicTest, NotTakenWithTheFlagClearTakenAtTheNextWindowOnceSet) {
    unmask(PIC_MASTER_DATA, 1 << 4);
    interrupts_off();
    request(4);
    interrupt_window();
    cpu_pause();
    EXPECT_TRUE(taken.empty());
    interrupts_on();
    EXPECT_EQ(taken, std::vector<int>{4});
    EXPECT_TRUE(interrupts_enabled());  // restored after the handler
}

TEST_F(PicTest, LowerNumberIsTakenFirst) {
    unmask(PIC_MASTER_DATA, (1 << 3) | (1 << 4) | (1 << 5));
    interrupts_off();
    request(5);
    request(4);
    request(3);
    interrupts_on();
    EXPECT_EQ(taken, (std::vector<int>{3, 4, 5}));
}

TEST_F(PicTest, InServiceLevelBlocksLowerPrioritiesUntilEoi) {
    unmask(PIC_MASTER_DATA, (1 << 3) | (1 << 4));
    acknowledge = false;
    request_and_window(3);
    EXPECT_EQ(taken, std::vector<int>{3});
    EXPECT_EQ(pic_snapshot(false).isr, 1 << 3);
    request_and_window(4);
    interrupt_window();
    EXPECT_EQ(taken, std::vector<int>{3});  // blocked by IRQ 3 in service
    acknowledge = true;
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_EQ(taken, (std::vector<int>{3, 4}));
    EXPECT_EQ(pic_snapshot(false).isr, 0);
}

TEST_F(PicTest, HigherPriorityIsNotBlockedByLowerInService) {
    unmask(PIC_MASTER_DATA, (1 << 3) | (1 << 4));
    acknowledge = false;
    request_and_window(4);
    request_and_window(3);
    EXPECT_EQ(taken, (std::vector<int>{4, 3}));
    EXPECT_EQ(pic_snapshot(false).isr, (1 << 3) | (1 << 4));
    port_out(PIC_MASTER_COMMAND, PIC_EOI);  // non-specific: the highest level in service ends
    EXPECT_EQ(pic_snapshot(false).isr, 1 << 4);
}

TEST_F(PicTest, SpecificEoiEndsTheNamedLevel) {
    unmask(PIC_MASTER_DATA, (1 << 3) | (1 << 4));
    acknowledge = false;
    request_and_window(4);
    request_and_window(3);
    port_out(PIC_MASTER_COMMAND, PIC_SPECIFIC_EOI | 4);
    EXPECT_EQ(pic_snapshot(false).isr, 1 << 3);
}

TEST_F(PicTest, EdgeTriggeredLineHeldHighIsTakenOnce) {
    unmask(PIC_MASTER_DATA, 1 << 4);
    irq_line(4, true);
    cpu_pause();
    cpu_pause();
    EXPECT_EQ(taken, std::vector<int>{4});
    irq_line(4, false);
    irq_line(4, true);
    EXPECT_TRUE(taken.size() == 1);  // no window yet
    cpu_pause();
    EXPECT_EQ(taken, (std::vector<int>{4, 4}));
}

// The 8259A takes a request only while its line stays high: a device that drops its request before
// it is acknowledged (a UART whose cause the handler has already served) gets no interrupt for it.
TEST_F(PicTest, ARequestWithdrawnBeforeItIsTakenIsGone) {
    unmask(PIC_MASTER_DATA, (1 << 3) | (1 << 4));
    interrupts_off();
    request(4);
    irq_line(4, false);
    EXPECT_EQ(port_in(PIC_MASTER_COMMAND), 0);  // the IRR no longer holds it
    interrupts_on();
    EXPECT_TRUE(taken.empty());

    acknowledge = false;  // in service: a lower or equal request waits
    request_and_window(3);
    request(4);
    irq_line(4, false);
    acknowledge = true;
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_EQ(taken, std::vector<int>{3});

    request(4);  // a new edge is a new request
    cpu_pause();
    EXPECT_EQ(taken, (std::vector<int>{3, 4}));
}

TEST_F(PicTest, SlaveRequestsGoThroughTheCascade) {
    port_out(PIC_MASTER_DATA, static_cast<std::uint8_t>(port_in(PIC_MASTER_DATA) | 1 << PIC_CASCADE_INPUT));
    unmask(PIC_SLAVE_DATA, 1 << (10 - 8));
    request(10);
    cpu_pause();
    EXPECT_TRUE(taken.empty());  // the master's cascade input is still masked
    unmask(PIC_MASTER_DATA, 1 << PIC_CASCADE_INPUT);
    EXPECT_EQ(taken, std::vector<int>{10});
    EXPECT_EQ(pic_snapshot(false).isr, 0);
    EXPECT_EQ(pic_snapshot(true).isr, 0);
}

TEST_F(PicTest, SlaveMaskHoldsItsLine) {
    unmask(PIC_MASTER_DATA, 1 << PIC_CASCADE_INPUT);
    request(11);
    cpu_pause();
    EXPECT_TRUE(taken.empty());
    unmask(PIC_SLAVE_DATA, 1 << (11 - 8));
    EXPECT_EQ(taken, std::vector<int>{11});
}

TEST_F(PicTest, SlaveInServiceBlocksTheCascadeAndMasterLevelsBelowIt) {
    unmask(PIC_MASTER_DATA, (1 << PIC_CASCADE_INPUT) | (1 << 3));
    unmask(PIC_SLAVE_DATA, (1 << 2) | (1 << 3));
    acknowledge = false;
    request_and_window(11);
    EXPECT_EQ(taken, std::vector<int>{11});
    EXPECT_EQ(pic_snapshot(false).isr, 1 << PIC_CASCADE_INPUT);
    EXPECT_EQ(pic_snapshot(true).isr, 1 << 3);
    request_and_window(10);  // higher on the slave, but the master's level 2 is in service
    request_and_window(3);
    cpu_pause();
    EXPECT_EQ(taken, std::vector<int>{11});
    acknowledge = true;
    port_out(PIC_SLAVE_COMMAND, PIC_EOI);
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
    EXPECT_EQ(taken, (std::vector<int>{11, 10, 3}));
}

TEST_F(PicTest, Ocw3SelectsTheRegisterTheCommandPortReads) {
    interrupts_off();
    request(4);
    EXPECT_EQ(port_in(PIC_MASTER_COMMAND), 1 << 4);  // IRR by default
    port_out(PIC_MASTER_COMMAND, PIC_OCW3 | PIC_OCW3_READ_REGISTER | PIC_OCW3_READ_ISR);
    EXPECT_EQ(port_in(PIC_MASTER_COMMAND), 0);
    acknowledge = false;
    unmask(PIC_MASTER_DATA, 1 << 4);
    interrupts_on();
    EXPECT_EQ(port_in(PIC_MASTER_COMMAND), 1 << 4);  // now in service
    port_out(PIC_MASTER_COMMAND, PIC_OCW3 | PIC_OCW3_READ_REGISTER);
    EXPECT_EQ(port_in(PIC_MASTER_COMMAND), 0);
}

TEST_F(PicTest, UnclaimedInterruptIsAcknowledgedByTheBios) {
    set_interrupt_vector(vector_of(4), nullptr);
    unmask(PIC_MASTER_DATA, 1 << 4);
    request_and_window(4);
    EXPECT_EQ(pic_snapshot(false).isr, 0);
    unmask(PIC_MASTER_DATA, 1 << PIC_CASCADE_INPUT);
    unmask(PIC_SLAVE_DATA, 1 << 4);
    request_and_window(12);  // the BIOS's own slave handler
    EXPECT_EQ(pic_snapshot(false).isr, 0);
    EXPECT_EQ(pic_snapshot(true).isr, 0);
}

TEST_F(PicTest, InitialisationSetsTheVectorBase) {
    port_out(PIC_MASTER_COMMAND, PIC_ICW1 | PIC_ICW1_NEED_ICW4);
    port_out(PIC_MASTER_DATA, 0x50);  // ICW2
    port_out(PIC_MASTER_DATA, 0x04);  // ICW3
    port_out(PIC_MASTER_DATA, 0x01);  // ICW4
    EXPECT_EQ(pic_snapshot(false).vector_base, 0x50);
    EXPECT_EQ(port_in(PIC_MASTER_DATA), 0);  // the init cleared the mask
    set_interrupt_vector(0x54, handler<4>);
    request_and_window(4);
    EXPECT_EQ(taken, std::vector<int>{4});
}

TEST_F(PicTest, InterruptsOnIsAWindow) {
    unmask(PIC_MASTER_DATA, 1 << 4);
    interrupts_off();
    request(4);
    EXPECT_TRUE(taken.empty());
    interrupts_on();
    EXPECT_EQ(taken, std::vector<int>{4});
}

TEST_F(PicTest, UnclaimedPortsReadFFAndIgnoreWrites) {
    port_out(0x300, 0x12);
    EXPECT_EQ(port_in(0x300), 0xFF);
}

TEST_F(PicTest, ResetPutsVectorsAndMasksBack) {
    unmask(PIC_MASTER_DATA, 0xFF);
    set_interrupt_vector(0x60, handler<4>);
    test_machine::bind();
    EXPECT_EQ(port_in(PIC_MASTER_DATA), PIC_MASTER_MASK_AT_START);
    EXPECT_EQ(get_interrupt_vector(0x60), 0u);
    EXPECT_NE(test_machine::vector_handler(vector_of(4)), nullptr);  // the BIOS's own handler
}

}  // namespace
