// SPDX-License-Identifier: MIT
#include "env/multitasker.h"

#include "env/text.h"
#include "env/video.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace zelvoran {

// Finds out which multitasker the program runs under and gives up processor time in the way that
// suits it. environment_start runs detect_multitasker, which asks through DOS and multiplex
// interrupts and leaves its answer in multitasker; release_time_slice chooses its call by that
// value, so detection has to come first. The names below are references into this one object, so a
// write through either is seen by both. The DESQview calls have a switch of their own, dv_present.
constinit MultitaskerState multitasker_state{};
ZELVORAN_MODULE_STATE(multitasker_state);

Multitasker& multitasker = multitasker_state.multitasker;
bool& desqview_found = multitasker_state.desqview_found;
bool& windows_found = multitasker_state.windows_found;
bool& os2_found = multitasker_state.os2_found;
bool& windows_nt_found = multitasker_state.windows_nt_found;
std::uint16_t& dos_major = multitasker_state.dos_major;
std::uint16_t& os2_kind = multitasker_state.os2_kind;
bool& dv_present = multitasker_state.dv_present;

namespace {

// DOS functions (AX) and their arguments.
constexpr std::uint16_t DOS_DESQVIEW_CHECK = 0x2B01;  // set date, with DESQview's signature
constexpr std::uint16_t DESQVIEW_SIGNATURE_CX = 0x4445;  // "DE"
constexpr std::uint16_t DESQVIEW_SIGNATURE_DX = 0x5351;  // "SQ"
constexpr std::uint8_t DOS_INVALID = 0xFF;               // AL: an invalid date, so no DESQview
constexpr std::uint16_t DOS_GET_VERSION = 0x3000;
constexpr std::uint16_t DOS_TRUE_VERSION = 0x3306;
constexpr std::uint16_t TRUE_VERSION_NT = 0x3205;  // BX: true version 5.50
constexpr std::uint8_t OS2_1X_MAJOR = 10;
constexpr std::uint8_t OS2_2X_MAJOR = 20;
constexpr std::uint16_t DOS5_MAJOR = 5;
constexpr std::uint16_t DOS_LAST_PLAIN_MAJOR = 9;

// Multiplex functions (AX).
constexpr std::uint16_t MUX_WINDOWS_CHECK = 0x1600;
constexpr std::uint16_t MUX_RELEASE_SLICE = 0x1680;
// AL answers of the Windows check that mean no enhanced-mode Windows: nothing running (00h, 80h)
// or Windows/386 2.x (01h, FFh). Any other AL is the running version's major number.
constexpr std::uint8_t WINDOWS_NOT_RUNNING = 0x00;
constexpr std::uint8_t WINDOWS_NOT_RUNNING_ALT = 0x80;
constexpr std::uint8_t WINDOWS_386_2X = 0x01;
constexpr std::uint8_t WINDOWS_386_2X_ALT = 0xFF;

// DESQview's programming interface (int 15h AX).
constexpr std::uint16_t DV_SWITCH_TO_STACK = 0x101A;
constexpr std::uint16_t DV_SWITCH_BACK = 0x1025;
constexpr std::uint16_t DV_PAUSE = 0x1000;
constexpr std::uint16_t DV_BEGIN_CRITICAL = 0x101B;
constexpr std::uint16_t DV_END_CRITICAL = 0x101C;

}  // namespace

void environment_start() {
    detect_multitasker();
    hex_filter_on = false;
    screen_save_buffer = static_cast<std::uint8_t*>(allocate(TEXT_PAGE_BYTES));
}

bool check_desqview() {
    Registers r;
    r.ax = DOS_DESQVIEW_CHECK;
    r.cx = DESQVIEW_SIGNATURE_CX;
    r.dx = DESQVIEW_SIGNATURE_DX;
    dos_call(r);
    // The signature is no possible date, as DH, the month, is 53h = 83. A DOS without DESQview
    // therefore refuses it with FFh, and the system date stays as it was.
    return r.al() != DOS_INVALID;
}

bool check_windows() {
    Registers r;
    r.ax = MUX_WINDOWS_CHECK;
    interrupt_call(intr::MULTIPLEX, r);
    switch (r.al()) {
    case WINDOWS_NOT_RUNNING:
    case WINDOWS_NOT_RUNNING_ALT:
    case WINDOWS_386_2X:
    case WINDOWS_386_2X_ALT:
        return false;
    default:
        return true;
    }
}

std::uint16_t get_dos_version(std::uint16_t& minor) {
    Registers r;
    r.ax = DOS_GET_VERSION;
    dos_call(r);
    minor = r.ah();
    // An OS/2 DOS box shows itself by its major number, 10 or 20. os2_kind is set on each call,
    // and detect_multitasker reads it right after.
    if (r.al() == OS2_1X_MAJOR) {
        os2_kind = OS2_1X;
    } else if (r.al() == OS2_2X_MAJOR) {
        os2_kind = OS2_2X;
    } else {
        os2_kind = OS2_NONE;
    }
    return r.al();
}

std::uint8_t check_windows_nt() {
    Registers r;
    r.ax = DOS_TRUE_VERSION;
    dos_call(r);
    // BL holds the major number and BH the minor, so 3205h is 05h = 5 and 32h = 50.
    windows_nt_found = r.bx == TRUE_VERSION_NT;
    return r.bl();
}

void detect_multitasker() {
    // Cleared first, since an early answer leaves the later checks unrun and their flags would
    // keep an older finding. dos_major and os2_kind change only when neither DESQview nor Windows
    // answers.
    multitasker = Multitasker::none;
    os2_found = false;
    windows_found = false;
    windows_nt_found = false;
    std::uint16_t true_major = 0;

    desqview_found = check_desqview();
    if (!desqview_found) {
        windows_found = check_windows();
        if (!windows_found) {
            std::uint16_t minor = 0;
            dos_major = get_dos_version(minor);
            if (os2_kind == OS2_1X || os2_kind == OS2_2X) {
                os2_found = true;
            } else if (dos_major >= DOS5_MAJOR && dos_major <= DOS_LAST_PLAIN_MAJOR) {
                // The true-version function came with DOS 5, so an older DOS is not asked and
                // true_major stays 0.
                true_major = check_windows_nt();
            }
        }
    }

    if (desqview_found) {
        multitasker = Multitasker::desqview;
    } else if (windows_found) {
        multitasker = Multitasker::windows;
    } else if (os2_found) {
        multitasker = Multitasker::os2;
    } else if (windows_nt_found) {
        multitasker = Multitasker::windows_nt;
    } else if (true_major >= DOS5_MAJOR) {
        // DOS 6.22 answers BX = 1606h, so true_major is 6 and this is chosen; under DOS 3.30 it is
        // 0 and multitasker stays none.
        multitasker = Multitasker::dos5_network;
    }
}

void release_vm_slice() {
    Registers r;
    r.ax = MUX_RELEASE_SLICE;
    interrupt_call(intr::MULTIPLEX, r);
}

void release_time_slice() {
    switch (multitasker) {
    case Multitasker::desqview:
        dv_pause();
        break;
    case Multitasker::windows:
    case Multitasker::os2:
    case Multitasker::windows_nt:
    case Multitasker::dos5_network:
        release_vm_slice();
        break;
    // Takes in none and also dos5, which has no case of its own.
    default: {
        // Plain DOS: asking it the time is the only idle work.
        std::uint16_t hour, minute, second, hundredths;
        dos_get_time(hour, minute, second, hundredths);
        break;
    }
    }
}

// The three calls belong together in this order: without the last one the program would go on
// running on the other stack. dv_present is not tested here, so callers test it first.
void dv_api_call(std::uint16_t function) {
    Registers r;
    r.ax = DV_SWITCH_TO_STACK;
    interrupt_call(intr::SYSTEM, r);
    // Starts from fresh registers, so that nothing the previous call returned is passed on.
    r = Registers{};
    r.ax = function;
    interrupt_call(intr::SYSTEM, r);
    r = Registers{};
    r.ax = DV_SWITCH_BACK;
    interrupt_call(intr::SYSTEM, r);
}

void dv_pause() {
    if (dv_present) dv_api_call(DV_PAUSE);
}

// Needs a matching dv_end_critical, or other tasks stay held off. Both test dv_present when
// called, so it must not change between the two.
void dv_begin_critical() {
    if (dv_present) dv_api_call(DV_BEGIN_CRITICAL);
}

void dv_end_critical() {
    if (dv_present) dv_api_call(DV_END_CRITICAL);
}

}  // namespace zelvoran
