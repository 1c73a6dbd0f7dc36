// SPDX-License-Identifier: MIT
// The FOSSIL interface on int 14h (the published FOSSIL standard, revision 5): the function in AH,
// the port in DX (0 for COM1), and the status bits of its answers.
#pragma once

#include <cstdint>

namespace zelvoran {

// Functions (AH).
inline constexpr std::uint8_t FOSSIL_SET_BAUD = 0x00;
inline constexpr std::uint8_t FOSSIL_TRANSMIT = 0x01;  // waits for room
inline constexpr std::uint8_t FOSSIL_RECEIVE = 0x02;   // waits for a byte
inline constexpr std::uint8_t FOSSIL_STATUS = 0x03;
inline constexpr std::uint8_t FOSSIL_INIT = 0x04;
inline constexpr std::uint8_t FOSSIL_DEINIT = 0x05;
inline constexpr std::uint8_t FOSSIL_DTR = 0x06;
inline constexpr std::uint8_t FOSSIL_TIMER_INFO = 0x07;
inline constexpr std::uint8_t FOSSIL_FLUSH_OUTPUT = 0x08;  // returns when all output is sent
inline constexpr std::uint8_t FOSSIL_PURGE_OUTPUT = 0x09;
inline constexpr std::uint8_t FOSSIL_PURGE_INPUT = 0x0A;
inline constexpr std::uint8_t FOSSIL_TRANSMIT_NO_WAIT = 0x0B;
inline constexpr std::uint8_t FOSSIL_PEEK = 0x0C;

inline constexpr std::uint16_t FOSSIL_SIGNATURE = 0x1954;  // AX after a successful init

// Status (function 03h and the results of 00h and 01h): AH line status, AL modem status.
inline constexpr std::uint8_t FOSSIL_AH_RDA = 0x01;      // input available
inline constexpr std::uint8_t FOSSIL_AH_OVRN = 0x02;     // input lost
inline constexpr std::uint8_t FOSSIL_AH_THRE = 0x20;     // room in the output buffer
inline constexpr std::uint8_t FOSSIL_AH_TSRE = 0x40;     // output buffer empty
inline constexpr std::uint8_t FOSSIL_AH_TIMEOUT = 0x80;  // receive with no caller to wait for
inline constexpr std::uint8_t FOSSIL_AL_ALWAYS = 0x08;
inline constexpr std::uint8_t FOSSIL_AL_DCD = 0x80;      // carrier detect

// Function 00h, AL: speed code in bits 7-5 (19200, 38400, 300, 600, 1200, 2400, 4800, 9600),
// parity in 4-3, stop bits in 2, word length in 1-0.
inline constexpr std::uint8_t FOSSIL_BAUD_SHIFT = 5;
inline constexpr std::uint32_t FOSSIL_BAUD_RATES[8] = {19200, 38400, 300, 600,
                                                       1200,  2400,  4800, 9600};
// The low five bits of AL for 8 data bits, no parity, 1 stop bit.
inline constexpr std::uint8_t FOSSIL_LINE_8N1 = 0x03;

}  // namespace zelvoran
