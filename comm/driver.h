// Driver selection: one set of serial port operations, forwarded to the FOSSIL driver or to the
// kit's own UART driver, with the selected port and the ring sizes the UART driver opens with.
#pragma once

#include <cstdint>

enum class DriverKind : std::uint8_t { fossil, uart };

inline constexpr std::uint16_t DEFAULT_RING_SIZE = 2048;

// The layer's whole state, constant-initialised to its load values.
struct DriverSelectionState {
    DriverKind driver_kind = DriverKind::uart;
    std::uint8_t selected_port = 1;       // 1 = COM1 to 4 = COM4
    bool port_selected_ok = false;        // the last select_port opened or initialised the port
    bool keep_port_as_found = false;      // use the port as the caller left it
    std::uint16_t uart_rx_size = DEFAULT_RING_SIZE;
    std::uint16_t uart_tx_size = DEFAULT_RING_SIZE;
};
extern DriverSelectionState driver_selection;

inline DriverKind& driver_kind = driver_selection.driver_kind;
inline std::uint8_t& selected_port = driver_selection.selected_port;
inline bool& port_selected_ok = driver_selection.port_selected_ok;
inline bool& keep_port_as_found = driver_selection.keep_port_as_found;
inline std::uint16_t& uart_rx_size = driver_selection.uart_rx_size;
inline std::uint16_t& uart_tx_size = driver_selection.uart_tx_size;

void init_driver_selection();
void use_fossil_driver();
void use_uart_driver();

// The UART driver's built-in bases and IRQs, and the ones it is to use.
void get_default_ports(std::uint16_t& base1, std::uint16_t& base2, std::uint16_t& base3,
                       std::uint16_t& base4, std::uint8_t& irq1, std::uint8_t& irq2,
                       std::uint8_t& irq3, std::uint8_t& irq4);
void set_active_ports(std::uint16_t base1, std::uint16_t base2, std::uint16_t base3,
                      std::uint16_t base4, std::uint8_t irq1, std::uint8_t irq2, std::uint8_t irq3,
                      std::uint8_t irq4);

void select_port(std::uint8_t port);
void port_set_baud(std::int32_t speed);
void port_send_char(std::uint8_t ch);
void port_receive_char(std::uint8_t& ch);
bool port_char_waiting();
bool port_carrier();
void port_set_dtr(bool raise);
void port_flush_output();
void port_purge_output();
void port_close(std::uint8_t port);
