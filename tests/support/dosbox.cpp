// SPDX-License-Identifier: MIT
#include "support/dosbox.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/loopback.h"

namespace {

constexpr const char* BATCH_FILE = "RUN.BAT";

std::string configuration(const std::string& drive_c, std::uint16_t port, int cycles) {
    std::ostringstream text;
    text << "[sdl]\noutput=surface\nautolock=false\n"
         << "[dosbox]\nmemsize=4\n"
         << "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed " << cycles << "\n"
         << "[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\n"
         << "[serial]\n"
         // usedtr: connect once the program raises DTR, raw bytes (no escapes), DCD and CTS on;
         // txdelay:0: each byte goes to the peer as it leaves the UART, so that what a program
         // sent just before DOSBox ends is not left in DOSBox's own buffer.
         << "serial1=nullmodem server:127.0.0.1 port:" << port << " usedtr:1 txdelay:0\n"
         << "serial2=dummy\nserial3=disabled\nserial4=disabled\n"
         << "[autoexec]\nmount c \"" << drive_c << "\"\nc:\ncall " << BATCH_FILE << "\nexit\n";
    return text.str();
}

// The program's path, searched on PATH; the bare name when it is not found.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return name;
}

int remaining(std::int64_t deadline) {
    const std::int64_t left = deadline - ChildProcess::now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string dos_program(const std::string& name) {
    return binary_path("tests/dos/programs/" + name);
}

std::vector<std::string> dos_exit_code_lines(const std::string& file) {
    constexpr int HIGHEST_CODE = 255;
    std::vector<std::string> lines;
    // IF ERRORLEVEL n holds for every code of n or more: the first that holds, from the top.
    for (int code = HIGHEST_CODE; code >= 0; --code)
        lines.push_back("if errorlevel " + std::to_string(code) + " goto code" + std::to_string(code));
    for (int code = HIGHEST_CODE; code >= 0; --code) {
        lines.push_back(":code" + std::to_string(code));
        lines.push_back("echo " + std::to_string(code) + ">" + file);
        lines.push_back("goto code_written");
    }
    lines.push_back(":code_written");
    return lines;
}

DosBoxRun::DosBoxRun(const std::string& program, const std::string& command_tail, int cycles) {
    const std::string name = std::filesystem::path(program).filename().string();
    start({program}, {name + " " + command_tail}, cycles);
}

DosBoxRun::DosBoxRun(const std::vector<std::string>& files, const std::vector<std::string>& commands,
                     int cycles) {
    start(files, commands, cycles);
}

void DosBoxRun::start(const std::vector<std::string>& files, const std::vector<std::string>& commands,
                      int cycles) {
    const std::string drive_c = scratch_.file("c");
    std::filesystem::create_directory(drive_c);
    for (const std::string& file : files)
        std::filesystem::copy_file(file, drive_c + "/" + std::filesystem::path(file).filename().string());
    std::string batch = "@echo off\r\n";
    for (const std::string& command : commands) batch += command + "\r\n";
    scratch_.write("c/" + std::string(BATCH_FILE), batch);
    std::uint16_t port = 0;
    listener_ = listen_on_loopback(port, 1);
    scratch_.write("dosbox.conf", configuration(drive_c, port, cycles));

    ChildOptions options;
    options.arguments = {on_path("dosbox"), "-conf", scratch_.file("dosbox.conf")};
    // Headless, and its own settings folder kept in the scratch folder.
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                           "HOME=" + scratch_.path()};
    options.directory = scratch_.path();
    dosbox_ = std::make_unique<ChildProcess>(options);
}

DosBoxRun::~DosBoxRun() {
    dosbox_.reset();  // kills the group if it is still there
    if (line_ >= 0) close(line_);
    if (listener_ >= 0) close(listener_);
}

bool DosBoxRun::accept_line(int patience_ms) {
    if (listener_ < 0) return false;
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, patience_ms) != 1) return false;
    line_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return line_ >= 0;
}

bool DosBoxRun::send(std::string_view bytes, int patience_ms) {
    const std::int64_t deadline = ChildProcess::now_ms() + patience_ms;
    while (!bytes.empty()) {
        pollfd waiting{line_, POLLOUT, 0};
        if (poll(&waiting, 1, remaining(deadline)) != 1) return false;
        const ssize_t sent = ::send(line_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool DosBoxRun::receive(std::size_t count, std::string& into, int patience_ms) {
    const std::int64_t deadline = ChildProcess::now_ms() + patience_ms;
    char buffer[65536];
    while (into.size() < count) {
        pollfd waiting{line_, POLLIN, 0};
        if (poll(&waiting, 1, remaining(deadline)) != 1) return false;
        const std::size_t wanted = std::min(sizeof buffer, count - into.size());
        const ssize_t got = recv(line_, buffer, wanted, MSG_DONTWAIT);
        if (got == 0) return false;
        if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void DosBoxRun::close_line() {
    if (line_ >= 0) close(line_);
    line_ = -1;
}

bool DosBoxRun::finish(int patience_ms) { return dosbox_->wait_exit(patience_ms); }

std::map<std::string, std::string> DosBoxRun::report() const {
    std::map<std::string, std::string> values;
    std::ifstream in(scratch_.file("c/REPORT.TXT"));
    std::string entry;
    while (std::getline(in, entry)) {
        if (!entry.empty() && entry.back() == '\r') entry.pop_back();
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) values[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return values;
}

std::string DosBoxRun::drive_c_file(const std::string& name) const { return scratch_.read("c/" + name); }

std::int64_t DosBoxRun::cpu_ms() const {
    std::ifstream in("/proc/" + std::to_string(dosbox_->pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end_of_name + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {  // field 3 is the state
        if (n == 14) utime = std::stoll(field);
        if (n == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}
