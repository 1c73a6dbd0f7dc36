// SPDX-License-Identifier: MIT
#include "line_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Long enough that only a broken test ever reaches it.
constexpr int QUIET_MS = 5000;

}  // namespace

void set_wiring(std::uint8_t com, const std::string& value) {
    std::string name = "ZELVORAN_COM" + std::to_string(com);
    setenv(name.c_str(), value.c_str(), 1);
}

void LineTest::SetUp() {
    KitTest::SetUp();
    host_wiring_reset();
    for (std::uint8_t com = 1; com <= 4; ++com)
        unsetenv(("ZELVORAN_COM" + std::to_string(com)).c_str());
    host_lines_set_poll_interval_us(0);
    host_lines_trust_open_descriptors(true);
}

void LineTest::TearDown() {
    host_lines_trust_open_descriptors(false);
    host_wiring_reset();
    for (std::uint8_t com = 1; com <= 4; ++com)
        unsetenv(("ZELVORAN_COM" + std::to_string(com)).c_str());
    KitTest::TearDown();
}

HostLine* LineTest::wire(std::uint8_t com, const std::string& value) {
    set_wiring(com, value);
    host_wiring_check();
    host_lines_set_poll_interval_us(0);
    return host_wired_line(com);
}

std::string all_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

int connect_to(const std::string& address) {
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || address.compare(0, colon, "127.0.0.1") != 0) return -1;
    return connect_to_loopback(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
}

std::string read_bytes(int fd, std::size_t count) {
    std::string bytes;
    char block[4096];
    while (bytes.size() < count) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, QUIET_MS) <= 0) break;
        ssize_t got = read(fd, block, std::min(sizeof block, count - bytes.size()));
        if (got <= 0) break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string read_available(int fd) {
    std::string bytes;
    char block[4096];
    for (;;) {
        ssize_t got = recv(fd, block, sizeof block, MSG_DONTWAIT);
        if (got <= 0) break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}

void write_bytes(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

bool reads_end_of_file(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, QUIET_MS) <= 0) return false;
    char byte;
    ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

std::string receive_bytes(HostLine& line, std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        std::uint8_t byte;
        if (line.receive(byte)) {
            bytes += static_cast<char>(byte);
            continue;
        }
        line.write_gathered();  // as the host's idle wait does first
        pollfd ready{line.wait_descriptor(), POLLIN, 0};
        if (ready.fd < 0 || poll(&ready, 1, QUIET_MS) <= 0) break;
        if (line.receive(byte)) {
            bytes += static_cast<char>(byte);
        } else if (!line.carrier()) {
            break;  // readable with nothing to take and the peer gone: end of input
        }
    }
    return bytes;
}

void wait_for_line(HostLine& line) {
    line.write_gathered();  // as the host's idle wait does first
    pollfd ready{line.wait_descriptor(), POLLIN, 0};
    if (ready.fd >= 0) poll(&ready, 1, QUIET_MS);
}
