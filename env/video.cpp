// SPDX-License-Identifier: MIT
#include "env/video.h"

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/module_state.h"

namespace zelvoran {

constinit VideoState video_state{};
ZELVORAN_MODULE_STATE(video_state);

std::uint8_t*& screen_save_buffer = video_state.screen_save_buffer;
std::uint16_t& saved_cursor_x = video_state.saved_cursor_x;
std::uint16_t& saved_cursor_y = video_state.saved_cursor_y;

namespace {

// Video BIOS functions.
constexpr std::uint8_t VIDEO_ALTERNATE_SELECT = 0x12;  // AH, with BL = 10h: EGA information
constexpr std::uint16_t EGA_INFO_BX = 0x0010;          // BX unchanged on return: no EGA
constexpr std::uint16_t VIDEO_FONT_INFO = 0x1130;      // AX: font information, CX bytes/char
constexpr std::uint16_t VIDEO_SET_CURSOR_SHAPE = 0x0100;
constexpr std::uint16_t CURSOR_HIDDEN_CX = 0x2000;  // bit 5 of the start line hides the cursor

// Equipment list: bits 4-5 of AL give the initial video mode; 3 is monochrome.
constexpr unsigned EQUIPMENT_VIDEO_SHIFT = 4;
constexpr std::uint8_t EQUIPMENT_VIDEO_MASK = 0x03;
constexpr std::uint8_t EQUIPMENT_VIDEO_MONO = 0x03;

constexpr std::uint16_t MONOCHROME_CELL_LINES = 14;
constexpr std::uint16_t CGA_CELL_LINES = 8;

Registers ega_information() {
    Registers r;
    r.set_ah(VIDEO_ALTERNATE_SELECT);
    r.bx = EGA_INFO_BX;
    interrupt_call(intr::VIDEO, r);
    return r;
}

void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace

bool is_ega_or_better() {
    return ega_information().bx != EGA_INFO_BX;
}

AdapterType video_adapter_type() {
    if (is_ega_or_better()) {
        // BH = 0: a colour mode is in use.
        return ega_information().bh() == 0 ? AdapterType::ega_colour : AdapterType::ega_mono;
    }
    Registers r;
    interrupt_call(intr::EQUIPMENT, r);
    std::uint8_t video_bits = (r.al() >> EQUIPMENT_VIDEO_SHIFT) & EQUIPMENT_VIDEO_MASK;
    return video_bits == EQUIPMENT_VIDEO_MONO ? AdapterType::monochrome : AdapterType::colour;
}

std::uint16_t character_height() {
    switch (video_adapter_type()) {
    case AdapterType::colour:
        return CGA_CELL_LINES;
    case AdapterType::monochrome:
        return MONOCHROME_CELL_LINES;
    default: {
        Registers r;
        r.ax = VIDEO_FONT_INFO;
        r.bx = 0;
        interrupt_call(intr::VIDEO, r);
        return r.cx;
    }
    }
}

std::uint16_t video_segment() {
    switch (video_adapter_type()) {
    case AdapterType::monochrome:
    case AdapterType::ega_mono:
        return SEGMENT_MONO;
    default:
        return SEGMENT_COLOUR;
    }
}

void cursor_off() {
    Registers r;
    r.ax = VIDEO_SET_CURSOR_SHAPE;
    r.cx = CURSOR_HIDDEN_CX;
    interrupt_call(intr::VIDEO, r);
}

void cursor_on() {
    Registers r;
    r.ax = VIDEO_SET_CURSOR_SHAPE;
    r.set_ch(static_cast<std::uint8_t>(character_height() - 2));
    r.set_cl(static_cast<std::uint8_t>(character_height() - 1));
    interrupt_call(intr::VIDEO, r);
}

void save_screen() {
    if (screen_save_buffer != nullptr) {
        if (video_segment() == SEGMENT_MONO) {
            copy_bytes(screen_save_buffer, screen_memory(SEGMENT_MONO), TEXT_PAGE_BYTES);
        }
        if (video_segment() == SEGMENT_COLOUR) {
            copy_bytes(screen_save_buffer, screen_memory(SEGMENT_COLOUR), TEXT_PAGE_BYTES);
        }
    }
    saved_cursor_x = console_where_x();
    saved_cursor_y = console_where_y();
}

void restore_screen() {
    if (screen_save_buffer != nullptr) {
        if (video_segment() == SEGMENT_MONO) {
            copy_bytes(screen_memory(SEGMENT_MONO), screen_save_buffer, TEXT_PAGE_BYTES);
        }
        if (video_segment() == SEGMENT_COLOUR) {
            copy_bytes(screen_memory(SEGMENT_COLOUR), screen_save_buffer, TEXT_PAGE_BYTES);
        }
    }
    console_goto(static_cast<std::uint8_t>(saved_cursor_x), static_cast<std::uint8_t>(saved_cursor_y));
}

}  // namespace zelvoran
