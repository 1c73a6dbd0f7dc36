// SPDX-License-Identifier: MIT
// Input: a first byte (bit 0: paced lines), then operations: a byte whose low four bits choose
// the operation and bits 4-5 the port, followed by its operands.
// Drives the UART model with arbitrary register accesses and line events on the test machine,
// with a handler on both COM IRQs, and checks after every step that the interrupt identification
// and the IRQ lines agree with IER, LSR, MSR and MCR.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

inline constexpr int HANDLER_SCAN_LIMIT = 16;
// A driver sends only what it has: a handler that always refilled THR would be an endless storm.
inline constexpr int BYTES_TO_SEND = 64;
int bytes_left = 0;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A driver-like handler: serves each port's causes a bounded number of times, then EOI.
void handler() {
    for (int turn = 0; turn < HANDLER_SCAN_LIMIT; ++turn) {
        bool any = false;
        for (std::uint16_t base : COM_BASE) {
            const std::uint8_t iir = port_in(static_cast<std::uint16_t>(base + UART_IIR));
            if (iir & IIR_NO_INTERRUPT) continue;
            any = true;
            switch (iir & IIR_CAUSE_MASK & ~IIR_NO_INTERRUPT) {
            case IIR_LINE_STATUS: port_in(static_cast<std::uint16_t>(base + UART_LSR)); break;
            case IIR_RX_DATA: port_in(static_cast<std::uint16_t>(base + UART_RBR)); break;
            case IIR_TX_EMPTY:
                if (bytes_left > 0) {
                    --bytes_left;
                    port_out(static_cast<std::uint16_t>(base + UART_THR), 'T');
                }
                break;
            default: port_in(static_cast<std::uint16_t>(base + UART_MSR)); break;
            }
        }
        if (!any) break;
    }
    port_out(PIC_MASTER_COMMAND, PIC_EOI);
}

void check_invariants() {
    bool level[16] = {};
    for (std::uint8_t com = 1; com <= COM_PORTS; ++com) {
        const UartSnapshot s = uart_snapshot(com);
        const std::uint8_t cause = s.iir & IIR_CAUSE_MASK;
        check((s.iir & 0x30) == 0);
        check((s.ier & ~IER_WRITABLE) == 0);
        check((s.mcr & ~MCR_WRITABLE) == 0);
        check(!(s.lsr & LSR_TEMT) || (s.lsr & LSR_THRE));
        const bool pending = !(s.iir & IIR_NO_INTERRUPT);
        check(s.irq_output == (pending && (s.mcr & MCR_OUT2) && !(s.mcr & MCR_LOOPBACK)));
        const bool line_status = (s.ier & IER_LINE_STATUS) && (s.lsr & LSR_ERRORS);
        const bool rx = (s.ier & IER_RX_DATA) && (s.lsr & LSR_DR);
        const bool modem = (s.ier & IER_MODEM_STATUS) && (s.msr & MSR_DELTAS);
        switch (cause) {
        case IIR_NO_INTERRUPT: check(!line_status && !rx && !modem); break;
        case IIR_LINE_STATUS: check(line_status); break;
        case IIR_RX_DATA: check(rx && !line_status); break;
        case IIR_TX_EMPTY: check((s.ier & IER_TX_EMPTY) && !rx && !line_status); break;
        case IIR_MODEM_STATUS: check(modem && !rx && !line_status); break;
        default: check(false);
        }
        if (s.irq_output) level[COM_IRQ[com - 1]] = true;
    }
    for (std::uint8_t irq = 0; irq < 16; ++irq) check(uart_irq_level(irq) == level[irq]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test_machine::bind();
    bytes_left = BYTES_TO_SEND;
    set_interrupt_vector(PIC_MASTER_VECTOR_BASE + 3, handler);
    set_interrupt_vector(PIC_MASTER_VECTOR_BASE + 4, handler);
    port_out(PIC_MASTER_DATA, 0);
    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    if (size > 0 && (next() & 1))
        for (std::uint8_t com = 1; com <= COM_PORTS; ++com) test_machine::line(com).set_paced(true);
    while (i < size) {
        const std::uint8_t op = next();
        const std::uint8_t com = static_cast<std::uint8_t>(1 + ((op >> 4) & 3));
        const std::uint16_t base = COM_BASE[com - 1];
        auto reg = [&]() { return static_cast<std::uint16_t>(base + (next() & (UART_REGISTER_COUNT - 1))); };
        test_machine::TestLine& line = test_machine::line(com);
        switch (op & 0x0F) {
        case 0: case 1: case 2: {
            const std::uint16_t address = reg();
            port_out(address, next());
            break;
        }
        case 3: case 4: case 5: port_in(reg()); break;
        case 6: line.push(std::string(1, static_cast<char>(next()))); break;
        case 7: line.set_carrier(next() & 1); break;
        case 8: line.set_cts(next() & 1); break;
        case 9: test_machine::advance_ms(next() & 0x0F); break;
        case 10: cpu_pause(); break;
        case 11: line.take_sent(); break;
        case 12: if (op & 0x80) interrupts_on(); else interrupts_off(); break;
        case 13: port_out(PIC_MASTER_DATA, next()); break;
        case 14: port_out(PIC_MASTER_COMMAND, PIC_EOI); break;
        default: interrupt_window(); break;
        }
        check_invariants();
    }
    interrupts_on();
    check_invariants();
    return 0;
}
