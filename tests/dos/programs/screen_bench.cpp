// SPDX-License-Identifier: MIT
// A door for the DOSBox benchmark of the screen-file display: it starts its session from the
// command line as the demonstration does, sets the line to the caller's speed from the command
// line (the session itself locks it at 38400), shows the screen file non-stop and ends. It writes
// TICKS.TXT: the BIOS timer ticks the display took, from the file's first byte to the last one
// out of the UART, which at DOSBox's fixed cycles counts emulated instructions whatever the host.
#include "comm/driver.h"
#include "door/program.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/start.h"
#include "platform/cpu.h"
#include "platform/files.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t BIOS_TIME = 0x1A;

std::uint32_t bios_ticks() {
    Registers r;
    interrupt_call(BIOS_TIME, r);  // AH=0: ticks since midnight in CX:DX
    return static_cast<std::uint32_t>(r.cx) << 16 | r.dx;
}

void write_ticks(std::uint32_t ticks) {
    TextFile out;
    assign(out, Text("TICKS.TXT"));
    rewrite(out);
    write_int(out, static_cast<std::int32_t>(ticks));
    close(out);
}

}  // namespace

int main(int argc, char** argv) {
    return door_run_program(argc, argv, [] {
        door_start(false);
        port_set_baud(door_session.caller_baud);
        const std::uint32_t start = bios_ticks();
        display_screen_file(door_session.screen_file_name, true);
        port_flush_output();
        write_ticks(bios_ticks() - start);
    });
}
