// SPDX-License-Identifier: MIT
#include "demo_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The colour of an SGR colour code, as an ANSI index 0 to 15.
int colour_of_code(int code, int base, int bright_base) {
    if (code >= base && code <= base + 7) return code - base;
    if (code >= bright_base && code <= bright_base + 7) return code - bright_base + 8;
    return -2;
}

}  // namespace

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// Door process.

DoorProcess::DoorProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const ScratchDirectory& folder) {
    ChildOptions options;
    options.arguments = {demo_binary()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.clean_environment = true;
    options.environment = environment;
    options.directory = folder.path();
    int input[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) == 0) options.stdin_fd = input[0];
    int output = open(folder.file("door.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    options.stdout_fd = output;
    door_ = std::make_unique<ChildProcess>(options);
    if (input[0] >= 0) close(input[0]);
    if (output >= 0) close(output);
    input_ = input[1];
    // A door that stops reading its input must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

DoorProcess::~DoorProcess() { close_input(); }

std::optional<int> DoorProcess::exit_code(std::chrono::milliseconds patience) {
    if (door_->pid() <= 0) return std::nullopt;
    door_->wait_for([&] { return !door_->running(); }, static_cast<int>(patience.count()));
    if (!door_->exited() || !WIFEXITED(door_->status())) return std::nullopt;
    return WEXITSTATUS(door_->status());
}

bool DoorProcess::write_input(std::string_view bytes, std::chrono::milliseconds patience) {
    if (input_ < 0) return false;
    auto deadline = Clock::now() + patience;
    while (!bytes.empty()) {
        pollfd p{input_, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        int flags = fcntl(input_, F_GETFL);
        fcntl(input_, F_SETFL, flags | O_NONBLOCK);
        ssize_t n = ::write(input_, bytes.data(), bytes.size());
        fcntl(input_, F_SETFL, flags);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void DoorProcess::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

std::string DoorProcess::error_output() {
    door_->take_output();
    return door_->stderr_text();
}

// Tmux pane.

TmuxPane::TmuxPane(const std::string& command, const ScratchDirectory& folder) : folder_(folder) {
    unlink(folder.file("status").c_str());  // an earlier pane's in the same folder
    folder.write("pane.sh", command + "\necho $? > status\nexec sleep 600\n");
    session_ = std::make_unique<TmuxSession>("sh pane.sh", 80, 25, "xterm-256color", folder.path());
    std::string pid = trimmed(session_->display("#{pane_pid}"));
    if (!pid.empty()) pane_pid_ = static_cast<pid_t>(std::stol(pid));
}

TmuxPane::~TmuxPane() {
    // The pane's shell leads the process group of everything it started, the door included; a
    // door in local mode would outlive the terminal's hang-up.
    session_.reset();
    if (pane_pid_ > 0) kill(-pane_pid_, SIGKILL);
}

std::vector<std::string> TmuxPane::rows() { return session_->rows(); }

std::string TmuxPane::row(int number) {
    std::vector<std::string> all = rows();
    return number >= 1 && number <= static_cast<int>(all.size()) ? trimmed(all[number - 1]) : std::string();
}

bool TmuxPane::shows(int number, const std::string& text) {
    return eventually([&] { return row(number).find(text) != std::string::npos; });
}

std::vector<PaneCell> TmuxPane::cells(int number) {
    std::vector<std::string> lines = session_->rows(true);
    // tmux carries attributes from row to row, so every row up to the one asked for is read.
    int foreground = -1, background = -1;
    bool bold = false;
    std::vector<PaneCell> cells;
    for (int r = 0; r < number && r < static_cast<int>(lines.size()); ++r) {
        const std::string& text = lines[r];
        cells.clear();
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
                std::size_t end = text.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
                if (end == std::string::npos) break;
                if (text[end] == 'm') {
                    std::vector<int> codes;
                    std::string body = text.substr(i + 2, end - i - 2);
                    std::stringstream parts(body);
                    for (std::string part; std::getline(parts, part, ';');)
                        codes.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
                    if (codes.empty()) codes.push_back(0);
                    for (std::size_t k = 0; k < codes.size(); ++k) {
                        int code = codes[k];
                        if (code == 0) {
                            foreground = background = -1;
                            bold = false;
                        } else if (code == 1) {
                            bold = true;
                        } else if (code == 22) {
                            bold = false;
                        } else if (code == 39) {
                            foreground = -1;
                        } else if (code == 49) {
                            background = -1;
                        } else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                            (code == 38 ? foreground : background) = codes[k + 2];
                            k += 2;
                        } else if (int f = colour_of_code(code, 30, 90); f >= 0) {
                            foreground = f;
                        } else if (int b = colour_of_code(code, 40, 100); b >= 0) {
                            background = b;
                        }
                    }
                }
                i = end + 1;
                continue;
            }
            std::size_t length = 1;
            auto lead = static_cast<unsigned char>(text[i]);
            if (lead >= 0xF0) length = 4;
            else if (lead >= 0xE0) length = 3;
            else if (lead >= 0xC0) length = 2;
            int shown_foreground = foreground >= 0 && foreground < 8 && bold ? foreground + 8 : foreground;
            cells.push_back(PaneCell{text.substr(i, length), shown_foreground, background});
            i += length;
        }
    }
    return cells;
}

void TmuxPane::send_keys(const std::string& key_names) { session_->send_keys(key_names); }
void TmuxPane::send_text(const std::string& text) { session_->send_text(text); }

std::optional<int> TmuxPane::exit_code(std::chrono::milliseconds patience) {
    std::string status;
    eventually([&] { return !(status = trimmed(folder_.read("status"))).empty(); }, patience);
    if (status.empty()) return std::nullopt;
    return std::stoi(status);
}
