// SPDX-License-Identifier: MIT
// A DOS program that plays the BBS's part before a door starts: it raises DTR and RTS on COM1, so
// that the line comes up (DOSBox's null modem connects once DTR is on), waits at most ten
// seconds for the caller's first byte, takes it and ends with DTR still on. The door then starts
// with its caller already on line, as a BBS hands one over. Exit code 0 when the byte came, 1
// when it did not.
#include <cstdint>

#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr std::uint16_t COM1_BASE = COM_BASE[0];
constexpr std::uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr std::uint16_t BIOS_TIMER_COUNT = 0x006C;
constexpr std::uint16_t TICKS_PER_10_S = 182;
constexpr std::uint8_t NO_CALLER = 1;

std::uint16_t ticks() { return far_word(BIOS_DATA_SEGMENT, BIOS_TIMER_COUNT); }

}  // namespace

int main() {
    port_out(COM1_BASE + UART_MCR, MCR_DTR | MCR_RTS);
    const std::uint16_t start = ticks();
    while ((port_in(COM1_BASE + UART_LSR) & LSR_DR) == 0) {
        if (static_cast<std::uint16_t>(ticks() - start) > TICKS_PER_10_S) return NO_CALLER;
        port_poll_pause();
    }
    port_in(COM1_BASE + UART_RBR);
    return 0;
}
