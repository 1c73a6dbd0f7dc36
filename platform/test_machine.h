// SPDX-License-Identifier: MIT
/// @file
/// The test machine: the kit runs on it in tests. It has a keyboard queue of PC keys, a clock that
/// only moves when the test or the program's own waits move it, the text page to read back, an
/// in-memory line on each COM port, a heap of settable size, a log of software interrupts, and the
/// DOS, BIOS and multiplex answers of `machine_answers()` for the test to choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interrupt_types.h"
#include "machine.h"
#include "runtime.h"

namespace zelvoran {

namespace test_machine {

/// Binds the platform to the test machine and puts the whole program back to its load state: every
/// module's state, the PC model, the console (headless, whole screen as window), the keyboard, the
/// clock (12:00:00.00), the lines, the heap, the answers (the host's defaults), the command line
/// (empty) and the exit chain. Call at the start of every test.
void bind();

/// The command line the program sees (`param_text`).
void set_command_line(const std::vector<std::string>& parameters);

/// What the program reads from a text file with an empty name (standard input); empty at bind.
void set_standard_input(std::string_view bytes);

/// A key typed on the local keyboard.
void push_key(char ch);
void push_keys(std::string_view keys);       ///< keys typed on the local keyboard, in order
void push_extended(std::uint8_t scan_code);  ///< an extended key: 0, then the scan code
void push_keys_at(std::uint64_t at_ms, std::string_view keys);  ///< queued when now_ms reaches at_ms
std::size_t keys_pending();  ///< local keys the program has not read yet

/// Sets the test clock's time of day. `console_delay` and the idle wait advance the clock instead
/// of sleeping.
void set_time_of_day(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
                     std::uint16_t hundredths = 0);
void advance_ms(std::uint64_t ms);  ///< moves the test clock on
void advance_us(std::uint64_t us);  ///< for what runs faster than a millisecond (a paced line)
std::uint64_t now_ms();  ///< milliseconds since `bind`
std::uint64_t now_us();  ///< microseconds since `bind`; now_ms() is this divided by 1000

/// The character at a place of the text page (absolute 1-based screen coordinates).
std::uint8_t char_at(std::uint8_t column, std::uint8_t row);
std::uint8_t attr_at(std::uint8_t column, std::uint8_t row);  ///< the attribute at that place
std::string row_text(std::uint8_t row);  ///< the 80 character bytes of a row
std::uint8_t cursor_column();            ///< the cursor's absolute column
std::uint8_t cursor_row();               ///< the cursor's absolute row
bool cursor_visible();  ///< as the video BIOS's cursor shape sets it
std::uint8_t cursor_start_line();  ///< the cursor shape's first scan line
std::uint8_t cursor_end_line();    ///< the cursor shape's last scan line
std::size_t display_shows();  ///< how often the page was shown since `bind`

/// The most heap the program may have; past it `allocate` ends the program with exit code 203.
void set_heap_limit(std::size_t bytes);
std::size_t heap_in_use();  ///< heap bytes the program holds now

/// The handler that interrupt vector `number` enters, nullptr when it holds none.
InterruptHandler vector_handler(std::uint8_t number);

/// Software interrupts issued by the program, in order, with the registers they were given.
struct InterruptRecord {
    std::uint8_t number;  ///< the interrupt number
    Registers in;         ///< the registers it was given
};
const std::vector<InterruptRecord>& interrupt_log();  ///< the log since `bind` or the last clear
void clear_interrupt_log();                          ///< empties the log

/// The line a program handed over to COM1 to COM4 (`take_handed_line`) since `bind`.
struct HandedLineRecord {
    bool handed = false;                   ///< a line was handed over to the port
    HandedLine kind = HandedLine::serial;  ///< how the door is to speak on it
    std::int32_t handle = -1;              ///< the handle it was given
};
HandedLineRecord handed_line(std::uint8_t com);  ///< the line handed over to COM `com`, if any

/// The in-memory line on a COM port (1 to 4). Dropping DTR on it hangs up, as a real one would.
class TestLine {
public:
    void push(std::string_view bytes);  ///< the caller's bytes arrive
    /// The caller's bytes arrive when now_ms reaches at_ms. A door run from its start (run_door)
    /// gets its caller's bytes this way: opening a port clears what came before, as on a real
    /// UART, and the clock first moves when the door waits.
    void push_at(std::uint64_t at_ms, std::string_view bytes);
    std::string take_sent();            ///< what the door sent since the last take
    std::size_t pending_input() const;  ///< pushed bytes the port has not taken yet
    void set_carrier(bool on);          ///< DCD (a line starts with carrier and CTS on)
    void set_cts(bool on);              ///< CTS
    void set_paced(bool on);            ///< deliver at the speed the divisor sets (off at start)
    void set_paced_bps(std::uint32_t bits_per_second);  ///< paced at this speed, whatever the divisor
    void set_ignores_dtr(bool on);      ///< a modem that keeps the call when DTR drops (off at start)
    void set_window(std::uint16_t columns, std::uint16_t rows);  ///< as TELNET NAWS tells it
    /// The caller's terminal speaks UTF-8, as on a line wired with `,utf8` (off at start; the
    /// door's `caller_set_utf8` sets it too): the door's bytes reach the caller as the host line
    /// sends them (code page 437 as UTF-8, the cursor home after a clear), and the caller's UTF-8
    /// reaches the door as code page 437.
    void set_utf8(bool on);
    bool utf8() const;                  ///< the caller's terminal speaks UTF-8
    bool carrier() const;  ///< DCD as the line has it now
    bool dtr() const;      ///< DTR as the UART sets it
    bool rts() const;      ///< RTS as the UART sets it
    bool opened() const;  ///< the port has been opened at least once
    std::uint32_t speed_bps() const;  ///< the speed the UART's divisor sets
    struct State;
    State* state = nullptr;  ///< the line itself, inside the test machine
};
TestLine& line(std::uint8_t com);  ///< the test line on COM `com` (1 to 4)

}  // namespace test_machine

}  // namespace zelvoran
