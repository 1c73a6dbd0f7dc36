// SPDX-License-Identifier: MIT
// Entry point of the demonstration door.
#include "demo/demo.h"
#include "door/program.h"

int main(int argc, char** argv) { return zelvoran::door_run_program(argc, argv, zelvoran::demo_main); }
