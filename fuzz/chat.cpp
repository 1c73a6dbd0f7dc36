// SPDX-License-Identifier: MIT
// The chat on arbitrary keys from both sides: the caller's bytes on COM1 (terminal key sequences,
// control characters and Esc among them) and the sysop's keys (function and cursor keys too), in
// the split screen and in the line chat, with the carrier dropping at any point. Nothing may go
// wrong: the chat ends at the sysop's Esc (appended to the sysop's keys) and at nothing the caller
// sends, the cursor stays above the status bar, and a lost carrier ends the session with exit
// code 0. (The sysop's keys after an Esc among them are left unread.)
//
// Input: a flags byte (bit 0 a plain caller, bit 1 the carrier is gone once the first [1] caller
// bytes are pushed, bit 2 the door's screen is painted back at the end), [1], then the sysop's keys as a
// length byte and that many bytes (below 128 the key itself, 0 skipped; from 128 an extended key
// with scan code byte - 128); the rest are the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/chat.h"
#include "door/session.h"
#include "door/start.h"
#include "fuzz_support.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t GRAPHICS_PLAIN = 2;
constexpr char ESCAPE = 27;
constexpr std::uint64_t CALLER_BYTE_MS = 1;  // each caller byte a millisecond after the last

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::uint8_t flags = data[0];
    std::size_t drop_after = data[1];
    std::size_t local_length = data[2];
    if (local_length > size - 3) local_length = size - 3;
    std::string local(reinterpret_cast<const char*>(data + 3), local_length);
    std::string caller(reinterpret_cast<const char*>(data + 3 + local_length), size - 3 - local_length);

    test_machine::bind();
    catch_halts();
    test_machine::set_command_line({"1", "2400"});
    try {
        run_module_start_up();
        {
            InScratchDirectory scratch;
            door_start(false);
        }
        if (flags & 1) door_session.graphics_mode = GRAPHICS_PLAIN;
        ChatOptions options;
        options.end = flags & 4 ? ChatEnd::restore : ChatEnd::leave;
        door_allow_chat(options);
        bool drops = (flags & 2) != 0;
        for (std::size_t i = 0; i < caller.size() && !(drops && i == drop_after); ++i)
            test_machine::line(1).push_at(i * CALLER_BYTE_MS, std::string(1, caller[i]));
        if (drops) test_machine::line(1).set_carrier(false);
        // The sysop's keys come after all the caller's bytes, Esc last.
        std::uint64_t sysop_at = caller.size() * CALLER_BYTE_MS + 1;
        for (char key : local) {
            auto byte = static_cast<std::uint8_t>(key);
            if (byte >= 128) {
                test_machine::push_keys_at(sysop_at, std::string{'\0', static_cast<char>(byte - 128)});
            } else if (byte != 0) {
                test_machine::push_keys_at(sysop_at, std::string(1, key));
            }
        }
        test_machine::push_keys_at(sysop_at, std::string(1, ESCAPE));
        door_chat();
        check(test_machine::cursor_row() < door_session.screen_rows);
    } catch (const Halted& halted) {
        check(halted.code == 0);
    }
    return 0;
}
