// SPDX-License-Identifier: MIT
#include "platform/host/console/console_sockets.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zelvoran {

namespace {

// The umask can only take bits away from this mode, so a directory made with it passes the
// OTHERS_BITS test whatever the umask is.
constexpr mode_t PRIVATE_DIRECTORY = 0700;
// One bit set for group or others is enough to refuse a directory: 0750 & 0077 leaves 0050.
constexpr mode_t OTHERS_BITS = 0077;
constexpr char SOCKET_SUFFIX[] = ".sock";
// A door's start looks at this many sockets at most, whatever the number of doors running; the
// listing looks at all of them.
constexpr std::size_t STALE_LOOKS_PER_START = 16;

// A relative XDG_RUNTIME_DIR is ignored, since its meaning would change with the working
// directory. Without an absolute one, effective user 1000 gets /tmp/zelvoran-1000. Two processes
// of one user meet only if both see the same setting.
std::string base_directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zelvoran";
    return "/tmp/zelvoran-" + std::to_string(::geteuid());
}

bool parse_number(const std::string& text, unsigned long& value) {
    // Ten digits are enough for the largest 32-bit number, 4294967295. Signs and spaces fail the
    // digit test below, and `value` means something only when the result is true.
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<unsigned long>(ch - '0');
    }
    return true;
}

constexpr char RUNTIME_SUBDIRECTORY[] = "zelvoran";
constexpr char FALLBACK_PREFIX[] = "zelvoran-";
constexpr char FALLBACK_PARENT[] = "/tmp";

// A directory that only its owner may enter, and which owner.
bool private_directory(const std::string& path, uid_t& owner) {
    struct stat found {};
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR even when it points to a
    // private directory. `owner` is written only on success.
    if (::lstat(path.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || (found.st_mode & OTHERS_BITS) != 0)
        return false;
    owner = found.st_uid;
    return true;
}

// A directory that cannot be opened gives an empty list, just as an empty one does. Skipping names
// that start with a dot also leaves out "." and "..".
std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Where root looks besides its own directory.
std::vector<std::string> every_users_directories() {
    std::vector<std::string> paths;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string own(runtime);
        while (own.size() > 1 && own.back() == '/') own.pop_back();
        // With /run/user/0 the parent is /run/user, and an entry 1000 there gives
        // /run/user/1000/zelvoran. These paths are candidates only: the caller tests each with
        // private_directory.
        std::string parent = own.substr(0, own.find_last_of('/'));
        if (parent.empty()) parent = "/";
        for (const std::string& name : entries_of(parent))
            paths.push_back((parent == "/" ? "" : parent) + "/" + name + "/" + RUNTIME_SUBDIRECTORY);
    }
    // sizeof counts the terminating null, which is no part of the prefix.
    std::size_t prefix_length = sizeof FALLBACK_PREFIX - 1;
    for (const std::string& name : entries_of(FALLBACK_PARENT)) {
        unsigned long uid = 0;
        uid_t owner = 0;
        std::string path = std::string(FALLBACK_PARENT) + "/" + name;
        // /tmp/zelvoran-UID, made by that user: anyone may make a name under /tmp.
        if (name.compare(0, prefix_length, FALLBACK_PREFIX) == 0 && parse_number(name.substr(prefix_length), uid) &&
            private_directory(path, owner) && owner == uid)
            paths.push_back(path);
    }
    return paths;
}

}  // namespace

// An ordinary user gets one directory at most, root also those of other users, with its own first.
// A directory that is missing or refused is left out, and the reason in `problem` is dropped.
std::vector<ConsoleDirectory> console_directories_to_look_in() {
    std::vector<ConsoleDirectory> directories;
    std::string problem;
    std::string own = console_directory(false, problem);
    if (!own.empty()) directories.push_back({own, ::geteuid(), true});
    if (::geteuid() != 0) return directories;
    std::vector<std::string> paths = every_users_directories();
    paths.push_back(base_directory());  // root's own path, when another user made it
    for (const std::string& path : paths) {
        ConsoleDirectory directory{path, 0, false};
        bool seen = false;
        // Root's own directory usually turns up again among the candidates; without this test its
        // sockets would be listed twice.
        for (const ConsoleDirectory& known : directories) seen = seen || known.path == path;
        if (!seen && private_directory(path, directory.owner)) directories.push_back(directory);
    }
    return directories;
}

std::string console_directory(bool create, std::string& problem) {
    std::string directory = base_directory();
    // EEXIST is no failure here, because what already has the name must pass the checks below
    // anyway. With `create` false nothing is made, so a mere listing leaves no directory behind.
    if (create && ::mkdir(directory.c_str(), PRIVATE_DIRECTORY) != 0 && errno != EEXIST) {
        problem = "cannot make " + directory + ": " + std::strerror(errno);
        return std::string();
    }
    struct stat found {};
    if (::lstat(directory.c_str(), &found) != 0) {
        problem = directory + ": " + std::strerror(errno);
        return std::string();
    }
    // Anyone may make a name under /tmp: only a directory of our own that nobody else can
    // enter will do.
    if (!S_ISDIR(found.st_mode) || found.st_uid != ::geteuid() || (found.st_mode & OTHERS_BITS) != 0) {
        problem = directory + " is not a private directory of this user's";
        return std::string();
    }
    return directory;
}

// Node 3 and process 4211 give "3-4211.sock". console_socket_name_parts reads this form back, so
// the two must change together.
std::string console_socket_name(std::uint16_t node, pid_t pid) {
    return std::to_string(node) + "-" + std::to_string(pid) + SOCKET_SUFFIX;
}

// `node` and `pid` are written only once the whole name has passed.
bool console_socket_name_parts(const std::string& name, std::uint16_t& node, pid_t& pid) {
    std::size_t suffix_length = sizeof SOCKET_SUFFIX - 1;
    if (name.size() <= suffix_length || name.compare(name.size() - suffix_length, suffix_length, SOCKET_SUFFIX) != 0)
        return false;
    std::string stem = name.substr(0, name.size() - suffix_length);
    std::size_t dash = stem.find('-');
    unsigned long node_value = 0, pid_value = 0;
    // The split is at the first dash, so "3-4-5.sock" fails on the dash left in "4-5". A pid of 0
    // or one that turned negative in pid_t would make kill ask about a process group instead of
    // one process.
    if (dash == std::string::npos || !parse_number(stem.substr(0, dash), node_value) ||
        !parse_number(stem.substr(dash + 1), pid_value) || node_value > 0xFFFF || pid_value == 0 ||
        pid_value > 0x7FFFFFFF)
        return false;
    node = static_cast<std::uint16_t>(node_value);
    pid = static_cast<pid_t>(pid_value);
    return true;
}

// The caller owns the descriptor returned; on -1, errno tells why.
int console_connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, and console_sockets decides by the value connect left.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Signal 0 is not delivered, it only tests for the process. EPERM means the process exists under
// another user, so only ESRCH counts as gone.
bool console_door_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

namespace {

// Each socket of `directory` whose name is a door's (the first `most` of them), with `keep`
// asked whether it stays; one it does not keep is removed.
template <typename Keep>
std::vector<ConsoleSocket> sockets_kept(const std::string& directory, Keep keep,
                                        std::size_t most = SIZE_MAX) {
    std::vector<ConsoleSocket> sockets;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return sockets;
    // Only names that parse as a door's count towards `most`; other files are passed over and
    // never removed.
    std::size_t looked = 0;
    while (looked < most) {
        dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        ConsoleSocket socket;
        if (!console_socket_name_parts(entry->d_name, socket.node, socket.pid)) continue;
        ++looked;
        socket.path = directory + "/" + entry->d_name;
        if (!keep(socket)) {
            ::unlink(socket.path.c_str());
            continue;
        }
        sockets.push_back(socket);
    }
    ::closedir(listing);
    return sockets;
}

}  // namespace

void console_sockets_remove_gone(const std::string& directory) {
    // The list returned is not needed, only the removal. The test is by process id alone, so a
    // starting door connects to no other door.
    sockets_kept(directory, [](const ConsoleSocket& socket) { return !console_door_gone(socket.pid); },
                 STALE_LOOKS_PER_START);
}

std::vector<ConsoleSocket> console_sockets(const std::string& directory) {
    // A door that is gone is known by its process id alone; one whose id another process has
    // taken since is known by nobody listening.
    std::vector<ConsoleSocket> sockets = sockets_kept(directory, [](const ConsoleSocket& socket) {
        if (console_door_gone(socket.pid)) return false;
        int fd = console_connect(socket.path);
        if (fd >= 0) ::close(fd);
        // Only a refused connection proves that nobody listens. After another error, such as a
        // lack of permission, the socket stays in place and in the list.
        return fd >= 0 || errno != ECONNREFUSED;
    });
    // readdir promises no order, so sorting keeps the listing steady from one call to the next.
    std::sort(sockets.begin(), sockets.end(),
              [](const ConsoleSocket& a, const ConsoleSocket& b) { return a.pid < b.pid; });
    return sockets;
}

}  // namespace zelvoran
