// SPDX-License-Identifier: MIT
// What the host line tests share: a fixture that clears the wiring around each test, and real
// sockets on 127.0.0.1 to play the caller with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/host/lines/line_host.h"
#include "platform/host/lines/wiring.h"
#include "support/kit_test.h"
#include "support/loopback.h"

using namespace zelvoran;
using host_lines::HostLine;

// The wiring forgotten and the four variables unset before and after each test; every look at
// a line's descriptor made at once (no poll interval), so tests need not wait for one.
class LineTest : public KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets ZELVORAN_COM<com> and runs the wiring check.
    static HostLine* wire(std::uint8_t com, const std::string& value);
};

void set_wiring(std::uint8_t com, const std::string& value);

// All 256 byte values, in order.
std::string all_bytes();

// A TCP connection to "127.0.0.1:PORT" (as `host_wiring_address` gives it); -1 on failure.
int connect_to(const std::string& address);

// Reads from a descriptor until `count` bytes have come, the peer closes, or nothing comes for
// a long while (a broken test rather than a slow one).
std::string read_bytes(int fd, std::size_t count);
// Everything the descriptor has now, without waiting.
std::string read_available(int fd);
void write_bytes(int fd, const std::string& bytes);
// True when the peer has closed: the next read gives end of file (or a reset).
bool reads_end_of_file(int fd);

// Takes bytes from the line until `count` have come or its descriptor stays quiet for a long
// while; waits on the line's descriptor with poll between reads, as the idle wait does (what
// has gathered written first, which also ends the port's set-up).
std::string receive_bytes(HostLine& line, std::size_t count);
// Waits until the line's descriptor becomes readable (input or a hang-up has arrived).
void wait_for_line(HostLine& line);
