/*
 * Turns console frames and the welcome payload into bytes and back. welcome_payload lays out the
 * door's fields with append_number and append_text, append_frame puts the type and length in front
 * of a payload, and read_welcome takes the fields out again through a PayloadCursor. Writer and
 * reader must keep the same field order and widths, since nothing in the bytes names a field.
 */
#include "platform/host/console_protocol.h"

namespace zelvoran {

namespace console_protocol {

namespace {

// Low byte first: 0x0FA3 in two bytes gives A3, then 0F. More than four bytes would shift past the
// value's width.
void append_number(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void append_text(std::string& out, std::string_view text) {
    if (text.size() > TEXT_FIELD_MAX) text = text.substr(0, TEXT_FIELD_MAX);
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
}

struct PayloadCursor {
    const std::uint8_t* at;
    std::size_t left;
    // Checks the room before touching anything, so a short payload leaves the cursor and value as
    // they were.
    bool number(std::uint32_t& value, int bytes) {
        if (left < static_cast<std::size_t>(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
        at += bytes;
        left -= static_cast<std::size_t>(bytes);
        return true;
    }
    bool text(std::string& value) {
        std::uint32_t length = 0;
        if (!number(length, 1) || left < length) return false;
        value.assign(reinterpret_cast<const char*>(at), length);
        at += length;
        left -= length;
        return true;
    }
};

}  // namespace

// The length field has 16 bits, so a payload must stay within 65535 bytes.
void append_frame(std::string& out, std::uint8_t type, std::string_view payload) {
    out.push_back(static_cast<char>(type));
    append_number(out, static_cast<std::uint32_t>(payload.size()), 2);
    out.append(payload);
}

std::string welcome_payload(const DoorDescription& door) {
    std::string out;
    append_number(out, VERSION, 1);
    append_number(out, door.role, 1);
    append_number(out, door.node, 2);
    append_number(out, door.pid, 4);
    append_number(out, door.seconds_on, 4);
    append_text(out, door.user_name);
    append_text(out, door.door_name);
    append_text(out, door.caller_address);
    return out;
}

// On false, door may already be partly filled, so use it only on true.
bool read_welcome(const Frame& frame, DoorDescription& door) {
    if (frame.type != WELCOME) return false;
    PayloadCursor cursor{frame.payload, frame.length};
    std::uint32_t version = 0, role = 0, node = 0;
    if (!cursor.number(version, 1) || version != VERSION) return false;
    if (!cursor.number(role, 1) || !cursor.number(node, 2) || !cursor.number(door.pid, 4) ||
        !cursor.number(door.seconds_on, 4) || !cursor.text(door.user_name) ||
        !cursor.text(door.door_name) || !cursor.text(door.caller_address))
        return false;
    door.role = static_cast<std::uint8_t>(role);
    door.node = static_cast<std::uint16_t>(node);
    return true;
}

}  // namespace console_protocol

}  // namespace zelvoran
