// SPDX-License-Identifier: MIT
// A door whose main routine lets an exception escape after it made a working file: a local of the
// routine and the exit chain note their runs in ENDED.LOG.
#include <fstream>
#include <stdexcept>
#include <string>

#include <zelvoran/zelvoran.h>

using namespace zelvoran;

namespace {

constexpr const char* LOG = "ENDED.LOG";

struct NotedLocal {
    ~NotedLocal() { std::ofstream(LOG, std::ios::app) << "local destroyed\n"; }
};

ExitProc saved_exit_proc = nullptr;
void note_exit_chain() {
    exit_proc = saved_exit_proc;
    std::ofstream(LOG, std::ios::app) << "exit chain\n";
}

void throwing_door() {
    door_start(false);
    saved_exit_proc = exit_proc;
    exit_proc = note_exit_chain;
    std::ofstream(std::string(private_file_name(Text("WORK.TMP")).view())) << "work";
    NotedLocal local;
    throw std::runtime_error("no dice");
}

}  // namespace

int main(int argc, char** argv) { return door_run_program(argc, argv, throwing_door); }
