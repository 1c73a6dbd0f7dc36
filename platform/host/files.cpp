// SPDX-License-Identifier: MIT
// The runtime's files: text files over the four hooks (disk files, standard input and output,
// devices of the program's own), record files, and I/O checking with the runtime's error stop.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"
#include "platform/module_state.h"
#include "platform/pc/bus.h"
#include "platform/runtime.h"
#include "platform/text_files.h"

namespace zelvoran {

std::uint8_t file_mode = 2;
ZELVORAN_MODULE_STATE(file_mode);


namespace {

constexpr std::uint8_t CH_LF = 10;
constexpr std::uint8_t CH_CR = 13;
constexpr std::uint8_t FILE_MODE_READ = 0;
constexpr std::uint8_t FILE_MODE_WRITE = 1;
constexpr int STANDARD_INPUT_FD = 0;
// A named file that is not a regular file (a FIFO, a character device) may keep a read waiting
// for ever, or never end a line. A fill of such a file waits at most this long for bytes, and
// once a line has gone on for this many bytes, one fill brings none. A fill that brings nothing
// ends the read under way (the line, the skip to the next line, the blanks before a number), so
// the program's loop comes back to its key and carrier checks.
constexpr std::uint32_t STREAM_WAIT_MS = 50;
constexpr std::uint32_t STREAM_LINE_MOST = 4096;

// Descriptors the files opened, closed again when the test machine starts a new case.
std::vector<int>& open_descriptors() {
    static std::vector<int> fds;
    return fds;
}
void track(int fd) { open_descriptors().push_back(fd); }
void untrack(int fd) {
    auto& fds = open_descriptors();
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] == fd) {
            fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

std::string name_of(const Text& name) { return std::string(name.view()); }

std::string describe(const Text& name) {
    if (name.empty()) return "on standard input or output";
    return "on file \"" + name_of(name) + "\"";
}

}  // namespace

void files_error_stop(std::uint16_t code, const Text* name) {
    runtime_error_halt(code, name != nullptr ? describe(*name) : std::string());
}

namespace {

std::uint16_t error_for_open(int error) {
    switch (error) {
        case ENOENT: return runtime_error::FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return runtime_error::PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return runtime_error::TOO_MANY_OPEN_FILES;
        default: return runtime_error::ACCESS_DENIED;
    }
}

// DOS does not tell upper and lower case apart: an existing file whose name differs only in case
// is the file meant.
std::string resolve_case(const std::string& path) {
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) == 0) return path;
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return path;
    std::string found = path;
    while (dirent* entry = readdir(d)) {
        if (strcasecmp(entry->d_name, base.c_str()) == 0) {
            found = slash == std::string::npos ? std::string(entry->d_name)
                                               : path.substr(0, slash + 1) + entry->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// An open that reports the error the way DOS does: a missing folder is "path not found". It does
// not wait (a named pipe with no writer, or a serial device without carrier, would hold the door
// for ever); the file is then read and written as usual.
int open_path(const std::string& path, int flags, std::uint16_t& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        int status = fcntl(fd, F_GETFL);
        if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
        struct stat st{};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            error = runtime_error::ACCESS_DENIED;
            return -1;
        }
        track(fd);
        error = 0;
        return fd;
    }
    error = error_for_open(errno);
    if (errno == ENOENT) {
        std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st{};
            if (stat(path.substr(0, slash).c_str(), &st) != 0) error = runtime_error::PATH_NOT_FOUND;
        }
    }
    return -1;
}

void close_fd(std::int32_t& handle) {
    if (handle > STANDARD_INPUT_FD + 2) {
        untrack(handle);
        ::close(handle);
    }
    handle = NO_HANDLE;
}

bool write_all(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// --- the runtime's own hooks ---


std::uint16_t disk_read(TextFile& file) {
    ssize_t n;
    do {
        n = ::read(file.handle, files_buffer(file), files_buffer_size(file));
    } while (n < 0 && errno == EINTR);
    file.buffer_pos = 0;
    if (n < 0) {
        file.buffer_end = 0;
        return errno == EBADF ? runtime_error::ACCESS_DENIED : runtime_error::DISK_READ_ERROR;
    }
    file.buffer_end = static_cast<std::uint16_t>(n);
    return 0;
}

// How far the line under way of such a file has gone, kept in the record's runtime bytes.
std::uint32_t stream_line_run(const TextFile& file) {
    std::uint32_t run = 0;
    std::memcpy(&run, file.user_data, sizeof run);
    return run;
}
void set_stream_line_run(TextFile& file, std::uint32_t run) {
    std::memcpy(file.user_data, &run, sizeof run);
}

void note_line_ends(TextFile& file) {
    const char* bytes = files_buffer(file);
    std::uint32_t run = stream_line_run(file);
    for (std::uint16_t i = 0; i < file.buffer_end; ++i) {
        const auto ch = static_cast<std::uint8_t>(bytes[i]);
        run = ch == CH_CR || ch == CH_LF || ch == CTRL_Z ? 0 : run + 1;
    }
    set_stream_line_run(file, run);
}

// A fill of a named file that is not a regular file (read without blocking): what is there, else
// a wait for it in the idle wait, the machine and the console served meanwhile (a stop signal
// ends the program at an interrupt window), for at most STREAM_WAIT_MS or until the sysop has a
// key waiting; then the fill brings nothing. A line that has gone on too long ends here.
std::uint16_t stream_read(TextFile& file) {
    file.buffer_pos = 0;
    file.buffer_end = 0;
    if (stream_line_run(file) >= STREAM_LINE_MOST) {
        set_stream_line_run(file, 0);
        return 0;
    }
    const std::uint64_t deadline = host_now_ms() + STREAM_WAIT_MS;
    for (;;) {
        interrupt_window();
        ssize_t n = ::read(file.handle, files_buffer(file), files_buffer_size(file));
        if (n >= 0) {
            file.buffer_end = static_cast<std::uint16_t>(n);
            note_line_ends(file);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == EBADF ? runtime_error::ACCESS_DENIED : runtime_error::DISK_READ_ERROR;
        const std::uint64_t now = host_now_ms();
        if (now >= deadline || host_console().key_available()) return 0;
        host_watch_descriptor(file.handle, true);
        host_wait_for_input(static_cast<std::uint32_t>(deadline - now));
        host_watch_descriptor(file.handle, false);
    }
}

std::uint16_t disk_write(TextFile& file) {
    std::uint16_t count = file.buffer_pos;
    file.buffer_pos = 0;
    if (count == 0) return 0;
    return write_all(file.handle, files_buffer(file), count) ? 0 : runtime_error::DISK_WRITE_ERROR;
}

std::uint16_t disk_close(TextFile& file) {
    close_fd(file.handle);
    return 0;
}

// Standard input that is not the sysop's keyboard (a pipe, a file, the terminal of a headless
// console) is waited on before it is read: the screen and the lines are brought up to date
// first, and a stop signal ends the program through the exit chain instead of a blocked read.
std::uint16_t standard_read(TextFile& file) {
    host_run_before_wait_hooks();
    for (;;) {
        display_refresh(false);
        std::uint32_t pending_ms = display_pending_ms();
        if (host_wait_readable(STANDARD_INPUT_FD, pending_ms != 0 ? static_cast<int>(pending_ms) : -1))
            break;
    }
    return disk_read(file);
}

// True when the sysop's terminal is the console: standard input is its keyboard then.
bool terminal_keyboard() { return host_console().on_terminal() && isatty(STDIN_FILENO); }

// The open hook of disk files and of the empty name (standard input and output).
std::uint16_t disk_open(TextFile& file) {
    if (file.name.empty()) {
        file.close_hook = files_standard_close;
        if (file.mode == FileMode::input) {
            file.handle = STANDARD_INPUT_FD;
            file.inout_hook = host_machine.standard_input_reader();
            file.flush_hook = files_hook_nothing;
        } else {
            file.mode = FileMode::output;
            file.handle = STANDARD_INPUT_FD + 1;
            file.inout_hook = files_console_out;
            file.flush_hook = files_console_out;
        }
        return 0;
    }
    std::string path = name_of(file.name);
    std::uint16_t error = 0;
    int flags;
    if (file.mode == FileMode::input) {
        path = resolve_case(path);
        flags = O_RDONLY;
    } else if (file.mode == FileMode::inout) {
        path = resolve_case(path);
        flags = O_WRONLY | O_APPEND;
    } else {
        path = resolve_case(path);
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    }
    int fd = open_path(path, flags, error);
    if (fd < 0) return error;
    file.handle = fd;
    file.close_hook = disk_close;
    if (file.mode == FileMode::input) {
        file.inout_hook = disk_read;
        file.flush_hook = files_hook_nothing;
        struct stat st{};
        if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            int status = fcntl(fd, F_GETFL);
            if (status >= 0 && fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0) {
                file.inout_hook = stream_read;
                set_stream_line_run(file, 0);
            }
        }
    } else {
        // Every write statement reaches the disk at its end, so nothing waits in the buffer
        // when the program stops.
        file.mode = FileMode::output;
        file.inout_hook = disk_write;
        file.flush_hook = disk_write;
    }
    return 0;
}

// Standard input and output are open from load on, before any start-up has run.
constexpr TextFile standard_file(bool input) {
    TextFile file;
    file.mode = input ? FileMode::input : FileMode::output;
    file.handle = input ? STANDARD_INPUT_FD : STANDARD_INPUT_FD + 1;
    file.buffer_size = TEXT_BUFFER_SIZE;
    file.open_hook = disk_open;
    file.inout_hook = input ? disk_read : files_console_out;
    file.flush_hook = input ? files_hook_nothing : files_console_out;
    file.close_hook = files_standard_close;
    return file;
}

// The program's private directory for its working files, made at the first use; its path leaves
// room in a text for the names of the files in it.
constexpr std::size_t PRIVATE_PATH_ROOM = 200;
struct PrivateDirectory {
    bool tried = false;
    std::string path;                // empty when none could be made
    std::vector<std::string> names;  // the files handed out in it
};
PrivateDirectory private_directory;

void remove_private_directory() {
    PrivateDirectory& d = private_directory;
    if (d.path.empty()) return;
    for (const std::string& name : d.names) ::unlink((d.path + "/" + name).c_str());
    ::rmdir(d.path.c_str());
    d.path.clear();
    d.names.clear();
    d.tried = false;  // a later working file makes a new one
}

// A private directory is named for the process that made it: zelvoran-PID-XXXXXX.
constexpr std::string_view PRIVATE_PREFIX = "zelvoran-";
constexpr std::size_t PRIVATE_UNIQUE_CHARS = 6;

// The process a private directory's name says made it; 0 when the name is not one of ours.
pid_t private_directory_owner(std::string_view name) {
    if (!name.starts_with(PRIVATE_PREFIX)) return 0;
    name.remove_prefix(PRIVATE_PREFIX.size());
    std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 ||
        name.size() != dash + 1 + PRIVATE_UNIQUE_CHARS)
        return 0;
    long pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// Empties and removes a directory of this user's whose owner has ended. Only plain files are in
// one, and they are removed through the directory itself, so a link put in its place leads
// nowhere.
void remove_if_abandoned(int folder_fd, const char* name) {
    pid_t owner = private_directory_owner(name);
    if (owner <= 0 || owner == ::getpid()) return;
    if (::kill(owner, 0) == 0 || errno != ESRCH) return;
    struct stat status {};
    if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return;
    int inside = ::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inside < 0) return;
    DIR* listing = ::fdopendir(inside);
    if (listing == nullptr) {
        ::close(inside);
        return;
    }
    while (dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(inside, entry->d_name, 0);
    ::closedir(listing);
    ::unlinkat(folder_fd, name, AT_REMOVEDIR);
}

// The private directories left in `folder` by doors that were killed before they could remove
// theirs.
void remove_abandoned_directories(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (dirent* entry = ::readdir(listing))
        if (std::string_view(entry->d_name).starts_with(PRIVATE_PREFIX))
            remove_if_abandoned(::dirfd(listing), entry->d_name);
    ::closedir(listing);
}

// A directory only this process may enter, under $TMPDIR or else /tmp.
std::string make_private_directory() {
    const char* base = std::getenv("TMPDIR");
    for (std::string folder : {std::string(base != nullptr ? base : ""), std::string("/tmp")}) {
        if (folder.empty()) continue;
        std::string pattern = folder + "/" + std::string(PRIVATE_PREFIX) +
                              std::to_string(::getpid()) + "-" +
                              std::string(PRIVATE_UNIQUE_CHARS, 'X');
        if (pattern.size() > PRIVATE_PATH_ROOM) continue;
        if (::mkdtemp(pattern.data()) == nullptr) continue;
        remove_abandoned_directories(folder);
        return pattern;
    }
    return {};
}

}  // namespace

constinit TextFile standard_input = standard_file(true);
constinit TextFile standard_output = standard_file(false);

// The hooks the shared file code asks of this platform.
void files_close_handle(std::int32_t& handle) { close_fd(handle); }
std::uint16_t files_disk_open(TextFile& file) { return disk_open(file); }

// --- record files ---

void reset(RecordFile& file, std::uint16_t record_size) {
    if (!files_begin()) return;
    if (!files_valid_mode(file.mode)) return files_fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode != FileMode::closed) close_fd(file.handle);
    file.mode = FileMode::closed;
    int flags = file_mode == FILE_MODE_READ ? O_RDONLY : file_mode == FILE_MODE_WRITE ? O_WRONLY : O_RDWR;
    std::uint16_t error = 0;
    int fd = open_path(resolve_case(name_of(file.name)), flags, error);
    if (fd < 0) return files_fail(error, file.name);
    file.handle = fd;
    file.mode = FileMode::inout;
    file.record_size = record_size;
}

void seek(RecordFile& file, std::uint32_t record) {
    if (!files_begin_open(file.mode, file.name)) return;
    off_t at = static_cast<off_t>(record) * file.record_size;
    if (lseek(file.handle, at, SEEK_SET) < 0) files_fail(runtime_error::DISK_READ_ERROR, file.name);
}

void read_record(RecordFile& file, void* into) {
    if (!files_begin_open(file.mode, file.name)) return;
    auto* at = static_cast<char*>(into);
    std::size_t wanted = file.record_size;
    while (wanted > 0) {
        ssize_t n = ::read(file.handle, at, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return files_fail(errno == EBADF ? runtime_error::ACCESS_DENIED : runtime_error::DISK_READ_ERROR,
                        file.name);
        }
        if (n == 0) return files_fail(runtime_error::DISK_READ_ERROR, file.name);  // short record
        at += n;
        wanted -= static_cast<std::size_t>(n);
    }
}

// --- I/O checking ---

// --- inside the platform ---

void files_reset() {
    for (int fd : open_descriptors()) ::close(fd);
    open_descriptors().clear();
    files_reset_checking();
    file_mode = 2;
    assign(standard_input, Text());
    reset(standard_input);
    assign(standard_output, Text());
    rewrite(standard_output);
}

TextHook linux_standard_input_reader() {
    return terminal_keyboard() ? files_console_line_read : standard_read;
}

Text private_file_name(const Text& name) { return host_machine.private_file_name(name); }
void private_file_done(const Text& name) { host_machine.private_file_done(name); }

// --- files shared with other programs ---

bool file_append_line(const Text& name, const char* chars, std::size_t count) {
    std::string line(chars, count);
    line.push_back('\n');
    std::uint16_t error = 0;
    int fd = open_path(resolve_case(name_of(name)), O_WRONLY | O_APPEND | O_CREAT, error);
    if (fd < 0) return false;
    // One write: O_APPEND puts the whole line at the end, whoever else appends at the same time.
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    close_fd(fd);
    return n == static_cast<ssize_t>(line.size());
}

bool file_try_lock(const Text& name, std::int32_t& handle) {
    int fd;
    do {
        fd = ::open(resolve_case(name_of(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked < 0 && errno == EINTR);
    if (locked < 0) {
        ::close(fd);
        return false;
    }
    handle = fd;
    return true;
}

void file_unlock(std::int32_t handle) {
    if (handle < 0) return;
    ::flock(handle, LOCK_UN);
    ::close(handle);
}

bool file_replace(const Text& from, const Text& to) {
    return ::rename(resolve_case(name_of(from)).c_str(), resolve_case(name_of(to)).c_str()) == 0;
}

bool file_erase(const Text& name) { return ::unlink(resolve_case(name_of(name)).c_str()) == 0; }

Text linux_private_file_name(const Text& name) {
    PrivateDirectory& d = private_directory;
    if (!d.tried) {
        d.tried = true;
        d.path = make_private_directory();
        // Removed at the end whichever way the program ends: halt, or a door's own exit().
        static bool removal_registered = false;
        if (!d.path.empty() && !removal_registered) {
            removal_registered = true;
            host_on_halt(remove_private_directory);
            std::atexit(remove_private_directory);
        }
    }
    std::string plain(name.view());
    std::string full = d.path + "/" + plain;
    if (d.path.empty() || plain.empty() || plain.find('/') != std::string::npos ||
        full.size() > Text::capacity)
        return name;
    bool known = false;
    for (const std::string& n : d.names) known = known || n == plain;
    if (!known) d.names.push_back(plain);
    return Text(full);
}

void linux_private_file_done(const Text& name) {
    PrivateDirectory& d = private_directory;
    if (d.path.empty()) return;
    std::string full(name.view());
    for (std::size_t i = 0; i < d.names.size(); ++i) {
        if (d.path + "/" + d.names[i] != full) continue;
        ::unlink(full.c_str());
        d.names.erase(d.names.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    if (d.names.empty()) remove_private_directory();
}

}  // namespace zelvoran
