// SPDX-License-Identifier: MIT
// What the tests that run real programs share: where the build and the sources are, the test's
// environment made fit for a program under test, a program run to its end with its output
// taken, bounded waits, and scratch directories.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

std::string source_dir();
std::string binary_dir();
// A file of the build: binary_dir()/relative.
std::string binary_path(const std::string& relative);
// The built demonstration door.
std::string demo_binary();

// The test's environment without what would change a program's console, its lines or a tmux
// server, in a locale that shows the PC glyphs, with `extra` ("NAME=value") added.
std::vector<std::string> program_environment(const std::vector<std::string>& extra = {});

struct CommandResult {
    int status = -1;  // as waitpid gives it; -1 when the program could not be started
    std::string output;
};
// Runs a program (searched on PATH) to its end, in program_environment(environment), standard
// output captured, standard input from /dev/null.
CommandResult run_command(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});

// How long a test waits for a program to do something it should do at once.
inline constexpr std::chrono::milliseconds PATIENCE{20000};

// Polls `done` every few milliseconds until it holds or `patience` has passed; the last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = PATIENCE);
// The same for at most about ten seconds.
inline bool wait_until(const std::function<bool()>& done) {
    return eventually(done, std::chrono::seconds(10));
}

// A fresh directory for one test's files, removed with everything in it at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;  // empty when absent
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> directory_names(const std::string& directory);
