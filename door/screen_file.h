// SPDX-License-Identifier: MIT
/// @file
/// Screen files: a text or ANSI file shown to the caller and on the local screen, chosen by the
/// caller's graphics level, paged with a "Continue, Stop, NonStop?" prompt, paused with Ctrl-S and
/// aborted with Ctrl-K or Ctrl-C.
#pragma once

#include <cstddef>
#include <string_view>

#include "../platform/short_text.h"

namespace zelvoran {

/// Shows the file; returns when it has been shown, stopped, aborted or not found. A name without
/// a full stop is tried with the extensions of `graphics_mode` downwards, after `.AVT` for an
/// Avatar caller and `.RIP` for a RIP caller; for a plain-text caller from `.ASC` down at most.
/// Without `nonstop` the caller is asked "Continue, Stop, NonStop?" every page.
void display_screen_file(const Text& name, bool nonstop = false);
/// The same for a name in any text (a `std::string`, a string view), cut to 255 characters.
inline void display_screen_file(std::string_view name, bool nonstop = false) {
    display_screen_file(Text(name), nonstop);
}
/// The same for a string literal or any other text ending in a NUL: `display_screen_file("GUESS")`.
inline void display_screen_file(const char* name, bool nonstop = false) {
    display_screen_file(Text(name), nonstop);
}
/// The same for a short text of any capacity (`door_session.screen_file_name`).
template <std::size_t N>
void display_screen_file(const ShortText<N>& name, bool nonstop = false) {
    display_screen_file(Text(name), nonstop);
}

}  // namespace zelvoran
