// SPDX-License-Identifier: MIT
#include "support/programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto POLL_STEP = std::chrono::milliseconds(10);

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

std::string source_dir() { return ZELVORAN_SOURCE_DIR; }
std::string binary_dir() { return ZELVORAN_BINARY_DIR; }
std::string binary_path(const std::string& relative) { return binary_dir() + "/" + relative; }
std::string demo_binary() { return binary_path("zelvoran-demo"); }

std::vector<std::string> program_environment(const std::vector<std::string>& extra) {
    static const char* const dropped[] = {"TMUX=", "TMUX_PANE=", "ZELVORAN_HEADLESS=", "ZELVORAN_COM1=",
                                          "ZELVORAN_COM2=", "ZELVORAN_COM3=", "ZELVORAN_COM4=",
                                          "LC_ALL=", "LANG=", "LC_CTYPE=", "COLUMNS=", "LINES="};
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool drop = false;
        for (const char* prefix : dropped) drop = drop || std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        if (!drop) entries.emplace_back(*entry);
    }
    entries.emplace_back("LC_ALL=C.UTF-8");
    for (const std::string& entry : extra) entries.push_back(entry);
    return entries;
}

CommandResult run_command(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
    CommandResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> entries = program_environment(environment);
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(entries);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
        waitpid(pid, &result.status, 0);
    }
    close(out[0]);
    return result;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(POLL_STEP);
    }
    return done();
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvoran-scratch-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? made : "";
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDirectory::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchDirectory::exists(const std::string& name) const {
    struct stat info {};
    return stat(file(name).c_str(), &info) == 0;
}

std::vector<std::string> directory_names(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(d)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
