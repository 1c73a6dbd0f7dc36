// SPDX-License-Identifier: MIT
// A serial device's speed through the kernel's own termios, which also takes rates without a
// constant of their own (a divisor gives 14400, 28800 and others). Kept apart because the
// kernel's termios header clashes with the C library's.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

namespace zelvoran {

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace host_lines {

namespace {

struct StandardSpeed {
    std::uint32_t bits_per_second;
    tcflag_t code;
};
// The rates with a constant are set with it, so that every termios reader understands them.
constexpr StandardSpeed STANDARD_SPEEDS[] = {
    {50, B50},       {75, B75},       {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace

bool serial_set_speed(int fd, std::uint32_t bits_per_second) {
    if (bits_per_second == 0) return false;
    termios2 modes{};
    if (ioctl(fd, TCGETS2, &modes) != 0) return false;
    tcflag_t code = BOTHER;
    for (const StandardSpeed& speed : STANDARD_SPEEDS)
        if (speed.bits_per_second == bits_per_second) code = speed.code;
    // Input at the output's speed (the input field left 0).
    modes.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    modes.c_cflag |= code;
    modes.c_ispeed = bits_per_second;
    modes.c_ospeed = bits_per_second;
    return ioctl(fd, TCSETS2, &modes) == 0;
}

}  // namespace host_lines

}  // namespace zelvoran
