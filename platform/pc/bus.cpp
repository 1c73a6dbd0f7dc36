// The I/O port bus of the PC model, the interrupt windows and the reset of the whole machine.
#include "platform/pc/bus.h"

#include <cstdio>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/pc/backend.h"
#include "platform/pc/model.h"

namespace zelvoran {

namespace {

[[noreturn]] void model_fault(const char* what) {
    std::fprintf(stderr, "zelvoran: PC model: %s\n", what);
    std::abort();
}

struct Device {
    void* device;
    PortRead read;
    PortWrite write;
};

inline constexpr std::uint8_t UNCLAIMED_PORT_VALUE = 0xFF;
std::uint8_t read_unclaimed(void*, std::uint16_t) { return UNCLAIMED_PORT_VALUE; }
void write_unclaimed(void*, std::uint16_t, std::uint8_t) {}
// Index 0 of the port map: every access finds a device, so it needs no test of its own.
inline constexpr Device UNCLAIMED_DEVICE{nullptr, read_unclaimed, write_unclaimed};

inline constexpr std::size_t MAX_DEVICES = 127;  // indices 1..127 in the port map; 0: unclaimed
inline constexpr std::size_t MAX_HOOKS = 16;
inline constexpr std::size_t MAX_SAFE_POINTS = 4;

struct Bus {
    Device devices[MAX_DEVICES + 1]{UNCLAIMED_DEVICE};
    std::uint8_t device_count;
    std::uint8_t port_device[0x10000];  // 0: unclaimed
    WindowHook hooks[MAX_HOOKS];
    std::uint8_t hook_count;
    WindowHook sparse_hooks[MAX_HOOKS];
    std::uint8_t sparse_hook_count;
    // The one count a window makes: the hooks run when it reaches 0. With hooks of every window
    // it is 1 and the sparse hooks keep their own count; with only sparse hooks it is theirs.
    std::uint32_t windows_to_hooks;
    std::uint16_t windows_to_sparse;  // with hooks of every window: the sparse hooks' turn at 0
    bool in_hooks;  // a hook's own port accesses run no hooks and take no interrupts
    WindowHook safe_points[MAX_SAFE_POINTS];
    std::uint8_t safe_point_count;
};
Bus bus;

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

void machine_reset() {
    bus.device_count = 0;
    for (auto& d : bus.port_device) d = 0;
    bus.hook_count = 0;
    bus.sparse_hook_count = 0;
    bus.windows_to_sparse = 1;
    bus.windows_to_hooks = 1;
    bus.in_hooks = false;
    bus.safe_point_count = 0;
    // The first window after a wait gives every sparse hook its turn.
    pc_backend.before_wait(window_hooks_due);

    machine_answers() = MachineAnswers{};
    cpu_reset();
    pic_reset();
    com_lines_reset();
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
