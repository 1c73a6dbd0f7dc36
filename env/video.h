// SPDX-License-Identifier: MIT
/// @file
/// Environment services: the video adapter as the BIOS reports it, the cursor shape that follows
/// its character cell, and a copy of the 80x25 text page kept while the sysop is in a DOS shell.
#pragma once

#include <cstdint>

namespace zelvoran {

/// The adapter kind; it decides the character height and where the text page lies.
enum class AdapterType : std::uint8_t {
    monochrome = 0,  ///< MDA: 14-line cells, page at B000h
    colour = 1,      ///< CGA: 8-line cells, page at B800h
    ega_mono = 2,    ///< EGA or VGA in a monochrome mode: cells from the BIOS, page at B000h
    ega_colour = 3,  ///< EGA or VGA in a colour mode: cells from the BIOS, page at B800h
};

/// The module's state; the names below refer into it.
struct VideoState {
    std::uint8_t* screen_save_buffer = nullptr;  ///< 4000 bytes, allocated by `environment_start`
    std::uint16_t saved_cursor_x = 0;            ///< window-relative cursor at the last save
    std::uint16_t saved_cursor_y = 0;            ///< its row
};
/// The module's state.
extern VideoState video_state;

/// The copy of the text page a screen save keeps (4000 bytes).
extern std::uint8_t*& screen_save_buffer;
/// The window-relative cursor column at the last save.
extern std::uint16_t& saved_cursor_x;
/// The window-relative cursor row at the last save.
extern std::uint16_t& saved_cursor_y;

/// True on an EGA or better (it answers the BIOS's EGA information call). Each of these asks the
/// BIOS afresh; nothing of the adapter is remembered.
bool is_ega_or_better();
/// The adapter the BIOS reports.
AdapterType video_adapter_type();
std::uint16_t character_height();  ///< scan lines per character cell
std::uint16_t video_segment();     ///< B000h or B800h

/// Hides the local cursor.
void cursor_off();
void cursor_on();  ///< shows the local cursor: an underline on the bottom two scan lines of the cell

/// Copies the text page and the cursor to `screen_save_buffer`.
void save_screen();
/// Puts back the text page and the cursor of the last `save_screen`.
void restore_screen();

}  // namespace zelvoran
