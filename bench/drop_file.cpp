// SPDX-License-Identifier: MIT
// What reading a drop file adds to door_start: the session started on the test machine (the kit
// and its files, no process around it) with a DOOR.SYS of 52 lines and a DOOR32.SYS, against the
// same start without a drop file, in one run, and the reading alone. Quote the difference of the
// medians (the budget is 0.2 ms) and the ratio; both hold on a loaded machine better than the
// absolute times.
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "comm/driver.h"
#include "comm/uart.h"
#include "door/drop_file.h"
#include "door/start.h"
#include "env/multitasker.h"
#include "platform/short_text.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

const char* const DOOR_SYS_LINES[] = {
    "COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "Jane Q Caller", "Springfield, IL",
    "555-0199", "555-0100", "SECRET", "50", "12", "03/14/88", "3600", "60", "GR", "23", "Y", "ABC",
    "A", "01/01/99", "7", "Z", "0", "0", "0", "9999", "10/22/88", "C:\\MAIN", "C:\\GEN",
    "Sue Sysop", "janeq", "00:05", "Y", "N", "Y", "7", "10", "07/07/90", "14:32", "07:30", "6", "3",
    "23456", "76329", "A comment", "10", "10283"};
const char* const DOOR32_SYS_LINES[] = {"2", "5", "38400", "Mystic BBS v1.12", "17", "Joe Caller",
                                        "joey", "100", "45", "1", "3"};

template <std::size_t N>
void write_lines(const char* name, const char* const (&lines)[N]) {
    std::FILE* out = std::fopen(name, "wb");
    for (const char* line : lines) std::fprintf(out, "%s\r\n", line);
    std::fclose(out);
}

// One start as a door makes it: a fresh test machine, the modules' start-up, door_start.
void start_session(const char* drop_file) {
    test_machine::bind();
    test_machine::set_command_line({"0", "0", "SCREEN", "PROMPT"});
    uart_start();
    init_driver_selection();
    environment_start();
    if (drop_file != nullptr) door_use_drop_file(Text(drop_file));
    door_start(false);
}

void BM_DoorStartWithoutDropFile(benchmark::State& state) {
    for (auto _ : state) start_session(nullptr);
}
BENCHMARK(BM_DoorStartWithoutDropFile)->Unit(benchmark::kMicrosecond);

void BM_DoorStartWithDoorSys52Lines(benchmark::State& state) {
    for (auto _ : state) start_session("DOOR.SYS");
}
BENCHMARK(BM_DoorStartWithDoorSys52Lines)->Unit(benchmark::kMicrosecond);

void BM_DoorStartWithDoor32Sys(benchmark::State& state) {
    for (auto _ : state) start_session("DOOR32.SYS");
}
BENCHMARK(BM_DoorStartWithDoor32Sys)->Unit(benchmark::kMicrosecond);

// The reading alone, what door_start does with the file: open, read its lines, parse, close.
void BM_ReadDoorSys52Lines(benchmark::State& state) {
    test_machine::bind();
    DropFileData data;
    DropFileError error;
    for (auto _ : state) benchmark::DoNotOptimize(read_drop_file(Text("DOOR.SYS"), data, error));
}
BENCHMARK(BM_ReadDoorSys52Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The files in a directory of the benchmark's own, the current one while it runs.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("zelvoran-bench-drop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    write_lines("DOOR.SYS", DOOR_SYS_LINES);
    write_lines("DOOR32.SYS", DOOR32_SYS_LINES);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
    return 0;
}
