// SPDX-License-Identifier: MIT
// Inside the platform: the host binding, which the contract's console, runtime and files and the
// model's backends share: the console, the clock, the waits, the hooks and the idle detector. It
// runs them on the machine under it (host_machine.h): Linux's terminal, clock and poll(), or the
// test machine's keyboard queue and test clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvoran {

// What the display needs of the text page at a redraw.
struct PageView {
    const std::uint8_t* cells;  // 4000 bytes: character, attribute, row by row
    std::uint8_t cursor_column;  // absolute, 1-based
    std::uint8_t cursor_row;
    bool cursor_visible;        // as the video BIOS's cursor shape says
    std::uint8_t cursor_start_line;
    std::uint8_t cursor_end_line;
};

// The sysop's side of the console: a real terminal, nothing at all (headless), or the test
// machine's keyboard queue.
class HostConsole {
public:
    virtual ~HostConsole() = default;
    virtual bool key_available() = 0;
    virtual std::uint8_t read_key_byte() = 0;  // only when a byte is available
    // Shows the page; called at windows and waits when the page changed, at most as often as
    // the display can use, and with `final` set before the program ends or lends the terminal.
    virtual void show(const PageView& page, bool final) = 0;
    // The terminal lent to a child program (restored as found) and taken back (full redraw).
    virtual void lend() {}
    virtual void take_back() {}
    // Gives the terminal back as it was found; safe to call from a signal handler, and twice.
    virtual void restore() {}
    // A descriptor that becomes readable when a key may arrive, for the idle wait; -1 for none.
    virtual int input_descriptor() const { return -1; }
    // True when the page is drawn on a terminal of this process (notices go there, not to
    // standard error).
    virtual bool on_terminal() const { return false; }
    // True when anyone sees the page now; while nobody does, it is not compared or shown until
    // the program ends (a console that comes to see it is given the page then).
    virtual bool page_seen() const { return true; }
    // The idle wait or a sleep has returned; `input_ready` when it woke on `input_descriptor()`,
    // so that a console that looks at its keys only now and then looks at once.
    virtual void waited(bool input_ready) { (void)input_ready; }
    // The console's bell (byte 7 written): no glyph, no cursor move.
    virtual void bell() {}
    // Who the session is for (the node and the caller's name), for the sysop's listing.
    virtual void describe_session(std::uint16_t node, const char* user_name, std::size_t length) {
        (void)node, (void)user_name, (void)length;
    }
    // Runs the sysop's command interpreter where the sysop is, when that is not this process's
    // terminal (a console client's own); false when the console has no such place.
    virtual bool run_sysop_shell() { return false; }
};

// The console now bound (never null once `platform_start` or the test machine has run).
HostConsole& host_console();
void host_set_console(HostConsole* console);

// Time: a monotonic millisecond count and the time of day, from the real or the test clock.
std::uint64_t host_now_ms();
// The same monotonic clock in nanoseconds, for what runs faster than a millisecond (a paced
// line's frames); host_now_ms() is always this divided by a million. The test clock moves in
// whole microseconds.
std::uint64_t host_now_ns();
void host_time_of_day(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                      std::uint16_t& hundredths);
void host_sleep_ms(std::uint32_t ms);  // the test clock advances instead of sleeping

// The idle wait: blocks until a key, a byte on a watched descriptor, or the timeout (the test
// clock advances by the timeout instead). Lines register the descriptors they read from.
void host_wait_for_input(std::uint32_t timeout_ms);
void host_watch_descriptor(int descriptor, bool watch);
// The last moment of host_now_ns() at which an idle wait or a sleep that watched `descriptor`
// (for a byte and for a hang-up) ended with nothing on it; 0 when none has. A line may count
// it as a look of its own at that moment.
std::uint64_t host_descriptor_quiet_ns(int descriptor);
// The idle wait until a moment of host_now_ns() (a paced line's next frame): blocks until a key,
// a byte on a watched descriptor, or that moment (the test clock is moved to it instead).
// Gathered output is written first only when the wait is long enough for it to age.
void host_wait_until_ns(std::uint64_t deadline_ns);

// Work to do before the idle wait blocks (gathered line output written) and when the program
// ends (after the exit chain: lines flushed and closed, the terminal given back).
using HostHook = void (*)();
void host_before_wait(HostHook hook);
void host_on_halt(HostHook hook);

// What must be put back on every way out, whatever ends the program: terminal modes or file
// flags changed on a descriptor shared with the BBS or the sysop. The stop and crash signal
// handlers, the hang-up signal that ends the program, `halt` and `exit` run every callback.
// A callback must be async-signal-safe and harmless when run twice or after its owner let go.
// Room for a few (false when it is full); adding the same pair twice keeps one.
using RestoreCallback = void (*)(void* context);
bool host_add_restore(RestoreCallback callback, void* context);
void host_remove_restore(RestoreCallback callback, void* context);
void host_run_restores();  // async-signal-safe

// True once a stop signal (SIGTERM, SIGINT, SIGQUIT) has asked the program to end: a wait of
// the host's own (for a peer that takes nothing) gives up, so that the exit chain comes at once.
bool host_stop_requested();

// Something of the platform's that falls due although no input comes (a held escape sequence
// whose patience runs out): the moment of host_now_ns() it is next due, 0 when nothing is. The
// idle wait wakes at the earliest moment its hooks give; each hook is kept once.
using HostDueHook = std::uint64_t (*)();
void host_next_due(HostDueHook hook);
// The program's own next due moment (console_next_due), `ms` from now; NOTHING_DUE for none.
void host_program_due_in(std::uint32_t ms);

// Idle detection, the way a multitasker tells an idle DOS program: a poll that found nothing
// counts, and every IDLE_POLLS_PER_WAIT-th of them in a row with no activity between blocks in
// the idle wait until input comes or something is due: the next whole second of the time of
// day (the time left and its warnings count in minutes of that clock), the program's own next
// due moment (a key wait's time-out, the inactivity limit), or a due hook's moment, whichever
// comes first. The polls between run on: a program that counts its polls (the key wait's status
// bar refresh every thousand passes) still gets that far every few seconds. A sleep starts the
// count again, and anything that finds or moves data (a key read, a byte received or sent on a
// line) reports activity, which ends the idle state.
inline constexpr unsigned IDLE_POLLS_PER_WAIT = 100;
void host_idle_poll();            // one poll that found nothing
void host_idle_wait();            // the wait of an idle poll: until input or the next due moment
void host_note_activity();        // something was found or moved
// How often activity has been noted since the program started: a machine that watches for a
// program waiting for ever compares it between its waits.
std::uint64_t host_activity_count();

}  // namespace zelvoran
