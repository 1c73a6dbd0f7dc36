// SPDX-License-Identifier: MIT
// The FOSSIL driver: thin calls of the FOSSIL resident on interrupt 14h.
#include "comm/fossil.h"

#include "platform/cpu.h"
#include "platform/module_state.h"

namespace zelvoran {

// An operation loads a register set, raises the interrupt and takes its answer, where it has one,
// from the registers that come back. The port number here is the only state kept, so a change of
// port takes effect with the next call. Input can be polled through the status call, which leaves
// a waiting byte with the driver.
constinit std::uint16_t fossil_port = 0;
ZELVORAN_MODULE_STATE(fossil_port);

namespace {

struct SpeedCode {
    std::int32_t speed;
    std::uint8_t al;
};

// The speeds above 38400 reuse the codes of 300, 600 and 1200.
constexpr SpeedCode SPEED_TABLE[] = {
    {300, 0x43},   {600, 0x63},   {1200, 0x83},  {2400, 0xA3},  {4800, 0xC3},   {9600, 0xE3},
    {19200, 0x03}, {38400, 0x23}, {57600, 0x43}, {76800, 0x63}, {115200, 0x83},
};
constexpr std::uint8_t DEFAULT_SPEED_CODE = 0x03;  // 19200

// One FOSSIL call: function in AH, the port in DX, AL as given.
Registers fossil_call(std::uint8_t function, std::uint8_t al = 0) {
    Registers r;
    r.set_ah(function);
    r.set_al(al);
    r.dx = fossil_port;
    interrupt_call(intr::FOSSIL, r);
    return r;
}

}  // namespace

std::uint8_t fossil_speed_code(std::int32_t speed) {
    // The match is exact: 57600 finds 0x43, while 14400 has no row and falls through to the
    // default, 0x03.
    for (const SpeedCode& entry : SPEED_TABLE)
        if (entry.speed == speed) return entry.al;
    return DEFAULT_SPEED_CODE;
}

void fossil_set_speed(std::int32_t speed) { fossil_call(FOSSIL_SET_BAUD, fossil_speed_code(speed)); }

void fossil_send(std::uint8_t ch) { fossil_call(FOSSIL_TRANSMIT, ch); }

bool fossil_receive(std::uint8_t& ch) {
    ch = 0;
    // The status is asked first, so that the receive call is made only with a byte waiting;
    // otherwise ch keeps the 0 set above.
    if (!(fossil_call(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA)) return false;
    ch = fossil_call(FOSSIL_RECEIVE).al();
    return true;
}

bool fossil_char_waiting() { return fossil_call(FOSSIL_STATUS).ah() & FOSSIL_AH_RDA; }

bool fossil_carrier() { return fossil_call(FOSSIL_STATUS).al() & FOSSIL_AL_DCD; }

bool fossil_init() {
    Registers r;
    r.set_ah(FOSSIL_INIT);
    r.bx = 0;
    r.dx = fossil_port;
    interrupt_call(intr::FOSSIL, r);
    // The whole of AX must match, not one half of it.
    return r.ax == FOSSIL_SIGNATURE;
}

void fossil_deinit() { fossil_call(FOSSIL_DEINIT); }

void fossil_set_dtr(bool raise) { fossil_call(FOSSIL_DTR, raise ? 1 : 0); }

void fossil_flush_output() { fossil_call(FOSSIL_FLUSH_OUTPUT); }

void fossil_purge_output() { fossil_call(FOSSIL_PURGE_OUTPUT); }

void fossil_purge_input() { fossil_call(FOSSIL_PURGE_INPUT); }

}  // namespace zelvoran
