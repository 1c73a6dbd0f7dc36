/*
 * Runs a program inside a private tmux server and reads its screen back, spawning the tmux client
 * anew for each operation. A session method builds an argument list, the private tmux() puts the
 * socket and configuration paths in front, and run_command() spawns it and returns exit status and
 * output. The server lives on between these calls, so a session keeps only the two paths. A read
 * shows the pane at that moment; wait_until() polls until a change has arrived. The work directory
 * must exist before the session starts and outlast it.
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// 500 tries of 20 ms make ten seconds, not counting the time the condition itself takes.
constexpr int WAIT_TRIES = 500;
constexpr auto WAIT_STEP = std::chrono::milliseconds(20);

// The test's environment without what would change the program's console or tmux's server.
std::vector<std::string> clean_environment(const std::vector<std::string>& extra) {
    // The '=' makes the prefix match a whole name: "LANG=" drops LANG but keeps LANGUAGE.
    static const char* const dropped[] = {"TMUX=", "TMUX_PANE=", "ZELVORAN_HEADLESS=",
                                          "ZELVORAN_COM1=", "ZELVORAN_COM2=", "ZELVORAN_COM3=",
                                          "ZELVORAN_COM4=", "LC_ALL=", "LANG=", "LC_CTYPE="};
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool drop = false;
        for (const char* prefix : dropped)
            drop = drop || std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        if (!drop) entries.emplace_back(*entry);
    }
    entries.emplace_back("LC_ALL=C.UTF-8");
    for (const std::string& entry : extra) entries.push_back(entry);
    return entries;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
    // The status stays -1 when the pipe or the spawn fails, which WIFEXITED does not take for a
    // normal exit.
    CommandResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added, so the pipe must be duplicated before its descriptors
    // are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries = clean_environment(environment);
    std::vector<char*> envp;
    // Taken only once the list is complete, since a growing vector may move its strings and leave
    // these pointers dangling.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end must go first, or the read loop below would never see end of
    // file.
    close(out[1]);
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
        // Waiting comes after the output is drained; the other way round, a child with more output
        // than the pipe holds would block forever.
        waitpid(pid, &result.status, 0);
    }
    close(out[0]);
    return result;
}

bool tmux_available() {
    CommandResult result = run_command({"tmux", "-V"});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
}

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < WAIT_TRIES; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(WAIT_STEP);
    }
    // One last look after the final sleep, so a condition met during it still counts.
    return done();
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows,
                         const std::string& terminal_type, const std::string& work_directory) {
    socket_path_ = work_directory + "/tmux.socket";  // goes with the directory
    config_path_ = work_directory + "/tmux.conf";
    std::ofstream config(config_path_);
    config << "set -g default-terminal '" << terminal_type << "'\n"
           << "set -g default-shell /bin/sh\n"
           << "set -g status off\n"
           << "set -g escape-time 0\n";
    // Closing flushes the file, which must be complete before new-session starts the server that
    // reads it.
    config.close();
    tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c",
          work_directory, command});
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

CommandResult TmuxSession::tmux(std::vector<std::string> arguments) {
    // These are options of tmux itself and have to stand before the command name.
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_path_, "-f", config_path_});
    return run_command(arguments);
}

std::vector<std::string> TmuxSession::rows(bool with_attributes) {
    std::vector<std::string> arguments = {"capture-pane", "-p"};
    if (with_attributes) arguments.push_back("-e");
    std::string text = tmux(arguments).output;
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // The final newline adds no empty row, and a failed capture gives no rows at all.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string TmuxSession::display(const std::string& format) {
    std::string text = tmux({"display-message", "-p", format}).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void TmuxSession::send_keys(const std::string& key_name) { tmux({"send-keys", key_name}); }
// With -l, "Enter" is typed as five letters instead of pressing the key.
void TmuxSession::send_text(const std::string& text) { tmux({"send-keys", "-l", text}); }

void TmuxSession::resize(int columns, int rows) {
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvoran-terminal-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? made : "";
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // An empty path means mkdtemp failed and there is nothing to remove; the error_code form
    // reports a failure without throwing from the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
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
