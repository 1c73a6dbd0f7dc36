// SPDX-License-Identifier: MIT
// The machine of the PC model: its parts built and rebuilt, the I/O port bus and the interrupt
// windows between them, and what the model does with all of its controllers and UARTs at once.
#include "platform/pc/pc_machine.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/machine.h"
#include "platform/pc/backend.h"
#include "platform/pc/model.h"

namespace zelvoran {

namespace {

[[noreturn]] void model_fault(const char* what) {
    std::fprintf(stderr, "zelvoran: PC model: %s\n", what);
    std::abort();
}

using Device = Bus::Device;

inline constexpr std::uint8_t UNCLAIMED_PORT_VALUE = 0xFF;
std::uint8_t read_unclaimed(void*, std::uint16_t) { return UNCLAIMED_PORT_VALUE; }
void write_unclaimed(void*, std::uint16_t, std::uint8_t) {}
// Index 0 of the port map: every access finds a device, so it needs no test of its own.
inline constexpr Device UNCLAIMED_DEVICE{nullptr, read_unclaimed, write_unclaimed};

inline constexpr std::size_t MAX_DEVICES = Bus::MAX_DEVICES;
inline constexpr std::size_t MAX_HOOKS = Bus::MAX_HOOKS;
inline constexpr std::size_t MAX_SAFE_POINTS = Bus::MAX_SAFE_POINTS;

Bus& bus = pc_machine.bus;

void add_hook(WindowHook* hooks, std::uint8_t& count, WindowHook hook) {
    for (std::uint8_t i = 0; i < count; ++i)
        if (hooks[i] == hook) return;
    if (count == MAX_HOOKS) model_fault("too many interrupt window hooks");
    hooks[count++] = hook;
}

// While the hooks run, no window inside them reaches the count's end.
inline constexpr std::uint32_t WINDOWS_NEVER = ~std::uint32_t{0};

void take_interrupts() {
    if (cpu_interrupt_flag && pic_request_pending && !bus.in_hooks) pic_deliver();
}

// The hooks of the window, then its safe points outside them, then the interrupts.
[[gnu::noinline]] void run_hooks() {
    const bool sparse = bus.hook_count == 0 || --bus.windows_to_sparse == 0;
    bus.in_hooks = true;
    bus.windows_to_hooks = WINDOWS_NEVER;
    for (std::uint8_t i = 0; i < bus.hook_count; ++i) bus.hooks[i]();
    if (sparse) {
        bus.windows_to_sparse = SPARSE_HOOK_WINDOWS;  // before the hooks: one may ask for the next
        for (std::uint8_t i = 0; i < bus.sparse_hook_count; ++i) bus.sparse_hooks[i]();
    }
    bus.in_hooks = false;
    bus.windows_to_hooks = bus.hook_count != 0 ? 1 : bus.windows_to_sparse;
    for (std::uint8_t i = 0; i < bus.safe_point_count; ++i) bus.safe_points[i]();
    take_interrupts();
}

// The window after every port access: one count and the interrupt test when nothing is due. A
// window inside a hook (its own port access) does nothing: the outer window takes the interrupts
// once every hook has run.
inline void window() {
    if (--bus.windows_to_hooks == 0) [[unlikely]]
        run_hooks();
    else if (cpu_interrupt_flag && pic_request_pending) [[unlikely]]
        take_interrupts();
}

}  // namespace

Bus::Bus() : devices{UNCLAIMED_DEVICE} {}

PcMachine::PcMachine() {
    for (std::uint8_t irq = 0; irq < IRQ_COUNT; ++irq) irqs[irq].input = pics.input(irq);
    for (std::uint8_t i = 0; i < COM_PORTS; ++i) {
        const auto com = static_cast<std::uint8_t>(i + 1);
        lines[i] = ComLine(com, com_line);
        uarts[i] = Uart(COM_BASE[i], irqs[COM_IRQ[i]], lines[i]);
    }
}

// Built again by every reset; until the first, as a reset leaves it.
PcMachine pc_machine;

void bus_map(std::uint16_t first, std::uint16_t last, void* device, PortRead read,
             PortWrite write) {
    if (bus.device_count == MAX_DEVICES) model_fault("too many devices on the port bus");
    const std::uint8_t index = ++bus.device_count;
    bus.devices[index] =
        Device{device, read ? read : read_unclaimed, write ? write : write_unclaimed};
    for (std::uint32_t port = first; port <= last; ++port) bus.port_device[port] = index;
}

std::uint8_t port_in(std::uint16_t address) {
    const Device& d = bus.devices[bus.port_device[address]];
    const std::uint8_t value = d.read(d.device, address);
    window();
    return value;
}

void port_out(std::uint16_t address, std::uint8_t value) {
    const Device& d = bus.devices[bus.port_device[address]];
    d.write(d.device, address, value);
    window();
}

void window_hook_add(WindowHook hook) {
    if (bus.hook_count == 0 && !bus.in_hooks) {  // from now on the count is the sparse hooks' own
        bus.windows_to_sparse = static_cast<std::uint16_t>(
            bus.windows_to_hooks < SPARSE_HOOK_WINDOWS ? bus.windows_to_hooks : SPARSE_HOOK_WINDOWS);
        bus.windows_to_hooks = 1;
    }
    add_hook(bus.hooks, bus.hook_count, hook);
}

void window_hook_add_sparse(WindowHook hook) {
    add_hook(bus.sparse_hooks, bus.sparse_hook_count, hook);
}

void window_hooks_due() {
    bus.windows_to_sparse = 1;
    if (!bus.in_hooks) bus.windows_to_hooks = 1;  // inside them: set when they end
}

void window_safe_point_add(WindowHook check) {
    for (std::uint8_t i = 0; i < bus.safe_point_count; ++i)
        if (bus.safe_points[i] == check) return;
    if (bus.safe_point_count == MAX_SAFE_POINTS) model_fault("too many interrupt window safe points");
    bus.safe_points[bus.safe_point_count++] = check;
}

void interrupt_window() { window(); }

// The controllers.

void pic_reset() { pc_machine.pics.map(); }
void pic_deliver() { pc_machine.pics.deliver(); }
PicSnapshot pic_snapshot(bool slave) { return pc_machine.pics.snapshot(slave); }
IrqInput irq_input(std::uint8_t irq) { return pc_machine.pics.input(irq); }

void irq_line(std::uint8_t irq, bool high) {
    if (irq < IRQ_COUNT) irq_input_set(irq_input(irq), high);
}

// The UARTs and the lines behind them.

Line* com_line_opened(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS) return nullptr;
    return pc_machine.lines[com - 1].opened();
}

namespace {

// The sparse window hook: a look at every open line.
void uart_window() {
    bool any_paced = false;
    for (Uart& u : pc_machine.uarts) {
        if (u.line_open) {
            u.look();
            any_paced = any_paced || u.paced;
        }
        u.line_moved = false;
    }
    pc_machine.any_paced = any_paced;
    if (any_paced) window_hooks_due();  // the clock moves frames on: look again next time
}

}  // namespace

void uart_flush_lines() {
    for (Uart& u : pc_machine.uarts)
        if (u.line_open) u.flush_line();
}

bool uart_wait_for_transmitters() {
    if (!pc_machine.any_paced) return false;  // asked at a wait loop's every turn
    std::uint64_t next = ~std::uint64_t{0};
    for (Uart& u : pc_machine.uarts) {
        std::uint64_t due;
        if (u.transmitter_due(due) && due < next) next = due;
    }
    if (next == ~std::uint64_t{0}) return false;
    pc_backend.wait_until_ns(next);
    return true;
}

void uart_finish_sending() {
    for (Uart& u : pc_machine.uarts) u.finish_sending();
}

void uart_reset() {
    for (Uart& u : pc_machine.uarts) u.map_registers();
    window_hook_add_sparse(uart_window);
    pc_backend.before_wait(uart_flush_lines);
    pc_backend.on_halt(uart_flush_lines);
}

UartSnapshot uart_snapshot(std::uint8_t com) {
    if (com < 1 || com > COM_PORTS) return UartSnapshot{};
    return pc_machine.uarts[com - 1].snapshot();
}

void uart_lines_changed() {
    for (Uart& u : pc_machine.uarts) u.line_moved = true;
    window_hooks_due();
}

bool uart_irq_level(std::uint8_t irq) {
    return irq < IRQ_COUNT && pc_machine.irqs[irq].drivers != 0;
}

// The whole machine.

void machine_reset() {
    std::destroy_at(&pc_machine);
    std::construct_at(&pc_machine);
    // The first window after a wait gives every sparse hook its turn.
    pc_backend.before_wait(window_hooks_due);

    machine_answers() = MachineAnswers{};
    cpu_reset();
    pic_reset();
    bios_irq_handlers_install();
    if (pc_backend.reset) pc_backend.reset();
    uart_reset();
    fossil_reset();
    bios_reset();

    software_interrupt_set(intr::VIDEO, bios_video_service);
    software_interrupt_set(intr::EQUIPMENT, bios_equipment_service);
    software_interrupt_set(intr::FOSSIL, fossil_service);
    software_interrupt_set(intr::SYSTEM, bios_system_service);
    software_interrupt_set(intr::DOS, dos_service);
    software_interrupt_set(intr::MULTIPLEX, multiplex_service);
}

}  // namespace zelvoran
