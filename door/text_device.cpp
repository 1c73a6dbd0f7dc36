// SPDX-License-Identifier: MIT
// The door text device.
#include "door/text_device.h"

#include "door/output.h"
#include "door/session.h"
#include "platform/console.h"

namespace zelvoran {

namespace {

constexpr char BACKSPACE = 8;
constexpr char DEL = 127;  // a Backspace as today's terminals send it
constexpr char BLANK = 32;

}  // namespace

void assign_door_text(TextFile& file) {
    file.handle = NO_HANDLE;
    file.mode = FileMode::closed;
    file.buffer_size = TEXT_BUFFER_SIZE;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    file.buffer = file.own_buffer;
    file.open_hook = door_text_open;
    file.close_hook = door_text_nothing;
    file.name.clear();
}

std::uint16_t door_text_open(TextFile& file) {
    if (file.mode == FileMode::input) {
        file.inout_hook = door_text_read;
        file.flush_hook = door_text_nothing;
    } else {
        // Append is taken as a plain write: the door has no end to append at.
        file.mode = FileMode::output;
        file.inout_hook = door_text_write;
        file.flush_hook = door_text_write;
    }
    return 0;
}

std::uint16_t door_text_write(TextFile& file) {
    // One door_write per character, so that each passes the hex filter, the carrier test and the
    // local echo on its own.
    for (std::uint16_t i = 0; i < file.buffer_pos; ++i) {
        Text one;
        one.append(file.buffer[i]);
        door_write(one);
    }
    file.buffer_pos = 0;
    return 0;
}

std::uint16_t door_text_read(TextFile& file) {
    DoorSession& s = door_session;
    // After a line's CR the runtime looks for an LF: an empty fill ends that search at once
    // instead of waiting for another key.
    if (s.door_text_last_char == CARRIAGE_RETURN) {
        s.door_text_last_char = BLANK;
        file.buffer_pos = 0;
        file.buffer_end = 0;
        return 0;
    }
    std::uint16_t count = 0;
    char ch = 0;
    do {
        ch = console_read_key();
        if (ch == DEL) ch = BACKSPACE;
        s.door_text_last_char = ch;
        console_write_char(ch);
        file.buffer[count] = ch;
        ++count;
        if (ch == CARRIAGE_RETURN) console_write_char(LINE_FEED);
        if (ch == BACKSPACE) {
            // Erase the character before the cursor, and drop it with the backspace itself.
            console_write_char(BLANK);
            console_write_char(BACKSPACE);
            if (count > 0) --count;
            if (count > 0) --count;
        }
    } while (count != file.buffer_size - 1 && ch != CARRIAGE_RETURN);
    file.buffer_pos = 0;
    file.buffer_end = count;
    return 0;
}

std::uint16_t door_text_nothing(TextFile& file) {
    (void)file;
    return 0;
}

}  // namespace zelvoran
