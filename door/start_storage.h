// SPDX-License-Identifier: MIT
// Start-up's working storage: what `door_start` reads and keeps on its way and
// `door_exit_handler` puts back, the kit's alone. It is no part of the door's session record and
// its header is not installed: a door cannot reach it.
#pragma once

#include <cstdint>

#include "door/remote_access.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace zelvoran {

struct DoorStartStorage {
    RecordFile exitinfo_file = unassigned_record_file();
    /// The first record of EXITINFO.BBS, when read
    std::uint8_t exitinfo_record[EXITINFO_RECORD_BYTES] = {};
    /// The first record of CONFIG.RA, when read
    std::uint8_t config_record[CONFIG_RECORD_BYTES] = {};
    RecordFile config_file = unassigned_record_file();
    std::uint16_t port_parameter = 0;  ///< command-line parameter 1 as read back
    std::int32_t speed_parameter = 0;  ///< command-line parameter 2 as read back
    TextFile scratch_file = unassigned_text_file();  ///< the command line, written and read back
    /// The exit procedure before `door_start`, put back by `door_exit_handler`
    ExitProc saved_exit_proc = nullptr;
};

extern DoorStartStorage door_start_storage;

}  // namespace zelvoran
