// SPDX-License-Identifier: MIT
#include "support/tcp_caller.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto POLL_STEP = std::chrono::milliseconds(10);

}  // namespace

TcpCaller::~TcpCaller() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpCaller::connect(int port, std::chrono::milliseconds patience) {
    return eventually(
        [&] {
            fd_ = connect_to_loopback(static_cast<std::uint16_t>(port));
            return fd_ >= 0;
        },
        patience);
}

bool TcpCaller::dial(ChildProcess& door, std::uint16_t port) {
    fd_ = connect_to_loopback(port);
    if (fd_ < 0) return false;
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    door.gather(fd_, &received_);
    return true;
}

bool TcpCaller::send(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void TcpCaller::hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TcpCaller::reset() {
    if (fd_ < 0) return;
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    fd_ = -1;
}

bool TcpCaller::take(std::chrono::milliseconds wait) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
    return !closed_;
}

bool TcpCaller::receive_until(const std::function<bool(const std::string&)>& done,
                              std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (!done(received_) && Clock::now() < deadline) {
        if (!take(POLL_STEP)) break;
    }
    return done(received_);
}

bool TcpCaller::wait_closed(std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (!closed_ && Clock::now() < deadline) take(POLL_STEP);
    return closed_;
}

void TcpCaller::stop_reading(ChildProcess& door) {
    door.stop_gathering(fd_);
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

bool TcpCaller::door_closed() {
    if (fd_ < 0) return true;
    char block[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, block, sizeof block, MSG_DONTWAIT);
        if (n > 0) continue;  // what a caller that stopped reading had not taken yet
        if (n == 0) return true;
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}
