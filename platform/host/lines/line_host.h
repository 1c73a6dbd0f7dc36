// Inside the host: the lines behind the COM ports on Linux. `HostLine` does what every form shares
// (buffered non-blocking I/O on descriptors, TELNET, carrier, DTR hang-up); the forms (listening
// and connecting sockets, borrowed descriptors, serial devices, ptys) say how the connection is
// made, looked at and closed.
#pragma once

#include <sys/socket.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/lines/caller_codec.h"
#include "platform/pc/line.h"

struct telnet_t;
union telnet_event_t;

namespace zelvoran {

namespace host_lines {

struct LineOptions {
    bool telnet = false;  // TELNET on the line: IAC escaped out, negotiations taken out of input
    bool paced = false;   // the UART model delivers bytes at the speed set
    std::uint32_t paced_bps = 0;  // paced=BPS: at this speed instead, whatever the divisor
    bool utf8 = false;    // the caller's terminal speaks UTF-8: code page 437 shown as UTF-8
    bool auto_charset = false;  // with TELNET: find out whether the caller's terminal is UTF-8
};

// Gathered output is written once this much has gathered, or when its oldest byte is this old.
inline constexpr std::size_t WRITE_BLOCK_BYTES = 4096;
inline constexpr std::uint64_t WRITE_DELAY_NS = 1'000'000;
// Beyond this much unwritten output (a peer that reads slowly) `send` waits for the peer, and
// the peer's input is not read: a peer that will not take the answers to what it sends is not
// heard until it does.
inline constexpr std::size_t WRITE_BACKLOG_LIMIT = 64 * 1024;
// While the sysop has a key waiting, `send` does not wait (the door goes on to act on the key):
// output past the limit is kept up to this much; beyond it, and after the peer has gone, it is
// dropped.
inline constexpr std::size_t WRITE_BACKLOG_MOST = 2 * WRITE_BACKLOG_LIMIT;
// A peer that takes less than a block of the held-up output in this long has gone: the line
// drops carrier, so the node is never held longer than this by a caller that does not read.
inline constexpr int STUCK_PEER_PATIENCE_MS = 30'000;
extern int stuck_peer_patience_ms;  // the patience in use (tests shorten it)
// One read takes at most this much.
inline constexpr std::size_t READ_BLOCK_BYTES = 4096;
// How long the O of an ESC O waits for a cursor key's letter before it goes on as itself (less
// than the door's own pause after an ESC, so that pause still sees it).
inline constexpr std::uint64_t HELD_KEY_NS = 10'000'000;
// How long a line with `auto` waits for its caller's answers (holding the door's output) before
// it takes the caller for a code page 437 one.
inline constexpr std::uint64_t CHARSET_PATIENCE_NS = 1'000'000'000;
// At the program's end and at a hang-up, how long a peer that takes nothing may hold us up.
inline constexpr int FINAL_WRITE_PATIENCE_MS = 5000;

std::uint64_t monotonic_ns();
bool hangup_signalled();  // the hang-up signal has come: every line has lost carrier

class HostLine : public Line {
public:
    HostLine(std::uint8_t com, LineOptions options, std::string address);
    ~HostLine() override;
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    void open() final;
    bool receive(std::uint8_t& byte) final;
    void send(std::uint8_t byte) final;
    void flush() final;
    bool carrier() final;
    bool cts() override { return true; }
    // DSR follows carrier as last looked at (the UART samples both at every window).
    bool dsr() override { return connected_ && !hung_up_ && !hangup_signalled(); }
    void set_dtr(bool on) override;
    // RTS is the door's "send on" to the peer: while it is low, the peer's bytes wait where they
    // are (in the socket, the pty or the device, and in the line's own buffer).
    void set_rts(bool on) override;
    bool paced() const final { return options_.paced; }
    std::uint32_t paced_bps() const final { return options_.paced_bps; }
    int wait_descriptor() const final { return in_fd_; }
    // True when the line reads or writes the terminal open on `terminal_fd`.
    bool uses_terminal(int terminal_fd) const;
    // Start-up refused before the door used the line: `text` written to a caller already there,
    // as far as the peer takes it within a moment.
    void tell_refusal(std::string_view text);
    bool window_size(std::uint16_t& columns, std::uint16_t& rows) const final;
    void set_utf8(bool on) final;
    bool utf8() const final { return options_.utf8; }

    // Before the idle wait: what has gathered goes out, as far as the peer takes it now.
    void write_gathered();
    // At the program's end: everything gathered written (waiting for a slow peer, within
    // reason), then the line closed the way its form wants.
    void finish();
    // In a signal handler about to end the program: what must not stay changed on a borrowed
    // descriptor (its terminal modes, its blocking mode) put back. Async-signal-safe.
    virtual void restore_in_signal() {}

    bool opened() const { return opened_; }
    const std::string& address() const { return address_; }

protected:
    // Makes the connection at the first open; false when there is none (then no carrier).
    virtual bool connect_peer() { return true; }
    // The port has been opened and the connection is there: what the line changes on a shared
    // descriptor (a borrowed terminal made raw) is changed now, not before.
    virtual void taking_over() {}
    // Looks at the peer now: false when it has gone. Sockets and terminals are polled for a
    // hang-up; serial devices read DCD.
    virtual bool peer_present();
    // True when carrier may come back after it dropped (a serial device's DCD); a connection
    // that has gone stays gone.
    virtual bool carrier_can_return() const { return false; }
    // DTR dropped on an opened port: gathered output written, the connection ended for good.
    virtual void hang_up();
    // Gives the descriptors back, at a hang-up and at the end; the default closes them.
    virtual void release();

    // Starts or stops the use of the line's descriptors (equal for a socket).
    void attach(int in_fd, int out_fd);
    void detach();
    // Closes an owned or borrowed socket once the peer has what was written (a close with unread
    // input would reset the connection and lose it); `shut_down` also sends our FIN first.
    static void close_socket_gently(int fd, bool shut_down);
    void notice(const std::string& text) const;
    void write_all(int patience_ms);
    bool dtr() const { return dtr_; }
    // Most looks come at interrupt windows, often a microsecond apart: each kind of look reads
    // the clock on every CALLS_PER_CLOCK-th call only (and on its first after an idle wait).
    // True with `now` set when this call reads it.
    bool clock_due(std::uint32_t& calls_to_clock, std::uint64_t& now);
    std::uint32_t modem_looks_to_clock_ = 0;

    std::uint8_t com_;
    LineOptions options_;
    std::string address_;
    int in_fd_ = -1;
    int out_fd_ = -1;
    bool connected_ = false;  // the connection is there (carrier unless hung up)
    bool hung_up_ = false;    // DTR dropped or the hang-up signal: carrier stays off

private:
    // Between two looks at the clock from `send`, for the age of gathered output.
    static constexpr std::uint32_t SENDS_PER_CLOCK_LOOK = 256;
    static constexpr std::uint32_t CALLS_PER_CLOCK = 16;

    bool fill();
    void take_input(const std::uint8_t* bytes, std::size_t count);
    void input_ended();
    void gather(const std::uint8_t* bytes, std::size_t count);
    bool write_some();
    void wait_for_peer();
    bool sysop_key_waiting() const;
    void write_if_due(std::uint64_t now);
    void output_ended();
    void watch(bool on);
    void start_telnet();
    void take_data(const std::uint8_t* bytes, std::size_t count);
    void release_held_key(std::uint64_t now);
    void take_window_size(const std::uint8_t* bytes, std::size_t count);
    static CallerInputRules input_rules(const LineOptions& options);
    void start_charset_detection();
    void charset_detection_due();
    void hold_input(const std::uint8_t* bytes, std::size_t count);
    void charset_found(bool utf8);
    void telnet_negotiated(const ::telnet_event_t& event);
    static void telnet_event(telnet_t* telnet, ::telnet_event_t* event, void* self);

    bool opened_ = false;
    bool dtr_ = true;
    bool rts_ = true;  // a line nobody set RTS on (the FOSSIL resident's) is never held
    bool input_over_ = false;    // end of input or a read error: nothing more will come
    bool output_over_ = false;   // a write failed for good: output is dropped
    bool in_is_socket_ = false;
    bool out_is_socket_ = false;
    bool watched_ = false;
    bool taker_active_ = false;  // `receive` was called since the last idle wait
    bool signal_seen_ = false;  // the hang-up signal has been acted on
    std::uint32_t reads_to_clock_ = 0;
    std::uint32_t looks_to_clock_ = 0;
    std::uint64_t last_read_ns_ = 0;
    std::uint64_t last_look_ns_ = 0;

    std::uint8_t raw_[READ_BLOCK_BYTES] = {};
    // What the caller's bytes become on their way in (a held part may add a little to a read).
    CallerInput input_;
    CallerClearScreen clear_screen_;  // a UTF-8 caller's clear takes its cursor home
    std::uint64_t key_held_since_ns_ = 0;
    std::uint8_t received_[READ_BLOCK_BYTES + CALLER_INPUT_SLACK] = {};
    std::size_t received_head_ = 0;
    std::size_t received_count_ = 0;

    std::vector<std::uint8_t> gathered_;
    std::size_t gathered_start_ = 0;  // bytes before it are written
    std::uint64_t gathered_since_ns_ = 0;
    std::uint32_t sends_since_clock_ = 0;
    std::size_t write_again_at_ = WRITE_BLOCK_BYTES;  // gathered bytes that make `send` write
    std::uint64_t written_total_ = 0;   // bytes the peer has taken, for the stuck-peer patience
    std::uint64_t stuck_since_ns_ = 0;  // when the held-up output last moved by a block; 0: not held
    std::uint64_t stuck_written_ = 0;   // `written_total_` then

    telnet_t* telnet_ = nullptr;
    bool inflating_ = false;  // inside a compressed stream the peer started unasked
    // Finding out the caller's charset (`auto`): the door's output and the caller's bytes are
    // held until it is known.
    bool detecting_ = false;
    std::uint64_t detection_ends_ns_ = 0;
    std::vector<std::uint8_t> held_output_;
    std::uint8_t held_input_[READ_BLOCK_BYTES] = {};
    std::size_t held_input_count_ = 0;
    // The caller's window as TELNET NAWS last gave it; 0 until it does.
    std::uint16_t window_columns_ = 0;
    std::uint16_t window_rows_ = 0;
};

// The forms, made at the wiring check. Each takes ownership of the descriptors it is given
// (a borrowed one only to the extent of closing it at a hang-up or the end).
std::unique_ptr<HostLine> make_listen_line(std::uint8_t com, LineOptions options, int listener,
                                           std::string address);
std::unique_ptr<HostLine> make_connect_line(std::uint8_t com, LineOptions options,
                                            const sockaddr_storage& peer, socklen_t peer_length,
                                            std::string address);
std::unique_ptr<HostLine> make_borrowed_line(std::uint8_t com, LineOptions options, int in_fd,
                                             int out_fd, std::string address);
std::unique_ptr<HostLine> make_device_line(std::uint8_t com, LineOptions options, int fd,
                                           std::string path);
std::unique_ptr<HostLine> make_pty_line(std::uint8_t com, LineOptions options, int master,
                                        std::string slave);

bool is_socket_descriptor(int fd);

// Sets a serial device's speed, also to a rate without a termios constant.
bool serial_set_speed(int fd, std::uint32_t bits_per_second);

// The hang-up signal (SIGHUP), shared by the lines and the wiring.
void hangup_signal_noticed();       // a line has acted on it: its wake-up byte can go
int hangup_wake_descriptor();       // readable once the signal has come; -1 before set-up
extern volatile std::sig_atomic_t line_in_use;  // some line has been opened

// The poll interval and the counters of read and write calls.
extern std::uint64_t poll_interval_ns;
extern std::uint64_t read_calls;
extern std::uint64_t write_calls;

// What the lines tell the sysop (the wiring's notice hook, or standard error).
void say(const std::string& text);

}  // namespace host_lines

}  // namespace zelvoran
