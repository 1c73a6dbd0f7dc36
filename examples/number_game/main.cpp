// SPDX-License-Identifier: MIT
// The number game door: hi-lo for one caller, with a high-score table every node shares. Run it as
// a BBS would: number-game PORT SPEED (speed 0: local).
#include <zelvoran/zelvoran.h>

#include "game.h"

using namespace zelvoran;

int main(int argc, char** argv) { return door_run_program(argc, argv, number_game_main); }
