// SPDX-License-Identifier: MIT
// Inside the host: the TELNET layer of a host line, between the transport below and the caller's
// charset above (libtelnet does the protocol). On the way in it takes IAC sequences and
// negotiations out of what the transport read and hands on the caller's own bytes; on the way
// out it escapes IAC. It offers what a BBS does, keeps the window size the caller tells (NAWS)
// and, while the layer above wants to know, asks the caller's terminal type and offers a charset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace zelvoran {

namespace host_lines {

// Where the layer's results go, each given the `line` pointer.
struct TelnetHooks {
    void* line;
    // The caller's bytes, TELNET taken out.
    void (*data)(void* line, const std::uint8_t* bytes, std::size_t count);
    // Bytes for the wire (negotiations and their answers).
    void (*send)(void* line, const std::uint8_t* bytes, std::size_t count);
    // The caller has sent its first TELNET command: it speaks TELNET.
    void (*answered)(void* line);
    // True while the layer above wants to know the caller's terminal (its type and charset).
    bool (*asking)(void* line);
    // What the caller answered, while asking: its terminal type, and the charset it accepted.
    void (*terminal_type)(void* line, const char* name);
    void (*charset_agreed)(void* line, const char* name, std::size_t length);
};

inline constexpr std::uint8_t TELNET_IAC_BYTE = 255;

class TelnetLayer {
public:
    // `asks_terminal`: the negotiations for the terminal type and a charset are taken, not
    // refused.
    TelnetLayer(bool asks_terminal, TelnetHooks hooks);
    ~TelnetLayer();
    TelnetLayer(const TelnetLayer&) = delete;
    TelnetLayer& operator=(const TelnetLayer&) = delete;

    // The connection is there: the door's offers (it echoes, it suppresses go-ahead, both sides
    // send 8-bit bytes, the caller may tell its window size).
    void start();
    // Asks the caller's terminal type and offers to agree on a charset (with `asks_terminal`).
    void ask_terminal();
    // Bytes the transport read.
    void receive(const std::uint8_t* bytes, std::size_t count);
    // A door byte on its way to the wire, IAC doubled.
    static void put_escaped(std::uint8_t byte, std::vector<std::uint8_t>& out) {
        out.push_back(byte);
        if (byte == TELNET_IAC_BYTE) out.push_back(TELNET_IAC_BYTE);
    }
    // The caller's window as NAWS last gave it; false until it does.
    bool window(std::uint16_t& columns, std::uint16_t& rows) const;

private:
    bool holds_command(const std::uint8_t* bytes, std::size_t count);
    void take_window_size(const std::uint8_t* bytes, std::size_t count);
    void negotiated(const ::telnet_event_t& event);
    static void event(telnet_t* telnet, ::telnet_event_t* event, void* self);

    TelnetHooks hooks_;
    telnet_t* telnet_ = nullptr;
    bool peer_spoke_ = false;  // a command has come
    bool after_iac_ = false;   // the last byte looked at was an IAC
    bool inflating_ = false;  // inside a compressed stream the peer started unasked
    std::uint16_t window_columns_ = 0;
    std::uint16_t window_rows_ = 0;
};

}  // namespace host_lines

}  // namespace zelvoran
