// A door for the DOSBox benchmark of the screen-file display: it starts its session from the
// command line as the demonstration does, sets the line to the caller's speed from the command
// line (the session itself locks it at 38400), shows the screen file non-stop and ends.
#include "comm/driver.h"
#include "door/program.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/start.h"

using namespace zelvoran;

int main(int argc, char** argv) {
    return door_run_program(argc, argv, [] {
        door_start(false);
        port_set_baud(door_session.caller_baud);
        display_screen_file(door_session.screen_file_name, true);
    });
}
