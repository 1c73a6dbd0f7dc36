#include "caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

TcpCaller::~TcpCaller() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpCaller::dial(ChildProcess& door, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    door.gather(fd_, &received_);
    return true;
}

void TcpCaller::type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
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

std::uint16_t waiting_port(const std::string& stderr_text) {
    std::size_t at = stderr_text.find(WAITING_NOTICE);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::atoi(stderr_text.c_str() + at + std::string(WAITING_NOTICE).size()));
}
