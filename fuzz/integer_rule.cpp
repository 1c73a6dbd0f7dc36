// SPDX-License-Identifier: MIT
// The text-file integer rule on arbitrary input: never a crash, never a value without a valid
// run, and the value of a valid run always the run's own.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "integer_run.h"
#include "platform/files.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

// The rule written plainly, to compare with.
bool reference(std::string_view input, std::int32_t& value, bool& error) {
    std::size_t i = 0;
    while (i < input.size() && static_cast<unsigned char>(input[i]) <= 32 && input[i] != 26) ++i;
    error = false;
    value = 0;
    if (i == input.size() || input[i] == 26) return true;
    std::size_t start = i;
    while (i < input.size() && i - start < 32 && static_cast<unsigned char>(input[i]) > 32) ++i;
    error = !plain_integer_run(input.substr(start, i - start), value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test_machine::bind();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    test_machine::set_standard_input(input);
    set_io_checking(false);
    TextFile file;
    assign(file, Text());
    reset(file);
    std::int32_t value = read_integer(file);
    std::uint16_t error = io_result();
    std::int32_t expected = 0;
    bool expected_error = false;
    reference(input, expected, expected_error);
    if ((error == 106) != expected_error || value != expected || (error != 0 && error != 106)) std::abort();
    return 0;
}
