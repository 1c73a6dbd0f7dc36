// The door program's entry: platform start-up, the module start-up routines in their order, the
// door's main routine, then the normal end.
#pragma once

// Runs a door: never returns (the program ends through `halt`, with exit code 0 when `door_main`
// returns).
int door_run_program(int argc, char** argv, void (*door_main)());
