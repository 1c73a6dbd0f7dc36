// SPDX-License-Identifier: MIT
// The key layers on arbitrary input from both sides: the caller's bytes on COM1, the sysop's
// local keys (function keys included, so the sysop commands run, the exit and hang-up ending the
// session through the exit chain), pending input and the macro, with the named keys on or off,
// and the line editor on top of them. Nothing may go wrong, Ctrl-A never reaches the program,
// no line is longer than asked, and every end of the session has exit code 0.
//
// Input: three header bytes, then four texts, each a length byte and that many bytes (what is
// left over is more caller bytes):
//   [0] bit 0 status bar on, bit 1 read_key instead of door_get_key, bit 2 local mode,
//       bit 3 carrier drops after [1] calls, bit 4 named keys on, bit 5 door_read_line instead
//       (at most [1] characters, masked with bit 1, the filter chosen by [2] mod 4, a lost
//       carrier reported with bit 6), bit 7 the warnings on (time left at 5, 2 and 1 minutes,
//       inactivity after 60 seconds with a warning 30 before)
//   [1] calls before the carrier drops
//   [2] the caller's time limit in minutes
//   caller bytes; local keys (below 128 the key itself, 0 skipped; from 128 an extended key with
//   scan code byte - 128); pending input; macro text
// Each side's keys end with three Enters, so that a cursor-key sequence cut short is completed
// and no read waits for a key that never comes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/input.h"
#include "door/line_editor.h"
#include "door/session.h"
#include "door/start.h"
#include "fuzz_support.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr char CTRL_A = 1;
constexpr int CALL_LIMIT = 2000;
constexpr std::string_view KEYS_END = "\r\r\r";

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text() {
        std::size_t length = byte();
        if (length > size - at) length = size - at;
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data + at), size - at);
        at = size;
        return out;
    }
};

bool more_input() {
    const DoorSession& s = door_session;
    if (s.pushed_back_key != 0 || !s.remote_typeahead.empty()) return true;
    if (test_machine::keys_pending() > 0) return true;
    if (!s.local_mode && test_machine::line(1).pending_input() > 0) return true;
    return key_waiting();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    std::uint8_t flags = in.byte();
    std::uint8_t drop_after = in.byte();
    std::uint8_t time_limit = in.byte();
    std::string caller = in.text();
    std::string local = in.text();
    std::string pending = in.text();
    std::string macro = in.text();
    caller += in.rest();
    bool status_bar = flags & 1;
    bool use_read_key = flags & 2;
    bool local_mode = flags & 4;
    bool drop_carrier = flags & 8;
    bool named_keys = flags & 16;
    bool line_editor = flags & 32;
    bool report_carrier_loss = flags & 64;
    bool warnings = flags & 128;

    test_machine::bind();
    catch_halts();
    if (local_mode) {
        test_machine::set_command_line({});
    } else {
        test_machine::set_command_line({"1", "2400", "SCREEN", "PROMPT"});
    }
    try {
        run_module_start_up();
        {
            InScratchDirectory scratch;
            door_start(false);
        }
        DoorSession& s = door_session;
        s.status_bar_on = status_bar;
        s.time_limit_minutes = time_limit;
        s.pending_input = pending;
        s.macro_text = macro;
        s.named_keys_on = named_keys;
        if (warnings) {
            s.time_left_warnings[0] = 5;
            s.time_left_warnings[1] = 2;
            s.time_left_warnings[2] = 1;
            s.inactivity_seconds = 60;
            s.inactivity_warning_seconds = 30;
        }
        LineRequest request;
        request.max_length = drop_after;
        request.masked = use_read_key;
        request.filter = static_cast<LineFilter>(time_limit % 4);
        request.allowed = macro;
        request.timeout_ms = 1000;  // no line waits for ever for keys that never come
        request.report_carrier_loss = report_carrier_loss;
        if (!local_mode) test_machine::line(1).push(caller + std::string(KEYS_END));
        for (char key : local) {
            auto byte = static_cast<std::uint8_t>(key);
            if (byte >= 128) {
                test_machine::push_extended(static_cast<std::uint8_t>(byte - 128));
            } else if (byte != 0) {
                test_machine::push_key(key);
            }
        }
        test_machine::push_keys(KEYS_END);
        for (int calls = 0; calls < CALL_LIMIT && more_input(); ++calls) {
            if (drop_carrier && calls == drop_after) test_machine::line(1).set_carrier(false);
            char ch = 0;
            if (line_editor) {
                Text line(pending);
                door_read_line(line, request);
                check(line.size() <= drop_after);
            } else if (use_read_key) {
                read_key(ch);
            } else {
                door_get_key(ch);
            }
            check(ch != CTRL_A);
        }
    } catch (const Halted& halted) {
        check(halted.code == 0);
    }
    return 0;
}
