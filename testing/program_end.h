// SPDX-License-Identifier: MIT
/// @file
/// A door run to its end on the test machine. The program runs in a child process of the test, as
/// it runs for a BBS, and ends there the way it ends for real, through `halt` and the exit chain:
/// its own end, the sysop's Exit or Hangup, a lost carrier, the time limit, a runtime error. The
/// test gets what the program left: its exit code, what it sent to each port, the text page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../door/program.h"

namespace zelvoran {

namespace test_machine {

/// How a program run by `run_to_end` ended, and what it left behind.
struct ProgramEnd {
    bool halted = false;    ///< it ended through halt (not killed, not past the time allowed)
    int exit_code = -1;     ///< the code it ended with (as the BBS sees it), -1 when killed
    int signal = 0;         ///< the signal that killed it, 0 when none did
    bool timed_out = false;  ///< it ran past the real time allowed and was killed
    std::string sent[4];    ///< what the door sent on COM1 to COM4 ([0] is COM1) during the run
    std::string rows[25];   ///< the text page at the end: the 80 characters of each row, row 1 first
    std::string attributes[25];  ///< the attribute bytes of those characters
    std::uint8_t cursor_column = 0;  ///< the cursor at the end (absolute, 1-based)
    std::uint8_t cursor_row = 0;     ///< its row
    std::uint64_t now_ms = 0;  ///< the test clock at the end (milliseconds since `bind`)
    std::string messages;      ///< what the program wrote to standard error (runtime error lines)

    /// What the door sent on COM port `com` (1 to 4).
    const std::string& sent_on(std::uint8_t com) const { return sent[com - 1]; }
    /// The characters of screen row `row` (1 to 25).
    const std::string& row(std::uint8_t row_number) const { return rows[row_number - 1]; }
    /// The text page as one text, rows joined by line feeds, blanks at their ends dropped.
    std::string screen() const;
};

/// The real time a run may take before it is killed; on the test machine a door waits without
/// real time passing, so only a door that never ends comes near it.
inline constexpr std::uint32_t DEFAULT_RUN_LIMIT_MS = 20000;

/// Runs `body` in a child process on the test machine as it is now (keys and caller bytes already
/// pushed, the clock as set) and waits for the program to end: through `halt`, or with `halt(0)`
/// when `body` returns. The test process itself is left as it was.
ProgramEnd run_to_end(const std::function<void()>& body, std::uint32_t real_limit_ms = DEFAULT_RUN_LIMIT_MS);

/// Runs a door's main routine as the program would run it for a BBS that gave it `parameters` on
/// its command line: `door_run_program` (platform start-up, the module start-up routines, the
/// routine), in a child process as `run_to_end` does.
template <class Main>
ProgramEnd run_door(const std::vector<std::string>& parameters, Main&& door_main,
                    std::uint32_t real_limit_ms = DEFAULT_RUN_LIMIT_MS) {
    return run_to_end(
        [&parameters, &door_main] {
            std::vector<std::string> words{"door"};
            words.insert(words.end(), parameters.begin(), parameters.end());
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            door_run_program(static_cast<int>(words.size()), argv.data(), door_main);
        },
        real_limit_ms);
}

}  // namespace test_machine

}  // namespace zelvoran
