// SPDX-License-Identifier: MIT
/// @file
/// The door text device: a runtime text file bound to the door, so that ordinary text-file writes
/// reach the caller and the local screen through door_write, and reads take a line from the local
/// keyboard with echo and backspace editing.
#pragma once

#include <cstdint>

#include "../platform/files.h"

namespace zelvoran {

/// Binds a text file to the door device (closed, 128-character buffer of its own, no DOS handle).
void assign_door_text(TextFile& file);

/// The device's hooks; each returns the error number 0.
std::uint16_t door_text_open(TextFile& file);     ///< picks the read or write hooks by the mode
std::uint16_t door_text_write(TextFile& file);    ///< one door_write per buffered character
std::uint16_t door_text_read(TextFile& file);     ///< one line from the local keyboard
std::uint16_t door_text_nothing(TextFile& file);  ///< close hook, and the flush hook of input

}  // namespace zelvoran
