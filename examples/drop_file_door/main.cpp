// SPDX-License-Identifier: MIT
// The caller's card: a door that knows its caller from the drop file the BBS wrote for it
// (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) and shows what the file says: name, alias,
// location, node, security, speed, time left and terminal. Run it as a BBS would:
//
//   drop-file-door 0 0 /path/to/DOOR32.SYS
//
// or with the file named in ZELVORAN_DROP_FILE. A port and speed other than 0 on the command
// line win over the file's.
#include <zelvoran/zelvoran.h>

#include <string>

using namespace zelvoran;

namespace {

constexpr std::uint8_t DROP_FILE_PARAMETER = 3;
constexpr std::uint8_t ANSI_GRAPHICS = 3;  // `graphics_mode` when the file says the caller has ANSI

void card_line(std::string_view label, std::string_view value) {
    door_set_foreground(11);
    door_write(label);
    door_set_foreground(15);
    door_write_line(value);
}

std::string text(const auto& short_text) { return std::string(short_text.view()); }

void caller_card() {
    // The drop file must be named before door_start reads it.
    const Text named = param_text(DROP_FILE_PARAMETER);
    if (!named.empty()) door_use_drop_file(named);
    door_start(false);

    DoorSession& s = door_session;
    door_clear_screen();
    show_status_bar(1);
    door_set_colours(14, 1);
    door_write_line(" The caller's card ");
    door_set_colours(7, 0);
    door_write_line("");
    card_line("Name:      ", text(s.user_name));
    if (!s.user_alias.empty()) card_line("Alias:     ", text(s.user_alias));
    card_line("From:      ", text(s.user_location));
    card_line("Node:      ", std::to_string(s.node_number));
    card_line("Security:  ", std::to_string(s.security_level));
    card_line("Speed:     ", s.local_mode ? std::string("local") : std::to_string(s.caller_baud) + " bps");
    card_line("Time left: ", std::to_string(minutes_left()) + " minutes");
    card_line("Terminal:  ", s.graphics_mode >= ANSI_GRAPHICS ? "ANSI" : "plain text");
    door_set_foreground(7);
    door_write_line("");
    door_write("Press any key to return to the BBS.");
    char key = 0;
    do door_get_key(key);
    while (key == 0);  // a sysop key, carried out by the kit
    door_write_line("");
}

}  // namespace

int main(int argc, char** argv) { return door_run_program(argc, argv, caller_card); }
