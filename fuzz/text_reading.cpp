// SPDX-License-Identifier: MIT
// The runtime's text-file reading on arbitrary files: line reads into texts of several
// capacities, line skips, character reads, end-of-file tests and the integer rule, in an order
// the input chooses, over a disk file and over a device of the program's own that brings the
// bytes in fills of a size the input chooses. Every result must be what the rules written
// plainly below give, on either road.
//
// Input: [0] bit 7 a disk file (else the device), bits 0-6 the device's fill size - 1;
// [1] the number of operations n, then n operation bytes (low three bits the operation, the
// next two the capacity of a line read); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "integer_run.h"
#include "platform/files.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr std::size_t RUN_MAX = 32;
constexpr std::size_t CAPACITIES[] = {1, 30, 80, 255};

// The file's bytes for the device, and how many each fill brings.
std::string_view device_bytes;
std::size_t device_at = 0;
std::size_t fill_size = 1;

std::uint16_t device_open(TextFile&) { return 0; }
std::uint16_t device_fill(TextFile& file) {
    std::size_t n = device_bytes.size() - device_at;
    if (n > fill_size) n = fill_size;
    if (n > file.buffer_size) n = file.buffer_size;
    for (std::size_t i = 0; i < n; ++i) file.buffer[i] = device_bytes[device_at + i];
    device_at += n;
    file.buffer_pos = 0;
    file.buffer_end = static_cast<std::uint16_t>(n);
    return 0;
}

// The rules, plainly.
struct Model {
    std::string_view bytes;
    std::size_t at = 0;

    bool at_end() const { return at >= bytes.size() || bytes[at] == CTRL_Z; }
    std::string read_line(std::size_t capacity) {
        std::string out;
        while (out.size() < capacity && !at_end() && bytes[at] != CR && bytes[at] != LF) out += bytes[at++];
        return out;
    }
    void read_ln() {
        while (!at_end()) {
            char ch = bytes[at++];
            if (ch == LF) return;
            if (ch == CR) {
                if (at < bytes.size() && bytes[at] == LF) ++at;
                return;
            }
        }
    }
    char read_char() { return at_end() ? CTRL_Z : bytes[at++]; }
    std::int32_t read_integer(bool& error) {
        error = false;
        while (!at_end() && static_cast<std::uint8_t>(bytes[at]) <= 32) ++at;
        if (at_end()) return 0;
        std::string run;
        while (run.size() < RUN_MAX && at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) > 32) run += bytes[at++];
        std::int32_t value = 0;
        error = !plain_integer_run(run, value);
        return value;
    }
};

// A disk file of our own whose name the runtime can open.
int disk_fd = -1;
Text disk_name;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (disk_fd < 0) {
        disk_fd = ::memfd_create("zelvoran-text", 0);
        check(disk_fd >= 0);
        disk_name = Text(std::string("/proc/self/fd/") + std::to_string(disk_fd));
    }
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    std::uint8_t mode = next();
    std::size_t count = next();
    std::string operations;
    for (std::size_t i = 0; i < count && at < size; ++i) operations += static_cast<char>(data[at++]);
    std::string_view bytes(reinterpret_cast<const char*>(data + at), size - at);
    bool disk = mode & 0x80;
    fill_size = (mode & 0x7F) + 1;

    test_machine::bind();
    set_io_checking(false);
    TextFile file;
    if (disk) {
        check(::ftruncate(disk_fd, 0) == 0);
        check(::pwrite(disk_fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
        assign(file, disk_name);
    } else {
        device_bytes = bytes;
        device_at = 0;
        assign(file, Text("DEVICE"));
        file.open_hook = device_open;
        file.inout_hook = device_fill;
    }
    reset(file);
    check(io_result() == 0);

    Model model{bytes};
    for (char operation : operations) {
        auto op = static_cast<std::uint8_t>(operation);
        switch (op & 7) {
            case 0:
            case 5: {
                std::size_t capacity = CAPACITIES[(op >> 3) & 3];
                char into[255];
                std::uint8_t length = 0;
                read_text(file, into, capacity, length);
                check(std::string_view(into, length) == model.read_line(capacity));
                break;
            }
            case 1:
            case 6: {
                read_ln(file);
                model.read_ln();
                break;
            }
            case 2: check(eof(file) == model.at_end()); break;
            case 3: check(read_char(file) == model.read_char()); break;
            default: {
                bool error = false;
                std::int32_t expected = model.read_integer(error);
                std::int32_t value = read_integer(file);
                std::uint16_t result = io_result();
                check(value == expected);
                check(result == (error ? runtime_error::INVALID_NUMERIC_FORMAT : 0));
                continue;
            }
        }
        check(io_result() == 0);
    }
    close(file);
    check(io_result() == 0);
    return 0;
}
