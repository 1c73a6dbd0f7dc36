// SPDX-License-Identifier: MIT
#include "comm_support.h"

#include "byte_pattern.h"

#include "platform/cpu.h"
#include "support/serial_drivers.h"

using namespace zelvoran;

namespace comm_test {

void start() {
    test_machine::bind();
    start_serial_drivers();
}

namespace {

bool quiet() {
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        const UartPort& p = uart_port(com);
        if (!p.is_open) continue;
        if (test_machine::line(com).pending_input() > 0) return false;
        const bool held = p.status & (TX_HELD_CTS | TX_HELD_XOFF);
        if (!held && !(p.status & TX_EMPTY)) return false;
    }
    return true;
}

}  // namespace

void settle() {
    for (int turn = 0; turn < 1000000 && !quiet(); ++turn) cpu_pause();
    for (int turn = 0; turn < 16; ++turn) cpu_pause();
}

void receive(std::uint8_t com, const std::string& bytes) {
    test_machine::line(com).push(bytes);
    settle();
}

std::uint8_t reg(std::uint8_t com, std::uint16_t offset) {
    return port_in(static_cast<std::uint16_t>(default_port_table.base[com - 1] + offset));
}

std::uint16_t divisor(std::uint8_t com) {
    const std::uint16_t base = default_port_table.base[com - 1];
    const std::uint8_t lcr = port_in(base + UART_LCR);
    port_out(base + UART_LCR, static_cast<std::uint8_t>(lcr | LCR_DLAB));
    const std::uint16_t value =
        static_cast<std::uint16_t>(port_in(base + UART_DLL) | (port_in(base + UART_DLM) << 8));
    port_out(base + UART_LCR, lcr);
    return value;
}

bool irq_masked(std::uint8_t irq) {
    if (irq < 8) return port_in(PIC_MASTER_DATA) & (1u << irq);
    return port_in(PIC_SLAVE_DATA) & (1u << (irq - 8));
}

std::string all_byte_values(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(pattern_byte(i));
    return bytes;
}

void sentinel_handler() {}

}  // namespace comm_test
