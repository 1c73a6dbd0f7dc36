// SPDX-License-Identifier: MIT
// The values of the kit's environment variables, on arbitrary text: ZELVORAN_COMn as the wiring
// check parses it (nothing opened), and ZELVORAN_NODE and ZELVORAN_INACTIVITY as start-up reads
// their numbers, compared with a plain reading. Nothing may go wrong or throw; a value that names
// a line still names one without its options, and none does with an unknown option added.
//
// Input: the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/drop_file.h"
#include "platform/host/lines/wiring.h"

using namespace zelvoran;

namespace {

constexpr long long INT32_MAGNITUDE_LIMIT = 2147483647;

// Blanks and control characters around, an optional sign, digits fitting 32 bits signed.
bool plain_decimal(std::string_view text, std::int32_t& value) {
    while (!text.empty() && static_cast<std::uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    long long magnitude = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        magnitude = magnitude * 10 + (ch - '0');
        if (magnitude > INT32_MAGNITUDE_LIMIT) return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

void check_number(std::string_view text) {
    std::int32_t kit = 0, plain = 0;
    bool kit_ok = decimal_number(text, kit);
    bool plain_ok = plain_decimal(text, plain);
    if (kit_ok != plain_ok || (kit_ok && kit != plain)) std::abort();
}

void check_wiring(std::string_view value) {
    if (!host_wiring_value_problem(value).empty()) return;
    if (!host_wiring_value_problem(value.substr(0, value.find(','))).empty()) std::abort();
    if (host_wiring_value_problem(std::string(value) + ",no-such-option").empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view value(reinterpret_cast<const char*>(data), size);
    // An environment variable ends at its first NUL.
    value = value.substr(0, value.find('\0'));
    check_wiring(value);
    check_number(value);
    return 0;
}
