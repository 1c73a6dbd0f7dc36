// SPDX-License-Identifier: MIT
// A Unicode character as UTF-8, written plainly, for tests that check what a terminal or a caller
// is sent.
#pragma once

#include <string>

std::string utf8_encode(char32_t code);
