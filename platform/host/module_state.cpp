// SPDX-License-Identifier: MIT
// The registry of module state objects and their load images.
#include "platform/module_state.h"

#include <cstdlib>
#include <cstring>

namespace zelvoran {

namespace {

struct Entry {
    void* state;
    std::size_t size;
    void* image;
};

// Filled during static initialisation, so it must itself need none.
constexpr std::size_t MAX_STATES = 512;
constinit Entry entries[MAX_STATES] = {};
constinit std::size_t entry_count = 0;

}  // namespace

bool module_state_register(void* state, std::size_t size) {
    for (std::size_t i = 0; i < entry_count; ++i)
        if (entries[i].state == state) return true;
    if (entry_count == MAX_STATES) std::abort();  // raise MAX_STATES
    void* image = std::malloc(size == 0 ? 1 : size);
    if (image == nullptr) std::abort();
    std::memcpy(image, state, size);
    entries[entry_count++] = Entry{state, size, image};
    return true;
}

void module_state_restore_all() {
    for (std::size_t i = 0; i < entry_count; ++i)
        std::memcpy(entries[i].state, entries[i].image, entries[i].size);
}

}  // namespace zelvoran
