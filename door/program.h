// SPDX-License-Identifier: MIT
/// @file
/// The door program's entry: platform start-up, the module start-up routines in their order, the
/// door's main routine, then the normal end.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zelvoran {

/// Runs a door whose main routine is `call(routine)`: never returns (the program ends through
/// `halt`, with the code `call` returns when it returns). On Linux a halt while the routine runs,
/// a session's end among them, unwinds the routine's stack first, and an exception that escapes
/// it ends the program with `ESCAPED_EXCEPTION_EXIT` (`platform_run_main`).
[[noreturn]] void door_run_routine(int argc, char** argv, int (*call)(void* routine), void* routine);

/// Runs a door: never returns. The main routine is any callable (a function, a lambda with or
/// without captures, a function object); when it returns the program ends with exit code 0, or
/// with the code it returns if it returns one. On Linux the session's end unwinds the routine's
/// stack (its locals are destroyed) before the exit chain runs; an exception that escapes the
/// routine ends the program through the chain with exit code 250 and a message.
template <class Main>
    requires std::is_invocable_v<Main&>
int door_run_program(int argc, char** argv, Main&& door_main) {
    using Routine = std::remove_reference_t<Main>;
    if constexpr (std::is_function_v<Routine>) {
        Routine* function = door_main;
        return door_run_program(argc, argv, function);
    } else {
        using Result = std::invoke_result_t<Routine&>;
        static_assert(std::is_void_v<Result> || std::is_convertible_v<Result, std::uint16_t>,
                      "a door's main routine returns nothing or its exit code");
        auto call = [](void* routine) -> int {
            if constexpr (std::is_void_v<Result>) {
                (*static_cast<Routine*>(routine))();
                return 0;
            } else {
                return static_cast<std::uint16_t>((*static_cast<Routine*>(routine))());
            }
        };
        door_run_routine(argc, argv, call, const_cast<void*>(static_cast<const volatile void*>(&door_main)));
    }
}

}  // namespace zelvoran
