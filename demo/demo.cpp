// SPDX-License-Identifier: MIT
#include "demo/demo.h"

#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr char ENTER = 13;
constexpr std::uint16_t FRAME_MS = 35;
constexpr std::uint8_t TITLE_STYLE = 5;

}  // namespace

const Text demo_title(" Animated Prompt and Ansi                                Zelvoran Test Program");

void demo_main() {
    DoorSession& s = door_session;
    // A BBS may name its drop file as the fifth parameter (ZELVORAN_DROP_FILE does as well); a
    // file of no known kind there is refused as it is there.
    Text fifth = param_text(5);
    if (!fifth.empty()) door_use_drop_file(fifth);
    door_start(false);
    s.main_colour = 15;
    s.highlight_colour = 14;
    s.bar_background = 3;
    door_clear_screen();
    s.status_title = demo_title;
    show_status_bar(TITLE_STYLE);
    display_screen_file(s.screen_file_name, true);
    animated_prompt(s.prompt_file_name);
    halt(0);
}

void animated_prompt(const Text& file_name) {
    static TextFile prompt;  // stays open until the program ends
    assign(prompt, file_name);
    reset(prompt);
    // The animation stays on the row where the cursor was left on entry, here by the screen file.
    auto prompt_row = console_where_y();
    char prompt_key = 0;
    Text frame_text;
    do {
        // Starts over at the first line, so a short file repeats until Enter.
        if (eof(prompt)) reset(prompt);
        read_line(prompt, frame_text);
        read_ln(prompt);
        door_goto(1, prompt_row);
        door_write(frame_text);
        // A key is fetched only when one is waiting, so the animation does not stop for input.
        if (key_waiting()) door_get_key(prompt_key);
        console_delay(FRAME_MS);
    } while (prompt_key != ENTER);
}

}  // namespace zelvoran
