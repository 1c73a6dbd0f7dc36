// SPDX-License-Identifier: MIT
// A door run to its end in a child process: the child reports what the program left from a halt
// hook, which runs after the exit chain, on a pipe the parent reads.
#include "testing/program_end.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"

namespace zelvoran {

namespace test_machine {

namespace {

constexpr std::uint8_t PORTS = 4;
int report_fd = -1;

void put_bytes(std::string& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
}
void put_text(std::string& out, const std::string& text) {
    std::uint32_t size = static_cast<std::uint32_t>(text.size());
    put_bytes(out, &size, sizeof size);
    out += text;
}

// The halt hook in the child: the exit chain has run; the report goes out before the process
// ends.
void write_report() {
    std::string report;
    std::int32_t code = exit_code;
    put_bytes(report, &code, sizeof code);
    for (std::uint8_t com = 1; com <= PORTS; ++com) put_text(report, line(com).take_sent());
    for (std::uint8_t row = 1; row <= SCREEN_ROWS; ++row) {
        std::string attributes;
        for (std::uint8_t column = 1; column <= SCREEN_COLUMNS; ++column)
            attributes.push_back(static_cast<char>(attr_at(column, row)));
        put_text(report, row_text(row));
        put_text(report, attributes);
    }
    std::uint8_t cursor[2] = {cursor_column(), cursor_row()};
    put_bytes(report, cursor, sizeof cursor);
    std::uint64_t now = now_ms();
    put_bytes(report, &now, sizeof now);
    const char* at = report.data();
    std::size_t left = report.size();
    while (left > 0) {
        ssize_t n = ::write(report_fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(report_fd);
}

int call_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

[[noreturn]] void run_child(const std::function<void()>& body, int report_write, int errors_write) {
    ::dup2(errors_write, STDERR_FILENO);
    ::close(errors_write);
    report_fd = report_write;
    host_on_halt(write_report);
    // As the program's entry runs a door's routine: a halt unwinds the body, an exception that
    // escapes it ends the program through the chain.
    platform_run_main(call_body, const_cast<std::function<void()>*>(&body), nullptr);
}

// Reads both pipes to their ends, for at most `limit_ms`; false when the time ran out.
bool read_until_closed(int report_read, int errors_read, std::string& report, std::string& errors,
                       std::uint32_t limit_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(limit_ms);
    pollfd fds[2] = {{report_read, POLLIN, 0}, {errors_read, POLLIN, 0}};
    std::string* into[2] = {&report, &errors};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return false;
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0 ? false : true;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

class ReportReader {
public:
    explicit ReportReader(const std::string& report) : report_(report) {}
    bool take(void* into, std::size_t size) {
        if (report_.size() - at_ < size) return false;
        report_.copy(static_cast<char*>(into), size, at_);
        at_ += size;
        return true;
    }
    bool take_text(std::string& into) {
        std::uint32_t size = 0;
        if (!take(&size, sizeof size) || report_.size() - at_ < size) return false;
        into = report_.substr(at_, size);
        at_ += size;
        return true;
    }

private:
    const std::string& report_;
    std::size_t at_ = 0;
};

bool parse_report(const std::string& report, ProgramEnd& end) {
    ReportReader reader(report);
    std::int32_t code = 0;
    if (!reader.take(&code, sizeof code)) return false;
    for (std::string& sent : end.sent)
        if (!reader.take_text(sent)) return false;
    for (std::size_t row = 0; row < SCREEN_ROWS; ++row)
        if (!reader.take_text(end.rows[row]) || !reader.take_text(end.attributes[row])) return false;
    std::uint8_t cursor[2] = {};
    if (!reader.take(cursor, sizeof cursor) || !reader.take(&end.now_ms, sizeof end.now_ms)) return false;
    end.cursor_column = cursor[0];
    end.cursor_row = cursor[1];
    return true;
}

}  // namespace

std::string ProgramEnd::screen() const {
    std::string page;
    for (std::size_t row = 0; row < SCREEN_ROWS; ++row) {
        std::string text = rows[row];
        text.erase(text.find_last_not_of(' ') + 1);
        if (row > 0) page += '\n';
        page += text;
    }
    return page;
}

ProgramEnd run_to_end(const std::function<void()>& body, std::uint32_t real_limit_ms) {
    ProgramEnd end;
    int report_pipe[2];
    int errors_pipe[2];
    if (::pipe(report_pipe) != 0) {
        end.messages = "run_to_end: no pipe";
        return end;
    }
    if (::pipe(errors_pipe) != 0) {
        ::close(report_pipe[0]);
        ::close(report_pipe[1]);
        end.messages = "run_to_end: no pipe";
        return end;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report_pipe[0]);
        ::close(errors_pipe[0]);
        run_child(body, report_pipe[1], errors_pipe[1]);
    }
    ::close(report_pipe[1]);
    ::close(errors_pipe[1]);
    if (child < 0) {
        ::close(report_pipe[0]);
        ::close(errors_pipe[0]);
        end.messages = "run_to_end: fork failed";
        return end;
    }
    std::string report;
    if (!read_until_closed(report_pipe[0], errors_pipe[0], report, end.messages, real_limit_ms)) {
        end.timed_out = true;
        ::kill(child, SIGKILL);
    }
    ::close(report_pipe[0]);
    ::close(errors_pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    end.halted = !end.timed_out && end.signal == 0 && parse_report(report, end);
    return end;
}

}  // namespace test_machine

}  // namespace zelvoran
