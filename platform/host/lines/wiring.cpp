// SPDX-License-Identifier: MIT
// The wiring of COM1 to COM4: the variables read and checked at start, the lines made, the hooks
// that write gathered output before the idle wait and close the lines at the end, and the hang-up
// signal.
#include "platform/host/lines/wiring.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/lines/line_host.h"
#include "platform/hw/com_ports.h"

namespace zelvoran {

namespace host_lines {

volatile std::sig_atomic_t line_in_use = 0;

namespace {

constexpr std::uint16_t DEFAULT_POLL_INTERVAL_US = 100;
constexpr const char* DEFAULT_LISTEN_HOST = "127.0.0.1";
constexpr unsigned long MIN_PACED_BPS = 50;
constexpr unsigned long MAX_PACED_BPS = 115200;
constexpr unsigned long MAX_ESCAPE_PATIENCE_MS = 10'000;

constexpr const char* FORMS =
    "use listen:[HOST:]PORT, connect:HOST:PORT, fd:N, stdio, /dev/DEVICE or pty";

volatile std::sig_atomic_t hangup_flag = 0;
int wake_read = -1;   // the hang-up signal's wake-up pipe
int wake_write = -1;
bool wake_watched = false;

enum class Form { none, listen, connect, fd, stdio, device, pty };

// One variable, parsed.
struct Request {
    Form form = Form::none;
    std::string host;
    std::uint16_t port = 0;
    int fd = -1;
    std::string path;
    LineOptions options;
};

struct Wiring {
    bool checked = false;
    bool hooks_registered = false;
    bool stdio = false;
    std::unique_ptr<HostLine> lines[COM_PORTS];
    // The same pointers, for the signal handler.
    HostLine* volatile signal_lines[COM_PORTS] = {};
    HostNotice notice = nullptr;
    // The inherited descriptors a port's line uses (fd:N, stdio, a handed line); -1 for none.
    int descriptors[COM_PORTS][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    // Before-wait calls since the hang-up signal that no line has acted on yet.
    int waits_since_signal = 0;
};
Wiring wiring;

// The descriptors open when the program started, before the kit opened any of its own: only
// these are the BBS's to hand over as lines.
constexpr std::size_t NOTED_DESCRIPTORS = 1024;
struct InheritedDescriptors {
    int fds[NOTED_DESCRIPTORS];
    std::size_t count;
    bool overflowed;  // more than were noted: any open one is taken
    bool trust_all;   // for tests
};
constinit InheritedDescriptors inherited{};

void note_inherited(int fd) {
    if (inherited.count == NOTED_DESCRIPTORS) {
        inherited.overflowed = true;
        return;
    }
    inherited.fds[inherited.count++] = fd;
}

// Runs before any other initialisation of the program's (constructors of priority 101 come
// first), so nothing of the kit's is open yet.
__attribute__((constructor(101))) void note_inherited_descriptors() {
    inherited.count = 0;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        for (int fd = 0; fd < static_cast<int>(NOTED_DESCRIPTORS); ++fd)
            if (fcntl(fd, F_GETFD) >= 0) note_inherited(fd);
        return;
    }
    const int own = dirfd(listing);
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] < '0' || name[0] > '9') continue;
        int fd = std::atoi(name);
        if (fd != own) note_inherited(fd);
    }
    closedir(listing);
}

bool descriptor_inherited(int fd) {
    if (inherited.trust_all || inherited.overflowed) return true;
    for (std::size_t i = 0; i < inherited.count; ++i)
        if (inherited.fds[i] == fd) return true;
    return false;
}

// Why a descriptor cannot be a line, or empty when it can.
std::string descriptor_problem(int fd) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return "descriptor " + std::to_string(fd) + " is not open";
    if (!descriptor_inherited(fd))
        return "descriptor " + std::to_string(fd) +
               " was not open when the door started (the BBS did not give it)";
    return {};
}

std::string variable_name(std::uint8_t com) { return "ZELVORAN_COM" + std::to_string(com); }

// A value as the message shows it: a long one cut, with its length said.
constexpr std::size_t VALUE_SHOWN = 100;
std::string shown_value(std::string_view value) {
    if (value.size() <= VALUE_SHOWN) return std::string(value);
    return std::string(value.substr(0, VALUE_SHOWN)) + "... (" + std::to_string(value.size()) +
           " characters)";
}

// Ends start-up: nothing has been sent, the terminal is not taken, the exit chain not joined.
[[noreturn]] void refuse(std::uint8_t com, std::string_view value, const std::string& reason) {
    std::string message =
        "zelvoran: " + variable_name(com) + "=" + shown_value(value) + ": " + reason + "\n";
    ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    host_wiring_tell_refusal();
    _exit(1);
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A TCP port: digits, 1 to 65535 (0 too when listening: any free port).
std::string parse_port(std::string_view text, bool zero_allowed, std::uint16_t& port) {
    if (!all_digits(text)) return "not a TCP port number";
    if (text.size() > 5 || std::stoul(std::string(text)) > 65535 ||
        (!zero_allowed && std::stoul(std::string(text)) == 0))
        return zero_allowed ? "TCP port out of range (0 to 65535)"
                            : "TCP port out of range (1 to 65535)";
    port = static_cast<std::uint16_t>(std::stoul(std::string(text)));
    return {};
}

// "[HOST:]PORT" or "HOST:PORT"; a bracketed host may hold colons (IPv6).
std::string parse_address(std::string_view text, bool host_required, bool zero_allowed,
                          Request& request) {
    std::string_view port_text = text;
    if (!text.empty() && text.front() == '[') {
        std::size_t end = text.find(']');
        if (end == std::string_view::npos || end + 1 >= text.size() || text[end + 1] != ':')
            return "not [HOST]:PORT";
        request.host = std::string(text.substr(1, end - 1));
        port_text = text.substr(end + 2);
    } else if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        request.host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
    } else if (host_required) {
        return all_digits(text) ? "needs HOST:PORT" : "not HOST:PORT";
    } else {
        request.host = DEFAULT_LISTEN_HOST;
    }
    if (request.host.empty()) return "no host before the port";
    return parse_port(port_text, zero_allowed, request.port);
}

// Parses one variable's value; gives the reason when it is not a line.
std::string parse(std::string_view value, Request& request) {
    bool escape_given = false;
    std::size_t comma = value.find(',');
    std::string_view form = value.substr(0, comma);
    while (comma != std::string_view::npos) {
        std::size_t next = value.find(',', comma + 1);
        std::string_view option = value.substr(comma + 1, next == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : next - comma - 1);
        if (option == "telnet")
            request.options.telnet = true;
        else if (option == "paced")
            request.options.paced = true;
        else if (option.starts_with("paced=")) {
            std::string_view speed = option.substr(6);
            if (!all_digits(speed) || speed.size() > 6 || std::stoul(std::string(speed)) < MIN_PACED_BPS ||
                std::stoul(std::string(speed)) > MAX_PACED_BPS)
                return "paced=BPS wants a speed of 50 to 115200 bits a second, not '" +
                       std::string(speed) + "'";
            request.options.paced = true;
            request.options.paced_bps = static_cast<std::uint32_t>(std::stoul(std::string(speed)));
        }
        else if (option == "utf8")
            request.options.utf8 = true;
        else if (option == "auto")
            request.options.auto_charset = true;
        else if (option.starts_with("esc=")) {
            std::string_view ms = option.substr(4);
            if (!all_digits(ms) || ms.size() > 5 || std::stoul(std::string(ms)) > MAX_ESCAPE_PATIENCE_MS)
                return "esc=MS wants 0 to 10000 milliseconds, not '" + std::string(ms) + "'";
            request.options.escape_patience_ms = static_cast<std::uint32_t>(std::stoul(std::string(ms)));
            escape_given = true;
        }
        else
            return "unknown option '" + std::string(option) +
                   "' (options: telnet, paced, paced=BPS, utf8, auto, esc=MS)";
        comma = next;
    }
    if (request.options.auto_charset && request.options.utf8)
        return "utf8 and auto together: utf8 says it, auto finds it out; choose one";
    if (form.starts_with("listen:")) {
        request.form = Form::listen;
        return parse_address(form.substr(7), false, true, request);
    }
    if (form.starts_with("connect:")) {
        request.form = Form::connect;
        return parse_address(form.substr(8), true, false, request);
    }
    if (form.starts_with("fd:")) {
        request.form = Form::fd;
        std::string_view number = form.substr(3);
        if (!all_digits(number) || number.size() > 9) return "not a descriptor number";
        request.fd = std::stoi(std::string(number));
        return {};
    }
    if (form == "stdio") {
        request.form = Form::stdio;
        return {};
    }
    if (form == "pty") {
        request.form = Form::pty;
        return {};
    }
    if (form.starts_with("/dev/") && form.size() > 5) {
        request.form = Form::device;
        // A real line delivers a key's bytes back to back: the door's own pause is enough.
        if (!escape_given) request.options.escape_patience_ms = 0;
        request.path = std::string(form);
        return {};
    }
    return std::string("not a line: ") + FORMS;
}

std::string address_text(const sockaddr* address) {
    char host[INET6_ADDRSTRLEN] = {};
    std::uint16_t port = 0;
    if (address->sa_family == AF_INET6) {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    port = ntohs(v4->sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

// The host and port as a socket address, or the reason it is none.
std::string resolve(const Request& request, bool passive, sockaddr_storage& address,
                    socklen_t& length) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    std::string port = std::to_string(request.port);
    int error = getaddrinfo(request.host.c_str(), port.c_str(), &hints, &found);
    if (error != 0 || found == nullptr)
        return "cannot resolve host '" + request.host + "': " + gai_strerror(error);
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    return {};
}

std::string system_reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::unique_ptr<HostLine> make_line(std::uint8_t com, std::string_view value,
                                    const Request& request) {
    switch (request.form) {
    case Form::none:
        return nullptr;
    case Form::listen: {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (std::string reason = resolve(request, true, address, length); !reason.empty())
            refuse(com, value, reason);
        std::string where = address_text(reinterpret_cast<sockaddr*>(&address));
        int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0) refuse(com, value, system_reason("cannot make a socket"));
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Only bound here (a port in use or a bad address is refused now): it listens from the
        // port's first open, so a caller is never taken in while the door has no port open.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0)
            refuse(com, value, system_reason("cannot listen on " + where));
        length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        return make_listen_line(com, request.options, listener,
                                address_text(reinterpret_cast<sockaddr*>(&address)));
    }
    case Form::connect: {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (std::string reason = resolve(request, false, address, length); !reason.empty())
            refuse(com, value, reason);
        return make_connect_line(com, request.options, address, length,
                                 address_text(reinterpret_cast<sockaddr*>(&address)));
    }
    case Form::fd: {
        if (std::string problem = descriptor_problem(request.fd); !problem.empty())
            refuse(com, value, problem);
        // The caller's line is not handed on to programs the door runs.
        fcntl(request.fd, F_SETFD, FD_CLOEXEC);
        return make_borrowed_line(com, request.options, request.fd, request.fd,
                                  "fd " + std::to_string(request.fd));
    }
    case Form::stdio:
        if (fcntl(STDIN_FILENO, F_GETFD) < 0 || fcntl(STDOUT_FILENO, F_GETFD) < 0)
            refuse(com, value, "standard input or output is not open");
        return make_borrowed_line(com, request.options, STDIN_FILENO, STDOUT_FILENO, "stdio");
    case Form::device: {
        int fd = ::open(request.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) refuse(com, value, system_reason("cannot open " + request.path));
        termios modes{};
        if (tcgetattr(fd, &modes) != 0) {
            close(fd);
            refuse(com, value, request.path + " is not a serial device");
        }
        // Raw, reading whatever the modem lines say (carrier is watched here), and DTR kept up
        // when the device is closed, so the caller goes back to the BBS after the door.
        cfmakeraw(&modes);
        modes.c_cflag |= CLOCAL | CREAD;
        modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
        tcsetattr(fd, TCSANOW, &modes);
        return make_device_line(com, request.options, fd, request.path);
    }
    case Form::pty: {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char slave[128] = {};
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, slave, sizeof slave) != 0)
            refuse(com, value, system_reason("cannot make a pseudo-terminal"));
        // Raw for whoever opens it; opened and closed once so that the master reports a
        // hang-up until the caller's side is open.
        int slave_fd = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_fd < 0) refuse(com, value, system_reason(std::string("cannot open ") + slave));
        termios modes{};
        if (tcgetattr(slave_fd, &modes) == 0) {
            cfmakeraw(&modes);
            tcsetattr(slave_fd, TCSANOW, &modes);
        }
        close(slave_fd);
        std::string message =
            "zelvoran: " + variable_name(com) + " is the pseudo-terminal " + slave + "\n";
        ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
        (void)ignored;
        return make_pty_line(com, request.options, master, slave);
    }
    }
    return nullptr;
}

// Before the idle wait: the lines' gathered output goes out.
void write_gathered_output() {
    for (auto& line : wiring.lines) {
        if (!line) continue;
        line->write_gathered();
    }
    // A hang-up signal that no line has acted on stops waking the wait after one more turn.
    if (hangup_flag && wake_read >= 0 && ++wiring.waits_since_signal > 1) hangup_signal_noticed();
}

std::uint64_t lines_next_due() {
    std::uint64_t due = 0;
    for (auto& line : wiring.lines) {
        const std::uint64_t line_due = line ? line->next_due_ns() : 0;
        if (line_due != 0 && (due == 0 || line_due < due)) due = line_due;
    }
    return due;
}

void finish_lines() {
    for (auto& line : wiring.lines)
        if (line) line->finish();
}

// With a line in use, the signal is the BBS saying the caller hung up: carrier drops and the
// door ends itself. Otherwise it ends the program as it would have, the terminal given back.
void on_hangup_signal(int) {
    int saved_errno = errno;
    if (line_in_use) {
        hangup_flag = 1;
        if (wake_write >= 0) {
            ssize_t ignored = write(wake_write, "h", 1);
            (void)ignored;
        }
        errno = saved_errno;
        return;
    }
    host_console().restore();
    for (HostLine* line : wiring.signal_lines)
        if (line != nullptr) line->restore_in_signal();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    errno = saved_errno;
}

// A write to a pipe or terminal whose reader has gone fails with EPIPE instead of ending the
// program. A handler (not SIG_IGN) so that programs the door runs start with the default.
void on_broken_pipe(int) {}

void install_signals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_hangup_signal;
    sigaction(SIGHUP, &action, nullptr);
    struct sigaction previous {};
    sigaction(SIGPIPE, nullptr, &previous);
    if (previous.sa_handler == SIG_DFL) {
        action.sa_handler = on_broken_pipe;
        sigaction(SIGPIPE, &action, nullptr);
    }
    if (wake_read < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            wake_read = ends[0];
            wake_write = ends[1];
        }
    }
    if (wake_read >= 0 && !wake_watched) {
        host_watch_descriptor(wake_read, true);
        wake_watched = true;
    }
}

// Once a port has a line: the hang-up signal, the gathered output written before waits, the
// moments the lines fall due told to the idle wait, and the lines closed at the end.
void start_watching_lines() {
    install_signals();
    if (!wiring.hooks_registered) {
        host_before_wait(write_gathered_output);
        host_next_due(lines_next_due);
        host_on_halt(finish_lines);
        wiring.hooks_registered = true;
    }
}

}  // namespace

bool hangup_signalled() { return hangup_flag != 0; }

void hangup_signal_noticed() {
    if (wake_read < 0) return;
    char drained[16];
    while (read(wake_read, drained, sizeof drained) > 0) {
    }
    // The pipe stays (a later signal may still write to it) but no longer wakes the wait.
    if (wake_watched) host_watch_descriptor(wake_read, false);
    wake_watched = false;
}

int hangup_wake_descriptor() { return wake_read; }

namespace {
// A key typed on the local keyboard that the door has not taken yet: one the console has already
// taken from its terminal (an interrupt window may have looked), or one still on the terminal.
bool sysop_key_waiting() {
    if (host_console().key_available()) return true;
    pollfd keyboard{host_console().input_descriptor(), POLLIN, 0};
    return keyboard.fd >= 0 && poll(&keyboard, 1, 0) > 0 && (keyboard.revents & POLLIN);
}
}  // namespace

// A slow peer is not waited for while the program is asked to stop (the exit chain's own
// patience takes over) or the sysop has a key waiting (the door goes on to act on it).
bool slow_peer_wait_interrupted() { return host_stop_requested() || sysop_key_waiting(); }

int slow_peer_wait_waker() { return host_console().input_descriptor(); }

// Without a hook: on the local screen when a terminal is the console (shown at once, since the
// wait that follows draws nothing), else on standard error.
void say(const std::string& text) {
    if (wiring.notice != nullptr) {
        wiring.notice(text.c_str());
        return;
    }
    if (host_console().on_terminal()) {
        console_write(text.data(), text.size());
        console_write_line();
        display_refresh(true);
        return;
    }
    std::string line = "zelvoran: " + text + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace host_lines

using namespace host_lines;

namespace {

// Standard input or output as a descriptor of its own.
bool is_stdio_descriptor(const Request& r) {
    return r.form == Form::fd && (r.fd == STDIN_FILENO || r.fd == STDOUT_FILENO);
}

// Two values that name one place: the same descriptor, device or listening address (port 0 is
// a new free port each time), or standard input and output under both names.
bool same_place(const Request& a, const Request& b) {
    if (a.form == Form::stdio || b.form == Form::stdio)
        return (a.form == Form::stdio || is_stdio_descriptor(a)) &&
               (b.form == Form::stdio || is_stdio_descriptor(b));
    if (a.form != b.form) return false;
    switch (a.form) {
    case Form::fd: return a.fd == b.fd;
    case Form::device: return a.path == b.path;
    case Form::listen: return a.port != 0 && a.port == b.port && a.host == b.host;
    default: return false;
    }
}

}  // namespace

void host_wiring_check() {
    if (wiring.checked) return;
    // Every value is parsed before any line is made, so a bad one stops start-up with nothing
    // bound, opened or sent.
    Request requests[COM_PORTS];
    std::string values[COM_PORTS];
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        const char* value = std::getenv(variable_name(com).c_str());
        if (value == nullptr || *value == '\0') continue;
        values[com - 1] = value;
        if (std::string reason = parse(value, requests[com - 1]); !reason.empty())
            refuse(com, value, reason);
        for (std::uint8_t other = 1; other < com; ++other)
            if (same_place(requests[other - 1], requests[com - 1]))
                refuse(com, value, "already the line of COM" + std::to_string(other));
    }
    bool any = false;
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        wiring.lines[com - 1] = make_line(com, values[com - 1], requests[com - 1]);
        wiring.signal_lines[com - 1] = wiring.lines[com - 1].get();
        if (requests[com - 1].form == Form::stdio) {
            wiring.stdio = true;
            wiring.descriptors[com - 1][0] = STDIN_FILENO;
            wiring.descriptors[com - 1][1] = STDOUT_FILENO;
        }
        if (requests[com - 1].form == Form::fd)
            wiring.descriptors[com - 1][0] = wiring.descriptors[com - 1][1] = requests[com - 1].fd;
        any = any || wiring.lines[com - 1] != nullptr;
    }
    wiring.checked = true;
    // The hang-up and broken-pipe handlers whatever is wired: with no line, a hang-up still gives
    // the terminal back before it ends the program, and a broken pipe is an error, not the end.
    install_signals();
    if (any) start_watching_lines();
}

std::string host_wiring_hand_over(std::uint8_t com, int fd, bool telnet) {
    if (com < 1 || com > COM_PORTS || wiring.lines[com - 1]) return {};
    const std::string handed =
        "the drop file hands COM" + std::to_string(com) + " descriptor " + std::to_string(fd) + ": ";
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return handed + "it is not open";
    if (!descriptor_inherited(fd))
        return handed + "it was not open when the door started (the BBS did not give it)";
    for (std::uint8_t other = 1; other <= COM_PORTS; ++other) {
        const int* used = wiring.descriptors[other - 1];
        if (used[0] == fd || used[1] == fd)
            return handed + "it is already the line of COM" + std::to_string(other) + " (" +
                   variable_name(other) + ")";
    }
    // As for fd:N wiring: not handed on to programs the door runs.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    LineOptions options;
    options.telnet = telnet;
    wiring.lines[com - 1] = make_borrowed_line(com, options, fd, fd, "fd " + std::to_string(fd));
    wiring.descriptors[com - 1][0] = wiring.descriptors[com - 1][1] = fd;
    wiring.signal_lines[com - 1] = wiring.lines[com - 1].get();
    start_watching_lines();
    return {};
}

void host_wiring_tell_refusal() {
    static constexpr std::string_view REFUSAL = "\r\nSorry, this door cannot start now.\r\n";
    for (auto& line : wiring.lines)
        if (line) line->tell_refusal(REFUSAL);
}

void host_lines_trust_open_descriptors(bool trust) { inherited.trust_all = trust; }

void host_wiring_say_unwired(std::uint8_t com) {
    std::string text = "COM" + std::to_string(com) + " has no line: give " + variable_name(com) + " a value" +
                       " (" + FORMS + "), or name the BBS's drop file in ZELVORAN_DROP_FILE";
    console_write(text.data(), text.size());
    console_write_line();
    std::string line = "zelvoran: " + text;
    // On a terminal the console's screen would hide it: written once the terminal is back.
    if (host_console().on_terminal() && isatty(STDERR_FILENO)) {
        display_refresh(true);
        runtime_add_exit_note(line);
        return;
    }
    line += "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

HostLine* host_wired_line(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS) return nullptr;
    return wiring.lines[com - 1].get();
}

bool host_wiring_uses_stdio() { return wiring.stdio; }

bool host_wiring_uses_terminal(int terminal_fd) {
    for (auto& line : wiring.lines)
        if (line && line->uses_terminal(terminal_fd)) return true;
    return false;
}

std::string host_wiring_address(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS || !wiring.lines[com - 1]) return {};
    return wiring.lines[com - 1]->address();
}

void host_wiring_set_notice(HostNotice notice) { wiring.notice = notice; }

HostLineCounters host_line_counters() {
    HostLineCounters counters;
    counters.read_calls = read_calls;
    counters.write_calls = write_calls;
    return counters;
}

void host_lines_set_poll_interval_us(std::uint32_t interval_us) {
    poll_interval_ns = static_cast<std::uint64_t>(interval_us) * 1000u;
}

void host_lines_set_stuck_patience_ms(int patience_ms) { stuck_peer_patience_ms = patience_ms; }

void host_wiring_reset() {
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        wiring.signal_lines[com - 1] = nullptr;
        if (wiring.lines[com - 1]) wiring.lines[com - 1]->finish();
        wiring.lines[com - 1].reset();
        wiring.descriptors[com - 1][0] = wiring.descriptors[com - 1][1] = -1;
    }
    hangup_signal_noticed();
    if (wake_read >= 0) {
        close(wake_read);
        close(wake_write);
        wake_read = wake_write = -1;
    }
    hangup_flag = 0;
    line_in_use = 0;
    wiring.checked = false;
    wiring.hooks_registered = false;
    wiring.stdio = false;
    wiring.notice = nullptr;
    wiring.waits_since_signal = 0;
    poll_interval_ns = DEFAULT_POLL_INTERVAL_US * 1000u;
    stuck_peer_patience_ms = STUCK_PEER_PATIENCE_MS;
    read_calls = 0;
    write_calls = 0;
}

std::string host_wiring_value_problem(std::string_view value) {
    host_lines::Request request;
    return host_lines::parse(value, request);
}

const PcBackend& host_pc_backend() {
    static constexpr PcBackend backend{
        host_now_ms,        host_now_ns,      host_time_of_day, host_wait_for_input,
        host_wait_until_ns, host_before_wait, host_on_halt,     host_note_activity,
        [](std::uint8_t com) -> Line* { return host_wired_line(com); },
        host_wiring_say_unwired, nullptr, nullptr};
    return backend;
}

}  // namespace zelvoran
