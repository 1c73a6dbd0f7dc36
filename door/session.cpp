// SPDX-License-Identifier: MIT
// The one session record, at its load values.
#include "door/session.h"

#include "platform/module_state.h"

namespace zelvoran {

constinit DoorSession door_session;
ZELVORAN_MODULE_STATE(door_session);

}  // namespace zelvoran
