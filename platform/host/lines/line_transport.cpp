// SPDX-License-Identifier: MIT
// The transport under every host line: input read in blocks, output gathered and written in
// blocks, a slow peer waited for and a stuck one let go, carrier watched, the hang-up.
#include "platform/host/lines/line_transport.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/host/console/console_server.h"
#include "platform/host/host.h"

namespace zelvoran {

namespace host_lines {

std::uint64_t poll_interval_ns = 100'000;
int stuck_peer_patience_ms = STUCK_PEER_PATIENCE_MS;
std::uint64_t read_calls = 0;
std::uint64_t write_calls = 0;

std::uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

namespace {

// How long a gentle close waits for the peer to take what was written.
constexpr int CLOSE_PATIENCE_MS = 2000;
constexpr int CLOSE_STEP_MS = 10;
// Carrier is looked at once per this many poll intervals: a read finds the end of input too.
constexpr std::uint64_t CARRIER_LOOK_INTERVALS = 10;

bool try_again(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

bool is_socket_descriptor(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

LineTransport::LineTransport(std::uint8_t com, std::string address)
    : com_(com), address_(std::move(address)) {
    gathered_.reserve(WRITE_BACKLOG_MOST);
}

bool LineTransport::open() {
    if (opened_) return false;
    opened_ = true;
    line_in_use = 1;
    if (hung_up_ || hangup_signalled()) return false;
    if (!connected_ && !connect_peer()) return false;
    taking_over();
    return true;
}

LineTransport::Read LineTransport::read(const std::uint8_t*& bytes, std::size_t& count,
                                        std::uint64_t& now) {
    if (!clock_due(reads_to_clock_, now)) return Read::skipped;
    write_if_due(now);
    // A wait that watched the descriptor and found it quiet is a read that found nothing.
    const std::uint64_t quiet = host_descriptor_quiet_ns(in_fd_);
    if (quiet > last_read_ns_ && now - quiet < poll_interval_ns) {
        last_read_ns_ = quiet;
        return Read::nothing;
    }
    if (now - last_read_ns_ < poll_interval_ns) return Read::skipped;
    if (gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT && !write_some() &&
        gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT) {
        watch(false);  // its input must not keep waking the idle wait meanwhile
        return Read::skipped;
    }
    last_read_ns_ = now;
    ++read_calls;
    ssize_t got = in_is_socket_ ? recv(in_fd_, raw_, sizeof raw_, MSG_DONTWAIT)
                                : ::read(in_fd_, raw_, sizeof raw_);
    if (got > 0) {
        bytes = raw_;
        count = static_cast<std::size_t>(got);
        return Read::bytes;
    }
    if (got < 0 && try_again(errno)) return Read::nothing;
    input_ended();
    return Read::ended;
}

// End of input or a read error: the peer has gone.
void LineTransport::input_ended() {
    watch(false);
    input_over_ = true;
    connected_ = false;
}

void LineTransport::write_block() {
    write_some();
    if (gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT) wait_for_peer();
}

void LineTransport::write_if_aged() {
    sends_since_clock_ = 0;
    write_if_due(monotonic_ns());
}

// A peer that takes nothing for long: the door waits for it rather than hold output without
// bound, but not past a hang-up or while the door is needed elsewhere (a stop signal, where the
// exit chain's own patience takes over; a key from the sysop, which the door goes on to act on),
// and not past the stuck-peer patience.
void LineTransport::wait_for_peer() {
    if (stuck_since_ns_ == 0) {
        stuck_since_ns_ = monotonic_ns();
        stuck_written_ = written_total_;
    }
    constexpr int LOOK_AGAIN_MS = 100;  // a stop signal just before the poll is seen this late
    while (gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT && !output_over_) {
        if (hangup_signalled() || slow_peer_wait_interrupted()) return;
        std::uint64_t now = monotonic_ns();
        if (written_total_ - stuck_written_ >= WRITE_BLOCK_BYTES) {
            stuck_since_ns_ = now;
            stuck_written_ = written_total_;
        }
        const std::uint64_t patience_ns =
            static_cast<std::uint64_t>(stuck_peer_patience_ms) * 1'000'000u;
        if (now - stuck_since_ns_ >= patience_ns) {
            output_ended();  // carrier drops: the door ends the session as for a hang-up
            break;
        }
        pollfd fds[4] = {{out_fd_, POLLOUT, 0},
                         {in_fd_, POLLRDHUP, 0},
                         {hangup_wake_descriptor(), POLLIN, 0},
                         {slow_peer_wait_waker(), POLLIN, 0}};
        if (poll(fds, 4, LOOK_AGAIN_MS) < 0 && errno != EINTR) break;
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) {
            output_ended();
            break;
        }
        write_some();
    }
    stuck_since_ns_ = 0;
}

void LineTransport::gather(const std::uint8_t* bytes, std::size_t count) {
    if (!can_send()) return;
    if (gathered_.size() - gathered_start_ + count > WRITE_BACKLOG_MOST) return;
    if (gathered_.size() == gathered_start_) gathered_since_ns_ = monotonic_ns();
    gathered_.insert(gathered_.end(), bytes, bytes + count);
}

void LineTransport::before_wait() {
    if (gathered_.size() != gathered_start_) write_some();
    // Nobody has asked for input since the last wait (the port's receiver is full or off):
    // input would only wake the wait again and again. The next take watches again.
    if (!taker_active_) watch(false);
    taker_active_ = false;
    // The wait may be long: the first read and look after it read the clock.
    reads_to_clock_ = 0;
    looks_to_clock_ = 0;
    modem_looks_to_clock_ = 0;
}

bool LineTransport::clock_due(std::uint32_t& calls_to_clock, std::uint64_t& now) {
    if (poll_interval_ns != 0 && calls_to_clock > 0) {
        --calls_to_clock;
        return false;
    }
    calls_to_clock = CALLS_PER_CLOCK - 1;
    now = monotonic_ns();
    return true;
}

void LineTransport::write_if_due(std::uint64_t now) {
    if (gathered_.size() != gathered_start_ && now - gathered_since_ns_ >= WRITE_DELAY_NS)
        write_some();
}

bool LineTransport::write_some() {
    std::size_t pending = gathered_.size() - gathered_start_;
    if (pending == 0 || out_fd_ < 0 || output_over_) return pending == 0;
    ++write_calls;
    const std::uint8_t* from = gathered_.data() + gathered_start_;
    ssize_t count = out_is_socket_ ? ::send(out_fd_, from, pending, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : ::write(out_fd_, from, pending);
    if (count < 0 && !try_again(errno)) {
        output_ended();
        return true;
    }
    if (count > 0) {
        gathered_start_ += static_cast<std::size_t>(count);
        written_total_ += static_cast<std::uint64_t>(count);
    }
    if (gathered_start_ == gathered_.size()) {
        gathered_.clear();
        gathered_start_ = 0;
        write_again_at_ = WRITE_BLOCK_BYTES;
        return true;
    }
    // The peer took part: keep the rest at the front, and try again when another block has
    // gathered or the rest has waited its delay.
    gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<long>(gathered_start_));
    gathered_start_ = 0;
    write_again_at_ = gathered_.size() + WRITE_BLOCK_BYTES;
    if (write_again_at_ > WRITE_BACKLOG_LIMIT) write_again_at_ = WRITE_BACKLOG_LIMIT;
    gathered_since_ns_ = monotonic_ns();
    return false;
}

// Writes everything, waiting for the peer as long as it keeps taking bytes.
void LineTransport::write_all(int patience_ms) {
    while (!write_some()) {
        pollfd ready{out_fd_, POLLOUT, 0};
        int result = poll(&ready, 1, patience_ms);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            output_ended();
            return;
        }
    }
}

// A write failed for good (the peer has gone): what is gathered and what follows is dropped.
void LineTransport::output_ended() {
    output_over_ = true;
    sending_ = false;
    connected_ = false;
    gathered_.clear();
    gathered_start_ = 0;
}

bool LineTransport::carrier() {
    if (hangup_signalled()) {
        if (!signal_seen_) {
            signal_seen_ = true;
            watch(false);
            hangup_signal_noticed();
        }
        return false;
    }
    if (hung_up_ || in_fd_ < 0) return false;
    if (!connected_ && !carrier_can_return()) return false;
    std::uint64_t now = 0;
    if (!clock_due(looks_to_clock_, now)) return connected_;
    write_if_due(now);
    // A wait that found the one descriptor quiet saw no hang-up either.
    if (out_fd_ == in_fd_ && !input_over_ && !output_over_) {
        const std::uint64_t quiet = host_descriptor_quiet_ns(in_fd_);
        if (quiet > last_look_ns_) last_look_ns_ = quiet;
    }
    if (now - last_look_ns_ >= poll_interval_ns * CARRIER_LOOK_INTERVALS) {
        last_look_ns_ = now;
        connected_ = peer_present();
        if (!connected_ && !carrier_can_return()) watch(false);
    }
    return connected_;
}

bool LineTransport::peer_present() {
    if (input_over_ || output_over_) return false;
    pollfd fds[2] = {{in_fd_, POLLIN | POLLRDHUP, 0}, {out_fd_, 0, 0}};
    nfds_t count = out_fd_ != in_fd_ ? 2 : 1;
    if (poll(fds, count, 0) < 0) return true;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    return (fds[0].revents & POLLRDHUP) == 0;
}

void LineTransport::set_dtr(bool on) {
    bool was_on = dtr_;
    dtr_ = on;
    // Dropping DTR on an opened port hangs up; before the port is opened it means nothing.
    if (was_on && !on && opened_ && !hung_up_) hang_up();
}

void LineTransport::set_rts(bool on) {
    rts_ = on;
    // Held bytes must not keep waking the idle wait; the next take watches again.
    if (!on) watch(false);
}

void LineTransport::hang_up() {
    if (out_fd_ >= 0 && !output_over_) write_all(FINAL_WRITE_PATIENCE_MS);
    hung_up_ = true;
    sending_ = false;
    connected_ = false;
    release();
}

void LineTransport::finish() {
    if (out_fd_ >= 0 && !output_over_) write_all(FINAL_WRITE_PATIENCE_MS);
    release();
}

void LineTransport::release() {
    int in = in_fd_;
    int out = out_fd_;
    detach();
    if (in >= 0) close(in);
    if (out >= 0 && out != in) close(out);
}

void LineTransport::attach(int in_fd, int out_fd) {
    in_fd_ = in_fd;
    out_fd_ = out_fd;
    console_server_note_line(in_fd);
    in_is_socket_ = is_socket_descriptor(in_fd);
    out_is_socket_ = out_fd == in_fd ? in_is_socket_ : is_socket_descriptor(out_fd);
    input_over_ = false;
    output_over_ = false;
    sending_ = out_fd >= 0 && !hung_up_;
    last_read_ns_ = 0;
    last_look_ns_ = 0;
}

void LineTransport::detach() {
    watch(false);
    in_fd_ = -1;
    out_fd_ = -1;
    sending_ = false;
    gathered_.clear();
    gathered_start_ = 0;
}

void LineTransport::watch(bool on) {
    bool want = on && opened_ && in_fd_ >= 0 && !input_over_ && !signal_seen_;
    if (want == watched_) return;
    host_watch_descriptor(in_fd_, want);
    watched_ = want;
}

void LineTransport::close_socket_gently(int fd, bool shut_down) {
    if (shut_down) shutdown(fd, SHUT_WR);
    // Only TCP resets a connection closed with unread input; a local socket keeps what was sent.
    int domain = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
        (domain != AF_INET && domain != AF_INET6)) {
        close(fd);
        return;
    }
    std::uint8_t discard[READ_BLOCK_BYTES];
    for (int waited_ms = 0; waited_ms < CLOSE_PATIENCE_MS; waited_ms += CLOSE_STEP_MS) {
        // Our own peer's late input is read and dropped, so the close does not reset the
        // connection; a borrowed socket's input is left for the BBS.
        if (shut_down)
            while (recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
            }
        int unsent = 0;
        if (ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent <= 0) break;
        pollfd ready{fd, shut_down ? static_cast<short>(POLLIN) : static_cast<short>(0), 0};
        poll(&ready, 1, CLOSE_STEP_MS);
    }
    close(fd);
}

namespace {
// The terminal device behind a descriptor (the real one behind /dev/tty too); false for none.
bool terminal_device(int fd, unsigned& device) {
    if (fd < 0 || !isatty(fd)) return false;
    if (ioctl(fd, TIOCGDEV, &device) == 0) return true;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    device = static_cast<unsigned>(status.st_rdev);
    return true;
}
}  // namespace

bool LineTransport::uses_terminal(int terminal_fd) const {
    unsigned terminal = 0;
    unsigned line = 0;
    if (!terminal_device(terminal_fd, terminal)) return false;
    return (terminal_device(in_fd_, line) && line == terminal) ||
           (terminal_device(out_fd_, line) && line == terminal);
}

void LineTransport::tell_refusal(std::string_view text) {
    constexpr int REFUSAL_PATIENCE_MS = 200;
    if (!connected_ || out_fd_ < 0) return;
    while (!text.empty()) {
        pollfd ready{out_fd_, POLLOUT, 0};
        if (poll(&ready, 1, REFUSAL_PATIENCE_MS) <= 0 || (ready.revents & POLLOUT) == 0) return;
        ssize_t n = ::write(out_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LineTransport::notice(const std::string& text) const {
    say("COM" + std::to_string(com_) + ": " + text);
}

}  // namespace host_lines

}  // namespace zelvoran
