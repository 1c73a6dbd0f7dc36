// SPDX-License-Identifier: MIT
// Inside the platform: the console of a door that has no terminal, offered on a Unix socket of
// its own to the sysop's `zelvoran-console`. The page goes to every client that watches, and the
// keys of the first one reach the door as local keys. The door never waits on a client: each
// has a bounded queue, and one that falls behind is sent the whole current page once it catches
// up. Only the door's own user and root may connect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/console/console_protocol.h"
#include "platform/host/host.h"
#include "platform/host/console/key_pacing.h"

namespace zelvoran {

// Opens the console socket; nullptr (the console then runs plainly headless) with a message on
// standard error when it cannot be offered.
HostConsole* console_server_open();

// A server with no socket of its own that serves one client already connected on `client_fd`
// (non-blocking), for the tests and the fuzz target; deleting it closes the connection.
HostConsole* console_server_serving(int client_fd);

// The line's descriptor, for the caller's address in the door's description.
void console_server_note_line(int descriptor);

// What a client asks of the door, read from its stream with strict bounds: frames in order, a
// hello first, keys only as far as the keyboard has room for them.
class ConsoleRequests {
public:
    static constexpr std::size_t KEY_ROOM = 256;
    using Reader = console_protocol::FrameReader<console_protocol::CLIENT_PAYLOAD_MAX>;

    enum class Step { none, hello, keys, shell_ended, fault };
    struct Request {
        Step step = Step::none;
        std::uint8_t mode = 0;                // hello
        const std::uint8_t* keys = nullptr;   // keys
        std::size_t key_count = 0;
    };
    // The next request from what has been read into `reader`; `key_room` is how many key bytes
    // the keyboard can take now (a keys frame waits while it does not fit).
    Request next(Reader& reader, std::size_t key_room);
    bool greeted() const { return greeted_; }

private:
    bool greeted_ = false;
    bool holding_ = false;  // a frame taken from the reader but not yet handed out
    console_protocol::Frame held_{};
};

}  // namespace zelvoran
