// The FOSSIL driver: every serial operation as one or two calls of a FOSSIL resident through
// software interrupt 14h, the function in AH and the port in DX.
#pragma once

#include <cstdint>

namespace zelvoran {

// FOSSIL functions (AH).
inline constexpr std::uint8_t FOSSIL_SET_SPEED = 0x00;
inline constexpr std::uint8_t FOSSIL_TRANSMIT = 0x01;  // waits for room
inline constexpr std::uint8_t FOSSIL_RECEIVE = 0x02;   // waits for a byte
inline constexpr std::uint8_t FOSSIL_STATUS = 0x03;
inline constexpr std::uint8_t FOSSIL_INIT = 0x04;
inline constexpr std::uint8_t FOSSIL_DEINIT = 0x05;
inline constexpr std::uint8_t FOSSIL_DTR = 0x06;
inline constexpr std::uint8_t FOSSIL_FLUSH_OUTPUT = 0x08;  // returns when all output is sent
inline constexpr std::uint8_t FOSSIL_PURGE_OUTPUT = 0x09;
inline constexpr std::uint8_t FOSSIL_PURGE_INPUT = 0x0A;

inline constexpr std::uint16_t FOSSIL_SIGNATURE = 0x1954;  // AX after a successful init
inline constexpr std::uint8_t FOSSIL_STATUS_RX_READY = 0x01;  // status AH: received data ready
inline constexpr std::uint8_t FOSSIL_STATUS_DCD = 0x80;       // status AL: carrier detect

// Line setting (AL of set speed): the low five bits are always 8 data bits, no parity, 1 stop
// bit; bits 7 to 5 carry the speed code.
inline constexpr std::uint8_t FOSSIL_LINE_8N1 = 0x03;

// The FOSSIL port, 0 for COM1; every call passes it in DX.
extern std::uint16_t fossil_port;

// AL for a speed: the exact value looked up in the speed table, 19200's code when absent.
std::uint8_t fossil_speed_code(std::int32_t speed);

void fossil_set_speed(std::int32_t speed);
void fossil_send(std::uint8_t ch);
bool fossil_receive(std::uint8_t& ch);
bool fossil_char_waiting();
bool fossil_carrier();
bool fossil_init();
void fossil_deinit();
void fossil_set_dtr(bool raise);
void fossil_flush_output();
void fossil_purge_output();
void fossil_purge_input();

}  // namespace zelvoran
