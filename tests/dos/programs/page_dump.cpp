// SPDX-License-Identifier: MIT
// A DOS program that writes the colour text page as it finds it (B800h, 4000 bytes, character
// then attribute) and the cursor (column and row, 0-based, from int 10h) to PAGE.BIN: what a
// door left on the sysop's screen, for the DOSBox tests to read.
#include <cstdint>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t DOS_CREATE = 0x3C;
constexpr std::uint8_t DOS_WRITE = 0x40;
constexpr std::uint8_t DOS_CLOSE = 0x3E;
constexpr std::uint8_t VIDEO_GET_CURSOR = 0x03;
constexpr std::uint8_t CANNOT_WRITE = 1;

std::uint8_t dump[TEXT_PAGE_BYTES + 2];

}  // namespace

int main() {
    far_copy_in(dump, SEGMENT_COLOUR, 0, TEXT_PAGE_BYTES);
    Registers cursor;
    cursor.set_ah(VIDEO_GET_CURSOR);
    interrupt_call(intr::VIDEO, cursor);
    dump[TEXT_PAGE_BYTES] = static_cast<std::uint8_t>(cursor.dx);
    dump[TEXT_PAGE_BYTES + 1] = static_cast<std::uint8_t>(cursor.dx >> 8);

    static const char name[] = "PAGE.BIN";
    Registers r;
    r.set_ah(DOS_CREATE);
    r.ds = dos_data_segment();
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
    dos_call(r);
    if (r.flags & FLAG_CARRY) return CANNOT_WRITE;
    const std::uint16_t handle = r.ax;
    r = Registers{};
    r.set_ah(DOS_WRITE);
    r.bx = handle;
    r.cx = sizeof dump;
    r.ds = dos_data_segment();
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(dump));
    dos_call(r);
    r = Registers{};
    r.set_ah(DOS_CLOSE);
    r.bx = handle;
    dos_call(r);
    return 0;
}
