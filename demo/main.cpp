// Entry point of the demonstration door.
#include "demo/demo.h"
#include "door/program.h"

int main(int argc, char** argv) { return door_run_program(argc, argv, demo_main); }
