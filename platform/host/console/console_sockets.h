// SPDX-License-Identifier: MIT
// Where the doors' console sockets live and how they are found: one directory per user that only
// that user can enter ($XDG_RUNTIME_DIR/zelvoran, else /tmp/zelvoran-UID), a socket per door named
// after its node and process id, and sockets left by a door that was killed removed when found.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvoran {

// The console directory, made (mode 0700) when `create` is set. Empty, with the reason in
// `problem`, when it cannot be made or is not a directory of this user's that nobody else may
// enter.
std::string console_directory(bool create, std::string& problem);

// The console directories a client looks in, with the user each belongs to. For root, every
// user's: those beside root's own (the other users' $XDG_RUNTIME_DIR/zelvoran, as in
// /run/user/UID/zelvoran) and every /tmp/zelvoran-UID of the user it names, each a directory
// that nobody but its owner may enter. For any other user, only that user's own.
struct ConsoleDirectory {
    std::string path;
    uid_t owner = 0;
    bool own = false;  // the one this process's own environment names
};
std::vector<ConsoleDirectory> console_directories_to_look_in();

// "NODE-PID.sock".
std::string console_socket_name(std::uint16_t node, pid_t pid);
bool console_socket_name_parts(const std::string& name, std::uint16_t& node, pid_t& pid);

// A connected stream socket to `path`, or -1 with errno set (ECONNREFUSED: nobody listens).
int console_connect(const std::string& path);

// The sockets of the running doors in `directory`, in the order of their process ids; a socket
// whose door is gone, or that nobody listens on any more, is removed.
struct ConsoleSocket {
    std::string path;
    std::uint16_t node = 0;
    pid_t pid = 0;
};
std::vector<ConsoleSocket> console_sockets(const std::string& directory);

// True when no process has the id `pid` any more (a process of another user's counts as there).
bool console_door_gone(pid_t pid);
// A door's start: the sockets in `directory` whose doors are gone removed, each known by the
// process id in its name, no connection made, and at most a few of them looked at, so that a
// start costs the same beside any number of doors. What it leaves (beyond those few, or whose
// id another process has taken since) goes at the next listing.
void console_sockets_remove_gone(const std::string& directory);

}  // namespace zelvoran
