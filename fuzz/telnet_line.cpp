// SPDX-License-Identifier: MIT
// A host line with TELNET on, on one end of a local socket pair, fed by a peer that writes what
// the input says on the other end: any bytes (options, subnegotiations, a compressed stream), in
// pieces of any size, while the door reads, sends and flushes in between. The peer takes what the
// door writes after every step. Nothing may write past a buffer, and every byte handed to the
// door must be one the peer sent uncompressed.
//
// Input: operations, each a byte whose low two bits choose it and the rest its size:
//   0  the peer writes the next (byte >> 2) + 1 input bytes
//   1  the door reads up to ((byte >> 2) + 1) * 64 bytes
//   2  the door sends byte >> 2, or 255 (IAC) when that is 63
//   3  the door flushes what it has gathered
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/lines/line_host.h"
#include "platform/host/lines/wiring.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t OPERATION_BITS = 0x03;
constexpr std::size_t READ_STEP = 64;
constexpr std::uint8_t SEND_IAC_CODE = 63;
constexpr std::uint8_t IAC = 255;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the door wrote is taken and dropped, so that the door never waits for its peer.
void take_door_output(int peer) {
    std::uint8_t discard[host_lines::READ_BLOCK_BYTES];
    while (recv(peer, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
}

std::size_t write_all(int peer, const std::uint8_t* bytes, std::size_t count) {
    std::size_t sent = 0;
    while (sent < count) {
        ssize_t written = send(peer, bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written <= 0) break;  // the pair's buffer is full: the rest is lost, as on a line
        sent += static_cast<std::size_t>(written);
    }
    return sent;
}

// Reads until the line has nothing more now (a read takes what the socket holds, so a few turns
// give the line a chance to read again after its buffer empties).
std::size_t read_some(host_lines::HostLine& line, std::size_t most) {
    std::uint8_t byte = 0;
    std::size_t taken = 0;
    while (taken < most && line.receive(byte)) ++taken;
    return taken;
}

void run_line(const std::uint8_t* data, std::size_t size, host_lines::LineOptions options) {
    int ends[2];
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    int peer = ends[1];
    host_lines_set_poll_interval_us(0);  // every call reads: the input alone decides the pieces
    {
        std::unique_ptr<host_lines::HostLine> line =
            host_lines::make_borrowed_line(1, options, ends[0], ends[0], "fuzz");
        line->open();
        std::uint16_t columns = 0, rows = 0;
        line->window_size(columns, rows);  // the door's start takes what has come by then
        std::size_t at = 0;
        std::size_t peer_sent = 0;
        std::size_t door_received = 0;
        while (at < size) {
            std::uint8_t operation = data[at++];
            std::size_t operand = operation >> 2;
            switch (operation & OPERATION_BITS) {
            case 0: {
                std::size_t count = operand + 1;
                if (count > size - at) count = size - at;
                peer_sent += write_all(peer, data + at, count);
                at += count;
                break;
            }
            case 1:
                door_received += read_some(*line, (operand + 1) * READ_STEP);
                break;
            case 2:
                line->send(operand == SEND_IAC_CODE ? IAC : static_cast<std::uint8_t>(operand));
                break;
            default:
                line->flush();
                break;
            }
            take_door_output(peer);
            check(door_received <= peer_sent);
        }
        door_received += read_some(*line, SIZE_MAX);
        check(door_received <= peer_sent);
        take_door_output(peer);
        line->finish();
    }
    close(peer);
}

}  // namespace

// Each input on a TELNET line, again on one that finds out the caller's charset (its output
// and input held, then translated once a cursor report or a CHARSET answer says UTF-8), and on a
// raw line that finds it out by the cursor report alone. Key sequences are held whole throughout.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host_lines::LineOptions options;
    options.telnet = true;
    run_line(data, size, options);
    options.auto_charset = true;
    run_line(data, size, options);
    options.telnet = false;
    run_line(data, size, options);
    return 0;
}
