// SPDX-License-Identifier: MIT
// DOSBox run headless for the tests of the DOS programs: the program (or several, with the files
// they read) in a scratch folder of its own mounted as drive C, run from a batch file with its
// command tail (or the batch's commands), then `exit`; COM1 a null-modem line that DOSBox connects, once the program raises DTR, to a TCP
// peer the test plays on 127.0.0.1. DOSBox runs at fixed cycles, in a process group of its own
// that never outlives the run.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/programs.h"

// Emulated instructions a millisecond: enough for the kit's handler at 115200 bps.
inline constexpr int DOSBOX_CYCLES = 10000;

// A DOS program of the build: tests/dos/programs/<name>.
std::string dos_program(const std::string& name);

// The batch lines that write the exit code of the command before them to `file` on drive C, as a
// decimal number (DOS batch files have only IF ERRORLEVEL to read it).
std::vector<std::string> dos_exit_code_lines(const std::string& file);

class DosBoxRun {
public:
    DosBoxRun(const std::string& program, const std::string& command_tail,
              int cycles = DOSBOX_CYCLES);
    // `files` copied into drive C under their own names, `commands` run as one batch file.
    DosBoxRun(const std::vector<std::string>& files, const std::vector<std::string>& commands,
              int cycles = DOSBOX_CYCLES);
    ~DosBoxRun();
    DosBoxRun(const DosBoxRun&) = delete;
    DosBoxRun& operator=(const DosBoxRun&) = delete;

    // Takes DOSBox's connection to the peer; false when it did not come in time.
    bool accept_line(int patience_ms = 20'000);
    // The peer's side of the line, after accept_line.
    bool send(std::string_view bytes, int patience_ms = 10'000);
    // Reads exactly `count` bytes; false (with what came in `into`) when they did not come in
    // time or the line closed.
    bool receive(std::size_t count, std::string& into, int patience_ms);
    int line() const { return line_; }
    // The peer hangs up: its side of the line is closed (DOSBox's null modem then drops CTS and
    // DSR, and keeps DCD up).
    void close_line();

    // Waits for DOSBox to end; false, and its process group killed, when it did not in time.
    bool finish(int patience_ms = 30'000);
    // REPORT.TXT, as key=value lines, once the program has written it.
    std::map<std::string, std::string> report() const;
    // A file a program left on drive C; empty when there is none.
    std::string drive_c_file(const std::string& name) const;
    // DOSBox's processor time so far in milliseconds (user and system), from /proc.
    std::int64_t cpu_ms() const;
    ChildProcess& process() { return *dosbox_; }

private:
    void start(const std::vector<std::string>& files, const std::vector<std::string>& commands, int cycles);

    ScratchDirectory scratch_;
    int listener_ = -1;
    int line_ = -1;
    std::unique_ptr<ChildProcess> dosbox_;
};
