// SPDX-License-Identifier: MIT
// The port bus and the interrupt windows: devices on their ports, hooks at every window, sparse
// hooks now and then and whenever work is due.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/host/host.h"
#include "platform/pc/bus.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

int hook_runs = 0;
int nested_runs = 0;
int sparse_runs = 0;
bool asks_again = false;

void counting_hook() { ++hook_runs; }
void sparse_hook() {
    ++sparse_runs;
    if (asks_again) window_hooks_due();
}

// Windows until the sparse hook next runs, at most two rounds of them.
int windows_to_sparse_run() {
    const int before = sparse_runs;
    for (int windows = 1; windows <= 2 * SPARSE_HOOK_WINDOWS; ++windows) {
        cpu_pause();
        if (sparse_runs != before) return windows;
    }
    return 0;
}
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

TEST_F(BusTest, SparseHooksRunNowAndThen) {
    sparse_runs = 0;
    asks_again = false;
    window_hook_add_sparse(sparse_hook);
    window_hook_add_sparse(sparse_hook);  // kept once
    windows_to_sparse_run();              // in step with the countdown
    EXPECT_EQ(sparse_runs, 1);
    EXPECT_EQ(windows_to_sparse_run(), SPARSE_HOOK_WINDOWS);
    EXPECT_EQ(windows_to_sparse_run(), SPARSE_HOOK_WINDOWS);
}

TEST_F(BusTest, SparseHooksRunAtTheNextWindowWhenWorkIsDueOrAWaitEnded) {
    sparse_runs = 0;
    asks_again = false;
    window_hook_add_sparse(sparse_hook);
    windows_to_sparse_run();
    window_hooks_due();
    EXPECT_EQ(windows_to_sparse_run(), 1);
    host_wait_for_input(1);  // the test clock moves instead of waiting
    EXPECT_EQ(windows_to_sparse_run(), 1);
    asks_again = true;  // a hook that asks for the window after its own
    window_hooks_due();
    EXPECT_EQ(windows_to_sparse_run(), 1);
    EXPECT_EQ(windows_to_sparse_run(), 1);
    asks_again = false;
    EXPECT_EQ(windows_to_sparse_run(), 1);
    EXPECT_EQ(windows_to_sparse_run(), SPARSE_HOOK_WINDOWS);
}

TEST_F(BusTest, SparseHookPortAccessRunsNoHooksAndKeepsTheCountdown) {
    nested_runs = 0;
    window_hook_add_sparse(hook_with_port_access);
    window_hooks_due();
    cpu_pause();
    EXPECT_EQ(nested_runs, 1);
    for (int i = 0; i < SPARSE_HOOK_WINDOWS; ++i) cpu_pause();
    EXPECT_EQ(nested_runs, 2);
}

}  // namespace
