// SPDX-License-Identifier: MIT
// Inside the PC model: the I/O port bus, the interrupt controllers' input lines, the software
// interrupt services and the interrupt windows at which devices and the host get their turn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"

namespace zelvoran {

// A device claims a range of I/O ports. Unclaimed ports read FFh and ignore writes.
using PortRead = std::uint8_t (*)(void* device, std::uint16_t address);
using PortWrite = void (*)(void* device, std::uint16_t address, std::uint8_t value);
void bus_map(std::uint16_t first, std::uint16_t last, void* device, PortRead read, PortWrite write);

// Work a device or the host does at the interrupt windows (below).
using WindowHook = void (*)();

// The bus's state, held by the machine: the devices by port, the hooks of the windows and the
// count to their next turn. A new bus has no device and no hook.
struct Bus {
    struct Device {
        void* device;
        PortRead read;
        PortWrite write;
    };
    static constexpr std::size_t MAX_DEVICES = 127;  // indices 1..127 in the port map; 0: unclaimed
    static constexpr std::size_t MAX_HOOKS = 16;
    static constexpr std::size_t MAX_SAFE_POINTS = 4;

    Bus();
    Device devices[MAX_DEVICES + 1];
    std::uint8_t device_count = 0;
    std::uint8_t port_device[0x10000] = {};  // 0: unclaimed
    WindowHook hooks[MAX_HOOKS] = {};
    std::uint8_t hook_count = 0;
    WindowHook sparse_hooks[MAX_HOOKS] = {};
    std::uint8_t sparse_hook_count = 0;
    // The one count a window makes: the hooks run when it reaches 0. With hooks of every window
    // it is 1 and the sparse hooks keep their own count; with only sparse hooks it is theirs.
    std::uint32_t windows_to_hooks = 1;
    std::uint16_t windows_to_sparse = 1;  // with hooks of every window: the sparse hooks' turn at 0
    bool in_hooks = false;  // a hook's own port accesses run no hooks and take no interrupts
    WindowHook safe_points[MAX_SAFE_POINTS] = {};
    std::uint8_t safe_point_count = 0;
};

// The level of an interrupt request line 0 to 15 at the controllers' inputs (edge-triggered, as
// the PC programs its 8259s: a rising edge sets the request, which stands while the line stays
// high and is withdrawn if it falls before the request is taken).
void irq_line(std::uint8_t irq, bool high);
// The same for a device wired to one input for good: the input found once, its level set at each
// change (a level it already has is no edge and does nothing). Inline, as a UART's output moves
// several times a byte.
struct IrqPins {
    std::uint8_t levels;    // the input levels, for edge detection
    std::uint8_t requests;  // the IRR: edges latched while their lines stay high
};
struct IrqInput {
    IrqPins* pins;  // the master's or the slave's
    std::uint8_t bit;
};
IrqInput irq_input(std::uint8_t irq);  // irq 0 to 15

// Whether a request could be taken: set by every new request and worked out exactly when a
// request is taken, a mask or a level in service changes; a window that finds it set while the
// flag is set looks at the controllers.
extern bool pic_request_pending;

inline void irq_input_set(IrqInput input, bool high) {
    IrqPins& pins = *input.pins;
    if (((pins.levels & input.bit) != 0) == high) return;  // no edge
    pins.levels ^= input.bit;
    if (high) {  // a rising edge latches the request
        pins.requests |= input.bit;
        pic_request_pending = true;
    } else {  // a falling one withdraws it unless it was taken
        pins.requests = static_cast<std::uint8_t>(pins.requests & ~input.bit);
    }
}

// An IRQ line that the devices on it drive together, as COM1 and COM3 share IRQ 4: high while any
// of them drives it (a wired OR). Each device joins it once and drives it with the bit it got.
struct SharedIrq {
    IrqInput input{};
    std::uint8_t drivers = 0;  // the devices driving it high, one bit each
    std::uint8_t joined = 0;

    std::uint8_t join() { return static_cast<std::uint8_t>(1u << joined++); }
    // A device's output changed (it must have): the controller's input follows the wired OR.
    void toggle(std::uint8_t bit) {
        drivers ^= bit;
        irq_input_set(input, drivers != 0);  // no edge: nothing
    }
};

// A software interrupt service (BIOS, DOS, FOSSIL, multiplex) serving `interrupt_call(number)`.
using SoftwareInterrupt = void (*)(Registers& registers);
void software_interrupt_set(std::uint8_t number, SoftwareInterrupt service);

// Work a device or the host does at every interrupt window, before pending interrupts are taken
// (a line moving a received byte into a free receive register, gathered output, the display).
// A hook is kept once however often it is added; it must be cheap when it has nothing to do, as
// the drivers make several port accesses a byte. A hook's own port accesses run no hooks.
void window_hook_add(WindowHook hook);
// Work done at the windows where hooks run (with only sparse hooks, those where they run), once
// they have run, outside them and before interrupts are taken: the place where the program may
// end (a hook may not, as every later window would then count as inside it). A check that cannot
// act in this window asks for the next with `window_hooks_due`. Kept once however often it is
// added; cleared by a reset like the hooks.
void window_safe_point_add(WindowHook check);

// Work that needs a turn only now and then (a look at the lines behind the COM ports, the display):
// it runs at the first window after `window_hooks_due` or after a wait, and
// otherwise once every SPARSE_HOOK_WINDOWS windows, so that a window with nothing due costs a few
// instructions. Kept once however often it is added, like the hooks of every window.
inline constexpr std::uint16_t SPARSE_HOOK_WINDOWS = 1024;
void window_hook_add_sparse(WindowHook hook);
// The sparse hooks run at the next window: a device has work there that cannot wait (a freed
// receive register, a line that changed, a paced line's clock). A hook may ask it for the window
// after its own.
void window_hooks_due();

// An interrupt window: the hooks run, then, while the flag is set, each pending unmasked request
// calls its vector with the flag clear.
void interrupt_window();

// Builds the machine anew (pc/pc_machine.h: the bus, the controllers, the IRQ lines, the COM lines
// and the UARTs) and puts the CPU, the vector table, the FOSSIL, the BIOS state,
// `machine_answers()`, the test lines and the interrupt log back to their start; then installs the
// software interrupt services. Only the model's own hooks remain:
// whoever adds a hook adds it again after a reset. The interrupt flag starts set, the vectors of
// IRQ 0-15 hold the BIOS's handlers (which acknowledge and return), the masks are the BIOS's.
void machine_reset();

}  // namespace zelvoran
