// SPDX-License-Identifier: MIT
// The BIOS, DOS and multiplex answers of the PC model: the video BIOS (int 10h), the equipment
// list (int 11h), the system services DESQview hooks (int 15h), the DOS functions the kit asks
// (int 21h) and the multiplex interrupt (int 2Fh); and its handlers of the hardware interrupts
// nobody claimed. What the services answer comes from machine_answers().
#include "platform/cpu.h"
#include "platform/pc/backend.h"
#include "platform/machine.h"
#include "platform/hw/com_ports.h"
#include "platform/hw/pic.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"
#include "platform/pc/video.h"

namespace zelvoran {

namespace {

// int 10h
inline constexpr std::uint8_t VIDEO_SET_CURSOR_SHAPE = 0x01;
inline constexpr std::uint8_t VIDEO_GET_CURSOR = 0x03;
inline constexpr std::uint8_t VIDEO_FONT = 0x11;
inline constexpr std::uint8_t VIDEO_FONT_INFO = 0x30;
inline constexpr std::uint8_t VIDEO_ALTERNATE_SELECT = 0x12;
inline constexpr std::uint8_t VIDEO_EGA_INFO = 0x10;
inline constexpr std::uint8_t CURSOR_HIDDEN_BIT = 0x20;  // in the start line (CH)
inline constexpr std::uint8_t CURSOR_LINE_MASK = 0x1F;
inline constexpr std::uint8_t EGA_MODE_COLOUR = 0x00;  // BH of the EGA information
inline constexpr std::uint8_t EGA_MODE_MONO = 0x01;
inline constexpr std::uint8_t EGA_MEMORY_256K = 0x03;  // BL
inline constexpr std::uint8_t EGA_SWITCHES_COLOUR = 0x09;  // CL: the switch settings of a colour EGA
inline constexpr std::uint8_t EGA_SWITCHES_MONO = 0x0B;
inline constexpr std::uint8_t TEXT_ROWS_LESS_ONE = 24;  // DL of the font information

// int 11h: diskette present, maths coprocessor, the video bits, four serial ports.
inline constexpr std::uint16_t EQUIPMENT_DISKETTE = 0x0001;
inline constexpr std::uint16_t EQUIPMENT_COPROCESSOR = 0x0002;
inline constexpr std::uint8_t EQUIPMENT_VIDEO_SHIFT = 4;
inline constexpr std::uint8_t EQUIPMENT_VIDEO_MASK = 0x03;
inline constexpr std::uint8_t EQUIPMENT_SERIAL_SHIFT = 9;
inline constexpr std::uint16_t EQUIPMENT_SERIAL_PORTS = COM_PORTS;

// int 15h: DESQview's programming interface.
inline constexpr std::uint16_t DV_PAUSE = 0x1000;

// int 21h
inline constexpr std::uint8_t DOS_SET_DATE = 0x2B;
inline constexpr std::uint16_t DV_CHECK_CX = 0x4445;  // "DE"
inline constexpr std::uint16_t DV_CHECK_DX = 0x5351;  // "SQ"
inline constexpr std::uint16_t DV_VERSION = 0x023C;   // BX: DESQview 2.60
inline constexpr std::uint8_t DOS_REFUSED = 0xFF;
inline constexpr std::uint8_t DOS_GET_TIME = 0x2C;
inline constexpr std::uint8_t DOS_GET_VERSION = 0x30;
inline constexpr std::uint16_t DOS_TRUE_VERSION = 0x3306;
inline constexpr std::uint8_t DOS_TRUE_VERSION_FIRST_MAJOR = 5;
inline constexpr std::uint8_t OS2_1X_MAJOR = 10;
inline constexpr std::uint8_t OS2_2X_MAJOR = 20;
inline constexpr std::uint16_t NT_TRUE_VERSION = 0x3205;  // 5.50

// int 2Fh
inline constexpr std::uint16_t WINDOWS_CHECK = 0x1600;
inline constexpr std::uint16_t RELEASE_VM_SLICE = 0x1680;
inline constexpr std::uint8_t RELEASE_DONE = 0x00;

struct Bios {
    CursorShape cursor;
};
Bios bios;

// AL from the enhanced-mode check that means no enhanced-mode Windows (none, or Windows/386 2.x).
inline constexpr std::uint8_t NO_ENHANCED_WINDOWS[] = {0x00, 0x01, 0x80, 0xFF};

bool windows_enhanced(std::uint8_t al) {
    for (std::uint8_t none : NO_ENHANCED_WINDOWS)
        if (al == none) return false;
    return true;
}

// A multitasker that answers the release of the time slice (int 2Fh AX=1680h).
bool release_supported() {
    const MachineAnswers& a = machine_answers();
    return windows_enhanced(a.windows_check_al) || a.dos_major == OS2_1X_MAJOR ||
           a.dos_major == OS2_2X_MAJOR || a.true_version_bx == NT_TRUE_VERSION;
}

}  // namespace

MachineAnswers& machine_answers() {
    static MachineAnswers answers;
    return answers;
}

namespace {

// The BIOS's handlers for interrupts nobody claimed: acknowledge and return.
void master_unclaimed() { port_out(PIC_MASTER_COMMAND, PIC_EOI); }
void slave_unclaimed() {
    port_out(PIC_SLAVE_COMMAND, PIC_EOI);
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
}

}  // namespace

void bios_irq_handlers_install() {
    for (std::uint8_t irq = 0; irq < IRQ_COUNT; ++irq)
        set_interrupt_vector(irq_vector(irq),
                             irq < IRQS_PER_PIC ? master_unclaimed : slave_unclaimed);
}

InterruptHandler bios_irq_handler(std::uint8_t vector) {
    const auto serves = [vector](std::uint8_t base) {
        return vector >= base && vector < base + IRQS_PER_PIC;
    };
    if (serves(PIC_MASTER_VECTOR_BASE)) return master_unclaimed;
    if (serves(PIC_SLAVE_VECTOR_BASE)) return slave_unclaimed;
    return nullptr;
}

void bios_reset() {
    // The cursor the BIOS sets with the text mode: the bottom two lines of the cell.
    const std::uint8_t height = static_cast<std::uint8_t>(machine_answers().font_height);
    bios.cursor = CursorShape{static_cast<std::uint8_t>(height - 2),
                              static_cast<std::uint8_t>(height - 1), false};
}

CursorShape video_cursor_shape() { return bios.cursor; }

void release_processor() {
    pc_backend.wait_for_input(RELEASE_WAIT_MS);
    interrupt_window();
}

void bios_video_service(Registers& r) {
    const MachineAnswers& a = machine_answers();
    switch (r.ah()) {
    case VIDEO_SET_CURSOR_SHAPE:
        bios.cursor = CursorShape{static_cast<std::uint8_t>(r.ch() & CURSOR_LINE_MASK),
                                  static_cast<std::uint8_t>(r.cl() & CURSOR_LINE_MASK),
                                  (r.ch() & CURSOR_HIDDEN_BIT) != 0};
        break;
    case VIDEO_GET_CURSOR:
        r.set_ch(static_cast<std::uint8_t>(bios.cursor.start_line |
                                           (bios.cursor.hidden ? CURSOR_HIDDEN_BIT : 0)));
        r.set_cl(bios.cursor.end_line);
        break;
    case VIDEO_ALTERNATE_SELECT:
        // Only an EGA or better knows this call; older adapters leave BX as it was.
        if (r.bl() == VIDEO_EGA_INFO && a.ega_or_better) {
            r.set_bh(a.colour_mode ? EGA_MODE_COLOUR : EGA_MODE_MONO);
            r.set_bl(EGA_MEMORY_256K);
            r.set_ch(0);
            r.set_cl(a.colour_mode ? EGA_SWITCHES_COLOUR : EGA_SWITCHES_MONO);
        }
        break;
    case VIDEO_FONT:
        if (r.al() == VIDEO_FONT_INFO && a.ega_or_better) {
            r.cx = a.font_height;
            r.dx = static_cast<std::uint16_t>((r.dx & 0xFF00) | TEXT_ROWS_LESS_ONE);
        }
        break;
    default:
        break;
    }
}

void bios_equipment_service(Registers& r) {
    const std::uint8_t video = machine_answers().equipment_video_bits & EQUIPMENT_VIDEO_MASK;
    r.ax = static_cast<std::uint16_t>(EQUIPMENT_DISKETTE | EQUIPMENT_COPROCESSOR |
                                      (video << EQUIPMENT_VIDEO_SHIFT) |
                                      (EQUIPMENT_SERIAL_PORTS << EQUIPMENT_SERIAL_SHIFT));
}

void bios_system_service(Registers& r) {
    // DESQview's calls reach it only where it runs; its pause gives up the time slice.
    if (r.ax == DV_PAUSE && machine_answers().desqview) release_processor();
}

void dos_service(Registers& r) {
    const MachineAnswers& a = machine_answers();
    switch (r.ah()) {
    case DOS_SET_DATE:
        if (r.cx == DV_CHECK_CX && r.dx == DV_CHECK_DX && a.desqview) {
            r.bx = DV_VERSION;  // AL keeps the subfunction: anything but FFh means DESQview
        } else {
            r.set_al(DOS_REFUSED);  // the date cannot be set (year 17477 is out of range)
        }
        break;
    case DOS_GET_TIME: {
        std::uint16_t hour, minute, second, hundredths;
        pc_backend.time_of_day(hour, minute, second, hundredths);
        r.set_ch(static_cast<std::uint8_t>(hour));
        r.set_cl(static_cast<std::uint8_t>(minute));
        r.dx = static_cast<std::uint16_t>((second << 8) | hundredths);
        break;
    }
    case DOS_GET_VERSION:
        r.set_al(a.dos_major);
        r.set_ah(a.dos_minor);
        r.bx = 0;
        r.cx = 0;
        break;
    default:
        if (r.ax == DOS_TRUE_VERSION) {
            if (a.dos_major >= DOS_TRUE_VERSION_FIRST_MAJOR) {
                r.bx = a.true_version_bx;
                r.dx = 0;
            } else {
                r.set_al(DOS_REFUSED);  // older DOS does not know the subfunction
            }
        }
        break;
    }
}

void multiplex_service(Registers& r) {
    if (r.ax == WINDOWS_CHECK) {
        r.set_al(machine_answers().windows_check_al);
    } else if (r.ax == RELEASE_VM_SLICE) {
        // The processor is given up whoever answers; AL says whether a multitasker took it.
        release_processor();
        if (release_supported()) r.set_al(RELEASE_DONE);
    }
}

}  // namespace zelvoran
