// SPDX-License-Identifier: MIT
// The caller's bytes through the input rules of every kind of line, and door bytes through the
// UTF-8 output. The first byte picks the rules and how the rest is cut into reads; what the door
// gets must not depend on the cuts, never overrun the room it is given, and a held key sequence
// let go at the end gives CALLER_SEQUENCE_MOST bytes at most. Output: what is encoded must decode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/lines/caller_codec.h"

using namespace zelvoran;

namespace {

std::vector<std::uint8_t> take_in_pieces(CallerInputRules rules, bool drop_report,
                                         const std::uint8_t* data, std::size_t size,
                                         std::uint8_t cut_seed) {
    CallerInput input(rules);
    input.drop_next_position_report(drop_report);
    std::vector<std::uint8_t> door;
    std::size_t at = 0;
    std::uint32_t state = cut_seed | 1u;
    while (at < size) {
        state = state * 1103515245u + 12345u;
        std::size_t piece = 1 + (state >> 16) % 7;
        if (piece > size - at) piece = size - at;
        std::vector<std::uint8_t> out(piece + CALLER_INPUT_SLACK + 1, 0xA5);
        std::size_t room = piece + CALLER_INPUT_SLACK;
        std::size_t count = input.take(data + at, piece, out.data(), room);
        if (count > room || out[room] != 0xA5) std::abort();
        door.insert(door.end(), out.begin(), out.begin() + static_cast<long>(count));
        at += piece;
    }
    std::uint8_t last[CALLER_SEQUENCE_MOST + 1] = {};
    last[CALLER_SEQUENCE_MOST] = 0xA5;
    std::size_t released = input.release_sequence(last, CALLER_SEQUENCE_MOST);
    if (released > CALLER_SEQUENCE_MOST || last[CALLER_SEQUENCE_MOST] != 0xA5) std::abort();
    door.insert(door.end(), last, last + released);
    return door;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t choice = data[0];
    CallerInputRules rules{(choice & 1) != 0, (choice & 2) != 0, (choice & 4) != 0};
    bool drop_report = (choice & 8) != 0;
    ++data;
    --size;

    std::vector<std::uint8_t> whole = take_in_pieces(rules, drop_report, data, size, 0);
    if (whole.size() > size + CALLER_INPUT_SLACK) std::abort();
    if (take_in_pieces(rules, drop_report, data, size, choice) != whole) std::abort();
    if (!rules.utf8 && !rules.newlines && !rules.cursor_keys && !drop_report &&
        whole != std::vector<std::uint8_t>(data, data + size))
        std::abort();

    // A cursor-position report taken out of the caller's bytes: exactly its own bytes go.
    std::vector<std::uint8_t> report(data, data + size);
    std::size_t report_count = report.size();
    std::uint16_t column = 0;
    if (caller_take_position_report(report.data(), report_count, column)) {
        if (report_count + 6 > size) std::abort();  // ESC [ digit ; digit R at the least
    } else if (report_count != size) {
        std::abort();
    }

    // Door bytes shown as UTF-8 and typed back: the same bytes, LF as Enter, a key sequence begun
    // at the end let go.
    std::vector<std::uint8_t> shown(size * CALLER_UTF8_MAX + CALLER_UTF8_MAX);
    std::size_t shown_count = caller_encode(data, size, shown.data());
    for (std::size_t i = 0; i < shown_count; ++i)
        if (shown[i] == 0xFF) std::abort();  // nothing a TELNET line would have to escape
    CallerInput back(CallerInputRules{true, false, false});
    std::vector<std::uint8_t> door(shown_count + CALLER_INPUT_SLACK);
    std::size_t count = back.take(shown.data(), shown_count, door.data(), door.size());
    count += back.release_sequence(door.data() + count, door.size() - count);  // nothing follows
    if (count != size) std::abort();
    for (std::size_t i = 0; i < size; ++i)
        if (door[i] != data[i]) std::abort();
    return 0;
}
