// SPDX-License-Identifier: MIT
// Inside the host: what a line does to the caller's bytes besides TELNET. Today's clients are met
// half way: a UTF-8 terminal is shown each code page 437 byte as its glyph in UTF-8 and what it
// types comes back as code page 437; the Enter of TELNET clients, `nc` and `socat` and the cursor
// keys of a terminal in application mode arrive as the keys the door knows. Pure and table-driven
// (no system call, no allocation), so it can be fed anything.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvoran {

// The longest UTF-8 form of one door byte.
inline constexpr std::size_t CALLER_UTF8_MAX = 3;

// One door byte as a UTF-8 caller is sent it: its glyph, or the byte itself for NUL and the
// controls a terminal acts on (BEL, BS, TAB, LF, FF, CR, ESC), so ANSI sequences pass untouched.
struct CallerGlyph {
    std::uint8_t length;
    std::uint8_t bytes[CALLER_UTF8_MAX];
};
const CallerGlyph& caller_glyph(std::uint8_t byte);
// True for the door bytes a UTF-8 caller is sent as themselves.
bool caller_control_kept(std::uint8_t byte);

// Writes the UTF-8 form of `count` door bytes to `out`, which has room for CALLER_UTF8_MAX bytes
// each; gives the number written.
std::size_t caller_encode(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out);

// A PC's ANSI driver takes the cursor home on ESC [ 2 J, a UTF-8 terminal leaves it where it
// was: a UTF-8 caller is sent ESC [ H after each clear, so that its screen and the console agree.
inline constexpr char CALLER_HOME[] = "\x1b[H";
class CallerClearScreen {
public:
    // True when `byte`, the next door byte, ends an ESC [ 2 J.
    bool ends_clear(std::uint8_t byte);

private:
    std::uint8_t matched_ = 0;
};

// The code page 437 byte a typed character arrives as: ASCII as itself, a glyph of the table as
// its byte, anything else as '?'.
std::uint8_t caller_byte_for(char32_t character);

// How a line finds out whether its caller's terminal speaks UTF-8: a test character that takes
// one cell on a UTF-8 terminal and two on a code page 437 one, between a carriage return and a
// cursor-position request, then the row erased, so the caller's screen keeps nothing of it.
inline constexpr char CALLER_CHARSET_PROBE[] = "\r\xc3\xa9\x1b[6n\r\x1b[K";
inline constexpr std::uint16_t CALLER_PROBE_UTF8_COLUMN = 2;
// Takes the first cursor-position report (ESC [ row ; column R) out of `bytes` (their `count`
// made smaller) and gives its column; false, and `bytes` unchanged, when there is none.
bool caller_take_position_report(std::uint8_t* bytes, std::size_t& count, std::uint16_t& column);
// True for a terminal type that names a code page 437 BBS client (SyncTERM, ANSI-BBS and kin).
bool caller_terminal_is_cp437(const char* terminal_type);
// True for a TELNET CHARSET name of UTF-8.
bool caller_charset_is_utf8(const char* name, std::size_t length);

struct CallerInputRules {
    bool utf8 = false;      // what the caller types is UTF-8
    bool newlines = false;  // CR LF, CR NUL and a bare LF are one Enter (13)
    bool cursor_keys = false;  // ESC O A to ESC O D, each held whole, arrive as ESC [ A to D
};

// The longest key sequence held whole (ESC, its introducer, parameters and final byte); a longer
// one goes on as it came.
inline constexpr std::size_t CALLER_SEQUENCE_MOST = 16;

// The caller's bytes on their way to the door. Bytes that may begin something longer (a UTF-8
// character, a key's escape sequence: a lone ESC, ESC [ with its parameters, ESC O) are held
// until what follows says what they are, so a character or a key split across reads arrives
// once, whole. The door side never gets more than CALLER_INPUT_SLACK bytes beyond what it is
// given in a call (a sequence held one short of its longest, and a cut character).
inline constexpr std::size_t CALLER_INPUT_SLACK = CALLER_SEQUENCE_MOST;

class CallerInput {
public:
    CallerInput() = default;
    explicit CallerInput(CallerInputRules rules) : rules_(rules) {}

    // Takes `count` caller bytes and writes what the door gets to `out`, at most `room` bytes
    // (anything beyond is dropped); gives the number written. Room for `count` +
    // CALLER_INPUT_SLACK loses nothing.
    std::size_t take(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                     std::size_t room);
    // True while the start of a key sequence waits for the rest of it.
    bool holding_sequence() const { return held_count_ > 0; }
    // Nothing more has come: a held sequence goes on as it came. Writes at most
    // CALLER_SEQUENCE_MOST bytes; gives the count.
    std::size_t release_sequence(std::uint8_t* out, std::size_t room);
    // How many sequences have begun (been held from their ESC) so far, to tell a new one.
    std::uint32_t sequences_begun() const { return sequences_begun_; }
    // The next cursor-position report (ESC [ row ; column R) held whole is the late answer to a
    // question the line asked: it is taken out, not handed on.
    void drop_next_position_report(bool on) { drop_position_report_ = on; }
    bool dropping_position_report() const { return drop_position_report_; }

    const CallerInputRules& rules() const { return rules_; }
    void set_utf8(bool on) { rules_.utf8 = on; }

private:
    struct Output;
    void take_byte(std::uint8_t byte, Output& out);
    void take_character(std::uint8_t byte, Output& out);
    void take_key_byte(std::uint8_t byte, Output& out);
    void take_folded_byte(std::uint8_t byte, Output& out);
    void take_sequence_byte(std::uint8_t byte, Output& out);
    void sequence_complete(Output& out);
    void give_held(Output& out);
    void give(std::uint8_t byte, Output& out);

    CallerInputRules rules_;
    // A UTF-8 character being gathered: its code so far and how many continuation bytes are due.
    char32_t character_ = 0;
    std::uint8_t continuations_due_ = 0;
    std::uint8_t lowest_next_ = 0x80;   // the range the next continuation must lie in (which
    std::uint8_t highest_next_ = 0xBF;  // rules out overlong forms, surrogates and > U+10FFFF)
    bool after_cr_ = false;
    bool drop_position_report_ = false;
    // A key sequence begun: its bytes from the ESC on.
    std::uint8_t held_[CALLER_SEQUENCE_MOST] = {};
    std::uint8_t held_count_ = 0;
    std::uint32_t sequences_begun_ = 0;
};

// True when `bytes` are a whole cursor-position report, ESC [ row ; column R.
bool caller_is_position_report(const std::uint8_t* bytes, std::size_t count);

}  // namespace zelvoran
