// The caller's side of a door under test: a TCP connection to the door's listening line on
// 127.0.0.1, read while the test waits, that can type, hang up gently or reset the connection.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"

class TcpCaller {
public:
    TcpCaller() = default;
    ~TcpCaller();
    TcpCaller(const TcpCaller&) = delete;
    TcpCaller& operator=(const TcpCaller&) = delete;

    // Connects to the port the door's waiting notice names; its bytes are gathered by `door`.
    bool dial(ChildProcess& door, std::uint16_t port);
    void type(const std::string& bytes);
    void hang_up();  // an orderly close
    void reset();    // SO_LINGER 0: the connection reset
    // Stops reading (the door's output backs up in the kernel's buffers).
    void stop_reading(ChildProcess& door);
    // True once the door has closed its side (end of file or a reset), what was still unread
    // taken and dropped.
    bool door_closed();
    const std::string& received() const { return received_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string received_;
};

// The port in the door's notice "waiting for a caller on 127.0.0.1:PORT"; 0 when absent.
std::uint16_t waiting_port(const std::string& stderr_text);
inline constexpr const char* WAITING_NOTICE = "waiting for a caller on 127.0.0.1:";
