// SPDX-License-Identifier: MIT
#include "platform/host/console/console_protocol.h"

namespace zelvoran {

namespace console_protocol {

namespace {

// Builds and parses the byte frames of the console protocol. A frame is a type byte, a two-byte
// length and the payload; numbers go low byte first, and a text follows its one-byte length.
// welcome_payload and read_welcome must keep the same order and widths of fields, since nothing in
// the payload names them. DoorMessages::next draws frames from its reader and turns them into
// messages until a fault, which then stays set. escaped_text stands apart and makes text
// printable.
void append_number(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void append_text(std::string& out, std::string_view text) {
    // The length goes out as a single byte, so a text over TEXT_FIELD_MAX is cut before its size
    // is written.
    if (text.size() > TEXT_FIELD_MAX) text = text.substr(0, TEXT_FIELD_MAX);
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
}

// Reads fields in sequence from a payload it does not own, checking `left` before touching bytes.
// After a false return the position may already be past a text's length byte, so the caller must
// give up on the payload.
struct PayloadCursor {
    const std::uint8_t* at;
    std::size_t left;
    bool number(std::uint32_t& value, int bytes) {
        if (left < static_cast<std::size_t>(bytes)) return false;
        value = 0;
        // Each byte is widened before the shift, so a fourth byte of 0x80 or more does not shift
        // into the sign bit of an int.
        for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
        at += bytes;
        left -= static_cast<std::size_t>(bytes);
        return true;
    }
    bool text(std::string& value) {
        std::uint32_t length = 0;
        // The length byte is already taken off `left` when the two are compared: with bytes 03 61
        // 62, length is 3 and left is 2, so the read fails.
        if (!number(length, 1) || left < length) return false;
        value.assign(reinterpret_cast<const char*>(at), length);
        at += length;
        left -= length;
        return true;
    }
};

}  // namespace

void append_frame(std::string& out, std::uint8_t type, std::string_view payload) {
    out.push_back(static_cast<char>(type));
    // The field holds 16 bits, so a payload must not exceed 65535 bytes. A size of 300 is sent as
    // 2C 01.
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

bool read_welcome(const Frame& frame, DoorDescription& door) {
    if (frame.type != WELCOME) return false;
    PayloadCursor cursor{frame.payload, frame.length};
    std::uint32_t version = 0, role = 0, node = 0;
    // The version is checked before the fields whose layout depends on it.
    if (!cursor.number(version, 1) || version != VERSION) return false;
    // These reads store straight into `door`, so a false return can leave it partly filled; role
    // and node are set only on success. Bytes after the last text are ignored.
    if (!cursor.number(role, 1) || !cursor.number(node, 2) || !cursor.number(door.pid, 4) ||
        !cursor.number(door.seconds_on, 4) || !cursor.text(door.user_name) ||
        !cursor.text(door.door_name) || !cursor.text(door.caller_address))
        return false;
    door.role = static_cast<std::uint8_t>(role);
    door.node = static_cast<std::uint16_t>(node);
    return true;
}

DoorMessages::Message DoorMessages::next() {
    Message message;
    Frame frame;
    while (!faulty_) {
        if (!reader_.next(frame)) {
            // No frame means either that more input is needed or that the stream is broken; the
            // reader tells which.
            faulty_ = reader_.faulty();
            break;
        }
        switch (frame.type) {
            case WELCOME:
                if (!read_welcome(frame, message.door)) {
                    faulty_ = true;
                    // This leaves only the switch; the loop then ends because faulty_ is set, and
                    // the fault is reported below.
                    break;
                }
                message.kind = Kind::welcome;
                return message;
            case PAGE:
                // A frame of the wrong length is skipped without a fault, and reading goes on with
                // the next one.
                if (frame.length != PAGE_PAYLOAD) continue;
                message.kind = Kind::page;
                message.page = frame.payload;
                return message;
            case SHELL:
                message.kind = Kind::shell;
                return message;
            case ENDED:
                if (frame.length != 2) continue;
                message.kind = Kind::ended;
                // Low byte first: 01 02 gives 513.
                message.exit_code = frame.payload[0] | frame.payload[1] << 8;
                return message;
            default:
                // Unknown frame types are passed over, so they do not end the conversation.
                continue;
        }
    }
    if (faulty_) message.kind = Kind::fault;
    return message;
}

std::string escaped_text(std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    constexpr std::uint8_t FIRST_PRINTABLE = 0x20, DELETE = 0x7F, CONTROL_TO_LETTER = 0x40;
    std::string out;
    for (char ch : text) {
        auto byte = static_cast<std::uint8_t>(ch);
        if (byte < FIRST_PRINTABLE || byte == DELETE) {
            out.push_back('^');
            // Flipping this bit gives caret notation: 0x1B becomes ^[ and 0x7F becomes ^?.
            out.push_back(static_cast<char>(byte ^ CONTROL_TO_LETTER));
        } else if (byte > DELETE) {
            out.append("\\x");
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        } else if (ch == '\\') {
            // Doubling keeps a typed \x41 distinct from the escape written for a high byte.
            out.append("\\\\");
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace console_protocol

}  // namespace zelvoran
