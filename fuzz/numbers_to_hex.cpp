// SPDX-License-Identifier: MIT
// The hex filter on arbitrary text: it must not crash, never give more than 255 characters, give
// back a text without digits unchanged, and agree with a plain reading of the rule (the whole
// conversion, then cut to 255).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "env/text.h"

using namespace zelvoran;

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The rule written the straightforward way, on unbounded strings.
std::string reference(std::string_view input) {
    std::string work(input);
    work += '\r';
    std::string out;
    std::size_t i = 0;
    while (i < work.size()) {
        if (!is_digit(work[i])) {
            out += work[i++];
            continue;
        }
        std::size_t start = i;
        while (is_digit(work[i])) ++i;
        std::string run = work.substr(start, i - start);
        bool marked = false;
        for (std::size_t j = i; j < work.size() && work[j] != ' ' && work[j] != '\r' && work[j] != '\n'; ++j) {
            if (work[j] == 'h' || work[j] == 'H') marked = true;
        }
        std::size_t first = run.find_first_not_of('0');
        std::string significant = first == std::string::npos ? "" : run.substr(first);
        bool small = significant.size() < 10 || (significant.size() == 10 && significant < "2000000000");
        if (small && !marked) {
            unsigned long v = std::strtoul(run.c_str(), nullptr, 10);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%lX", v);
            std::string form = hex;
            if (v == 0) form = "0";
            if (form[0] >= 'A' && form[0] <= 'F') form = "0" + form;
            out += form + "h";
        } else {
            out += run;
        }
    }
    out.pop_back();  // the end mark
    return out.substr(0, 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    Text text(input);
    numbers_to_hex(text);

    if (text.size() > 255) std::abort();
    bool has_digits = false;
    for (char ch : input) has_digits = has_digits || is_digit(ch);
    if (!has_digits && text.view() != input) std::abort();
    if (text.view() != reference(input)) std::abort();
    return 0;
}
