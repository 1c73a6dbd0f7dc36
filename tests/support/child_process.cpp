// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

extern char** environ;

namespace {

int open_null() { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }

constexpr uid_t NOBODY = 65534;

// Copies of programs for children that run as "nobody", who may not be able to reach the build
// (a clone in root's home, mode 0700): one folder open to every user, removed when the tests end.
class UnprivilegedCopies {
public:
    ~UnprivilegedCopies() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    // The copy of `program`, made on first use; `program` itself when the copy fails (the child
    // then says why it cannot start it).
    std::string of(const std::string& program) {
        auto found = copies_.find(program);
        if (found != copies_.end()) return found->second;
        if (folder_.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "zelvoran-unprivileged-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) return program;
            folder_ = pattern;
            ::chmod(folder_.c_str(), 0755);
        }
        std::filesystem::path copy =
            std::filesystem::path(folder_) / std::filesystem::path(program).filename();
        std::error_code error;
        std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error || ::chmod(copy.c_str(), 0755) != 0) return program;
        return copies_[program] = copy.string();
    }

private:
    std::string folder_;
    std::map<std::string, std::string> copies_;
};

UnprivilegedCopies& unprivileged_copies() {
    static UnprivilegedCopies copies;
    return copies;
}

// In the child, after the fork: says on standard error which step failed and why, then ends with
// the code a shell gives for a program it could not run.
[[noreturn]] void child_failed(const char* step, const char* what, int code) {
    const int error = errno;
    std::string message = std::string("child process: cannot ") + step + " " + what + ": " +
                          std::strerror(error) + "\n";
    (void)!::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(code);
}

void read_into(int fd, std::string& into) {
    char block[4096];
    for (;;) {
        ssize_t count = ::read(fd, block, sizeof block);
        if (count > 0) {
            into.append(block, static_cast<std::size_t>(count));
            continue;
        }
        return;
    }
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return;
    // Everything the child needs is made before the fork.
    std::vector<std::string> base;
    if (options.clean_environment) {
        base = program_environment();
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry) base.emplace_back(*entry);
    }
    std::vector<std::string> environment;
    for (const std::string& text : base) {
        std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const std::string& gone : options.unset) drop = drop || name == gone;
        for (const std::string& added : options.environment)
            drop = drop || name == added.substr(0, added.find('='));
        if (!drop) environment.push_back(text);
    }
    for (const std::string& added : options.environment) environment.push_back(added);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = options.arguments;
    const bool drop_root = options.unprivileged && ::geteuid() == 0;
    if (drop_root && !arguments.empty()) arguments[0] = unprivileged_copies().of(arguments[0]);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int null_fd = open_null();

    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        // Signals as a BBS would leave them.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
        int in = options.stdin_fd >= 0 ? options.stdin_fd : null_fd;
        int out = options.stdout_fd >= 0 ? options.stdout_fd : null_fd;
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(error_pipe[1], STDERR_FILENO);
        if (drop_root && (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            child_failed("become", "nobody", 125);
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
            child_failed("enter", options.directory.c_str(), 126);
        ::execve(argv[0], argv.data(), envp.data());
        child_failed("run", argv[0], 127);
    }
    if (null_fd >= 0) ::close(null_fd);
    ::close(error_pipe[1]);
    stderr_fd_ = error_pipe[0];
    ::fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        if (!reaped_) reap(true);
    }
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
}

void ChildProcess::gather(int fd, std::string* into) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    gathered_.push_back(Gathered{fd, into});
}

void ChildProcess::stop_gathering(int fd) {
    for (std::size_t i = 0; i < gathered_.size(); ++i)
        if (gathered_[i].fd == fd) gathered_.erase(gathered_.begin() + static_cast<long>(i));
}

void ChildProcess::pump(int wait_ms) {
    std::vector<pollfd> fds;
    if (stderr_fd_ >= 0) fds.push_back(pollfd{stderr_fd_, POLLIN, 0});
    for (const Gathered& g : gathered_) fds.push_back(pollfd{g.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), wait_ms);
    if (stderr_fd_ >= 0) read_into(stderr_fd_, stderr_);
    for (const Gathered& g : gathered_) read_into(g.fd, *g.into);
}

std::int64_t ChildProcess::now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool ChildProcess::wait_for_stderr(const std::string& text, int patience_ms) {
    std::int64_t deadline = now_ms() + patience_ms;
    while (now_ms() < deadline) {
        if (stderr_.find(text) != std::string::npos) return true;
        if (reaped_ || reap(false)) {
            pump(0);
            return stderr_.find(text) != std::string::npos;
        }
        pump(STEP_MS);
    }
    return stderr_.find(text) != std::string::npos;
}

bool ChildProcess::reap(bool block) {
    if (reaped_ || pid_ <= 0) return reaped_;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

bool ChildProcess::wait_exit(int patience_ms) {
    std::int64_t deadline = now_ms() + patience_ms;
    while (now_ms() < deadline) {
        if (reap(false)) {
            pump(0);
            return true;
        }
        pump(STEP_MS);
    }
    if (reap(false)) return true;
    ::kill(-pid_, SIGKILL);
    reap(true);
    return false;
}

void ChildProcess::signal(int signal_number) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal_number);
}

bool ChildProcess::group_gone() const {
    if (pid_ <= 0) return true;
    return ::kill(-pid_, 0) != 0 && errno == ESRCH;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
