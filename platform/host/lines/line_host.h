// SPDX-License-Identifier: MIT
// Inside the host: the lines behind the COM ports on Linux. A `HostLine` is the model's `Line`
// made of three layers: the transport (line_transport.h: descriptors, gathering, back-pressure,
// a stuck peer, carrier, the hang-up), the TELNET layer above it when the wiring says `telnet`
// (telnet_layer.h: IAC, options, NAWS), and the caller's charset on top (caller_charset.h: UTF-8
// or code page 437, finding out which, held sequences, home after a clear). The forms (listening
// and connecting sockets, borrowed descriptors, serial devices, ptys) are transports.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/lines/caller_charset.h"
#include "platform/host/lines/line_transport.h"
#include "platform/host/lines/telnet_layer.h"
#include "platform/pc/line.h"

namespace zelvoran {

namespace host_lines {

// How long the start of a caller's key sequence waits for the rest of it, unless the wiring says
// (`esc=MS`); a real serial device's does not wait unless it says.
inline constexpr std::uint32_t DEFAULT_ESCAPE_PATIENCE_MS = 250;
// A driver sets its port up in far less than this after opening it (a program that polls the
// port without waiting or asking the caller's window gets the caller's bytes after it).
inline constexpr std::uint64_t PORT_SET_UP_NS = 20'000'000;

struct LineOptions {
    bool telnet = false;  // TELNET on the line: IAC escaped out, negotiations taken out of input
    bool paced = false;   // the UART model delivers bytes at the speed set
    std::uint32_t paced_bps = 0;  // paced=BPS: at this speed instead, whatever the divisor
    bool utf8 = false;    // the caller's terminal speaks UTF-8: code page 437 shown as UTF-8
    bool auto_charset = false;  // find out whether the caller's terminal is UTF-8
    std::uint32_t escape_patience_ms = DEFAULT_ESCAPE_PATIENCE_MS;
};

class HostLine final : public Line {
public:
    HostLine(LineOptions options, std::unique_ptr<LineTransport> transport);
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // What the UART model and the FOSSIL resident see.
    void open() override;
    bool receive(std::uint8_t& byte) override;
    void send(std::uint8_t byte) override;
    void flush() override { transport_->write_some(); }
    bool carrier() override;
    bool cts() override { return transport_->cts(); }
    bool dsr() override { return transport_->dsr(); }
    bool ring() override { return transport_->ring(); }
    void set_dtr(bool on) override { transport_->set_dtr(on); }
    void set_rts(bool on) override { transport_->set_rts(on); }
    void set_speed(std::uint32_t bits_per_second) override {
        transport_->set_speed(bits_per_second);
    }
    bool paced() const override { return options_.paced; }
    std::uint32_t paced_bps() const override { return options_.paced_bps; }

    // What the wiring asks besides: the caller's terminal, and the line's descriptor. The first
    // question after the port is opened takes what the caller has sent by then (its answers to
    // the door's offers), keeping its keys for the door, and ends the port's set-up.
    bool window_size(std::uint16_t& columns, std::uint16_t& rows);
    void set_utf8(bool on) { charset_.set_utf8(on); }
    bool utf8() const { return charset_.utf8(); }
    // A descriptor that becomes readable when a byte or a hang-up may arrive, for the idle wait;
    // -1 when there is none.
    int wait_descriptor() const { return transport_->descriptor(); }
    bool uses_terminal(int terminal_fd) const { return transport_->uses_terminal(terminal_fd); }
    void tell_refusal(std::string_view text) { transport_->tell_refusal(text); }
    // Before the idle wait: what has gathered goes out, as far as the peer takes it now. A wait
    // after the port opened ends its set-up.
    void write_gathered();
    // The moment of the line's clock that something held falls due with no byte coming, for
    // the idle wait; 0 when nothing is.
    std::uint64_t next_due_ns() const { return charset_.due_ns(); }
    // At the program's end: everything gathered written, then the line closed.
    void finish() { transport_->finish(); }
    void restore_in_signal() { transport_->restore_in_signal(); }
    bool opened() const { return transport_->opened(); }
    const std::string& address() const { return transport_->address(); }

private:
    bool fill();
    void take_input(const std::uint8_t* bytes, std::size_t count);
    void detection_due() {
        if (charset_.detecting()) charset_.detection_due(monotonic_ns());
    }
    void take_start();
    void start_detection();
    TelnetHooks telnet_hooks();
    CharsetHooks charset_hooks();

    LineOptions options_;
    std::unique_ptr<LineTransport> transport_;
    CallerCharset charset_;
    std::unique_ptr<TelnetLayer> telnet_;  // none without TELNET
    bool start_taken_ = false;  // what the caller sent by the door's first question was taken
    // The port's set-up is over (the program has asked the caller's window or waited for input
    // since the port opened, or PORT_SET_UP_NS has passed): until then the caller's bytes wait in
    // the line, as a real line's wait in the modem, so that the driver's clearing reads and
    // purges lose none of them.
    bool set_up_ = false;
    std::uint64_t opened_ns_ = 0;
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

// The transports of the forms alone, for tests of the transport.
std::unique_ptr<LineTransport> make_borrowed_transport(std::uint8_t com, int in_fd, int out_fd,
                                                       std::string address);

}  // namespace host_lines

}  // namespace zelvoran
