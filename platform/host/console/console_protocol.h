// SPDX-License-Identifier: MIT
// The sysop console's protocol between a door and `zelvoran-console`, over the door's Unix
// socket: frames of a type byte, a 16-bit little-endian payload length and the payload. The
// client opens with a hello naming the version it speaks; the door answers with a welcome and,
// to a client that watches, the text page whenever it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace zelvoran {

namespace console_protocol {

inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::size_t HEADER_BYTES = 3;

// Client to door.
inline constexpr std::uint8_t HELLO = 0x01;       // version, mode
inline constexpr std::uint8_t KEYS = 0x02;        // PC key bytes, as the local keyboard gives them
inline constexpr std::uint8_t SHELL_ENDED = 0x03;  // the sysop's shell asked for has ended
// Door to client.
inline constexpr std::uint8_t WELCOME = 0x81;  // version, role, then the door's description
inline constexpr std::uint8_t PAGE = 0x82;     // cursor column, row, shown; the 4000 page bytes
inline constexpr std::uint8_t SHELL = 0x83;    // run the sysop's shell, answer SHELL_ENDED
inline constexpr std::uint8_t ENDED = 0x84;    // the door has ended; its exit code (2 bytes)

// What a client asks for in its hello.
inline constexpr std::uint8_t MODE_DESCRIBE = 0;  // the welcome only (a listing)
inline constexpr std::uint8_t MODE_ATTACH = 1;    // the page, and the keyboard if it is free
// The role the welcome gives.
inline constexpr std::uint8_t ROLE_DESCRIBED = 0;
inline constexpr std::uint8_t ROLE_WATCHER = 1;
inline constexpr std::uint8_t ROLE_KEYBOARD = 2;

// The longest payload a client may send, and the most key bytes in one frame.
inline constexpr std::size_t CLIENT_PAYLOAD_MAX = 64;
inline constexpr std::size_t PAGE_PAYLOAD = 3 + TEXT_PAGE_BYTES;
inline constexpr std::size_t DOOR_PAYLOAD_MAX = PAGE_PAYLOAD;
inline constexpr std::size_t TEXT_FIELD_MAX = 255;

// One frame taken from a stream: its type and payload (pointing into the reader's buffer, valid
// until the next call).
struct Frame {
    std::uint8_t type = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
};

// Gathers a stream's bytes into whole frames with a fixed buffer: a frame longer than
// `payload_max` is a fault of the peer, and nothing more is read from it.
template <std::size_t PayloadMax>
class FrameReader {
public:
    // Room left for bytes from the stream.
    std::size_t room() const { return sizeof buffer_ - filled_; }
    std::uint8_t* space() { return buffer_ + filled_; }
    void filled(std::size_t count) { filled_ += count; }
    // Copies in what fits; gives how many bytes were taken.
    std::size_t put(const std::uint8_t* bytes, std::size_t count) {
        std::size_t take = count < room() ? count : room();
        for (std::size_t i = 0; i < take; ++i) buffer_[filled_ + i] = bytes[i];
        filled_ += take;
        return take;
    }
    // The next whole frame, if there is one; false on a fault too (see `faulty`).
    bool next(Frame& frame) {
        drop_taken();
        if (faulty_ || filled_ < HEADER_BYTES) return false;
        std::size_t length = buffer_[1] | static_cast<std::size_t>(buffer_[2]) << 8;
        if (length > PayloadMax) {
            faulty_ = true;
            return false;
        }
        if (filled_ < HEADER_BYTES + length) return false;
        frame.type = buffer_[0];
        frame.payload = buffer_ + HEADER_BYTES;
        frame.length = length;
        taken_ = HEADER_BYTES + length;
        return true;
    }
    bool faulty() const { return faulty_; }

private:
    void drop_taken() {
        if (taken_ == 0) return;
        for (std::size_t i = taken_; i < filled_; ++i) buffer_[i - taken_] = buffer_[i];
        filled_ -= taken_;
        taken_ = 0;
    }
    std::uint8_t buffer_[HEADER_BYTES + PayloadMax] = {};
    std::size_t filled_ = 0;
    std::size_t taken_ = 0;
    bool faulty_ = false;
};

// Appends one frame to `out`.
void append_frame(std::string& out, std::uint8_t type, std::string_view payload);

// What a door tells about itself in its welcome.
struct DoorDescription {
    std::uint8_t role = ROLE_DESCRIBED;
    std::uint16_t node = 0;
    std::uint32_t pid = 0;
    std::uint32_t seconds_on = 0;
    std::string user_name;
    std::string door_name;
    std::string caller_address;
};
std::string welcome_payload(const DoorDescription& door);
// False when the payload is not a welcome of this version.
bool read_welcome(const Frame& frame, DoorDescription& door);

// The client's reading of the door's stream: whole frames, taken as what they say. A welcome
// that does not read, or a frame longer than any the door sends, is a fault of the door's and
// nothing more is read; a frame of a kind or length the client does not know is passed over.
class DoorMessages {
public:
    enum class Kind { none, welcome, page, shell, ended, fault };
    struct Message {
        Kind kind = Kind::none;
        DoorDescription door;         // welcome
        const std::uint8_t* page = nullptr;  // page: column, row, shown, then the page's bytes
        int exit_code = 0;            // ended
    };

    std::size_t room() const { return reader_.room(); }
    std::uint8_t* space() { return reader_.space(); }
    void filled(std::size_t count) { reader_.filled(count); }
    // The next message of what has been read; `none` until a whole frame is there. What it
    // points at is valid until the next call.
    Message next();

private:
    FrameReader<DOOR_PAYLOAD_MAX> reader_;
    bool faulty_ = false;
};

// `text` as a terminal may be given it whatever it holds: a control byte as ^X (^? for 127), a
// byte above 127 as \xNN, a backslash as \\. Every text a client prints that came from a door
// goes through this.
std::string escaped_text(std::string_view text);

}  // namespace console_protocol

}  // namespace zelvoran
