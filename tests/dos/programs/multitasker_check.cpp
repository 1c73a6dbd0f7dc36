// SPDX-License-Identifier: MIT
// A door for the DOSBox tests that starts its session in local mode and ends at once: the page
// then holds the multitasker line door_start reports, for PAGEDUMP.EXE to read.
#include "door/program.h"
#include "door/start.h"
#include "platform/runtime.h"

using namespace zelvoran;

int main(int argc, char** argv) {
    return door_run_program(argc, argv, [] { door_start(false); });
}
