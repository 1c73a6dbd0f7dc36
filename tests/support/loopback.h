// SPDX-License-Identifier: MIT
// TCP on 127.0.0.1 for the tests that play a caller or a BBS against a real line.
#pragma once

#include <cstdint>

// A listening socket on 127.0.0.1 on a free port, and that port; -1 on failure.
int listen_on_loopback(std::uint16_t& port, int backlog = 4);
// A connection to 127.0.0.1:port; -1 on failure.
int connect_to_loopback(std::uint16_t port);
// A TCP port on 127.0.0.1 that nothing listens on just now; -1 when none can be had.
int free_tcp_port();
