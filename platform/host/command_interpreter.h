// SPDX-License-Identifier: MIT
// Inside the platform: the DOS command interpreter's conventions on the host. COMSPEC names the
// host's shell when it is not set, and a tail of "/C command" or "/K command" (with "PROMPT text"
// among the commands) is carried out by that shell in its own form.
#pragma once

#include <string>
#include <vector>

namespace zelvoran {

// The command interpreter when COMSPEC is not set: $SHELL, else /bin/sh.
std::string default_command_interpreter();

// A DOS prompt text ($P, $G, $L, $B, $Q, $$, $_, $E) in the form a POSIX shell's PS1 takes; the
// working directory is "$PWD", and a prompt ending in ">" gets a blank after it.
std::string posix_prompt_from_dos(const std::string& dos_prompt);

// How to run `program` with a DOS command tail: the argument list, and the text of a start-up
// file the shell must read (empty when none). False when the program is not a command
// interpreter (COMSPEC's or a POSIX shell) or the tail has no "/C" or "/K": the words of the tail
// are then the program's own arguments.
struct InterpreterRun {
    std::vector<std::string> argv;  // an empty word stands for the start-up file's name
    std::string startup_file_text;  // written to a private file for the shell to read
    bool startup_through_env = false;  // the shell finds the file through ENV, not an option
    bool stays_for_sysop = false;      // "/K": the shell is the sysop's until it is left
};
bool command_interpreter_run(const std::string& program, const std::string& tail, InterpreterRun& run);

}  // namespace zelvoran
