// Inside the host: the top layer of a host line, the caller's charset, above TELNET. It turns
// what the door sends into what the caller's terminal shows (code page 437 as UTF-8 glyphs, the
// cursor taken home after a clear) and what the caller types into the bytes the door knows (UTF-8
// back to code page 437, Enter and application-mode cursor keys folded), holding what may begin
// something longer (the O of ESC O) until it is known; and, when asked to, it finds out whether
// the caller's terminal speaks UTF-8, holding the door's output and the caller's bytes meanwhile.
// The translation itself is the pure codec of caller_codec.h; this layer keeps its state and the
// bytes ready for the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/lines/caller_codec.h"

namespace zelvoran {

namespace host_lines {

// How long the O of an ESC O waits for a cursor key's letter before it goes on as itself (less
// than the door's own pause after an ESC, so that pause still sees it).
inline constexpr std::uint64_t HELD_KEY_NS = 10'000'000;
// How long finding out the charset waits for the caller's answers (holding the door's output)
// before it takes the caller for a code page 437 one.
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
    // one); `utf8`: its terminal speaks UTF-8.
    CallerCharset(bool telnet, bool utf8, CharsetHooks hooks);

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
    // Nothing has come for a while (`now`): a held O of ESC O that has waited its time goes on
    // as itself. True when that left bytes waiting for the door.
    bool release_held_key(std::uint64_t now);
    // The next moment something held goes on of itself (a held O, the end of the patience while
    // finding out the charset); 0 when nothing is held.
    std::uint64_t due_ns() const;

    // Finding out the caller's charset: the line has sent the probe (CALLER_CHARSET_PROBE) and
    // asked over TELNET; until the answer, or `now` + the patience, the door's output and the
    // caller's bytes are held.
    void start_detection(std::uint64_t now);
    bool detecting() const { return detecting_; }
    // A door byte while detecting.
    void hold_output(std::uint8_t byte);
    // The patience has run out at `now`: the caller is taken for a code page 437 one.
    void detection_due(std::uint64_t now) {
        if (detecting_ && now >= detection_ends_ns_) found(false);
    }
    // The caller's TELNET answers.
    void terminal_type_told(const char* name);
    void charset_agreed(const char* name, std::size_t length);

private:
    CallerInputRules input_rules() const;
    void hold_input(const std::uint8_t* bytes, std::size_t count);
    void found(bool utf8);

    CharsetHooks hooks_;
    bool telnet_;
    bool utf8_;
    CallerInput input_;
    CallerClearScreen clear_screen_;  // a UTF-8 caller's clear takes its cursor home
    std::uint64_t key_held_since_ns_ = 0;
    // What the caller's bytes became, for the door (a held part may add a little to a block).
    std::uint8_t ready_[CHARSET_INPUT_BLOCK + CALLER_INPUT_SLACK] = {};
    std::size_t ready_head_ = 0;
    std::size_t ready_count_ = 0;

    bool detecting_ = false;
    std::uint64_t detection_ends_ns_ = 0;
    std::vector<std::uint8_t> held_output_;
    std::uint8_t held_input_[CHARSET_INPUT_BLOCK] = {};
    std::size_t held_input_count_ = 0;
};

}  // namespace host_lines

}  // namespace zelvoran
