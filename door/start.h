// SPDX-License-Identifier: MIT
/// @file
/// Session start-up and shut-down: the command line through the scratch file, the optional
/// RemoteAccess records, the port, the exit procedure, the carrier-lost end and the screen resets.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

namespace zelvoran {

/// Starts the session; called once, first thing, by a door program. With `read_ra_files` the
/// caller's and the system's data come from EXITINFO.BBS and CONFIG.RA in the current directory.
/// A drop file the BBS wrote (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT, known by its name),
/// or the one ZELVORAN_DROP_FILE names, fills the caller's data over the defaults and the
/// RemoteAccess records. A drop file that is missing, short or holds a bad number ends start-up
/// with a message naming the file and the line, before anything reaches the caller.
void door_start(bool read_ra_files);

/// Names the drop file that `door_start` reads, in place of ZELVORAN_DROP_FILE; call before it.
void door_use_drop_file(const Text& name);

/// Undoes the scrambling of a stored text in place: each character loses one `random(10)` drawn
/// from the runtime generator seeded with `seed`.
void unscramble_text(Text& text, std::int16_t seed);

/// The seed that unscrambles the stored banner.
extern const std::int16_t BANNER_SEED;
/// The banner that status style 4 shows, as it is stored (scrambled).
Text stored_banner();

/// Selects `com_port` on the active driver and sets its speed (`locked_baud`, else `caller_baud`).
void open_session_port();
/// Waits until queued output has been sent, then closes the port.
void close_session_port();

/// The kit's exit procedure: closes the port, restores the start text mode, shows the cursor and
/// hands on to the exit procedure that was current before `door_start`.
void door_exit_handler();

/// The caller's carrier has gone: the message on the local console, `carrier_was_lost`, halt(0).
[[noreturn]] void carrier_lost();

/// Clears the caller's screen (when there is a caller) and the local window.
void door_clear_screen();
/// Draws the local-off screen: the marker on row 10 and the notice on row 12.
void show_local_off_screen();
/// Puts 2 on 0 in force on both sides and writes the multitasker's line on the local console.
void report_multitasker();

}  // namespace zelvoran
