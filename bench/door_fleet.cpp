// SPDX-License-Identifier: MIT
// Many doors on one machine, as a sysop runs them (one process per caller, each a headless door
// with its console offered on a socket and COM1 dialling a caller here on 127.0.0.1):
//
// - waiting: 1 and 64 doors waiting in door_get_key, their processor time over the wall time,
//   against as many processes blocked in poll() that wake once a second (goals: 64 doors at most
//   1% of a core; one door at most 2x its anchor);
// - start: spawn to the caller's first byte of a door alone, and beside 200 and 800 waiting
//   doors (goal: beside 800 at most 1.2x alone);
// - animating: 200 demonstration doors playing their 35 ms prompt, their processor time and the
//   time between the frames the callers receive (goals: at most 30% of a core; p99 within 1 ms
//   of 35 ms);
// - memory: RSS and PSS of a demonstration door, alone and as one of 64 (goal: RSS at most
//   3.8 MB).
//
//   bench_door_fleet [--rounds N] [--seconds S] [--quick] [--only waiting|start|animating|memory]
//                    [--compare-demo PATH]
//
// Each figure is taken in several rounds, the door's and its anchor's in turn; the median of
// the rounds is shown, and the ratio to the anchor where there is one. --quick (for a short run)
// takes 2 rounds of 2 s and starts beside 200 doors only. --compare-demo animates another
// build's demonstration door in the same rounds, in turn with this one's (animating and memory).
//
// The same executable is the child: with ZELVORAN_BENCH_CHILD set it is a waiting door or the
// anchor. The demonstration door is zelvoran-demo beside this executable's build folder.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "door/input.h"
#include "door/output.h"
#include "door/program.h"
#include "door/start.h"

using namespace zelvoran;

namespace {

constexpr const char* CHILD_SWITCH = "ZELVORAN_BENCH_CHILD";
constexpr const char* WAITING_DOOR = "waiting";
constexpr const char* ANCHOR = "anchor";
constexpr int ANCHOR_WAKE_MS = 1000;
constexpr int SETTLE_MS = 1500;  // after the doors started: their start-up is not counted
constexpr double FRAME_MS = 35.0;
// The demonstration door moves to column 1 of its prompt row before every frame (ESC [ row ; 1 f).
constexpr char FRAME_MARK[] = ";1f";
constexpr std::size_t MARK_TAIL = sizeof FRAME_MARK - 2;
constexpr std::uint64_t NS_PER_MS = 1'000'000;
constexpr double BYTES_PER_MB = 1024.0 * 1024.0;

using bench::median;
using bench::monotonic_ns;
using bench::percentile;

// ---- The children ---------------------------------------------------------------------------

// A door that has started and waits for a key that never comes; the caller learns it has
// started from its first byte.
void waiting_door() {
    door_start(false);
    door_write(Text("*"));
    for (;;) {
        char key = 0;
        door_get_key(key);
    }
}

[[noreturn]] void anchor() {
    for (;;) ::poll(nullptr, 0, ANCHOR_WAKE_MS);
}

// ---- The callers ----------------------------------------------------------------------------

// Every door's caller: one listener on 127.0.0.1, each connection read on an epoll thread that
// notes when its first byte came and when each frame did.
class Callers {
public:
    Callers() {
        listener_ = bench::listen_on_loopback(port_, 1024);
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
        thread_ = std::thread([this] { serve(); });
    }
    ~Callers() {
        stop_ = true;
        thread_.join();
        for (auto& [fd, caller] : callers_) ::close(fd);
        ::close(listener_);
        ::close(epoll_);
    }
    std::string wiring() const { return bench::connect_wiring(port_); }

    // The moment of the first byte on each connection made since `since_ns`.
    std::vector<std::uint64_t> first_bytes_since(std::uint64_t since_ns) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<std::uint64_t> moments;
        for (auto& [fd, caller] : callers_)
            if (caller.connected_ns >= since_ns && caller.first_byte_ns != 0) moments.push_back(caller.first_byte_ns);
        return moments;
    }
    std::size_t answered_since(std::uint64_t since_ns) { return first_bytes_since(since_ns).size(); }
    // The gaps between frames received from `from_ns` on, in milliseconds, over every caller.
    std::vector<double> frame_gaps_ms(std::uint64_t from_ns) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<double> gaps;
        for (auto& [fd, caller] : callers_) {
            std::uint64_t last = 0;
            for (std::uint64_t frame : caller.frames_ns) {
                if (frame < from_ns) continue;
                if (last != 0) gaps.push_back(double(frame - last) / double(NS_PER_MS));
                last = frame;
            }
        }
        return gaps;
    }
    void forget_frames() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto& [fd, caller] : callers_) caller.frames_ns.clear();
    }

private:
    struct Caller {
        std::uint64_t connected_ns = 0;
        std::uint64_t first_byte_ns = 0;
        std::vector<std::uint64_t> frames_ns;
        std::string tail;  // the end of the last read, for a mark split between reads
    };

    void serve() {
        epoll_event events[64];
        while (!stop_) {
            int n = ::epoll_wait(epoll_, events, 64, 50);
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == listener_)
                    accept_all();
                else
                    take(fd);
            }
        }
    }
    void accept_all() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> hold(mutex_);
            callers_[fd].connected_ns = monotonic_ns();
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        }
    }
    void take(int fd) {
        char bytes[8192];
        ssize_t got = ::read(fd, bytes, sizeof bytes);
        const std::uint64_t now = monotonic_ns();
        std::lock_guard<std::mutex> hold(mutex_);
        if (got <= 0) {
            // The door has gone: its number may come back for the next connection.
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            callers_.erase(fd);
            return;
        }
        Caller& caller = callers_[fd];
        if (caller.first_byte_ns == 0) caller.first_byte_ns = now;
        // The tail is shorter than the mark: a mark found ends in what was read now.
        std::string seen = caller.tail + std::string(bytes, static_cast<std::size_t>(got));
        if (seen.find(FRAME_MARK) != std::string::npos) caller.frames_ns.push_back(now);
        caller.tail = seen.substr(seen.size() - std::min(seen.size(), MARK_TAIL));
    }

    int listener_ = -1;
    int epoll_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<int, Caller> callers_;
    bool stop_ = false;
};

// ---- Processes and what they cost -----------------------------------------------------------

std::string self_path;
std::string demo_path;
std::string demo_samples;
std::string work_directory;

struct Fleet {
    std::vector<pid_t> pids;
    ~Fleet() { stop(); }
    void stop() {
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        pids.clear();
    }
};

std::vector<std::string> door_environment(const Callers& callers, const char* child) {
    std::vector<std::string> environment = {"ZELVORAN_COM1=" + callers.wiring(),
                                            "XDG_RUNTIME_DIR=" + work_directory};
    if (child != nullptr) environment.push_back(std::string(CHILD_SWITCH) + "=" + child);
    return environment;
}

pid_t spawn_waiting_door(const Callers& callers) {
    return bench::spawn_quietly({self_path, "1", "38400", "SCREEN", "PROMPT"},
                                door_environment(callers, WAITING_DOOR), work_directory);
}

// Each door of a fleet in a working folder of its own: a build that keeps its scratch file in
// the working folder (as the builds before private folders did) must not share it with its
// neighbours.
void spawn(Fleet& fleet, std::size_t count, const std::vector<std::string>& arguments,
           const std::vector<std::string>& environment) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string folder = work_directory + "/door-" + std::to_string(i);
        std::filesystem::create_directories(folder);
        fleet.pids.push_back(bench::spawn_quietly(arguments, environment, folder));
    }
}

// Waits until `count` callers connected since `since_ns` have had a byte (at most 30 s).
bool wait_answered(Callers& callers, std::uint64_t since_ns, std::size_t count) {
    for (int tries = 0; tries < 3000; ++tries) {
        if (callers.answered_since(since_ns) >= count) return true;
        ::usleep(10000);
    }
    std::fprintf(stderr, "bench_door_fleet: only %zu of %zu doors answered\n",
                 callers.answered_since(since_ns), count);
    return false;
}

// The processor time a process has had (the scheduler's count, in nanoseconds).
std::uint64_t cpu_ns_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    std::uint64_t ns = 0;
    in >> ns;
    return ns;
}

// The share of one core the processes took over `seconds`.
double core_share(const std::vector<pid_t>& pids, double seconds) {
    std::vector<std::uint64_t> before;
    for (pid_t pid : pids) before.push_back(cpu_ns_of(pid));
    const std::uint64_t start = monotonic_ns();
    ::usleep(static_cast<useconds_t>(seconds * 1e6));
    const std::uint64_t wall = monotonic_ns() - start;
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < pids.size(); ++i) used += cpu_ns_of(pids[i]) - before[i];
    return double(used) / double(wall);
}

// Rss and Pss of a process, in bytes.
void memory_of(pid_t pid, double& rss, double& pss) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    rss = pss = 0;
    while (std::getline(in, line)) {
        // "Rss:   1732 kB", after a first line that names the range
        const double kb = std::atof(line.c_str() + std::min(line.size(), line.find(':') + 1));
        if (line.rfind("Rss:", 0) == 0) rss = kb * 1024;
        if (line.rfind("Pss:", 0) == 0) pss = kb * 1024;
    }
}

struct Options {
    int rounds = 5;
    double seconds = 5.0;
    bool quick = false;
    std::string only;
    std::string compare_demo;  // another build's zelvoran-demo, animated in the same rounds
};

bool wanted(const Options& options, const char* part) { return options.only.empty() || options.only == part; }

// ---- The parts ------------------------------------------------------------------------------

void waiting_part(const Options& options, Callers& callers) {
    std::printf("waiting doors (share of one core; anchor: as many processes in poll() waking once a second)\n");
    std::printf("  %-7s %12s %12s %10s\n", "doors", "doors", "anchors", "ratio");
    for (std::size_t count : {std::size_t(1), std::size_t(64)}) {
        std::vector<double> doors, anchors, ratios;
        for (int round = 0; round < options.rounds; ++round) {
            Fleet fleet;
            std::uint64_t since = monotonic_ns();
            for (std::size_t i = 0; i < count; ++i) fleet.pids.push_back(spawn_waiting_door(callers));
            if (!wait_answered(callers, since, count)) return;
            ::usleep(SETTLE_MS * 1000);
            double door = core_share(fleet.pids, options.seconds);
            fleet.stop();
            Fleet anchors_fleet;
            spawn(anchors_fleet, count, {self_path}, {std::string(CHILD_SWITCH) + "=" + ANCHOR});
            ::usleep(SETTLE_MS * 1000);
            double anchor_share = core_share(anchors_fleet.pids, options.seconds);
            doors.push_back(door);
            anchors.push_back(anchor_share);
            ratios.push_back(anchor_share > 0 ? door / anchor_share : 0);
        }
        std::printf("  %-7zu %11.4f%% %11.4f%% %9.2fx\n", count, 100 * median(doors), 100 * median(anchors),
                    median(ratios));
    }
}

// Spawn to the caller's first byte of one door, `samples` times, beside `beside` waiting doors.
std::vector<double> start_times_ms(Callers& callers, std::size_t beside, int samples) {
    Fleet running;
    std::uint64_t since = monotonic_ns();
    for (std::size_t i = 0; i < beside; ++i) running.pids.push_back(spawn_waiting_door(callers));
    if (!wait_answered(callers, since, beside)) return {};
    ::usleep(SETTLE_MS * 1000);
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        std::uint64_t started = monotonic_ns();
        pid_t door = spawn_waiting_door(callers);
        if (!wait_answered(callers, started, 1)) break;
        std::vector<std::uint64_t> first = callers.first_bytes_since(started);
        times.push_back(double(first[0] - started) / double(NS_PER_MS));
        ::kill(door, SIGKILL);
        ::waitpid(door, nullptr, 0);
    }
    return times;
}

void start_part(const Options& options, Callers& callers) {
    std::printf("start to the caller's first byte (median of the rounds' medians, ms)\n");
    std::vector<std::size_t> counts = {200, 800};
    if (options.quick) counts = {200};
    const int samples = options.quick ? 10 : 20;
    for (std::size_t beside : counts) {
        std::vector<double> alone, crowded, ratios;
        for (int round = 0; round < options.rounds; ++round) {
            double a = median(start_times_ms(callers, 0, samples));
            double c = median(start_times_ms(callers, beside, samples));
            alone.push_back(a);
            crowded.push_back(c);
            ratios.push_back(c / a);
        }
        std::printf("  alone %8.2f   beside %4zu %8.2f   ratio %5.2fx\n", median(alone), beside, median(crowded),
                    median(ratios));
    }
}

struct Animation {
    std::vector<double> shares, p50s, p99s;
};

// One round of `count` demonstration doors of the build `demo` animating.
bool animate_round(Callers& callers, const std::string& demo, std::size_t count, double seconds,
                   Animation& into) {
    Fleet fleet;
    std::uint64_t since = monotonic_ns();
    spawn(fleet, count, {demo, "1", "38400", demo_samples + "/ZELVORAN.ANS", demo_samples + "/PROMPT.TXT"},
          door_environment(callers, nullptr));
    if (!wait_answered(callers, since, count)) {
        for (pid_t pid : fleet.pids) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                std::fprintf(stderr, "  door %d ended: status %d\n", int(pid), status);
        }
        return false;
    }
    ::usleep(SETTLE_MS * 1000);
    std::uint64_t from = monotonic_ns();
    into.shares.push_back(core_share(fleet.pids, seconds));
    std::vector<double> gaps = callers.frame_gaps_ms(from);
    into.p50s.push_back(median(gaps));
    into.p99s.push_back(percentile(gaps, 0.99));
    fleet.stop();
    callers.forget_frames();
    return true;
}

void show_animation(const char* build, const Animation& a) {
    std::printf("  %-9s processor %6.2f%% of a core   frame gap median %.2f   p99 %.2f\n", build,
                100 * median(a.shares), median(a.p50s), median(a.p99s));
}

void animating_part(const Options& options, Callers& callers) {
    constexpr std::size_t DOORS = 200;
    std::printf("%zu animating demonstration doors (share of one core; gaps between the frames the callers "
                "receive, ms; goal: p99 within 1 ms of %.0f)\n", DOORS, FRAME_MS);
    Animation ours, other;
    for (int round = 0; round < options.rounds; ++round) {
        if (!animate_round(callers, demo_path, DOORS, options.seconds, ours)) return;
        if (!options.compare_demo.empty() &&
            !animate_round(callers, options.compare_demo, DOORS, options.seconds, other))
            return;
    }
    show_animation("this", ours);
    if (!options.compare_demo.empty()) {
        show_animation("compared", other);
        std::printf("  ratio of processor time %.2fx\n", median(ours.shares) / median(other.shares));
    }
}

// RSS and PSS per door of `count` demonstration doors of the build `demo`, in MB.
bool memory_round(Callers& callers, const std::string& demo, std::size_t count, std::vector<double>& rss_all,
                  std::vector<double>& pss_all) {
    Fleet fleet;
    std::uint64_t since = monotonic_ns();
    spawn(fleet, count, {demo, "1", "38400", demo_samples + "/ZELVORAN.ANS", demo_samples + "/PROMPT.TXT"},
          door_environment(callers, nullptr));
    if (!wait_answered(callers, since, count)) return false;
    ::usleep(SETTLE_MS * 1000);
    double rss = 0, pss = 0, total_rss = 0, total_pss = 0;
    for (pid_t pid : fleet.pids) {
        memory_of(pid, rss, pss);
        total_rss += rss;
        total_pss += pss;
    }
    rss_all.push_back(total_rss / double(count) / BYTES_PER_MB);
    pss_all.push_back(total_pss / double(count) / BYTES_PER_MB);
    return true;
}

void memory_part(const Options& options, Callers& callers) {
    std::printf("memory per headless demonstration door (MB)\n");
    for (std::size_t count : {std::size_t(1), std::size_t(64)}) {
        std::vector<double> rss, pss, other_rss, other_pss;
        for (int round = 0; round < options.rounds; ++round) {
            if (!memory_round(callers, demo_path, count, rss, pss)) return;
            if (!options.compare_demo.empty() &&
                !memory_round(callers, options.compare_demo, count, other_rss, other_pss))
                return;
        }
        std::printf("  %3zu door%s   RSS %.2f   PSS %.2f", count, count == 1 ? " " : "s", median(rss), median(pss));
        if (!options.compare_demo.empty())
            std::printf("   (compared: RSS %.2f   PSS %.2f)", median(other_rss), median(other_pss));
        std::printf("\n");
    }
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* child = std::getenv(CHILD_SWITCH)) {
        if (std::string(child) == ANCHOR) anchor();
        return door_run_program(argc, argv, waiting_door);
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--rounds" && i + 1 < argc) options.rounds = std::atoi(argv[++i]);
        else if (name == "--seconds" && i + 1 < argc) options.seconds = std::atof(argv[++i]);
        else if (name == "--only" && i + 1 < argc) options.only = argv[++i];
        else if (name == "--quick") options.quick = true;
        else if (name == "--compare-demo" && i + 1 < argc) options.compare_demo = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_door_fleet [--rounds N] [--seconds S] [--quick] "
                                 "[--only waiting|start|animating|memory] [--compare-demo PATH]\n");
            return 2;
        }
    }
    if (options.quick) {
        options.rounds = 2;
        options.seconds = 2;
    }
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    self_path = self.string();
    demo_path = std::string(ZELVORAN_BINARY_DIR) + "/zelvoran-demo";
    demo_samples = std::string(ZELVORAN_SOURCE_DIR) + "/demo/samples";
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvoran-fleet-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    work_directory = pattern;
    ::chmod(work_directory.c_str(), 0700);
    raise_descriptor_limit();
    ::signal(SIGPIPE, SIG_IGN);
    // Each part with callers of its own.
    const std::pair<const char*, void (*)(const Options&, Callers&)> parts[] = {
        {"waiting", waiting_part}, {"start", start_part}, {"animating", animating_part}, {"memory", memory_part}};
    for (const auto& [name, part] : parts) {
        if (!wanted(options, name)) continue;
        Callers callers;
        part(options, callers);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(work_directory);
    return 0;
}
