// Environment services: which multitasker the program runs under, giving up the processor while
// idle in the way that suits it, and the DESQview programming-interface calls.
#pragma once

#include <cstdint>

// The environment the program runs under, as detected at start-up.
enum class Multitasker : std::uint8_t {
    none = 0,
    desqview = 1,
    windows = 2,       // Windows in enhanced mode
    os2 = 3,           // an OS/2 DOS box
    windows_nt = 4,    // a Windows NT DOS box
    dos5_network = 5,  // DOS 5 or later (the session start-up turns it into 6 without a network)
    dos5 = 6,          // DOS 5 or later, no network
};

// What `os2_kind` holds.
inline constexpr std::uint16_t OS2_NONE = 0;
inline constexpr std::uint16_t OS2_1X = 1;
inline constexpr std::uint16_t OS2_2X = 2;

// The module's state; the names below refer into it.
struct MultitaskerState {
    Multitasker multitasker = Multitasker::none;
    // Results of the last detection.
    bool desqview_found = false;
    bool windows_found = false;
    bool os2_found = false;
    bool windows_nt_found = false;
    std::uint16_t dos_major = 0;
    std::uint16_t os2_kind = OS2_NONE;
    // The DESQview calls are made only while this is set; it is set from load.
    bool dv_present = true;
};
extern MultitaskerState multitasker_state;

extern Multitasker& multitasker;
extern bool& desqview_found;
extern bool& windows_found;
extern bool& os2_found;
extern bool& windows_nt_found;
extern std::uint16_t& dos_major;
extern std::uint16_t& os2_kind;
extern bool& dv_present;

// The module's start-up: detects the multitasker, turns the hex filter off and allocates the
// screen-save buffer.
void environment_start();

// Sets `multitasker` to 0 to 5 from the checks below, stopping at the first that answers.
void detect_multitasker();
bool check_desqview();
bool check_windows();
// The DOS version's major number; the minor comes back in `minor`; sets `os2_kind`.
std::uint16_t get_dos_version(std::uint16_t& minor);
// Sets `windows_nt_found` and returns the true DOS major version.
std::uint8_t check_windows_nt();

// Gives up the processor once, as suits `multitasker`.
void release_time_slice();
// Releases the current virtual machine's time slice (Windows, OS/2, NT, DOS 5).
void release_vm_slice();

// DESQview's programming interface: each call is made only while `dv_present` is set.
void dv_api_call(std::uint16_t function);
void dv_pause();
void dv_begin_critical();
void dv_end_critical();
