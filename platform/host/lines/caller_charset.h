// SPDX-License-Identifier: MIT
// Inside the host: the top layer of a host line, the caller's charset, above TELNET. It turns
// what the door sends into what the caller's terminal shows (code page 437 as UTF-8 glyphs, the
// cursor taken home after a clear) and what the caller types into the bytes the door knows (UTF-8
// back to code page 437, Enter and application-mode cursor keys folded), holding a key's escape
// sequence until it is whole or its patience has passed, so the door gets it in one piece; and,
// when asked to, it finds out whether the caller's terminal speaks UTF-8, holding the door's
// output and the caller's bytes meanwhile.
// The translation itself is the pure codec of caller_codec.h; this layer keeps its state and the
// bytes ready for the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/lines/caller_codec.h"

namespace zelvoran {

namespace host_lines {

// How long finding out the charset waits for the caller's answers (holding the door's output).
// A caller that has answered nothing by then (no TELNET negotiation, no cursor position) is a
// terminal that cannot answer at once, a cooked one: today's, so UTF-8. Every code page 437 BBS
// terminal program answers at once.
inline constexpr std::uint64_t CHARSET_PATIENCE_NS = 1'000'000'000;
// The most caller bytes one `take` is given (a read's worth), and the door output held while
// the charset is found out before the layer stops waiting for an answer.
inline constexpr std::size_t CHARSET_INPUT_BLOCK = 4096;
inline constexpr std::size_t CHARSET_HELD_OUTPUT_MOST = 64 * 1024;

// What the layer needs from the line it is part of, each given the `line` pointer.
struct CharsetHooks {
    void* line;
    // A door byte on its way down, as the line's `send` takes it (the held output, once the
    // charset is known).
    void (*send)(void* line, std::uint8_t byte);
    // Bytes for the door have come outside a read of the line's (the held input let go).
    void (*input_waiting)(void* line);
    // The monotonic clock, in nanoseconds.
    std::uint64_t (*now_ns)();
};

class CallerCharset {
public:
    // `telnet`: the caller is a TELNET client (its Enter and cursor keys folded as for a UTF-8
    // one); `utf8`: its terminal speaks UTF-8; `sequence_patience_ns`: how long the start of a
    // key sequence waits for the rest (0: it goes on at once).
    CallerCharset(bool telnet, bool utf8, std::uint64_t sequence_patience_ns, CharsetHooks hooks);

    bool utf8() const { return utf8_; }
    // From now on the caller's terminal speaks UTF-8 (or not); a character half typed is lost.
    void set_utf8(bool on);

    // A door byte for a UTF-8 caller: its glyph, and the way home after a clear. No glyph's
    // UTF-8 holds a 255, so nothing of it needs a TELNET escape.
    void put_glyph(std::uint8_t byte, std::vector<std::uint8_t>& out) {
        const CallerGlyph& glyph = caller_glyph(byte);
        out.insert(out.end(), glyph.bytes, glyph.bytes + glyph.length);
        if (clear_screen_.ends_clear(byte))
            out.insert(out.end(), CALLER_HOME, CALLER_HOME + sizeof CALLER_HOME - 1);
    }

    // The caller's bytes (TELNET taken out), at most CHARSET_INPUT_BLOCK at a time, on their way
    // to the door.
    void take(const std::uint8_t* bytes, std::size_t count);
    // Bytes ready for the door, and the next of them.
    std::size_t waiting() const { return ready_count_; }
    std::uint8_t next() {
        std::uint8_t byte = ready_[ready_head_++];
        if (--ready_count_ == 0) ready_head_ = 0;
        return byte;
    }
    // Nothing has come (looked at `now`): a key sequence begun that has waited its patience goes
    // on as it came. True when that left bytes waiting for the door.
    bool release_held_sequence(std::uint64_t now);
    // The next moment the layer must be looked at although nothing comes (a held sequence's
    // patience or the detection's ends); 0 for none.
    std::uint64_t due_ns() const;

    // Finding out the caller's charset: the line has sent the probe (CALLER_CHARSET_PROBE) and
    // asked over TELNET; until the answer, or `now` + the patience, the door's output and the
    // caller's bytes are held.
    void start_detection(std::uint64_t now);
    bool detecting() const { return detecting_; }
    // A door byte while detecting.
    void hold_output(std::uint8_t byte);
    // The patience has run out at `now`: the caller is taken for what its silence says.
    void detection_due(std::uint64_t now) {
        if (detecting_ && now >= detection_ends_ns_) found_without_answer();
    }
    // The caller's TELNET answers: any negotiation at all, its terminal type, a charset.
    void telnet_answered() { telnet_answered_ = true; }
    void terminal_type_told(const char* name);
    void charset_agreed(const char* name, std::size_t length);

private:
    CallerInputRules input_rules() const;
    void hold_input(const std::uint8_t* bytes, std::size_t count);
    void found_without_answer() { found(!telnet_answered_, false); }
    void found(bool utf8, bool position_told);

    CharsetHooks hooks_;
    bool telnet_;
    bool utf8_;
    CallerInput input_;
    CallerClearScreen clear_screen_;  // a UTF-8 caller's clear takes its cursor home
    std::uint64_t sequence_patience_ns_;
    std::uint64_t sequence_since_ns_ = 0;  // when the sequence held began
    // What the caller's bytes became, for the door (a held part may add a little to a block).
    std::uint8_t ready_[CHARSET_INPUT_BLOCK + CALLER_INPUT_SLACK] = {};
    std::size_t ready_head_ = 0;
    std::size_t ready_count_ = 0;

    bool detecting_ = false;
    bool telnet_answered_ = false;
    std::uint64_t detection_ends_ns_ = 0;
    std::vector<std::uint8_t> held_output_;
    std::uint8_t held_input_[CHARSET_INPUT_BLOCK] = {};
    std::size_t held_input_count_ = 0;
};

}  // namespace host_lines

}  // namespace zelvoran
