// SPDX-License-Identifier: MIT
// The line behind a COM port, as the UART model and the FOSSIL resident see it: bytes in and out,
// the modem lines, and the speed and pacing the port is set to; nothing of the machine behind it
// (its descriptors, the caller's terminal). Host lines (sockets, serial devices, ptys, standard
// I/O) and the test machine's line implement it.
#pragma once

#include <cstdint>

namespace zelvoran {

class Line {
public:
    virtual ~Line() = default;
    // The port has been opened: a listening line accepts its caller here, a connecting one dials.
    virtual void open() = 0;
    // The next byte from the peer, if one has arrived; never waits.
    virtual bool receive(std::uint8_t& byte) = 0;
    // A byte to the peer. A line may gather bytes and write them in blocks: then it writes by
    // itself when a block is full or its oldest byte has waited long enough (the line judges the
    // age), and at `flush`, which the model calls before the idle wait and at the end.
    virtual void send(std::uint8_t byte) = 0;
    virtual void flush() = 0;
    // Modem status as the UART's MSR shows it.
    virtual bool carrier() = 0;  // DCD: the connection is there
    virtual bool cts() = 0;
    virtual bool dsr() { return carrier(); }
    virtual bool ring() { return false; }
    // Modem control from the UART's MCR. Dropping DTR hangs up.
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    // The speed the divisor sets, for serial devices and paced lines.
    virtual void set_speed(std::uint32_t bits_per_second) { (void)bits_per_second; }
    // A paced line delivers bytes at the speed set, as a real line would; or, when the wiring
    // names one, at the speed it shows the caller (a 2400 bps caller on a port locked at 38400).
    virtual bool paced() const { return false; }
    virtual std::uint32_t paced_bps() const { return 0; }  // 0: the speed the divisor sets
};

// The line wired to COM1 to COM4, or nullptr when the port has no wiring (then no carrier).
Line* com_line(std::uint8_t com);

// The far side of a line moved in a way the model only sees when it looks (the test machine's
// caller pushed bytes or changed a modem line): the model looks at its lines at once.
void line_changed();

}  // namespace zelvoran
