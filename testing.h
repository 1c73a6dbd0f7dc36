// SPDX-License-Identifier: MIT
/// @file
/// Testing a door built on the Zelvoran kit: the whole kit, and the test machine it runs on in
/// tests (keys on the local keyboard, a caller's bytes on each COM port and what the door sent,
/// the test clock, the text page), a door run to its end with what it left behind, and a private
/// folder for each test.
#pragma once

#include "zelvoran.h"

#include "platform/machine.h"
#include "platform/test_machine.h"
#include "testing/program_end.h"
#include "testing/scratch_directory.h"
