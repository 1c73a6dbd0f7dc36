// SPDX-License-Identifier: MIT
// The list of things to put back on every way out, kept where a signal handler can read it:
// fixed slots of atomics, no allocation, no locks.
#include <atomic>
#include <cstddef>

#include "platform/host/host.h"

namespace zelvoran {

namespace {

constexpr std::size_t RESTORE_SLOTS = 16;

struct RestoreSlot {
    std::atomic<RestoreCallback> callback{nullptr};
    std::atomic<void*> context{nullptr};
};
static_assert(std::atomic<RestoreCallback>::is_always_lock_free, "signal handlers read the slots");
static_assert(std::atomic<void*>::is_always_lock_free, "signal handlers read the slots");

RestoreSlot restore_slots[RESTORE_SLOTS];

}  // namespace

bool host_add_restore(RestoreCallback callback, void* context) {
    if (callback == nullptr) return false;
    for (RestoreSlot& slot : restore_slots)
        if (slot.callback.load() == callback && slot.context.load() == context) return true;
    for (RestoreSlot& slot : restore_slots) {
        if (slot.callback.load() != nullptr) continue;
        // The context first: a handler that sees the callback sees its context.
        slot.context.store(context);
        slot.callback.store(callback);
        return true;
    }
    return false;
}

void host_remove_restore(RestoreCallback callback, void* context) {
    for (RestoreSlot& slot : restore_slots) {
        if (slot.callback.load() != callback || slot.context.load() != context) continue;
        slot.callback.store(nullptr);
        slot.context.store(nullptr);
    }
}

void host_run_restores() {
    for (RestoreSlot& slot : restore_slots) {
        RestoreCallback callback = slot.callback.load();
        if (callback != nullptr) callback(slot.context.load());
    }
}

}  // namespace zelvoran
