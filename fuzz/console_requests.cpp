// SPDX-License-Identifier: MIT
// The door's side of the sysop console's protocol on arbitrary client streams: a console server
// serving one client over a socket pair reads the bytes in pieces of any size while the keyboard
// takes its keys at any pace, and shows the page now and then. Nothing may go wrong, the door
// never waits on the client, no more key bytes come out than went in, and everything the door
// sends is a well-formed frame.
//
// Input: [0] the size of the pieces the stream is written in (1 to 64), [1] how many key bytes
// the keyboard takes after each piece (0 to 15; 0 takes none until the end) and every how many
// pieces the page is shown; the rest is the client's stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_server.h"
#include "platform/host/host_internal.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace cp = console_protocol;

namespace {

constexpr int LOOKS_AT_THE_END = 8;

// Takes what the door has sent, frame by frame; a frame the client could not read is a fault.
void check_door_output(int fd, cp::FrameReader<cp::DOOR_PAYLOAD_MAX>& reader) {
    for (;;) {
        ssize_t got = reader.room() == 0 ? 0 : ::recv(fd, reader.space(), reader.room(), MSG_DONTWAIT);
        if (got > 0) reader.filled(static_cast<std::size_t>(got));
        cp::Frame frame;
        while (reader.next(frame)) {
            bool well_formed = false;
            cp::DoorDescription door;
            switch (frame.type) {
                case cp::WELCOME: well_formed = cp::read_welcome(frame, door); break;
                case cp::PAGE: well_formed = frame.length == cp::PAGE_PAYLOAD; break;
                case cp::SHELL: well_formed = frame.length == 0; break;
                case cp::ENDED: well_formed = frame.length == 2; break;
                default: break;
            }
            if (!well_formed) std::abort();
        }
        if (reader.faulty()) std::abort();
        if (got <= 0) return;
    }
}

std::size_t take_keys(HostConsole& keyboard, std::size_t most) {
    std::size_t taken = 0;
    while (taken < most && keyboard.key_available()) {
        keyboard.read_key_byte();
        ++taken;
    }
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    test_machine::bind();
    std::size_t piece = 1 + data[0] % 64;
    std::size_t keys_per_piece = data[1] & 0x0F;
    std::size_t show_every = 1 + (data[1] >> 4);
    const std::uint8_t* stream = data + 2;
    std::size_t length = size - 2;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    HostConsole* server = console_server_serving(pair[0]);
    if (server == nullptr) {
        ::close(pair[1]);
        return 0;
    }
    cp::FrameReader<cp::DOOR_PAYLOAD_MAX> door_output;
    std::size_t keys_out = 0;
    std::size_t pieces = 0;
    for (std::size_t at = 0; at < length;) {
        std::size_t count = length - at < piece ? length - at : piece;
        ssize_t sent = ::send(pair[1], stream + at, count, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) at += static_cast<std::size_t>(sent);
        server->waited(true);
        keys_out += take_keys(*server, keys_per_piece);
        if (++pieces % show_every == 0) server->show(console_page_view(), false);
        check_door_output(pair[1], door_output);
        if (sent <= 0) {
            // The door has closed the connection, or holds what it read until its keyboard has
            // room: the keyboard takes everything before the next piece.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            keys_out += take_keys(*server, ~std::size_t{0});
        }
    }
    for (int look = 0; look < LOOKS_AT_THE_END; ++look) {
        server->waited(true);
        keys_out += take_keys(*server, ~std::size_t{0});
        check_door_output(pair[1], door_output);
    }
    if (keys_out > length) std::abort();
    delete server;
    ::close(pair[1]);
    return 0;
}
