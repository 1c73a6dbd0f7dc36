// SPDX-License-Identifier: MIT
/// @file
/// Environment services: which multitasker the program runs under, giving up the processor while
/// idle in the way that suits it, and the DESQview programming-interface calls.
#pragma once

#include <cstdint>

namespace zelvoran {

/// The environment the program runs under, as detected at start-up.
enum class Multitasker : std::uint8_t {
    none = 0,          ///< plain DOS before version 5, or nothing that answers
    desqview = 1,      ///< DESQview
    windows = 2,       ///< Windows in enhanced mode
    os2 = 3,           ///< an OS/2 DOS box
    windows_nt = 4,    ///< a Windows NT DOS box
    dos5_network = 5,  ///< DOS 5 or later (the session start-up turns it into 6 without a network)
    dos5 = 6,          ///< DOS 5 or later, no network
};

inline constexpr std::uint16_t OS2_NONE = 0;  ///< `os2_kind`: not OS/2
inline constexpr std::uint16_t OS2_1X = 1;    ///< `os2_kind`: an OS/2 1.x DOS box
inline constexpr std::uint16_t OS2_2X = 2;    ///< `os2_kind`: an OS/2 2.x DOS box

/// The module's state; the names below refer into it.
struct MultitaskerState {
    Multitasker multitasker = Multitasker::none;  ///< the environment detected
    bool desqview_found = false;    ///< the last detection found DESQview
    bool windows_found = false;     ///< it found Windows in enhanced mode
    bool os2_found = false;         ///< it found an OS/2 DOS box
    bool windows_nt_found = false;  ///< it found a Windows NT DOS box
    std::uint16_t dos_major = 0;    ///< the DOS version's major number it read
    std::uint16_t os2_kind = OS2_NONE;  ///< which OS/2, when it is one
    /// The DESQview calls are made only while this is set; it is set from load.
    bool dv_present = true;
};
/// The module's state.
extern MultitaskerState multitasker_state;

/// The environment detected at start-up; a door may read it.
extern Multitasker& multitasker;
extern bool& desqview_found;    ///< the last detection found DESQview
extern bool& windows_found;     ///< it found Windows in enhanced mode
extern bool& os2_found;         ///< it found an OS/2 DOS box
extern bool& windows_nt_found;  ///< it found a Windows NT DOS box
extern std::uint16_t& dos_major;  ///< the DOS version's major number it read
extern std::uint16_t& os2_kind;   ///< which OS/2, when it is one
extern bool& dv_present;  ///< the DESQview calls are made only while this is set

/// The module's start-up: detects the multitasker, turns the hex filter off and allocates the
/// screen-save buffer.
void environment_start();

/// Sets `multitasker` to 0 to 5 from the checks below, stopping at the first that answers.
void detect_multitasker();
/// True when DESQview answers its installation check.
bool check_desqview();
/// True when Windows in enhanced mode answers the multiplex interrupt.
bool check_windows();
/// The DOS version's major number; the minor comes back in `minor`; sets `os2_kind`.
std::uint16_t get_dos_version(std::uint16_t& minor);
/// Sets `windows_nt_found` and returns the true DOS major version.
std::uint8_t check_windows_nt();

/// Gives up the processor once, as suits `multitasker`.
void release_time_slice();
/// Releases the current virtual machine's time slice (Windows, OS/2, NT, DOS 5).
void release_vm_slice();

/// Calls DESQview's programming interface with `function` (only while `dv_present` is set).
void dv_api_call(std::uint16_t function);
/// Gives up the rest of the time slice under DESQview.
void dv_pause();
/// Starts a critical region under DESQview: no task switch until it ends.
void dv_begin_critical();
/// Ends a critical region under DESQview.
void dv_end_critical();

}  // namespace zelvoran
