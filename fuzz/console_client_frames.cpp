// SPDX-License-Identifier: MIT
// zelvoran-console's reading of a door's stream, on arbitrary bytes: the client's frame reader
// takes the stream in pieces of any size, as its socket gives them, and every text of a welcome
// goes through the escaping every printed text goes through. Nothing may go wrong, a page points
// at a whole page inside the reader, once a fault is seen nothing more comes out, and an escaped
// text holds no byte a terminal would act on.
//
// Input: [0] the size of the pieces the stream arrives in (1 to 256); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/console/console_protocol.h"

using namespace zelvoran;

namespace cp = console_protocol;

namespace {

constexpr std::uint8_t FIRST_PRINTABLE = 0x20, DELETE = 0x7F;

void check_escaped(const std::string& text) {
    std::string escaped = cp::escaped_text(text);
    for (char ch : escaped) {
        auto byte = static_cast<std::uint8_t>(ch);
        if (byte < FIRST_PRINTABLE || byte >= DELETE) std::abort();
    }
    if (escaped.size() < text.size() || escaped.size() > 4 * text.size()) std::abort();
}

// Takes every message there is now; false once the stream has been found faulty.
bool take_messages(cp::DoorMessages& messages, const std::uint8_t* buffer_start, std::size_t buffer_size) {
    for (;;) {
        cp::DoorMessages::Message message = messages.next();
        switch (message.kind) {
            case cp::DoorMessages::Kind::none: return true;
            case cp::DoorMessages::Kind::fault:
                if (messages.next().kind != cp::DoorMessages::Kind::fault) std::abort();
                return false;
            case cp::DoorMessages::Kind::welcome:
                check_escaped(message.door.user_name);
                check_escaped(message.door.door_name);
                check_escaped(message.door.caller_address);
                break;
            case cp::DoorMessages::Kind::page:
                if (message.page < buffer_start || message.page + cp::PAGE_PAYLOAD > buffer_start + buffer_size)
                    std::abort();
                break;
            case cp::DoorMessages::Kind::shell: break;
            case cp::DoorMessages::Kind::ended:
                if (message.exit_code < 0 || message.exit_code > 0xFFFF) std::abort();
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t piece = 1 + data[0];
    const std::uint8_t* stream = data + 1;
    std::size_t length = size - 1;
    auto messages = std::make_unique<cp::DoorMessages>();
    // The reader's whole buffer: where its space starts while it is empty, and how much it holds.
    const std::uint8_t* buffer_start = messages->space();
    std::size_t buffer_size = messages->room();
    for (std::size_t at = 0; at < length;) {
        if (!take_messages(*messages, buffer_start, buffer_size)) return 0;
        std::size_t count = length - at < piece ? length - at : piece;
        if (count > messages->room()) count = messages->room();
        if (count == 0) std::abort();  // a reader that is full must have a whole frame to give
        for (std::size_t i = 0; i < count; ++i) messages->space()[i] = stream[at + i];
        messages->filled(count);
        at += count;
    }
    take_messages(*messages, buffer_start, buffer_size);
    return 0;
}
