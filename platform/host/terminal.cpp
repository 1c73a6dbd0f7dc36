// Placeholder until the terminal console lands: every run is headless.
#include "platform/host/terminal.h"

HostConsole* terminal_console_open() { return nullptr; }
