/// @file
/// Screen files: a text or ANSI file shown to the caller and on the local screen, chosen by the
/// caller's graphics level, paged with a "Continue, Stop, NonStop?" prompt, paused with Ctrl-S and
/// aborted with Ctrl-K or Ctrl-C.
#pragma once

#include "../platform/short_text.h"

namespace zelvoran {

/// Shows the file; returns when it has been shown, stopped, aborted or not found. A name without
/// a full stop is tried with the extensions of `graphics_mode` downwards, after `.AVT` for an
/// Avatar caller and `.RIP` for a RIP caller; for a plain-text caller from `.ASC` down at most. Without `nonstop` the
/// caller is asked "Continue, Stop, NonStop?" every page.
void display_screen_file(const Text& name, bool nonstop = false);

}  // namespace zelvoran
