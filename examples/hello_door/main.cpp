// SPDX-License-Identifier: MIT
// A small door built on the Zelvoran kit: it greets the caller by name, echoes what the caller
// types in colour until Q, and leaves. Run it as a BBS would: hello-door PORT SPEED.
#include <zelvoran/zelvoran.h>

using namespace zelvoran;

namespace {

void hello_main() {
    DoorSession& s = door_session;
    door_start(false);
    door_clear_screen();
    show_status_bar(1);

    door_set_colours(14, 1);
    door_write(" Hello, ");
    door_write(s.user_name);
    door_write_line("! This door is built on Zelvoran. ");
    door_set_colours(7, 0);
    door_write_line("");
    door_write_line("Type anything: each key comes back in its own colour. Q leaves.");

    std::uint8_t colour = 9;
    for (;;) {
        char key = 0;
        door_get_key(key);
        if (key == 0) continue;  // a sysop key, carried out by the kit
        if (key == 'q' || key == 'Q') break;
        door_set_foreground(colour);
        colour = static_cast<std::uint8_t>(colour == 15 ? 9 : colour + 1);
        Text echo;
        echo.append(key);
        if (key == '\r') echo.append('\n');
        door_write(echo);
    }
    door_set_foreground(7);
    door_write_line("");
    door_write_line("Goodbye!");
    halt(0);
}

}  // namespace

int main(int argc, char** argv) { return door_run_program(argc, argv, hello_main); }
