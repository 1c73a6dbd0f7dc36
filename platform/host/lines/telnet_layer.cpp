// SPDX-License-Identifier: MIT
// The TELNET layer: libtelnet's events turned into the caller's bytes, bytes for the wire, the
// window size and the answers about the caller's terminal.
#include "platform/host/lines/telnet_layer.h"

#include <libtelnet.h>

namespace zelvoran {

namespace host_lines {

namespace {

static_assert(TELNET_IAC_BYTE == TELNET_IAC);
// A NAWS subnegotiation: the width and then the height, each as two bytes, high byte first.
constexpr std::size_t NAWS_BYTES = 4;

// What the door offers as a BBS does: it echoes, it does not need go-aheads, both sides send
// 8-bit bytes, and the caller may tell its window size. Anything else the peer asks for is
// refused.
const telnet_telopt_t telnet_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// Asking the caller's terminal, the door also takes its terminal type and offers to agree on a
// charset.
constexpr unsigned char TELOPT_CHARSET = 42;
constexpr char CHARSET_ACCEPTED = 2;
constexpr char CHARSET_OFFER[] = "\x01;UTF-8;IBM437";  // REQUEST (1), then the names split by ';'
const telnet_telopt_t telnet_asking_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELOPT_CHARSET, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetLayer::TelnetLayer(bool asks_terminal, TelnetHooks hooks) : hooks_(hooks) {
    telnet_ = telnet_init(asks_terminal ? telnet_asking_options : telnet_options, event, 0, this);
}

TelnetLayer::~TelnetLayer() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetLayer::start() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
}

void TelnetLayer::ask_terminal() {
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet_, TELNET_WILL, TELOPT_CHARSET);
}

// True when `bytes` hold an IAC that begins a command (not the first of a doubled 255), also one
// cut from its IAC at the end of the last read.
bool TelnetLayer::holds_command(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (after_iac_) {
            after_iac_ = false;
            if (bytes[i] != TELNET_IAC_BYTE) return true;
        } else {
            after_iac_ = bytes[i] == TELNET_IAC_BYTE;
        }
    }
    return false;
}

void TelnetLayer::receive(const std::uint8_t* bytes, std::size_t count) {
    // A command from the peer, whatever it says (a refusal of an offer gives no event).
    if (!peer_spoke_ && holds_command(bytes, count)) {
        peer_spoke_ = true;
        hooks_.answered(hooks_.line);
    }
    telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), count);
}

bool TelnetLayer::window(std::uint16_t& columns, std::uint16_t& rows) const {
    if (window_columns_ == 0 && window_rows_ == 0) return false;
    columns = window_columns_;
    rows = window_rows_;
    return true;
}

void TelnetLayer::take_window_size(const std::uint8_t* bytes, std::size_t count) {
    if (count != NAWS_BYTES) return;
    window_columns_ = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    window_rows_ = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
}

void TelnetLayer::negotiated(const ::telnet_event_t& event) {
    if (!hooks_.asking(hooks_.line)) return;
    if (event.type == TELNET_EV_WILL && event.neg.telopt == TELNET_TELOPT_TTYPE)
        telnet_ttype_send(telnet_);
    if (event.type == TELNET_EV_DO && event.neg.telopt == TELOPT_CHARSET)
        telnet_subnegotiation(telnet_, TELOPT_CHARSET, CHARSET_OFFER, sizeof CHARSET_OFFER - 1);
    if (event.type == TELNET_EV_TTYPE && event.ttype.cmd == TELNET_TTYPE_IS)
        hooks_.terminal_type(hooks_.line, event.ttype.name);
    if (event.type == TELNET_EV_SUBNEGOTIATION && event.sub.telopt == TELOPT_CHARSET &&
        event.sub.size > 0 && event.sub.buffer[0] == CHARSET_ACCEPTED)
        hooks_.charset_agreed(hooks_.line, event.sub.buffer + 1, event.sub.size - 1);
}

void TelnetLayer::event(telnet_t*, ::telnet_event_t* event, void* self) {
    auto* layer = static_cast<TelnetLayer*>(self);
    const TelnetHooks& hooks = layer->hooks_;
    switch (event->type) {
    case TELNET_EV_DATA:
        // What comes inside a compressed stream the door never agreed to is not the caller's.
        if (layer->inflating_) break;
        // A CR's NUL filler and the LF of CR LF are folded into the one Enter above.
        hooks.data(hooks.line, reinterpret_cast<const std::uint8_t*>(event->data.buffer),
                   event->data.size);
        break;
    case TELNET_EV_SEND:
        hooks.send(hooks.line, reinterpret_cast<const std::uint8_t*>(event->data.buffer),
                   event->data.size);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event->sub.telopt == TELNET_TELOPT_NAWS)
            layer->take_window_size(reinterpret_cast<const std::uint8_t*>(event->sub.buffer),
                                    event->sub.size);
        layer->negotiated(*event);
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_DO:
    case TELNET_EV_TTYPE:
        layer->negotiated(*event);
        break;
    case TELNET_EV_COMPRESS:
        // The peer started (or ended) a compressed stream of its own accord: the door offers
        // no compression, so until the stream ends what it carries is dropped.
        layer->inflating_ = event->compress.state != 0;
        break;
    default:
        break;
    }
}

}  // namespace host_lines

}  // namespace zelvoran
