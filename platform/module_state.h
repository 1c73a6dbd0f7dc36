// SPDX-License-Identifier: MIT
// Every module keeps its state in one constant-initialised object and registers it here, so that
// a test can put the whole program back to its load state between cases. Part of the platform
// contract: every platform provides the registry.
#pragma once

#include <cstddef>

namespace zelvoran {

// Keeps a copy of the object's bytes as they are now (its load image).
bool module_state_register(void* state, std::size_t size);
// Puts every registered object back to its load image.
void module_state_restore_all();

#define ZELVORAN_CONCAT_(a, b) a##b
#define ZELVORAN_CONCAT(a, b) ZELVORAN_CONCAT_(a, b)
// Use once per state object, at namespace scope after its definition.
#define ZELVORAN_MODULE_STATE(object)                                          \
    [[maybe_unused]] static const bool ZELVORAN_CONCAT(module_state_, __LINE__) = \
        module_state_register(&(object), sizeof(object))

}  // namespace zelvoran
