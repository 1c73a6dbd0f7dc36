// DOSBox run headless for the tests of the DOS programs: the program in a scratch folder of its
// own mounted as drive C, run from the configuration's autoexec with its command tail, then
// `exit`; COM1 a null-modem line that DOSBox connects, once the program raises DTR, to a TCP
// peer the test plays on 127.0.0.1. DOSBox runs at fixed cycles, in a process group of its own
// that never outlives the run.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/child_process.h"
#include "support/programs.h"

// Emulated instructions a millisecond: enough for the kit's handler at 115200 bps.
inline constexpr int DOSBOX_CYCLES = 10000;

// A DOS program of the build: tests/dos/programs/<name>.
std::string dos_program(const std::string& name);

class DosBoxRun {
public:
    DosBoxRun(const std::string& program, const std::string& command_tail,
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

    // Waits for DOSBox to end; false, and its process group killed, when it did not in time.
    bool finish(int patience_ms = 30'000);
    // REPORT.TXT, as key=value lines, once the program has written it.
    std::map<std::string, std::string> report() const;
    // DOSBox's processor time so far in milliseconds (user and system), from /proc.
    std::int64_t cpu_ms() const;
    ChildProcess& process() { return *dosbox_; }

private:
    ScratchDirectory scratch_;
    int listener_ = -1;
    int line_ = -1;
    std::unique_ptr<ChildProcess> dosbox_;
};
