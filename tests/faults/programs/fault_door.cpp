// SPDX-License-Identifier: MIT
// A small door for the fault tests, on the kit's real entry. FAULT_DOOR says what it does; it
// tells the test where it is with a line on standard error.
//   never-open  no session: "started", then waits (through interrupt windows) until stopped
//   stdin       no session: "reading", then standard input read to its end, "read", and halt
//   halt        session started (port opened): "open", one key, then halt
//   wait        session started: "open", then keys until something ends it
//   segv        session started: "open", one key, then a fault
//   abort       session started: "open", one key, then abort()
//   exit        session started: "open", one key, then exit(3), the exit chain not run
//   paged       session started: "open", the screen file (parameter 3) paged, "shown", then keys
//   paste       session started: "open", a pause while the caller pastes, then the keys read one
//               at a time (`wait_key`: no escape-sequence pause per key) with pauses between runs
//               of them, up to a '.' or a second with none;
//               "keys=" and what came. FAULT_DOOR_FOSSIL=1 uses the FOSSIL driver.
// Every session, once started, ends by telling on standard error whether carrier was lost and
// what the first row of the local screen holds.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "door/input.h"
#include "door/program.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/start.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

constexpr std::uint16_t WAIT_STEP_MS = 10;
// The paste reader: it starts late and stops now and then, so that the caller's bytes come
// faster than it takes them.
constexpr std::uint16_t PASTE_START_MS = 500;
constexpr std::size_t PASTE_RUN_KEYS = 500;
constexpr std::uint16_t PASTE_PAUSE_MS = 100;
constexpr std::uint64_t PASTE_QUIET_MS = 1000;
constexpr char PASTE_END = '.';

void say(const char* text) {
    std::size_t length = std::strlen(text);
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, length);
    [[maybe_unused]] ssize_t line_end = ::write(STDERR_FILENO, "\n", 1);
}

bool action_is(const char* name) {
    const char* action = std::getenv("FAULT_DOOR");
    return action != nullptr && std::strcmp(action, name) == 0;
}

// An address no page is mapped at, out of the compiler's sight, for a real fault.
volatile int* fault_address() {
    return reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
}

[[noreturn]] void keys_for_ever() {
    for (;;) {
        char key = 0;
        door_get_key(key);
    }
}

// Keys as a slow reader takes them: what came, in order, up to the end key.
void read_paste() {
    console_delay(PASTE_START_MS);
    std::string keys;
    std::uint64_t quiet_ms = 0;
    while (quiet_ms < PASTE_QUIET_MS) {
        if (!key_waiting()) {
            console_delay(WAIT_STEP_MS);
            quiet_ms += WAIT_STEP_MS;
            continue;
        }
        quiet_ms = 0;
        char key = 0;
        wait_key(key);
        if (key == PASTE_END) break;
        keys += key;
        if (keys.size() % PASTE_RUN_KEYS == 0) console_delay(PASTE_PAUSE_MS);
    }
    say(("keys=" + keys).c_str());
}

// The last exit procedure: what the session left on the local screen's first row and whether
// carrier was lost, on standard error.
void report_at_exit() {
    exit_proc = nullptr;
    const std::uint8_t* page = screen_memory(SEGMENT_COLOUR);
    char row[SCREEN_COLUMNS + 1] = {};
    for (std::size_t column = 0; column < SCREEN_COLUMNS; ++column) row[column] = static_cast<char>(page[column * 2]);
    say(door_session.carrier_was_lost ? "carrier_was_lost=1" : "carrier_was_lost=0");
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, "row1=", 5);
    say(row);
}

void fault_door_main() {
    exit_proc = report_at_exit;
    if (action_is("never-open")) {
        say("started");
        for (;;) console_delay(WAIT_STEP_MS);
    }
    if (action_is("stdin")) {
        say("reading");
        TextFile input;
        assign(input, Text());
        reset(input);
        while (!eof(input)) read_ln(input);
        say("read");
        halt(0);
    }
    if (action_is("paste")) {
        const char* fossil = std::getenv("FAULT_DOOR_FOSSIL");
        door_session.use_fossil = fossil != nullptr && std::strcmp(fossil, "1") == 0;
    }
    door_start(false);
    say("open");
    if (action_is("paste")) {
        read_paste();
        halt(0);
    }
    if (action_is("wait")) keys_for_ever();
    if (action_is("paged")) {
        display_screen_file(door_session.screen_file_name, false);
        say("shown");
        keys_for_ever();
    }
    char key = 0;
    door_get_key(key);
    if (action_is("segv")) *fault_address() = 1;
    if (action_is("abort")) std::abort();
    if (action_is("exit")) std::exit(3);
    halt(0);
}

}  // namespace

int main(int argc, char** argv) { return door_run_program(argc, argv, fault_door_main); }
