// Environment services: the video adapter as the BIOS reports it, the cursor shape that follows
// its character cell, and a copy of the 80x25 text page kept while the sysop is in a DOS shell.
#pragma once

#include <cstdint>

// The adapter kind; it decides the character height and where the text page lies.
enum class AdapterType : std::uint8_t {
    monochrome = 0,  // MDA: 14-line cells, page at B000h
    colour = 1,      // CGA: 8-line cells, page at B800h
    ega_mono = 2,    // EGA or VGA in a monochrome mode: cells from the BIOS, page at B000h
    ega_colour = 3,  // EGA or VGA in a colour mode: cells from the BIOS, page at B800h
};

// The module's state; the names below refer into it.
struct VideoState {
    std::uint8_t* screen_save_buffer = nullptr;  // 4000 bytes, allocated by `environment_start`
    std::uint16_t saved_cursor_x = 0;            // window-relative cursor at the last save
    std::uint16_t saved_cursor_y = 0;
};
extern VideoState video_state;

extern std::uint8_t*& screen_save_buffer;
extern std::uint16_t& saved_cursor_x;
extern std::uint16_t& saved_cursor_y;

// Each of these asks the BIOS afresh; nothing of the adapter is remembered.
bool is_ega_or_better();
AdapterType video_adapter_type();
std::uint16_t character_height();  // scan lines per character cell
std::uint16_t video_segment();     // B000h or B800h

void cursor_off();
void cursor_on();  // an underline on the bottom two scan lines of the cell

// Copies the text page (and the cursor) to `screen_save_buffer` and back.
void save_screen();
void restore_screen();
