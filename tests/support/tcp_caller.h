// SPDX-License-Identifier: MIT
// The caller's side of a door under test: a TCP connection to the door's listening line on
// 127.0.0.1 that keeps everything it receives, taken by its own waits or gathered by the door's
// ChildProcess while the test waits on that; it can type, hang up gently or reset the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/child_process.h"
#include "support/programs.h"

class TcpCaller {
public:
    TcpCaller() = default;
    ~TcpCaller();
    TcpCaller(const TcpCaller&) = delete;
    TcpCaller& operator=(const TcpCaller&) = delete;

    // Tries until the door listens or `patience` has passed; what comes is taken by the waits below.
    bool connect(int port, std::chrono::milliseconds patience = PATIENCE);
    // Connects once, with no delay on what is typed; what comes is gathered by `door`'s waits.
    bool dial(ChildProcess& door, std::uint16_t port);

    // Sends all of `bytes`; false when the connection fails first.
    bool send(std::string_view bytes);
    void hang_up();  // an orderly close
    void reset();    // SO_LINGER 0: the connection reset

    // Takes what arrives until `done` holds for all received so far; the last answer.
    bool receive_until(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds patience = PATIENCE);
    // Takes what arrives until the door closes the connection.
    bool wait_closed(std::chrono::milliseconds patience = PATIENCE);
    // Stops `door` reading (the door's output backs up in the kernel's buffers).
    void stop_reading(ChildProcess& door);
    // True once the door has closed its side (end of file or a reset), what was still unread
    // taken and dropped.
    bool door_closed();

    const std::string& received() const { return received_; }
    int fd() const { return fd_; }

private:
    // One read of what is there within `wait`; false once the connection is closed.
    bool take(std::chrono::milliseconds wait);
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};
