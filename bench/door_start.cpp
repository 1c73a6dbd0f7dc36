// SPDX-License-Identifier: MIT
// What door_start adds to a door's start: a process that starts the session (to the end of the
// multitasker report) and leaves, against one that does nothing, both through fork and exec.
// Quote the ratio of the two: it holds across machines where the absolute times do not. A third
// process, this executable leaving at once, separates loading the kit's program from its start.
//
// The same executable is the child: with ZELVORAN_BENCH_CHILD set it is a door that runs
// door_start on its own command line and leaves with _exit.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "door/program.h"
#include "door/start.h"

using namespace zelvoran;

namespace {

constexpr const char* CHILD_SWITCH = "ZELVORAN_BENCH_CHILD";
constexpr const char* LEAVE_AT_ONCE = "nothing";

std::string self_path;
std::filesystem::path work_directory;

// Each process is run to its end with its output going nowhere, and it has no terminal.
using bench::run_quietly;

void BM_ProcessThatDoesNothing(benchmark::State& state) {
    for (auto _ : state) run_quietly({"/bin/true"}, {});
}
BENCHMARK(BM_ProcessThatDoesNothing)->Unit(benchmark::kMicrosecond);

// This executable leaving at once: the cost of loading the kit's program, without the door.
void BM_KitProgramThatDoesNothing(benchmark::State& state) {
    std::vector<std::string> environment = {std::string(CHILD_SWITCH) + "=" + LEAVE_AT_ONCE};
    for (auto _ : state) run_quietly({self_path}, environment);
}
BENCHMARK(BM_KitProgramThatDoesNothing)->Unit(benchmark::kMicrosecond);

void BM_DoorStartLocal(benchmark::State& state) {
    std::vector<std::string> environment = {std::string(CHILD_SWITCH) + "=1"};
    for (auto _ : state) run_quietly({self_path, "0", "0", "SCREEN", "PROMPT"}, environment);
}
BENCHMARK(BM_DoorStartLocal)->Unit(benchmark::kMicrosecond);

// A TCP caller on 127.0.0.1 that the door dials on COM1: it takes the connection, reads until the
// door hangs up, and waits for the next.
class TcpCaller {
public:
    TcpCaller() {
        listener_ = bench::listen_on_loopback(port_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~TcpCaller() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void serve() {
        for (;;) {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            char bytes[256];
            while (::read(connection, bytes, sizeof bytes) > 0) {
            }
            ::close(connection);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

void BM_DoorStartRemoteTcp(benchmark::State& state) {
    TcpCaller caller;
    std::vector<std::string> environment = {
        std::string(CHILD_SWITCH) + "=1",
        "ZELVORAN_COM1=" + bench::connect_wiring(caller.port()),
    };
    for (auto _ : state) run_quietly({self_path, "1", "2400", "SCREEN", "PROMPT"}, environment);
}
BENCHMARK(BM_DoorStartRemoteTcp)->Unit(benchmark::kMicrosecond);

// The child door: the real entry, then door_start, and out without the exit chain.
void start_and_leave() {
    door_start(false);
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* child = std::getenv(CHILD_SWITCH)) {
        if (std::string(child) == LEAVE_AT_ONCE) ::_exit(0);
        return door_run_program(argc, argv, start_and_leave);
    }
    self_path = std::filesystem::canonical("/proc/self/exe").string();
    // The children write their scratch file in a directory of their own.
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvoran-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        work_directory = pattern;
        std::filesystem::current_path(work_directory);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!work_directory.empty()) {
        std::filesystem::current_path("/");
        std::filesystem::remove_all(work_directory);
    }
    return 0;
}
