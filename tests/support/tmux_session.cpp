// SPDX-License-Identifier: MIT
#include "support/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

bool tmux_available() {
    CommandResult result = run_command({"tmux", "-V"});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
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
    config.close();
    tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c",
          work_directory, command});
}

TmuxSession::~TmuxSession() {
    tmux({"kill-server"});
    // The server leaves in its own time and keeps its socket: a session started next in the same
    // directory would reach it on its way out ("server exited unexpectedly").
    unlink(socket_path_.c_str());
}

CommandResult TmuxSession::tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_path_, "-f", config_path_});
    return run_command(arguments);
}

std::vector<std::string> TmuxSession::rows(bool with_attributes) {
    std::vector<std::string> arguments = {"capture-pane", "-p"};
    if (with_attributes) arguments.push_back("-e");
    std::string text = tmux(arguments).output;
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string TmuxSession::display(const std::string& format) {
    std::string text = tmux({"display-message", "-p", format}).output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void TmuxSession::send_keys(const std::string& key_names) {
    std::vector<std::string> arguments = {"send-keys"};
    std::istringstream names(key_names);
    for (std::string name; names >> name;) arguments.push_back(name);
    tmux(arguments);
}

void TmuxSession::send_text(const std::string& text) { tmux({"send-keys", "-l", text}); }

void TmuxSession::resize(int columns, int rows) {
    tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}
