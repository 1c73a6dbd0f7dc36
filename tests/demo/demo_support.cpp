#include "demo_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto POLL_STEP = std::chrono::milliseconds(10);

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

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
    error_path_ = folder.file("door.stderr");
    std::string output_path = folder.file("door.stdout");
    std::vector<std::string> argv_texts = {demo_binary()};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_texts = program_environment(environment);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);
    std::string directory = folder.path();

    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
        dup2(input[0], STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(input[0]);
    if (pid_ < 0) {
        close(input[1]);
        return;
    }
    setpgid(pid_, pid_);
    input_ = input[1];
    // A door that stops reading its input must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

DoorProcess::~DoorProcess() {
    close_input();
    if (pid_ > 0 && !ended_) {
        kill(-pid_, SIGKILL);
        reap(true);
    }
}

void DoorProcess::reap(bool wait) {
    if (pid_ <= 0 || ended_) return;
    int status = 0;
    pid_t got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (got == pid_) {
        status_ = status;
        ended_ = true;
    }
}

bool DoorProcess::running() {
    reap(false);
    return pid_ > 0 && !ended_;
}

std::optional<int> DoorProcess::exit_code(std::chrono::milliseconds patience) {
    if (pid_ <= 0) return std::nullopt;
    eventually([&] { return !running(); }, patience);
    if (!ended_ || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

void DoorProcess::signal(int signal_number) {
    if (pid_ > 0 && !ended_) kill(pid_, signal_number);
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

std::string DoorProcess::error_output() const {
    std::ifstream in(error_path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// TCP caller.

TcpCaller::~TcpCaller() {
    if (socket_ >= 0) close(socket_);
}

bool TcpCaller::connect(int port, std::chrono::milliseconds patience) {
    return eventually(
        [&] {
            socket_ = connect_to_loopback(static_cast<std::uint16_t>(port));
            return socket_ >= 0;
        },
        patience);
}

bool TcpCaller::take(std::chrono::milliseconds wait) {
    if (socket_ < 0 || closed_) return false;
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[65536];
    ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
    return !closed_;
}

bool TcpCaller::receive_until(const std::function<bool(const std::string&)>& done,
                              std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (!done(received_) && Clock::now() < deadline) {
        if (!take(POLL_STEP)) break;
    }
    return done(received_);
}

bool TcpCaller::send(std::string_view bytes) {
    if (socket_ < 0) return false;
    return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool TcpCaller::wait_closed(std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (!closed_ && Clock::now() < deadline) take(POLL_STEP);
    return closed_;
}

// Tmux pane.

TmuxPane::TmuxPane(const std::string& command, const ScratchDirectory& folder) : folder_(folder) {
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
