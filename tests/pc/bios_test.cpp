// SPDX-License-Identifier: MIT
// The BIOS, DOS and multiplex answers the kit asks for, the interrupt log, and the text page.
#include <gtest/gtest.h>

#include <functional>

#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/pc/video.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using BiosTest = KitTest;

// Works on its own copy of the registers, so a test can compare what the service returned with
// what it passed in.
Registers call(std::uint8_t number, Registers r) {
    interrupt_call(number, r);
    return r;
}

Registers regs(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

// The answers a freshly bound machine starts with. The cases in Answers change only a field or two
// and take the rest from here; "DOS version", for one, expects 6 and 22 without setting anything.
TEST_F(BiosTest, HostDefaults) {
    const MachineAnswers& a = machine_answers();
    EXPECT_EQ(a.dos_major, 6);
    EXPECT_EQ(a.dos_minor, 22);
    EXPECT_FALSE(a.desqview);
    EXPECT_EQ(a.windows_check_al, 0);
    EXPECT_TRUE(a.ega_or_better);
    EXPECT_TRUE(a.colour_mode);
    EXPECT_EQ(a.font_height, 16);
    EXPECT_TRUE(a.fossil_present);
}

// One question to the machine: `set` adjusts the answers, interrupt `number` is called with `in`,
// and `check` looks at the registers that come back.
struct AnswerCase {
    const char* name;
    std::function<void(MachineAnswers&)> set;
    std::uint8_t number;
    Registers in;
    std::function<void(const Registers&)> check;
};

TEST_F(BiosTest, Answers) {
    const AnswerCase cases[] = {
        {"EGA info on a VGA colour mode", [](MachineAnswers&) {}, intr::VIDEO, regs(0x1200, 0x0010),
         [](const Registers& r) {
             // A changed BX is the sign of an EGA or better, as an older adapter leaves it alone.
             // BH then tells colour (0) from monochrome (not 0).
             EXPECT_NE(r.bx, 0x0010);
             EXPECT_EQ(r.bh(), 0);
         }},
        {"EGA info in a monochrome mode", [](MachineAnswers& a) { a.colour_mode = false; },
         intr::VIDEO, regs(0x1200, 0x0010), [](const Registers& r) {
             EXPECT_NE(r.bx, 0x0010);
             EXPECT_NE(r.bh(), 0);
         }},
        {"EGA info below EGA leaves BX", [](MachineAnswers& a) { a.ega_or_better = false; },
         intr::VIDEO, regs(0x1200, 0x0010), [](const Registers& r) { EXPECT_EQ(r.bx, 0x0010); }},
        {"font height", [](MachineAnswers& a) { a.font_height = 8; }, intr::VIDEO, regs(0x1130),
         [](const Registers& r) { EXPECT_EQ(r.cx, 8); }},
        {"equipment: monochrome", [](MachineAnswers& a) { a.equipment_video_bits = 3; },
         intr::EQUIPMENT, regs(0), [](const Registers& r) { EXPECT_EQ((r.al() >> 4) & 3, 3); }},
        {"equipment: colour", [](MachineAnswers& a) { a.equipment_video_bits = 1; },
         intr::EQUIPMENT, regs(0), [](const Registers& r) { EXPECT_EQ((r.al() >> 4) & 3, 1); }},
        {"DESQview absent", [](MachineAnswers&) {}, intr::DOS, regs(0x2B01, 0, 0x4445, 0x5351),
         [](const Registers& r) { EXPECT_EQ(r.al(), 0xFF); }},
        {"DESQview present", [](MachineAnswers& a) { a.desqview = true; }, intr::DOS,
         regs(0x2B01, 0, 0x4445, 0x5351), [](const Registers& r) {
             // AL still 0xFF would mean that DOS refused the call, as in the absent case above;
             // when present, BX carries a value too.
             EXPECT_NE(r.al(), 0xFF);
             EXPECT_NE(r.bx, 0);
         }},
        {"DOS version", [](MachineAnswers&) {}, intr::DOS, regs(0x3000),
         [](const Registers& r) {
             // The major version is in the low byte and the minor in the high one, so 6.22 comes
             // back as AX 0x1606.
             EXPECT_EQ(r.al(), 6);
             EXPECT_EQ(r.ah(), 22);
         }},
        {"OS/2 2.x box", [](MachineAnswers& a) { a.dos_major = 20; a.dos_minor = 0; }, intr::DOS,
         regs(0x3000), [](const Registers& r) { EXPECT_EQ(r.al(), 20); }},
        {"true version", [](MachineAnswers& a) { a.dos_major = 5; a.true_version_bx = 0x3205; },
         intr::DOS, regs(0x3306), [](const Registers& r) {
             // Same byte order as function 30h: 0x3205 has major 5 in BL and 0x32, which is 50, in
             // BH.
             EXPECT_EQ(r.bx, 0x3205);
             EXPECT_EQ(r.bl(), 5);
         }},
        {"true version unknown before DOS 5", [](MachineAnswers& a) { a.dos_major = 4; },
         intr::DOS, regs(0x3306, 0x1234), [](const Registers& r) {
             // The call is unknown to this version, so BX must come back as given; 0x1234 is
             // passed in to make a change visible.
             EXPECT_EQ(r.al(), 0xFF);
             EXPECT_EQ(r.bx, 0x1234);
         }},
        {"no Windows", [](MachineAnswers&) {}, intr::MULTIPLEX, regs(0x1600),
         [](const Registers& r) { EXPECT_EQ(r.al(), 0x00); }},
        {"Windows 3.1", [](MachineAnswers& a) { a.windows_check_al = 0x03; }, intr::MULTIPLEX,
         regs(0x1600), [](const Registers& r) { EXPECT_EQ(r.al(), 0x03); }},
        {"release under Windows", [](MachineAnswers& a) { a.windows_check_al = 0x03; },
         intr::MULTIPLEX, regs(0x1680), [](const Registers& r) { EXPECT_EQ(r.al(), 0x00); }},
        {"release on plain DOS is not answered", [](MachineAnswers&) {}, intr::MULTIPLEX,
         regs(0x1680), [](const Registers& r) { EXPECT_EQ(r.al(), 0x80); }},
        {"DOS time", [](MachineAnswers&) {}, intr::DOS, regs(0x2C00), [](const Registers& r) {
             // The test clock stands at noon after binding: the hour is in CH, the minutes in CL.
             EXPECT_EQ(r.ch(), 12);
             EXPECT_EQ(r.cl(), 0);
         }},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Binding restores the default answers, so it has to come before `set`. Without it,
        // "release on plain DOS" would still see the windows_check_al of 3 left by the case before
        // and get 0x00 instead of 0x80.
        test_machine::bind();
        c.set(machine_answers());
        c.check(call(c.number, c.in));
    }
}

TEST_F(BiosTest, CursorShapeFollowsInt10Function1) {
    EXPECT_TRUE(test_machine::cursor_visible());
    EXPECT_EQ(video_cursor_shape().start_line, 14);
    EXPECT_EQ(video_cursor_shape().end_line, 15);
    call(intr::VIDEO, regs(0x0100, 0, 0x2000));
    EXPECT_FALSE(test_machine::cursor_visible());
    call(intr::VIDEO, regs(0x0100, 0, 0x0607));
    EXPECT_TRUE(test_machine::cursor_visible());
    EXPECT_EQ(test_machine::cursor_start_line(), 6);
    EXPECT_EQ(test_machine::cursor_end_line(), 7);
    EXPECT_EQ(call(intr::VIDEO, regs(0x0300)).cx, 0x0607);
}

// The test clock does not run by itself. If a released slice did not move it, a loop that waits
// only by releasing slices would see no time pass; the upper bound keeps one release from skipping
// far ahead.
TEST_F(BiosTest, ReleasingTheSliceAdvancesTheTestClock) {
    const std::uint64_t before = test_machine::now_ms();
    call(intr::MULTIPLEX, regs(0x1680));
    const std::uint64_t after = test_machine::now_ms();
    EXPECT_GT(after, before);
    EXPECT_LE(after - before, 20u);
}

TEST_F(BiosTest, DesqviewCallsAreLoggedAndChangeNothing) {
    Registers r = call(intr::SYSTEM, regs(0x101A));
    EXPECT_EQ(r.ax, 0x101A);
    const auto& log = test_machine::interrupt_log();
    // Asserted, because the lines below index the log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].number, intr::SYSTEM);
    EXPECT_EQ(log[0].in.ax, 0x101A);
}

TEST_F(BiosTest, InterruptLogKeepsEveryCallWithItsInputRegisters) {
    Registers r = regs(0x3000, 0x1111, 0x2222, 0x3333);
    // dos_call is logged like any other interrupt, under intr::DOS.
    dos_call(r);
    // The assignment yields r itself, which the call can write its answer to; a bare regs(...)
    // would be a temporary.
    interrupt_call(intr::MULTIPLEX, r = regs(0x1600));
    interrupt_call(intr::FOSSIL, r = regs(0x0300));
    const auto& log = test_machine::interrupt_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].number, intr::DOS);
    EXPECT_EQ(log[0].in.ax, 0x3000);  // the registers given, not those returned
    EXPECT_EQ(log[0].in.bx, 0x1111);
    EXPECT_EQ(log[0].in.dx, 0x3333);
    EXPECT_EQ(log[1].number, intr::MULTIPLEX);
    EXPECT_EQ(log[2].number, intr::FOSSIL);
    test_machine::clear_interrupt_log();
    EXPECT_TRUE(test_machine::interrupt_log().empty());
    // Puts an entry in the log again, so that the check after bind() has something to see removed.
    call(intr::VIDEO, regs(0x0100));
    test_machine::bind();
    EXPECT_TRUE(test_machine::interrupt_log().empty());
}

TEST_F(BiosTest, AnInterruptWithNoServiceReachesItsVector) {
    // Static, so that the handler can count without capturing; it is zeroed by hand because it
    // keeps its value if the test is repeated in one process.
    static int calls;
    calls = 0;
    set_interrupt_vector(0x60, [] {
        ++calls;
        // As on the real processor, the handler is entered with interrupts off, and the return
        // turns them on again.
        EXPECT_FALSE(interrupts_enabled());
    });
    Registers r = call(0x60, regs(0x1234));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.ax, 0x1234);
    EXPECT_TRUE(interrupts_enabled());
    call(0x61, regs(0));  // an empty vector is an IRET
}

TEST_F(BiosTest, BothScreenSegmentsGiveTheOneTextPage) {
    std::uint8_t* mono = screen_memory(SEGMENT_MONO);
    std::uint8_t* colour = screen_memory(SEGMENT_COLOUR);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono, colour);
    EXPECT_EQ(screen_memory(0xA000), nullptr);
    // A cell is two bytes, the character and then its attribute, so offsets 0 and 1 are the top
    // left cell, which the test machine counts as 1, 1.
    colour[0] = 'Z';
    colour[1] = 0x1E;
    EXPECT_EQ(test_machine::char_at(1, 1), 'Z');
    EXPECT_EQ(test_machine::attr_at(1, 1), 0x1E);
}

}  // namespace
