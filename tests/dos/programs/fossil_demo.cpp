// SPDX-License-Identifier: MIT
// The demonstration door with the kit's FOSSIL driver instead of its UART driver (FOSDEMO.EXE):
// under ZVFOSSIL.COM its caller must get what ZELVORAN.EXE's gets.
#include "demo/demo.h"
#include "door/program.h"
#include "door/session.h"

int main(int argc, char** argv) {
    return zelvoran::door_run_program(argc, argv, [] {
        zelvoran::door_session.use_fossil = true;
        zelvoran::demo_main();
    });
}
