// SPDX-License-Identifier: MIT
#include "platform/host/command_interpreter.h"

#include <cctype>
#include <cstdlib>

namespace zelvoran {

namespace {

std::string lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trim_leading(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    return text.substr(i);
}

// A shell word in single quotes, safe whatever it holds.
std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'') {
            out += "'\\''";
        } else {
            out += ch;
        }
    }
    return out + "'";
}

// Whether `program` is a command interpreter: the one COMSPEC names, or a POSIX shell.
bool is_command_interpreter(const std::string& program) {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && program == comspec) return true;
    static const char* const SHELLS[] = {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh", "yash", "posh"};
    std::string name = base_name(program);
    for (const char* shell : SHELLS) {
        if (name == shell) return true;
    }
    return false;
}

}  // namespace

std::string default_command_interpreter() {
    const char* shell = std::getenv("SHELL");
    return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

std::string posix_prompt_from_dos(const std::string& dos_prompt) {
    std::string out;
    for (std::size_t i = 0; i < dos_prompt.size(); ++i) {
        char ch = dos_prompt[i];
        if (ch != '$' || i + 1 == dos_prompt.size()) {
            out += ch;
            continue;
        }
        switch (std::toupper(static_cast<unsigned char>(dos_prompt[++i]))) {
            case 'P': out += "$PWD"; break;
            case 'G': out += '>'; break;
            case 'L': out += '<'; break;
            case 'B': out += '|'; break;
            case 'Q': out += '='; break;
            case '$': out += "\\$"; break;
            case '_': out += '\n'; break;
            case 'E': out += '\x1b'; break;
            default: break;  // drive, time, date, version: nothing on the host
        }
    }
    if (!out.empty() && out.back() == '>') out += ' ';
    return out;
}

bool command_interpreter_run(const std::string& program, const std::string& tail, InterpreterRun& run) {
    if (!is_command_interpreter(program)) return false;
    std::string rest = trim_leading(tail);
    if (rest.size() < 2 || rest[0] != '/') return false;
    char option = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[1])));
    if (option != 'C' && option != 'K') return false;
    std::string command = trim_leading(rest.substr(2));
    run.argv = {program};
    if (option == 'C') {
        run.argv.push_back("-c");
        run.argv.push_back(command);
        return true;
    }
    // /K: carry out the command, then stay for the sysop. PROMPT sets the shell's prompt.
    run.stays_for_sysop = true;
    std::string startup;
    if (lower(command.substr(0, 6)) == "prompt" &&
        (command.size() == 6 || static_cast<unsigned char>(command[6]) <= ' ')) {
        startup = "PS1=" + single_quoted(posix_prompt_from_dos(trim_leading(command.substr(6)))) + "\n";
    } else if (!command.empty()) {
        startup = command + "\n";
    }
    std::string shell = base_name(program);
    if (shell == "bash") {
        // The sysop's own start-up file first, then the prompt, which it must not override.
        run.startup_file_text = "[ -f ~/.bashrc ] && . ~/.bashrc\n" + startup;
        run.argv.push_back("--rcfile");
        run.argv.push_back("");  // the private file's name goes here
        run.argv.push_back("-i");
    } else {
        const char* user_env = std::getenv("ENV");
        std::string source_user;
        if (user_env != nullptr && *user_env != '\0') source_user = ". " + single_quoted(user_env) + "\n";
        run.startup_file_text = source_user + startup;
        run.startup_through_env = true;
        run.argv.push_back("-i");
    }
    return true;
}

}  // namespace zelvoran
