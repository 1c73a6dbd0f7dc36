// SPDX-License-Identifier: MIT
/// @file
/// The Zelvoran door kit: everything a door program uses, in one header.
#pragma once

#include "comm/driver.h"
#include "door/box.h"
#include "door/chat.h"
#include "door/colour.h"
#include "door/drop_file.h"
#include "door/input.h"
#include "door/line_editor.h"
#include "door/log.h"
#include "door/output.h"
#include "door/program.h"
#include "door/remote_access.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/shared_file.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "door/text_codes.h"
#include "door/text_device.h"
#include "door/warnings.h"
#include "env/multitasker.h"
#include "env/text.h"
#include "env/video.h"
#include "platform/caller_terminal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/short_text.h"

/// @namespace zelvoran
/// The Zelvoran door kit. Every name of the kit lives here, by the names its operations, fields
/// and types have always had; a door's source file usually says `using namespace zelvoran;` after
/// its includes, and the kit's names then stand beside the C and POSIX library's (`close`,
/// `random`, `reset`) without a clash.
