// SPDX-License-Identifier: MIT
// The integer rule's reading of one run of characters, written plainly, for the fuzz targets to
// compare the runtime with: an optional sign, `$` for hexadecimal, then digits, the value within
// the 32-bit range.
#pragma once

#include <cstdint>
#include <string_view>

// The run's value in `value`; false, with 0 there, when the run is not a number.
inline bool plain_integer_run(std::string_view run, std::int32_t& value) {
    value = 0;
    std::size_t p = 0;
    bool negative = false;
    if (p < run.size() && (run[p] == '+' || run[p] == '-')) negative = run[p++] == '-';
    int base = 10;
    if (p < run.size() && run[p] == '$') {
        base = 16;
        ++p;
    }
    if (p == run.size()) return false;
    long long magnitude = 0;
    for (; p < run.size(); ++p) {
        char c = run[p];
        int d = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0 || d >= base) return false;
        magnitude = magnitude * base + d;
        if (magnitude > (negative ? 2147483648LL : 2147483647LL)) return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}
