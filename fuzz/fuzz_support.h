// SPDX-License-Identifier: MIT
// What the fuzz targets on the session share: the program's end caught, so that a session that
// halts (the sysop's Exit, a hang-up, carrier loss, the time limit, an I/O error) ends only the
// input and not the fuzzer, after the whole exit chain has run; and a private scratch directory
// as the current directory while the session's files are written and read.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "comm/driver.h"
#include "comm/uart.h"
#include "env/multitasker.h"
#include "platform/runtime.h"

using namespace zelvoran;

// Thrown by the last exit procedure of the chain with the code the program was ending with.
struct Halted {
    std::uint16_t code;
};

[[noreturn]] inline void throw_halted() {
    exit_proc = nullptr;
    throw Halted{exit_code};
}

// Makes `throw_halted` the exit procedure that `door_start` finds and chains on to. Call after
// `test_machine::bind()`.
inline void catch_halts() { exit_proc = throw_halted; }

// The module start-up routines, in the order a program runs them.
inline void run_module_start_up() {
    uart_start();
    init_driver_selection();
    environment_start();
}

inline std::string& scratch_directory() {
    static std::string path;
    return path;
}

inline void remove_scratch_directory() {
    std::error_code ignored;
    if (!scratch_directory().empty()) std::filesystem::remove_all(scratch_directory(), ignored);
}

// The current directory while a session's files are written and read: a fresh directory of the
// fuzzer's own, made at the first use, emptied after each input and removed when the fuzzer
// exits through its exit handlers. Only for that stretch,
// so that the fuzzer's corpus and crash files stay where its command line says. Also no command
// interpreter to start, so that the sysop's shell only tries and returns.
class InScratchDirectory {
public:
    InScratchDirectory() {
        if (scratch_directory().empty()) {
            const char* base = std::getenv("TMPDIR");
            std::string pattern =
                std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelvoran-fuzz-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
            scratch_directory() = pattern;
            std::atexit(remove_scratch_directory);
            ::setenv("COMSPEC", "", 1);
        }
        previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (previous_ < 0 || ::chdir(scratch_directory().c_str()) != 0) __builtin_trap();
    }
    ~InScratchDirectory() {
        // What the input's session wrote goes with it (libFuzzer may end without running the
        // exit handlers, which then leaves only the empty directory).
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(".", ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        if (::fchdir(previous_) != 0) __builtin_trap();
        ::close(previous_);
    }
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int previous_ = -1;
};

inline void check(bool ok) {
    if (!ok) __builtin_trap();
}
