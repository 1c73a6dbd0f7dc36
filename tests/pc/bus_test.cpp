// The port bus and the interrupt windows: devices on their ports, hooks at every window.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "support/kit_test.h"

namespace {

int hook_runs = 0;
int nested_runs = 0;

void counting_hook() { ++hook_runs; }
void hook_with_port_access() {
    ++nested_runs;
    port_in(0x300);  // its own window runs no hooks
}

struct Latch {
    std::uint8_t value = 0;
    std::uint16_t last_address = 0;
};

using BusTest = KitTest;

TEST_F(BusTest, DeviceServesItsRange) {
    static Latch latch;
    latch = Latch{};
    bus_map(0x310, 0x313, &latch,
            [](void* d, std::uint16_t a) {
                static_cast<Latch*>(d)->last_address = a;
                return static_cast<Latch*>(d)->value;
            },
            [](void* d, std::uint16_t a, std::uint8_t v) {
                static_cast<Latch*>(d)->last_address = a;
                static_cast<Latch*>(d)->value = v;
            });
    port_out(0x312, 0x42);
    EXPECT_EQ(latch.last_address, 0x312);
    EXPECT_EQ(port_in(0x313), 0x42);
    EXPECT_EQ(port_in(0x314), 0xFF);
    EXPECT_EQ(port_in(0x30F), 0xFF);
}

TEST_F(BusTest, HooksRunAtEveryWindowOnceEach) {
    hook_runs = 0;
    window_hook_add(counting_hook);
    window_hook_add(counting_hook);
    port_in(0x300);
    port_out(0x300, 0);
    cpu_pause();
    interrupts_off();
    interrupts_on();
    EXPECT_EQ(hook_runs, 4);
}

TEST_F(BusTest, HookPortAccessDoesNotRunTheHooksAgain) {
    nested_runs = 0;
    window_hook_add(hook_with_port_access);
    cpu_pause();
    EXPECT_EQ(nested_runs, 1);
}

TEST_F(BusTest, ResetKeepsOnlyTheModelsOwnHooks) {
    hook_runs = 0;
    window_hook_add(counting_hook);
    machine_reset();
    cpu_pause();
    EXPECT_EQ(hook_runs, 0);
}

}  // namespace
