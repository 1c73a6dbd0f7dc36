// The part of every host line that moves bytes: input read in blocks into a buffer and handed out
// a byte at a time, output gathered and written in blocks, TELNET on the way, carrier watched.
#include "platform/host/lines/line_host.h"

#include <libtelnet.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

constexpr std::uint8_t IAC = TELNET_IAC;
// A NAWS subnegotiation: the width and then the height, each as two bytes, high byte first.
constexpr std::size_t NAWS_BYTES = 4;
// How long a gentle close waits for the peer to take what was written.
constexpr int CLOSE_PATIENCE_MS = 2000;
constexpr int CLOSE_STEP_MS = 10;
// Carrier is looked at once per this many poll intervals: a read finds the end of input too.
constexpr std::uint64_t CARRIER_LOOK_INTERVALS = 10;

// What the door offers as a BBS does: it echoes, it does not need go-aheads, both sides send
// 8-bit bytes, and the caller may tell its window size. Anything else the peer asks for is
// refused.
const telnet_telopt_t telnet_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// With `auto` the door also asks the caller's terminal type and offers to agree on a charset.
constexpr unsigned char TELOPT_CHARSET = 42;
constexpr char CHARSET_ACCEPTED = 2;
constexpr char CHARSET_OFFER[] = "\x01;UTF-8;IBM437";  // REQUEST (1), then the names split by ';'
const telnet_telopt_t telnet_detecting_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELOPT_CHARSET, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

bool try_again(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

bool is_socket_descriptor(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

HostLine::HostLine(std::uint8_t com, LineOptions options, std::string address)
    : com_(com), options_(options), address_(std::move(address)), input_(input_rules(options)) {
    gathered_.reserve(WRITE_BACKLOG_MOST);
    if (options_.telnet)
        telnet_ = telnet_init(options_.auto_charset ? telnet_detecting_options : telnet_options,
                              telnet_event, 0, this);
}

HostLine::~HostLine() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

// A TELNET client's Enter and a terminal's application-mode cursor keys are folded on TELNET
// lines and on UTF-8 ones (today's clients); a plain line hands on the caller's bytes as they are.
CallerInputRules HostLine::input_rules(const LineOptions& options) {
    bool todays_client = options.telnet || options.utf8;
    return {options.utf8, todays_client, todays_client};
}

void HostLine::set_utf8(bool on) {
    options_.utf8 = on;
    input_ = CallerInput(input_rules(options_));
}

bool HostLine::window_size(std::uint16_t& columns, std::uint16_t& rows) const {
    if (window_columns_ == 0 && window_rows_ == 0) return false;
    columns = window_columns_;
    rows = window_rows_;
    return true;
}

void HostLine::open() {
    // Only the first open makes the connection; a port opened again finds it as it is.
    if (opened_) return;
    opened_ = true;
    line_in_use = 1;
    if (hung_up_ || hangup_signalled()) return;
    if (!connected_ && !connect_peer()) return;
    taking_over();
    if (telnet_ != nullptr) start_telnet();
    watch(received_count_ == 0);
}

void HostLine::start_telnet() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    if (options_.auto_charset) start_charset_detection();
    write_some();
}

// Asks what the caller's terminal is, three ways at once: its TELNET terminal type, a charset
// agreed on through TELNET CHARSET, and where a test character leaves its cursor.
void HostLine::start_charset_detection() {
    detecting_ = true;
    detection_ends_ns_ = monotonic_ns() + CHARSET_PATIENCE_NS;
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet_, TELNET_WILL, TELOPT_CHARSET);
    gather(reinterpret_cast<const std::uint8_t*>(CALLER_CHARSET_PROBE),
           sizeof CALLER_CHARSET_PROBE - 1);
}

void HostLine::charset_detection_due() {
    if (detecting_ && monotonic_ns() >= detection_ends_ns_) charset_found(false);
}

// While the charset is not known the caller's bytes wait as they came; a cursor-position report
// among them is the answer to the test character.
void HostLine::hold_input(const std::uint8_t* bytes, std::size_t count) {
    std::size_t room = sizeof held_input_ - held_input_count_;
    if (count > room) {
        charset_found(false);  // a caller typing this much is no answer: go on without one
        take_data(bytes, count);
        return;
    }
    std::memcpy(held_input_ + held_input_count_, bytes, count);
    held_input_count_ += count;
    std::uint16_t column = 0;
    if (caller_take_position_report(held_input_, held_input_count_, column))
        charset_found(column == CALLER_PROBE_UTF8_COLUMN);
}

// The charset is known (or taken for code page 437): what was held goes on, translated as the
// caller needs it.
void HostLine::charset_found(bool utf8) {
    if (!detecting_) return;
    detecting_ = false;
    if (utf8) set_utf8(true);
    std::vector<std::uint8_t> output;
    output.swap(held_output_);
    for (std::uint8_t byte : output) send(byte);
    std::size_t count = held_input_count_;
    held_input_count_ = 0;
    take_data(held_input_, count);
    if (received_count_ > 0) watch(false);
}

void HostLine::telnet_negotiated(const ::telnet_event_t& event) {
    if (!detecting_) return;
    if (event.type == TELNET_EV_WILL && event.neg.telopt == TELNET_TELOPT_TTYPE)
        telnet_ttype_send(telnet_);
    if (event.type == TELNET_EV_DO && event.neg.telopt == TELOPT_CHARSET)
        telnet_subnegotiation(telnet_, TELOPT_CHARSET, CHARSET_OFFER, sizeof CHARSET_OFFER - 1);
    if (event.type == TELNET_EV_TTYPE && event.ttype.cmd == TELNET_TTYPE_IS &&
        caller_terminal_is_cp437(event.ttype.name))
        charset_found(false);
    if (event.type == TELNET_EV_SUBNEGOTIATION && event.sub.telopt == TELOPT_CHARSET &&
        event.sub.size > 0 && event.sub.buffer[0] == CHARSET_ACCEPTED)
        charset_found(caller_charset_is_utf8(event.sub.buffer + 1, event.sub.size - 1));
}

bool HostLine::receive(std::uint8_t& byte) {
    if (!rts_) return false;  // held back: the idle wait does not watch for it either
    taker_active_ = true;
    if (received_count_ == 0) {
        if (!watched_) watch(true);
        if (!fill()) return false;
    }
    byte = received_[received_head_++];
    if (--received_count_ == 0) {
        received_head_ = 0;
        watch(true);
    }
    return true;
}

// One read into the buffer when it is empty, at most once per poll interval; none while the
// output held up for the peer is at the limit (what it sends would only add answers to it).
bool HostLine::fill() {
    if (in_fd_ < 0 || input_over_) return false;
    charset_detection_due();
    std::uint64_t now = 0;
    if (!clock_due(reads_to_clock_, now)) return false;
    write_if_due(now);
    if (now - last_read_ns_ < poll_interval_ns) return false;
    if (gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT && !write_some() &&
        gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT) {
        watch(false);  // its input must not keep waking the idle wait meanwhile
        return false;
    }
    last_read_ns_ = now;
    ++read_calls;
    ssize_t count = in_is_socket_ ? recv(in_fd_, raw_, sizeof raw_, MSG_DONTWAIT)
                                  : read(in_fd_, raw_, sizeof raw_);
    if (count > 0) {
        take_input(raw_, static_cast<std::size_t>(count));
        // Nothing to wake for while the buffer holds bytes the door has not taken.
        if (received_count_ > 0) watch(false);
        return received_count_ > 0;
    }
    if (count < 0 && try_again(errno)) {
        release_held_key(now);
        return received_count_ > 0;
    }
    input_ended();
    return false;
}

// Nothing came after the O of an ESC O for a while: it was no cursor key, and goes on as itself.
void HostLine::release_held_key(std::uint64_t now) {
    if (!input_.holding_key() || now - key_held_since_ns_ < HELD_KEY_NS) return;
    std::size_t end = received_head_ + received_count_;
    received_count_ += input_.release_key(received_ + end, sizeof received_ - end);
    if (received_count_ > 0) watch(false);
}

void HostLine::take_input(const std::uint8_t* bytes, std::size_t count) {
    if (telnet_ != nullptr)
        telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), count);
    else
        take_data(bytes, count);
}

// The caller's own bytes (TELNET taken out) into the buffer, through what the line does to them.
void HostLine::take_data(const std::uint8_t* bytes, std::size_t count) {
    if (detecting_) {
        hold_input(bytes, count);
        return;
    }
    bool was_holding = input_.holding_key();
    std::size_t end = received_head_ + received_count_;
    received_count_ += input_.take(bytes, count, received_ + end, sizeof received_ - end);
    if (input_.holding_key() && !was_holding) key_held_since_ns_ = monotonic_ns();
}

void HostLine::take_window_size(const std::uint8_t* bytes, std::size_t count) {
    if (count != NAWS_BYTES) return;
    window_columns_ = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    window_rows_ = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
}

// End of input or a read error: the peer has gone.
void HostLine::input_ended() {
    watch(false);
    input_over_ = true;
    connected_ = false;
}

void HostLine::send(std::uint8_t byte) {
    if (out_fd_ < 0 || output_over_ || hung_up_) return;  // no connection: nowhere to go
    if (detecting_) {
        held_output_.push_back(byte);
        if (held_output_.size() < WRITE_BACKLOG_LIMIT) return;
        charset_found(false);  // the door has said a lot before the caller said anything
        return;
    }
    std::size_t pending = gathered_.size() - gathered_start_;
    if (pending == 0) {
        gathered_since_ns_ = monotonic_ns();
        sends_since_clock_ = 0;
    }
    // Held up past all patience: dropped (a byte becomes at most a UTF-8 glyph's bytes).
    if (pending + CALLER_UTF8_MAX > WRITE_BACKLOG_MOST) return;
    if (options_.utf8) {
        // No glyph's UTF-8 holds a 255, so nothing needs a TELNET escape.
        const CallerGlyph& glyph = caller_glyph(byte);
        gathered_.insert(gathered_.end(), glyph.bytes, glyph.bytes + glyph.length);
        if (clear_screen_.ends_clear(byte))
            gathered_.insert(gathered_.end(), CALLER_HOME, CALLER_HOME + sizeof CALLER_HOME - 1);
    } else {
        gathered_.push_back(byte);
        if (telnet_ != nullptr && byte == IAC) gathered_.push_back(IAC);
    }
    pending = gathered_.size() - gathered_start_;
    if (pending >= write_again_at_) {
        write_some();
        if (gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT) wait_for_peer();
    } else if (++sends_since_clock_ >= SENDS_PER_CLOCK_LOOK) {
        sends_since_clock_ = 0;
        write_if_due(monotonic_ns());
    }
}

// A peer that takes nothing for long: the door waits for it rather than hold output without
// bound, but not past a hang-up, a stop signal (the exit chain's own patience takes over) or a
// key from the sysop (the door goes on to act on it), and not past the stuck-peer patience.
void HostLine::wait_for_peer() {
    if (stuck_since_ns_ == 0) {
        stuck_since_ns_ = monotonic_ns();
        stuck_written_ = written_total_;
    }
    constexpr int LOOK_AGAIN_MS = 100;  // a stop signal just before the poll is seen this late
    while (gathered_.size() - gathered_start_ >= WRITE_BACKLOG_LIMIT && !output_over_) {
        if (hangup_signalled() || host_stop_requested() || sysop_key_waiting()) return;
        std::uint64_t now = monotonic_ns();
        if (written_total_ - stuck_written_ >= WRITE_BLOCK_BYTES) {
            stuck_since_ns_ = now;
            stuck_written_ = written_total_;
        }
        if (now - stuck_since_ns_ >= static_cast<std::uint64_t>(stuck_peer_patience_ms) * 1'000'000u) {
            output_ended();  // carrier drops: the door ends the session as for a hang-up
            break;
        }
        pollfd fds[4] = {{out_fd_, POLLOUT, 0},
                         {in_fd_, POLLRDHUP, 0},
                         {hangup_wake_descriptor(), POLLIN, 0},
                         {host_console().input_descriptor(), POLLIN, 0}};
        if (poll(fds, 4, LOOK_AGAIN_MS) < 0 && errno != EINTR) break;
        if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) {
            output_ended();
            break;
        }
        write_some();
    }
    stuck_since_ns_ = 0;
}

// A key typed on the local keyboard that the door has not taken yet: one the console has already
// taken from its terminal (an interrupt window may have looked), or one still on the terminal.
bool HostLine::sysop_key_waiting() const {
    if (host_console().key_available()) return true;
    pollfd keyboard{host_console().input_descriptor(), POLLIN, 0};
    return keyboard.fd >= 0 && poll(&keyboard, 1, 0) > 0 && (keyboard.revents & POLLIN);
}

void HostLine::gather(const std::uint8_t* bytes, std::size_t count) {
    if (out_fd_ < 0 || output_over_ || hung_up_) return;
    if (gathered_.size() - gathered_start_ + count > WRITE_BACKLOG_MOST) return;
    if (gathered_.size() == gathered_start_) gathered_since_ns_ = monotonic_ns();
    gathered_.insert(gathered_.end(), bytes, bytes + count);
}

void HostLine::flush() { write_some(); }

void HostLine::write_gathered() {
    charset_detection_due();
    if (gathered_.size() != gathered_start_) write_some();
    // Nobody has asked for input since the last wait (the port's receiver is full or off):
    // input would only wake the wait again and again. The next `receive` watches again.
    if (!taker_active_) watch(false);
    taker_active_ = false;
    // The wait may be long: the first read and look after it read the clock.
    reads_to_clock_ = 0;
    looks_to_clock_ = 0;
    modem_looks_to_clock_ = 0;
}

bool HostLine::clock_due(std::uint32_t& calls_to_clock, std::uint64_t& now) {
    if (poll_interval_ns != 0 && calls_to_clock > 0) {
        --calls_to_clock;
        return false;
    }
    calls_to_clock = CALLS_PER_CLOCK - 1;
    now = monotonic_ns();
    return true;
}

void HostLine::write_if_due(std::uint64_t now) {
    if (gathered_.size() != gathered_start_ && now - gathered_since_ns_ >= WRITE_DELAY_NS)
        write_some();
}

// One write of what has gathered, without waiting; true when nothing is left.
bool HostLine::write_some() {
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
void HostLine::write_all(int patience_ms) {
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
void HostLine::output_ended() {
    output_over_ = true;
    connected_ = false;
    gathered_.clear();
    gathered_start_ = 0;
}

bool HostLine::carrier() {
    charset_detection_due();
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
    if (now - last_look_ns_ >= poll_interval_ns * CARRIER_LOOK_INTERVALS) {
        last_look_ns_ = now;
        connected_ = peer_present();
        if (!connected_ && !carrier_can_return()) watch(false);
    }
    return connected_;
}

bool HostLine::peer_present() {
    if (input_over_ || output_over_) return false;
    pollfd fds[2] = {{in_fd_, POLLIN | POLLRDHUP, 0}, {out_fd_, 0, 0}};
    nfds_t count = out_fd_ != in_fd_ ? 2 : 1;
    if (poll(fds, count, 0) < 0) return true;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    return (fds[0].revents & POLLRDHUP) == 0;
}

void HostLine::set_dtr(bool on) {
    bool was_on = dtr_;
    dtr_ = on;
    // Dropping DTR on an opened port hangs up; before the port is opened it means nothing.
    if (was_on && !on && opened_ && !hung_up_) hang_up();
}

void HostLine::set_rts(bool on) {
    rts_ = on;
    // Held bytes must not keep waking the idle wait; the next `receive` watches again.
    if (!on) watch(false);
}

void HostLine::hang_up() {
    if (out_fd_ >= 0 && !output_over_) write_all(FINAL_WRITE_PATIENCE_MS);
    hung_up_ = true;
    connected_ = false;
    release();
}

void HostLine::finish() {
    if (out_fd_ >= 0 && !output_over_) write_all(FINAL_WRITE_PATIENCE_MS);
    release();
}

void HostLine::release() {
    int in = in_fd_;
    int out = out_fd_;
    detach();
    if (in >= 0) close(in);
    if (out >= 0 && out != in) close(out);
}

void HostLine::attach(int in_fd, int out_fd) {
    in_fd_ = in_fd;
    out_fd_ = out_fd;
    console_server_note_line(in_fd);
    in_is_socket_ = is_socket_descriptor(in_fd);
    out_is_socket_ = out_fd == in_fd ? in_is_socket_ : is_socket_descriptor(out_fd);
    input_over_ = false;
    output_over_ = false;
    last_read_ns_ = 0;
    last_look_ns_ = 0;
}

void HostLine::detach() {
    watch(false);
    in_fd_ = -1;
    out_fd_ = -1;
    gathered_.clear();
    gathered_start_ = 0;
}

// The idle wait wakes on the line's input only once the port is open and while the buffer is
// empty, so unread bytes never keep it spinning.
void HostLine::watch(bool on) {
    bool want = on && opened_ && in_fd_ >= 0 && !input_over_ && !signal_seen_;
    if (want == watched_) return;
    host_watch_descriptor(in_fd_, want);
    watched_ = want;
}

void HostLine::close_socket_gently(int fd, bool shut_down) {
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

bool HostLine::uses_terminal(int terminal_fd) const {
    unsigned terminal = 0;
    unsigned line = 0;
    if (!terminal_device(terminal_fd, terminal)) return false;
    return (terminal_device(in_fd_, line) && line == terminal) ||
           (terminal_device(out_fd_, line) && line == terminal);
}

void HostLine::tell_refusal(std::string_view text) {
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

void HostLine::notice(const std::string& text) const {
    say("COM" + std::to_string(com_) + ": " + text);
}

void HostLine::telnet_event(telnet_t*, ::telnet_event_t* event, void* self) {
    auto* line = static_cast<HostLine*>(self);
    switch (event->type) {
    case TELNET_EV_DATA:
        // What comes inside a compressed stream the door never agreed to is not the caller's.
        if (line->inflating_) break;
        // A CR's NUL filler and the LF of CR LF are folded into the one Enter by the input
        // rules; the buffer's end is kept whatever an event says.
        line->take_data(reinterpret_cast<const std::uint8_t*>(event->data.buffer),
                        event->data.size);
        break;
    case TELNET_EV_SEND:
        line->gather(reinterpret_cast<const std::uint8_t*>(event->data.buffer), event->data.size);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event->sub.telopt == TELNET_TELOPT_NAWS)
            line->take_window_size(reinterpret_cast<const std::uint8_t*>(event->sub.buffer),
                                   event->sub.size);
        line->telnet_negotiated(*event);
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_DO:
    case TELNET_EV_TTYPE:
        line->telnet_negotiated(*event);
        break;
    case TELNET_EV_COMPRESS:
        // The peer started (or ended) a compressed stream of its own accord: the door offers
        // no compression, so until the stream ends what it carries is dropped.
        line->inflating_ = event->compress.state != 0;
        break;
    default:
        break;
    }
}

}  // namespace host_lines

}  // namespace zelvoran
