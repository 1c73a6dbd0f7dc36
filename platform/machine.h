// SPDX-License-Identifier: MIT
/// @file
/// What the modelled PC answers when the kit asks about its environment: the DOS version, the
/// multitaskers, the video adapter, the FOSSIL resident. The host's answers are the defaults; the
/// test machine sets any of them.
#pragma once

#include <cstdint>

namespace zelvoran {

/// The machine's answers to the kit's questions about its environment.
struct MachineAnswers {
    /// int 21h, AX=3000h: DOS version (AL major, AH minor). 10 and 20 are OS/2 1.x and 2.x boxes.
    std::uint8_t dos_major = 6;
    std::uint8_t dos_minor = 22;  ///< AH of the same call
    /// int 21h, AX=3306h: the true version in BX (BL major, BH minor); asked only from DOS 5 on.
    std::uint16_t true_version_bx = 0x1606;
    /// int 21h, AX=2B01h with CX=4445h DX=5351h: DESQview's installation check.
    bool desqview = false;
    /// int 2Fh, AX=1600h: AL on return (00h, 01h, 80h, FFh: no enhanced-mode Windows; 03h: 3.x).
    std::uint8_t windows_check_al = 0x00;
    /// Video BIOS: an EGA or better answers int 10h AH=12h BL=10h; BH=0 there means a colour mode.
    bool ega_or_better = true;
    bool colour_mode = true;  ///< BH=0 in that answer: the adapter is in a colour mode
    /// int 11h: bits 4-5 of the equipment list's AL (3 monochrome, 1 or 2 colour, 0 also colour).
    std::uint8_t equipment_video_bits = 2;
    /// int 10h AX=1130h: CX, the current font's bytes per character.
    std::uint16_t font_height = 16;
    /// int 14h: a FOSSIL resident that answers its initialisation with 1954h.
    bool fossil_present = true;
};

/// The answers in force; a test sets any of them before the program asks.
MachineAnswers& machine_answers();

}  // namespace zelvoran
