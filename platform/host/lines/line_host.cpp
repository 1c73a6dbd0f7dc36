// A host line: the three layers put together. The door's bytes go down through the caller's
// charset and TELNET to the transport; the caller's bytes come up from the transport through
// TELNET to the charset layer, which holds those ready for the door.
#include "platform/host/lines/line_host.h"

namespace zelvoran {

namespace host_lines {

constexpr std::uint64_t NANOSECONDS_PER_MS = 1'000'000;

static_assert(CHARSET_INPUT_BLOCK == READ_BLOCK_BYTES,
              "the charset layer takes what one read of the transport gives");

HostLine::HostLine(LineOptions options, std::unique_ptr<LineTransport> transport)
    : options_(options),
      transport_(std::move(transport)),
      charset_(options.telnet, options.utf8,
               std::uint64_t{options.escape_patience_ms} * NANOSECONDS_PER_MS, charset_hooks()) {
    if (options_.telnet)
        telnet_ = std::make_unique<TelnetLayer>(options_.auto_charset, telnet_hooks());
}

TelnetHooks HostLine::telnet_hooks() {
    return {
        this,
        [](void* line, const std::uint8_t* bytes, std::size_t count) {
            static_cast<HostLine*>(line)->charset_.take(bytes, count);
        },
        [](void* line, const std::uint8_t* bytes, std::size_t count) {
            static_cast<HostLine*>(line)->transport_->gather(bytes, count);
        },
        [](void* line) { static_cast<HostLine*>(line)->charset_.telnet_answered(); },
        [](void* line) { return static_cast<HostLine*>(line)->charset_.detecting(); },
        [](void* line, const char* name) {
            static_cast<HostLine*>(line)->charset_.terminal_type_told(name);
        },
        [](void* line, const char* name, std::size_t length) {
            static_cast<HostLine*>(line)->charset_.charset_agreed(name, length);
        },
    };
}

CharsetHooks HostLine::charset_hooks() {
    return {
        this,
        [](void* line, std::uint8_t byte) { static_cast<HostLine*>(line)->send(byte); },
        [](void* line) { static_cast<HostLine*>(line)->transport_->watch(false); },
        monotonic_ns,
    };
}

bool HostLine::window_size(std::uint16_t& columns, std::uint16_t& rows) {
    if (!start_taken_ && transport_->opened()) take_start();
    set_up_ = set_up_ || transport_->opened();
    return telnet_ != nullptr && telnet_->window(columns, rows);
}

// The door's first question after the port opened (at the end of its start): what the caller
// has sent by now is read, whatever the poll interval, so its window size is known; its keys
// wait for the door with the charset layer.
void HostLine::take_start() {
    start_taken_ = true;
    if (!transport_->rts() || charset_.waiting() > 0) return;
    transport_->read_at_next_look();
    fill();
}

void HostLine::open() {
    if (!transport_->open()) return;
    opened_ns_ = monotonic_ns();
    if (telnet_ != nullptr) telnet_->start();
    if (options_.auto_charset) start_detection();
    transport_->write_some();
    transport_->watch(charset_.waiting() == 0);
}

// With `auto`, the questions about the caller's terminal, three ways at once: its TELNET
// terminal type and a charset agreed on through TELNET CHARSET (on a TELNET line), and where the
// probe leaves its cursor.
void HostLine::start_detection() {
    charset_.start_detection(monotonic_ns());
    if (telnet_ != nullptr) telnet_->ask_terminal();
    transport_->gather(reinterpret_cast<const std::uint8_t*>(CALLER_CHARSET_PROBE),
                       sizeof CALLER_CHARSET_PROBE - 1);
}

bool HostLine::receive(std::uint8_t& byte) {
    // The port asks for input, also while its set-up holds the caller's bytes back: the wait that
    // ends the set-up must watch the line, or the caller's first key waits for its time-out.
    if (transport_->rts()) transport_->note_taker();
    if (!set_up_) {
        if (!transport_->opened() || monotonic_ns() - opened_ns_ < PORT_SET_UP_NS) return false;
        set_up_ = true;
    }
    if (!transport_->rts()) return false;  // held back: the idle wait does not watch for it either
    if (charset_.waiting() == 0) {
        if (!transport_->watched()) transport_->watch(true);
        if (!fill()) return false;
    }
    byte = charset_.next();
    if (charset_.waiting() == 0) transport_->watch(true);
    return true;
}

// One read of the transport's, through TELNET and the charset layer; a look that found nothing
// lets a held key sequence go on once it has waited its patience.
bool HostLine::fill() {
    if (!transport_->readable()) return false;
    detection_due();
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    std::uint64_t now = 0;
    switch (transport_->read(bytes, count, now)) {
    case LineTransport::Read::bytes:
        take_input(bytes, count);
        // Nothing to wake for while the charset layer holds bytes the door has not taken.
        if (charset_.waiting() > 0) transport_->watch(false);
        return charset_.waiting() > 0;
    case LineTransport::Read::nothing:
        if (charset_.release_held_sequence(now)) transport_->watch(false);
        return charset_.waiting() > 0;
    case LineTransport::Read::skipped:
    case LineTransport::Read::ended:
        break;
    }
    return false;
}

void HostLine::take_input(const std::uint8_t* bytes, std::size_t count) {
    if (telnet_ != nullptr)
        telnet_->receive(bytes, count);
    else
        charset_.take(bytes, count);
}

void HostLine::send(std::uint8_t byte) {
    LineTransport& transport = *transport_;
    if (!transport.can_send()) return;  // no connection: nowhere to go
    if (charset_.detecting()) {
        charset_.hold_output(byte);
        return;
    }
    // A byte becomes at most a UTF-8 glyph's bytes; held up past all patience, it is dropped.
    std::vector<std::uint8_t>* out = transport.output_room(CALLER_UTF8_MAX);
    if (out == nullptr) return;
    if (charset_.utf8())
        charset_.put_glyph(byte, *out);
    else if (telnet_ != nullptr)
        TelnetLayer::put_escaped(byte, *out);
    else
        out->push_back(byte);
    transport.output_added();
}

bool HostLine::carrier() {
    detection_due();
    return transport_->carrier();
}

void HostLine::write_gathered() {
    set_up_ = set_up_ || transport_->opened();
    detection_due();
    transport_->before_wait();
}

}  // namespace host_lines

}  // namespace zelvoran
