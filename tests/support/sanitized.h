// SPDX-License-Identifier: MIT
// Whether this build runs under AddressSanitizer, for the process tests whose outcome it changes:
// the processor time a door uses, and how a crashing program ends (with the sanitizer's report).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif
