// SPDX-License-Identifier: MIT
// The number game: the caller has seven guesses at a number from 1 to 100; a game won goes into
// the high-score table in the door's directory.
#pragma once

// The score file in the current directory (the door's own), shared by every node.
inline constexpr const char* SCORE_FILE = "NUMGAME.SCO";
inline constexpr int LOWEST = 1;
inline constexpr int HIGHEST = 100;
inline constexpr int GUESSES = 7;

// The door's main routine: starts the session, picks the number, plays one game.
void number_game_main();
// One game on a started session, with the number already chosen.
void play_number_game(int secret);
