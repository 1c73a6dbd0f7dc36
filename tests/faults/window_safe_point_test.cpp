// SPDX-License-Identifier: MIT
// The place at every interrupt window where the program may end: after the hooks and outside
// them, so that whatever runs from there (the exit chain flushing a port) still gets its windows.
#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"
#include "platform/pc/bus.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

std::string order;
int hooks_inside_safe_point = 0;
bool in_safe_point = false;

void hook() {
    order += 'h';
    if (in_safe_point) ++hooks_inside_safe_point;
}

void safe_point() {
    order += 's';
    if (in_safe_point) return;
    in_safe_point = true;
    cpu_pause();  // a window of its own, as a flush's wait loop makes
    in_safe_point = false;
}

TEST(WindowSafePointTest, RunsAfterTheHooksAndItsOwnWindowsRunThemAgain) {
    test_machine::bind();
    order.clear();
    hooks_inside_safe_point = 0;
    window_hook_add(hook);
    window_safe_point_add(safe_point);
    window_safe_point_add(safe_point);  // kept once
    interrupt_window();
    EXPECT_EQ(order, "hshs");
    EXPECT_EQ(hooks_inside_safe_point, 1);
    test_machine::bind();  // a reset forgets it, as it forgets the hooks
    order.clear();
    interrupt_window();
    EXPECT_EQ(order.find('s'), std::string::npos);
}

}  // namespace
