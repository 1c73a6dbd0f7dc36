// SPDX-License-Identifier: MIT
// The caller's charset layer: translation state, the bytes ready for the door, the key sequence
// held whole, and finding out whether the caller's terminal speaks UTF-8.
#include "platform/host/lines/caller_charset.h"

#include <cstring>

namespace zelvoran {

namespace host_lines {

CallerCharset::CallerCharset(bool telnet, bool utf8, std::uint64_t sequence_patience_ns,
                             CharsetHooks hooks)
    : hooks_(hooks),
      telnet_(telnet),
      utf8_(utf8),
      input_(input_rules()),
      sequence_patience_ns_(sequence_patience_ns) {}

// A TELNET client's Enter and a terminal's application-mode cursor keys are folded on TELNET
// lines and on UTF-8 ones (today's clients); a plain line hands on the caller's bytes as they are.
CallerInputRules CallerCharset::input_rules() const {
    bool todays_client = telnet_ || utf8_;
    return {utf8_, todays_client, todays_client};
}

void CallerCharset::set_utf8(bool on) {
    utf8_ = on;
    bool dropping = input_.dropping_position_report();
    input_ = CallerInput(input_rules());
    input_.drop_next_position_report(dropping);
}

void CallerCharset::take(const std::uint8_t* bytes, std::size_t count) {
    if (detecting_) {
        hold_input(bytes, count);
        return;
    }
    std::uint32_t begun = input_.sequences_begun();
    std::size_t end = ready_head_ + ready_count_;
    ready_count_ += input_.take(bytes, count, ready_ + end, sizeof ready_ - end);
    if (!input_.holding_sequence()) return;
    if (sequence_patience_ns_ == 0) {
        end = ready_head_ + ready_count_;
        ready_count_ += input_.release_sequence(ready_ + end, sizeof ready_ - end);
        return;
    }
    // A sequence begun in these bytes waits from now; one held before waits from its start.
    if (input_.sequences_begun() != begun) sequence_since_ns_ = hooks_.now_ns();
}

bool CallerCharset::release_held_sequence(std::uint64_t now) {
    if (!input_.holding_sequence() || now - sequence_since_ns_ < sequence_patience_ns_)
        return false;
    std::size_t end = ready_head_ + ready_count_;
    ready_count_ += input_.release_sequence(ready_ + end, sizeof ready_ - end);
    return ready_count_ > 0;
}

std::uint64_t CallerCharset::due_ns() const {
    std::uint64_t due = input_.holding_sequence() ? sequence_since_ns_ + sequence_patience_ns_ : 0;
    if (detecting_ && (due == 0 || detection_ends_ns_ < due)) due = detection_ends_ns_;
    return due;
}

void CallerCharset::start_detection(std::uint64_t now) {
    detecting_ = true;
    detection_ends_ns_ = now + CHARSET_PATIENCE_NS;
}

void CallerCharset::hold_output(std::uint8_t byte) {
    held_output_.push_back(byte);
    if (held_output_.size() < CHARSET_HELD_OUTPUT_MOST) return;
    found_without_answer();  // the door has said a lot before the caller said anything
}

// While the charset is not known the caller's bytes wait as they came; a cursor-position report
// among them is the answer to the probe.
void CallerCharset::hold_input(const std::uint8_t* bytes, std::size_t count) {
    std::size_t room = sizeof held_input_ - held_input_count_;
    if (count > room) {
        found_without_answer();  // a caller typing this much is no answer: go on without one
        take(bytes, count);
        return;
    }
    std::memcpy(held_input_ + held_input_count_, bytes, count);
    held_input_count_ += count;
    std::uint16_t column = 0;
    if (caller_take_position_report(held_input_, held_input_count_, column))
        found(column == CALLER_PROBE_UTF8_COLUMN, true);
}

void CallerCharset::terminal_type_told(const char* name) {
    if (caller_terminal_is_cp437(name)) found(false, false);
}

void CallerCharset::charset_agreed(const char* name, std::size_t length) {
    found(caller_charset_is_utf8(name, length), false);
}

// The charset is known (or taken from the caller's silence): what was held goes on, translated
// as the caller needs it. The probe's report, when it has not come yet, may still come, late (a
// cooked terminal sends it with the line typed after it): it is taken out then.
void CallerCharset::found(bool utf8, bool position_told) {
    if (!detecting_) return;
    detecting_ = false;
    if (utf8) set_utf8(true);
    if (!position_told) input_.drop_next_position_report(true);
    std::vector<std::uint8_t> output;
    output.swap(held_output_);
    for (std::uint8_t byte : output) hooks_.send(hooks_.line, byte);
    std::size_t count = held_input_count_;
    held_input_count_ = 0;
    take(held_input_, count);
    if (ready_count_ > 0) hooks_.input_waiting(hooks_.line);
}

}  // namespace host_lines

}  // namespace zelvoran
