// SPDX-License-Identifier: MIT
// Inside the host: the bottom layer of a host line, the transport. It moves raw bytes over the
// line's descriptors (input read in blocks, output gathered and written in blocks), holds the
// door back from a peer that reads slowly and lets go of one that is stuck, watches carrier and
// hangs up. It knows nothing of TELNET or of the caller's charset: the layers above hand it bytes
// ready for the wire and take the bytes it reads. The forms (listening and connecting sockets,
// borrowed descriptors, serial devices, ptys) derive from it and say how the connection is made,
// looked at and closed.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvoran {

namespace host_lines {

// Gathered output is written once this much has gathered, or when its oldest byte is this old.
inline constexpr std::size_t WRITE_BLOCK_BYTES = 4096;
inline constexpr std::uint64_t WRITE_DELAY_NS = 1'000'000;
// Beyond this much unwritten output (a peer that reads slowly) a door byte waits for the peer,
// and the peer's input is not read: a peer that will not take the answers to what it sends is
// not heard until it does.
inline constexpr std::size_t WRITE_BACKLOG_LIMIT = 64 * 1024;
// While the door is needed elsewhere (the sysop has a key waiting), a door byte does not wait:
// output past the limit is kept up to this much; beyond it, and after the peer has gone, it is
// dropped.
inline constexpr std::size_t WRITE_BACKLOG_MOST = 2 * WRITE_BACKLOG_LIMIT;
// A peer that takes less than a block of the held-up output in this long has gone: the line
// drops carrier, so the node is never held longer than this by a caller that does not read.
inline constexpr int STUCK_PEER_PATIENCE_MS = 30'000;
extern int stuck_peer_patience_ms;  // the patience in use (tests shorten it)
// One read takes at most this much.
inline constexpr std::size_t READ_BLOCK_BYTES = 4096;
// At the program's end and at a hang-up, how long a peer that takes nothing may hold us up.
inline constexpr int FINAL_WRITE_PATIENCE_MS = 5000;

std::uint64_t monotonic_ns();
bool hangup_signalled();  // the hang-up signal has come: every line has lost carrier

// The wiring's part of a wait for a slow peer: true when the door is needed elsewhere now (the
// program is asked to stop, the sysop has a key waiting), and the descriptor that wakes the wait
// for that (the local keyboard; -1 for none).
bool slow_peer_wait_interrupted();
int slow_peer_wait_waker();

class LineTransport {
public:
    LineTransport(std::uint8_t com, std::string address);
    virtual ~LineTransport() = default;
    LineTransport(const LineTransport&) = delete;
    LineTransport& operator=(const LineTransport&) = delete;

    // The port has been opened. Only the first open makes the connection; true when this open
    // found or made it (the layers above start now), false when it is not there or the port was
    // opened before.
    bool open();
    bool opened() const { return opened_; }

    // What one look at the input found.
    enum class Read {
        skipped,  // not looked: not yet due, or the output held up for the peer is at the limit
        nothing,  // looked, nothing has come (`now` is when)
        bytes,    // a block came: `bytes` and `count`
        ended,    // end of input or a read error: the peer has gone
    };
    // At most one read per poll interval, and none while the output held up is at the limit
    // (what the peer sends would only add answers to it). Output gathered for long is written on
    // the way.
    Read read(const std::uint8_t*& bytes, std::size_t& count, std::uint64_t& now);
    // The next `read` looks whatever the poll interval.
    void read_at_next_look() {
        reads_to_clock_ = 0;
        last_read_ns_ = 0;
    }
    // False once nothing more can be read (no descriptor, or the input has ended).
    bool readable() const { return in_fd_ >= 0 && !input_over_; }

    // Output. A layer above puts the bytes of one door byte (at most `most`) into the buffer
    // `output_room` gives, then calls `output_added`, which writes a full block and waits for a
    // slow peer. nullptr: the bytes are dropped (no connection, or held up past all patience).
    bool can_send() const { return sending_; }
    std::vector<std::uint8_t>* output_room(std::size_t most) {
        std::size_t pending = gathered_.size() - gathered_start_;
        if (pending == 0) {
            gathered_since_ns_ = monotonic_ns();
            sends_since_clock_ = 0;
        }
        if (pending + most > WRITE_BACKLOG_MOST) return nullptr;
        return &gathered_;
    }
    void output_added() {
        if (gathered_.size() - gathered_start_ >= write_again_at_)
            write_block();
        else if (++sends_since_clock_ >= SENDS_PER_CLOCK_LOOK)
            write_if_aged();
    }
    // Bytes of the line's own (negotiations, a probe) gathered as they are.
    void gather(const std::uint8_t* bytes, std::size_t count);
    // One write of what has gathered, without waiting; true when nothing is left.
    bool write_some();
    // Before the idle wait: what has gathered goes out, as far as the peer takes it now.
    void before_wait();
    // At the program's end: everything gathered written (waiting for a slow peer, within
    // reason), then the line closed the way its form wants.
    void finish();

    // Carrier: the connection is there (looked at once per few poll intervals).
    bool carrier();
    virtual bool cts() { return true; }
    // DSR follows carrier as last looked at (the UART samples both at every window).
    virtual bool dsr() { return connected_ && !hung_up_ && !hangup_signalled(); }
    virtual bool ring() { return false; }
    // Dropping DTR on an opened port hangs up.
    virtual void set_dtr(bool on);
    // RTS is the door's "send on" to the peer: while it is low, the peer's bytes wait where they
    // are (in the socket, the pty or the device, and in the layers' buffers).
    virtual void set_rts(bool on);
    bool rts() const { return rts_; }
    virtual void set_speed(std::uint32_t bits_per_second) { (void)bits_per_second; }

    // The idle wait wakes on the input descriptor only once the port is open and while `on`
    // (the layers above have nothing waiting for the door), so unread bytes never keep it
    // spinning.
    void watch(bool on);
    bool watched() const { return watched_; }
    // The door asked for input since the last idle wait.
    void note_taker() { taker_active_ = true; }
    // A descriptor that becomes readable when a byte or a hang-up may arrive; -1 when none.
    int descriptor() const { return in_fd_; }

    // True when the line reads or writes the terminal open on `terminal_fd`.
    bool uses_terminal(int terminal_fd) const;
    // Start-up refused before the door used the line: `text` written to a caller already there,
    // as far as the peer takes it within a moment.
    void tell_refusal(std::string_view text);
    // In a signal handler about to end the program: what must not stay changed on a borrowed
    // descriptor (its terminal modes, its blocking mode) put back. Async-signal-safe.
    virtual void restore_in_signal() {}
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
    std::string address_;
    int in_fd_ = -1;
    int out_fd_ = -1;
    bool connected_ = false;  // the connection is there (carrier unless hung up)
    bool hung_up_ = false;    // DTR dropped or the hang-up signal: carrier stays off

private:
    // Between two looks at the clock from `output_added`, for the age of gathered output.
    static constexpr std::uint32_t SENDS_PER_CLOCK_LOOK = 256;
    static constexpr std::uint32_t CALLS_PER_CLOCK = 16;

    void input_ended();
    void write_block();
    void write_if_aged();
    void wait_for_peer();
    void write_if_due(std::uint64_t now);
    void output_ended();

    bool opened_ = false;
    bool dtr_ = true;
    bool rts_ = true;  // a line nobody set RTS on (the FOSSIL resident's) is never held
    bool input_over_ = false;    // end of input or a read error: nothing more will come
    bool output_over_ = false;   // a write failed for good: output is dropped
    bool sending_ = false;  // a descriptor to write, no write failed for good, not hung up
    bool in_is_socket_ = false;
    bool out_is_socket_ = false;
    bool watched_ = false;
    bool taker_active_ = false;  // the door asked for input since the last idle wait
    bool signal_seen_ = false;  // the hang-up signal has been acted on
    std::uint32_t reads_to_clock_ = 0;
    std::uint32_t looks_to_clock_ = 0;
    std::uint64_t last_read_ns_ = 0;
    std::uint64_t last_look_ns_ = 0;

    std::uint8_t raw_[READ_BLOCK_BYTES] = {};

    std::vector<std::uint8_t> gathered_;
    std::size_t gathered_start_ = 0;  // bytes before it are written
    std::uint64_t gathered_since_ns_ = 0;
    std::uint32_t sends_since_clock_ = 0;
    std::size_t write_again_at_ = WRITE_BLOCK_BYTES;  // gathered bytes that make a put write
    std::uint64_t written_total_ = 0;   // bytes the peer has taken, for the stuck-peer patience
    std::uint64_t stuck_since_ns_ = 0;  // when held-up output last moved by a block; 0: not held
    std::uint64_t stuck_written_ = 0;   // `written_total_` then
};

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
