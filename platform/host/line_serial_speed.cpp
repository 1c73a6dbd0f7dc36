// A serial device's speed through the kernel's own termios, which takes any rate (the C library's
// speed constants stop at the standard ones; a divisor gives 14400, 28800 and others too). Kept
// apart because the kernel's termios header clashes with the C library's.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace host_lines {

bool serial_set_speed(int fd, std::uint32_t bits_per_second) {
    if (bits_per_second == 0) return false;
    termios2 modes{};
    if (ioctl(fd, TCGETS2, &modes) != 0) return false;
    modes.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    modes.c_cflag |= BOTHER;
    modes.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    modes.c_cflag |= BOTHER << IBSHIFT;
    modes.c_ispeed = bits_per_second;
    modes.c_ospeed = bits_per_second;
    return ioctl(fd, TCSETS2, &modes) == 0;
}

}  // namespace host_lines
