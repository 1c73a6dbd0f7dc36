// Inside the platform: the sysop's real terminal as the console's display and keyboard.
#pragma once

#include "platform/host/host.h"

// Opens the controlling terminal as the console, or gives nullptr when there is none, when the
// line is on standard I/O, or when the environment asks for a headless console.
HostConsole* terminal_console_open();
