// SPDX-License-Identifier: MIT
// The forms of host line, each a transport: how it makes its connection, looks at its peer and
// lets go.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/lines/line_host.h"
#include "platform/host/lines/line_transport.h"

namespace zelvoran {

namespace host_lines {

namespace {

// How long a connecting line tries before it gives up (then the port has no carrier).
constexpr int CONNECT_PATIENCE_MS = 30'000;
// How often a pty waiting to be opened looks again (its master gives no event for that).
constexpr int PTY_LOOK_MS = 20;

void no_delay(int socket_fd) {
    int on = 1;
    setsockopt(socket_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

constexpr std::uint8_t KEY_ESCAPE = 27;

// True when the sysop has pressed Esc on the local keyboard; other keys are taken and dropped
// (an extended key's scan code is not mistaken for Esc).
bool sysop_gives_up() {
    HostConsole& console = host_console();
    bool extended = false;
    while (console.key_available()) {
        std::uint8_t key = console.read_key_byte();
        if (!extended && key == KEY_ESCAPE) return true;
        extended = !extended && key == 0;
    }
    return false;
}

// Said with a wait the sysop can end.
std::string escape_hint() {
    return host_console().on_terminal() ? " (Esc stops waiting)" : "";
}

// Blocks in poll until `fd` has `events`, the hang-up signal comes, a stop signal asks the
// program to end, the sysop gives up waiting with Esc, or `timeout_ms` (-1: no limit) passes.
// Gives the revents, 0 on timeout, -1 when the wait is over. The poll is cut into short turns,
// so that a stop signal that comes just before one is seen at the next.
int wait_for(int fd, short events, int timeout_ms) {
    constexpr int STOP_LOOK_MS = 100;
    const std::uint64_t deadline_ms = host_now_ms() + static_cast<std::uint64_t>(timeout_ms);
    for (;;) {
        if (hangup_signalled() || host_stop_requested()) return -1;
        int turn_ms = STOP_LOOK_MS;
        if (timeout_ms >= 0) {
            std::uint64_t now = host_now_ms();
            if (now >= deadline_ms) return 0;
            if (deadline_ms - now < static_cast<std::uint64_t>(turn_ms))
                turn_ms = static_cast<int>(deadline_ms - now);
        }
        pollfd fds[3] = {{fd, events, 0},
                         {hangup_wake_descriptor(), POLLIN, 0},
                         {host_console().input_descriptor(), POLLIN, 0}};
        int result = poll(fds, 3, turn_ms);
        if (result < 0 && errno != EINTR) return 0;
        if (result <= 0) continue;  // a turn ended or a signal came: looked at above
        if (hangup_signalled()) return -1;
        if (fds[2].revents & POLLIN) {
            host_console().waited(true);  // a key woke the wait: the console looks at once
            if (sysop_gives_up()) return -1;
        }
        if (fds[0].revents == 0 && fds[0].fd >= 0) continue;  // only a key came
        if (fds[0].revents != 0) return fds[0].revents;
    }
}

// A TCP caller accepted on a socket bound at the wiring check, listening from the first open.
class ListenLine final : public LineTransport {
public:
    ListenLine(std::uint8_t com, int listener, std::string address)
        : LineTransport(com, std::move(address)), listener_(listener) {}

private:
    static constexpr int LISTEN_BACKLOG = 1;

    bool connect_peer() override {
        if (listener_ < 0) return false;
        if (listen(listener_, LISTEN_BACKLOG) != 0) {
            notice("cannot listen on " + address_ + ": " + std::strerror(errno));
            close(listener_);
            listener_ = -1;
            return false;
        }
        notice("waiting for a caller on " + address_ + escape_hint());
        for (;;) {
            int ready = wait_for(listener_, POLLIN, -1);
            if (ready < 0) {
                // Nobody will answer now: later callers are refused, not left waiting.
                close(listener_);
                listener_ = -1;
                return false;
            }
            if ((ready & POLLIN) == 0) continue;
            int caller = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (caller < 0) {
                if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
                notice(std::string("cannot accept a caller: ") + std::strerror(errno));
                return false;
            }
            // One caller per port: later ones are refused.
            close(listener_);
            listener_ = -1;
            no_delay(caller);
            attach(caller, caller);
            connected_ = true;
            return true;
        }
    }

    void release() override {
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
        int socket_fd = in_fd_;
        detach();
        if (socket_fd >= 0) close_socket_gently(socket_fd, true);
    }

    int listener_;
};

// A TCP connection made when the port is first opened.
class ConnectLine final : public LineTransport {
public:
    ConnectLine(std::uint8_t com, const sockaddr_storage& peer,
                socklen_t peer_length, std::string address)
        : LineTransport(com, std::move(address)), peer_(peer), peer_length_(peer_length) {}

private:
    bool connect_peer() override {
        int socket_fd = socket(peer_.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_fd < 0) return refused(errno);
        if (connect(socket_fd, reinterpret_cast<const sockaddr*>(&peer_), peer_length_) != 0) {
            if (errno != EINPROGRESS) return refused(errno, socket_fd);
            int ready = wait_for(socket_fd, POLLOUT, CONNECT_PATIENCE_MS);
            if (ready < 0) {
                close(socket_fd);
                return false;
            }
            if (ready == 0) return refused(ETIMEDOUT, socket_fd);
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) return refused(error, socket_fd);
        }
        no_delay(socket_fd);
        attach(socket_fd, socket_fd);
        connected_ = true;
        return true;
    }

    bool refused(int error, int socket_fd = -1) {
        if (socket_fd >= 0) close(socket_fd);
        notice("cannot connect to " + address_ + ": " + std::strerror(error));
        return false;
    }

    void release() override {
        int socket_fd = in_fd_;
        detach();
        if (socket_fd >= 0) close_socket_gently(socket_fd, true);
    }

    sockaddr_storage peer_;
    socklen_t peer_length_;
};

// One borrowed descriptor (a socket is used as it is; a terminal or pipe through a description
// of our own, so that making it non-blocking does not change the BBS's side). A terminal's modes
// are read when it is borrowed and made raw only when the port is opened, so that a door that
// never opens its port leaves them alone; both ends of `stdio` are read before either is changed.
struct Borrowed {
    int original = -1;
    int own = -1;            // what we read or write; the original for a socket
    bool socket = false;
    int restore_flags = -1;  // the original's file status flags, when we had to change them
    bool have_modes = false;
    volatile std::sig_atomic_t raw_set = 0;  // the modes are ours until given back
    termios modes{};         // a terminal's modes as found
};

void borrow(Borrowed& b, int fd) {
    b.original = fd;
    b.socket = is_socket_descriptor(fd);
    if (b.socket) {
        b.own = fd;
        return;
    }
    b.have_modes = tcgetattr(fd, &b.modes) == 0;
    // Opened with the original's access mode: a pipe's end opened for both would be its own
    // reader or writer.
    int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    b.own = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (b.own < 0) {
        b.own = fd;
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
            b.restore_flags = flags;
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

void make_raw(Borrowed& b) {
    if (!b.have_modes || b.raw_set) return;
    termios raw = b.modes;
    cfmakeraw(&raw);
    b.raw_set = 1;  // before the change: a signal between the two puts back what was found
    tcsetattr(b.original, TCSANOW, &raw);
}

// Async-signal-safe: puts back what borrowing changed on the shared terminal or pipe.
void give_back_modes(const Borrowed& b) {
    if (b.raw_set && b.original >= 0) tcsetattr(b.original, TCSANOW, &b.modes);
    if (b.restore_flags >= 0 && b.original >= 0) fcntl(b.original, F_SETFL, b.restore_flags);
}

// Our reference goes; standard descriptors get /dev/null so that nothing else lands on them.
void let_go(int fd) {
    if (fd > STDERR_FILENO) {
        close(fd);
        return;
    }
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, fd);
        close(null_fd);
    } else {
        close(fd);
    }
}

// A descriptor inherited from the BBS (`fd:N`) or standard input and output (`stdio`). It is
// closed at a hang-up and at the end, never shut down, so the BBS's side is left as it is.
class BorrowedLine final : public LineTransport {
public:
    BorrowedLine(std::uint8_t com, int in_fd, int out_fd,
                 std::string address)
        : LineTransport(com, std::move(address)) {
        if (in_fd == out_fd) {
            borrow(in_, in_fd);
            out_ = in_;
            out_.original = -1;  // one descriptor: given back once, through `in_`
        } else {
            borrow(in_, in_fd);
            borrow(out_, out_fd);
        }
        attach(in_.own, out_fd == in_fd ? in_.own : out_.own);
        connected_ = true;
        host_add_restore(restore_callback, this);
    }

    ~BorrowedLine() override { host_remove_restore(restore_callback, this); }

    void restore_in_signal() override {
        give_back_modes(in_);
        if (out_.original >= 0) give_back_modes(out_);
    }

private:
    static void restore_callback(void* self) { static_cast<BorrowedLine*>(self)->restore_in_signal(); }

    void taking_over() override {
        make_raw(in_);
        if (out_.original >= 0) make_raw(out_);
    }

    void release() override {
        if (in_fd_ < 0) return;
        detach();
        if (in_.socket) wait_sent(in_.own);
        if (out_.original >= 0 && out_.socket) wait_sent(out_.own);
        give_back(in_);
        if (out_.original >= 0) give_back(out_);
        host_remove_restore(restore_callback, this);
    }

    // Waits (within reason) until the peer has what was written, without touching the input.
    static void wait_sent(int socket_fd) {
        int copy = dup(socket_fd);
        if (copy >= 0) close_socket_gently(copy, false);
    }

    static void give_back(Borrowed& b) {
        give_back_modes(b);
        b.raw_set = 0;
        b.restore_flags = -1;
        if (b.own != b.original && b.own >= 0) close(b.own);
        let_go(b.original);
        b.own = b.original = -1;
    }

    Borrowed in_;
    Borrowed out_;
};

// A serial device, raw, at the speed the divisor sets. DTR and RTS follow the MCR once the port
// is opened; DCD and CTS come from the modem lines. A device without modem lines (a pty slave,
// some adapters) has carrier while it is open and hangs up by closing.
class DeviceLine final : public LineTransport {
public:
    DeviceLine(std::uint8_t com, int fd, std::string path)
        : LineTransport(com, std::move(path)) {
        int bits = 0;
        modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;
        modem_bits_ = bits;
        attach(fd, fd);
        connected_ = !modem_lines_ || (bits & TIOCM_CAR) != 0;
    }

    bool cts() override {
        if (!modem_lines_ || in_fd_ < 0) return true;
        return (modem_bits() & TIOCM_CTS) != 0;
    }

    bool dsr() override {
        if (!modem_lines_ || in_fd_ < 0) return LineTransport::dsr();
        return (modem_bits() & TIOCM_DSR) != 0;
    }

    bool ring() override { return modem_lines_ && in_fd_ >= 0 && (modem_bits() & TIOCM_RNG); }

    void set_dtr(bool on) override {
        if (!modem_lines_) {
            LineTransport::set_dtr(on);
            return;
        }
        // The kit drops DTR after it has sent its last words; they go out first.
        if (!on && dtr() && opened()) write_all(FINAL_WRITE_PATIENCE_MS);
        LineTransport::set_dtr(on);
        set_modem_line(TIOCM_DTR, on);
    }

    // The device's own RTS holds the far end; what has come meanwhile waits in the host.
    void set_rts(bool on) override {
        LineTransport::set_rts(on);
        set_modem_line(TIOCM_RTS, on);
    }

    void set_speed(std::uint32_t bits_per_second) override {
        if (in_fd_ >= 0) serial_set_speed(in_fd_, bits_per_second);
    }

private:
    bool peer_present() override {
        if (!modem_lines_) return LineTransport::peer_present();
        return (modem_bits() & TIOCM_CAR) != 0;
    }

    bool carrier_can_return() const override { return modem_lines_; }

    // A hang-up on a device with modem lines is the DTR drop itself; the modem ends the call.
    void hang_up() override {
        if (!modem_lines_) LineTransport::hang_up();
    }

    // The modem lines as last read, read again at most once per poll interval.
    int modem_bits() {
        std::uint64_t now = 0;
        if (clock_due(modem_looks_to_clock_, now) && now - modem_read_ns_ >= poll_interval_ns) {
            modem_read_ns_ = now;
            int bits = 0;
            if (ioctl(in_fd_, TIOCMGET, &bits) == 0) modem_bits_ = bits;
        }
        return modem_bits_;
    }

    // Modem control changes only once the port is opened, so a caller the BBS handed over is not
    // dropped by the port's reset state.
    void set_modem_line(int line, bool on) {
        if (!modem_lines_ || !opened() || in_fd_ < 0) return;
        ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &line);
    }

    bool modem_lines_ = false;
    int modem_bits_ = 0;
    std::uint64_t modem_read_ns_ = 0;
};

// A new pseudo-terminal: the door's side is the master; whoever opens the slave is the caller.
// Carrier is the slave being open.
class PtyLine final : public LineTransport {
public:
    PtyLine(std::uint8_t com, int master, std::string slave)
        : LineTransport(com, std::move(slave)) {
        attach(master, master);
    }

private:
    bool connect_peer() override {
        if (slave_open()) return connected_ = true;
        notice("waiting for " + address_ + " to be opened" + escape_hint());
        for (;;) {
            if (wait_for(-1, 0, PTY_LOOK_MS) < 0) return false;
            if (slave_open()) return connected_ = true;
        }
    }

    // The master reports a hang-up while no one has the slave open.
    bool slave_open() const {
        pollfd master{in_fd_, POLLIN, 0};
        return poll(&master, 1, 0) >= 0 && (master.revents & POLLHUP) == 0;
    }
};

}  // namespace

std::unique_ptr<LineTransport> make_borrowed_transport(std::uint8_t com, int in_fd, int out_fd,
                                                       std::string address) {
    return std::make_unique<BorrowedLine>(com, in_fd, out_fd, std::move(address));
}

std::unique_ptr<HostLine> make_listen_line(std::uint8_t com, LineOptions options, int listener,
                                           std::string address) {
    return std::make_unique<HostLine>(
        options, std::make_unique<ListenLine>(com, listener, std::move(address)));
}

std::unique_ptr<HostLine> make_connect_line(std::uint8_t com, LineOptions options,
                                            const sockaddr_storage& peer, socklen_t peer_length,
                                            std::string address) {
    return std::make_unique<HostLine>(
        options, std::make_unique<ConnectLine>(com, peer, peer_length, std::move(address)));
}

std::unique_ptr<HostLine> make_borrowed_line(std::uint8_t com, LineOptions options, int in_fd,
                                             int out_fd, std::string address) {
    return std::make_unique<HostLine>(
        options, make_borrowed_transport(com, in_fd, out_fd, std::move(address)));
}

std::unique_ptr<HostLine> make_device_line(std::uint8_t com, LineOptions options, int fd,
                                           std::string path) {
    return std::make_unique<HostLine>(options,
                                      std::make_unique<DeviceLine>(com, fd, std::move(path)));
}

std::unique_ptr<HostLine> make_pty_line(std::uint8_t com, LineOptions options, int master,
                                        std::string slave) {
    return std::make_unique<HostLine>(options,
                                      std::make_unique<PtyLine>(com, master, std::move(slave)));
}

}  // namespace host_lines

}  // namespace zelvoran
