// SPDX-License-Identifier: MIT
// Multitasker detection, the interrupts each check issues, and what idle release does under each
// environment, on the test machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "env/multitasker.h"
#include "env/text.h"
#include "env/video.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

// An interrupt issued: its number and the AX it was given.
using Call = std::pair<std::uint8_t, std::uint16_t>;

// Copies the interrupt log in order, keeping the number and the AX on entry of each record.
// Comparing the result with a list therefore checks the order and the count of the calls too, but
// not the other registers or the answers.
std::vector<Call> calls_issued() {
    std::vector<Call> calls;
    for (const auto& record : test_machine::interrupt_log()) calls.emplace_back(record.number, record.in.ax);
    return calls;
}

// AH holds the DOS function and AL its subfunction: 2Bh is Set Date, which DESQview answers
// specially when CX and DX carry its signature. Those two registers are not part of a Call, so a
// separate test checks them.
constexpr Call DESQVIEW_CHECK{intr::DOS, 0x2B01};
constexpr Call WINDOWS_CHECK{intr::MULTIPLEX, 0x1600};
constexpr Call DOS_VERSION{intr::DOS, 0x3000};
constexpr Call TRUE_VERSION{intr::DOS, 0x3306};
constexpr Call RELEASE_VM_SLICE{intr::MULTIPLEX, 0x1680};
// DESQview calls are expected between these two, the switch to its stack and the switch back, so
// one call shows as three interrupts in the log.
constexpr Call DV_TO_STACK{intr::SYSTEM, 0x101A};
constexpr Call DV_BACK{intr::SYSTEM, 0x1025};

struct DetectionCase {
    const char* name;
    std::uint8_t dos_major;
    std::uint8_t dos_minor;
    // BL is the major and BH the minor version: 0x1606 is 6.22, since 16h is 22, and 0x3205 is
    // 5.50.
    std::uint16_t true_version_bx;
    bool desqview;
    std::uint8_t windows_al;
    Multitasker expected;
    // The complete list in order; a question too many fails the case just as a missing one does.
    std::vector<Call> calls;
};

TEST(DetectMultitasker, TableOfEnvironments) {
    // The lists show where detection stops. DESQview is asked first and a yes ends it after one
    // call; enhanced-mode Windows ends it after two. Otherwise the DOS version is read, and the
    // cases with majors 5, 6 and 7 go on to the true version, while those with 4, 10, 11 and 20 do
    // not.
    const DetectionCase cases[] = {
        {"plain DOS 6.22", 6, 22, 0x1606, false, 0x00, Multitasker::dos5_network,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION, TRUE_VERSION}},
        {"DOS 4.01 asks no true version", 4, 1, 0x0104, false, 0x00, Multitasker::none,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION}},
        {"OS/2 1.x box", 10, 0, 0x0000, false, 0x00, Multitasker::os2,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION}},
        {"OS/2 2.x box", 20, 0, 0x0000, false, 0x00, Multitasker::os2,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION}},
        {"Windows NT box, true version 5.50", 5, 0, 0x3205, false, 0x00, Multitasker::windows_nt,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION, TRUE_VERSION}},
        {"Windows/386 2.x (01h) is not Windows", 6, 22, 0x1606, false, 0x01,
         Multitasker::dos5_network, {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION, TRUE_VERSION}},
        {"Windows/386 2.x (FFh) is not Windows", 4, 1, 0x0104, false, 0xFF, Multitasker::none,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION}},
        {"no enhanced mode (80h) is not Windows", 6, 22, 0x1606, false, 0x80,
         Multitasker::dos5_network, {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION, TRUE_VERSION}},
        {"Windows 3.1 enhanced mode, whatever the DOS", 4, 1, 0x0104, false, 0x03,
         Multitasker::windows, {DESQVIEW_CHECK, WINDOWS_CHECK}},
        {"DESQview wins over Windows", 6, 22, 0x1606, true, 0x03, Multitasker::desqview,
         {DESQVIEW_CHECK}},
        {"DOS 7 whose true major is 4", 7, 10, 0x0004, false, 0x00, Multitasker::none,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION, TRUE_VERSION}},
        {"DOS 5 whose true version is 5.00", 5, 0, 0x0005, false, 0x00, Multitasker::dos5_network,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION, TRUE_VERSION}},
        {"a major above 9 asks nothing further", 11, 0, 0x000B, false, 0x00, Multitasker::none,
         {DESQVIEW_CHECK, WINDOWS_CHECK, DOS_VERSION}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the machine and the program's globals back at their load state, so nothing found in
        // one case reaches the next. The answers have to be set after it.
        test_machine::bind();
        MachineAnswers& answers = machine_answers();
        answers.dos_major = c.dos_major;
        answers.dos_minor = c.dos_minor;
        answers.true_version_bx = c.true_version_bx;
        answers.desqview = c.desqview;
        answers.windows_check_al = c.windows_al;
        test_machine::clear_interrupt_log();

        detect_multitasker();

        // Compared as ints so that a failure prints plain numbers.
        EXPECT_EQ(static_cast<int>(multitasker), static_cast<int>(c.expected));
        EXPECT_EQ(calls_issued(), c.calls);
    }
}

TEST(DetectMultitasker, ChecksCarryTheirSignatures) {
    test_machine::bind();
    machine_answers().dos_major = 6;
    test_machine::clear_interrupt_log();
    detect_multitasker();
    const auto& log = test_machine::interrupt_log();
    // DOS major 6 leads through all four questions. The assert ends the test on a shorter log
    // before it is indexed.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].in.cx, 0x4445);  // "DE"
    EXPECT_EQ(log[0].in.dx, 0x5351);  // "SQ"
}

TEST(DetectMultitasker, RecordsWhatItFound) {
    test_machine::bind();
    machine_answers().dos_major = 20;
    detect_multitasker();
    EXPECT_TRUE(os2_found);
    EXPECT_EQ(os2_kind, OS2_2X);
    EXPECT_EQ(dos_major, 20);
    EXPECT_FALSE(desqview_found);
    EXPECT_FALSE(windows_found);
    EXPECT_FALSE(windows_nt_found);

    // A second detection starts afresh.
    machine_answers().dos_major = 5;
    // There is no bind between the two detections, so the OS/2 findings of the first are still set
    // and have to be cleared by detect_multitasker itself.
    machine_answers().true_version_bx = 0x3205;
    detect_multitasker();
    EXPECT_FALSE(os2_found);
    EXPECT_EQ(os2_kind, OS2_NONE);
    EXPECT_TRUE(windows_nt_found);
    EXPECT_EQ(multitasker, Multitasker::windows_nt);
}

TEST(EnvironmentStart, DetectsTurnsTheFilterOffAndTakesTheSaveBuffer) {
    test_machine::bind();
    EXPECT_EQ(multitasker, Multitasker::none);
    EXPECT_TRUE(dv_present);
    // Switched on beforehand, so that finding it off afterwards proves environment_start did it.
    hex_filter_on = true;
    std::size_t heap_before = test_machine::heap_in_use();

    environment_start();

    EXPECT_EQ(multitasker, Multitasker::dos5_network);  // the machine's default, DOS 6.22
    EXPECT_FALSE(hex_filter_on);
    EXPECT_NE(screen_save_buffer, nullptr);
    // A text page of 80 by 25 cells takes 80 * 25 * 2 = 4000 bytes, a character and an attribute
    // for each cell. The heap may grow by more than that.
    EXPECT_GE(test_machine::heap_in_use(), heap_before + 4000);
}

TEST(EnvironmentStart, HeapTooSmallForTheSaveBufferEndsTheProgram) {
    // The limit leaves 3999 bytes, one short of the page, and 203 is the Pascal runtime's heap
    // overflow error. The block runs in a child process, so the lowered limit does not reach later
    // tests.
    EXPECT_EXIT(
        {
            test_machine::bind();
            test_machine::set_heap_limit(test_machine::heap_in_use() + 3999);
            environment_start();
        },
        testing::ExitedWithCode(203), "");
}

struct ReleaseCase {
    const char* name;
    // A plain number and not the enum, so that the table can hold values outside the known
    // environments, such as 7 and 255.
    std::uint8_t multitasker;
    std::vector<Call> calls;
};

TEST(ReleaseTimeSlice, EachEnvironmentGivesUpTheProcessorItsOwnWay) {
    const ReleaseCase cases[] = {
        {"0: asks DOS the time only", 0, {}},
        {"1: DESQview pause", 1, {DV_TO_STACK, {intr::SYSTEM, 0x1000}, DV_BACK}},
        {"2: Windows", 2, {RELEASE_VM_SLICE}},
        {"3: OS/2", 3, {RELEASE_VM_SLICE}},
        {"4: Windows NT", 4, {RELEASE_VM_SLICE}},
        {"5: DOS 5 on a network", 5, {RELEASE_VM_SLICE}},
        {"6: DOS 5", 6, {}},
        {"7: out of range", 7, {}},
        {"255: out of range", 255, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        // Set directly, without detection, because the cast can also produce values that detection
        // would not give.
        multitasker = static_cast<Multitasker>(c.multitasker);
        test_machine::clear_interrupt_log();

        release_time_slice();

        // Asking DOS the time may or may not show as an int 21h of its own; only the release
        // interrupts (15h and 2Fh) are compared.
        std::vector<Call> releases;
        for (const Call& call : calls_issued()) {
            if (call.first == intr::SYSTEM || call.first == intr::MULTIPLEX) releases.push_back(call);
        }
        EXPECT_EQ(releases, c.calls);
        for (const Call& call : calls_issued()) {
            if (call.first == intr::DOS) {
                // The shift leaves AH: 0x2C00 becomes 0x2C. AL is ignored, as Get Time takes no
                // subfunction.
                EXPECT_EQ(call.second >> 8, 0x2C) << "only Get Time";
            }
        }
    }
}

TEST(DesqviewInterface, CriticalRegionsAndPresence) {
    test_machine::bind();
    test_machine::clear_interrupt_log();
    dv_begin_critical();
    dv_end_critical();
    // Each of the two calls switches to the DESQview stack and back on its own, which makes six
    // interrupts and not four.
    EXPECT_EQ(calls_issued(), (std::vector<Call>{DV_TO_STACK, {intr::SYSTEM, 0x101B}, DV_BACK,
                                                 DV_TO_STACK, {intr::SYSTEM, 0x101C}, DV_BACK}));

    // With the presence flag off and the multitasker still DESQview, release_time_slice must stay
    // silent as well. The log has to be empty, so not even the stack switches may be issued.
    dv_present = false;
    multitasker = Multitasker::desqview;
    test_machine::clear_interrupt_log();
    dv_pause();
    dv_begin_critical();
    dv_end_critical();
    release_time_slice();
    EXPECT_TRUE(calls_issued().empty());

    // Back at the load state, DESQview calls are made again.
    test_machine::bind();
    EXPECT_TRUE(dv_present);
}

}  // namespace
