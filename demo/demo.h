// SPDX-License-Identifier: MIT
// The demonstration door: starts a session, shows its title on the status bar, sends the screen
// file to the caller and plays the animated prompt until Enter.
#pragma once

#include "platform/short_text.h"

namespace zelvoran {

// The status-bar title of style 5.
extern const Text demo_title;

// The main sequence; ends the program with halt(0).
[[noreturn]] void demo_main();
// Plays the prompt file, one line a frame on the same row every 35 ms, until the key read is Enter.
void animated_prompt(const Text& file_name);

}  // namespace zelvoran
