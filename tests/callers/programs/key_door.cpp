// SPDX-License-Identifier: MIT
// A door for the caller tests: it starts a session on the command line's port, says the caller's
// window as start-up left it ("window COLUMNS ROWS") and "ready" on standard error, then reports
// every key `door_get_key` gives as "key N" until a 'q'.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "door/input.h"
#include "door/program.h"
#include "door/session.h"
#include "door/start.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

void say(const char* text) {
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

void key_main() {
    door_start(false);
    char window[48];
    std::snprintf(window, sizeof window, "window %u %u\n", door_session.caller_columns,
                  door_session.caller_rows);
    say(window);
    say("ready\n");
    for (;;) {
        char key = 0;
        door_get_key(key);
        char line[32];
        std::snprintf(line, sizeof line, "key %u\n", static_cast<unsigned char>(key));
        say(line);
        if (key == 'q') break;
    }
    halt(0);
}

}  // namespace

int main(int argc, char** argv) { return door_run_program(argc, argv, key_main); }
