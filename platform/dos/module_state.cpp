// SPDX-License-Identifier: MIT
// Module state under DOS: a program is loaded once and never put back to its load state, so the
// registrations are accepted and nothing is kept.
#include "platform/module_state.h"

namespace zelvoran {

bool module_state_register(void*, std::size_t) { return true; }

void module_state_restore_all() {}

}  // namespace zelvoran
