// SPDX-License-Identifier: MIT
// zelvoran-console: the sysop's console for the doors that run without a terminal. With no
// argument it lists them; with a node number or a process id it shows that door's page in this
// terminal and types on its local keyboard, until the door ends or the sysop leaves with Ctrl-]
// then "d". It looks for a user's doors in both places a door may use: $XDG_RUNTIME_DIR/zelvoran
// and /tmp/zelvoran-UID.
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/command_interpreter.h"
#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_sockets.h"
#include "platform/host/console/terminal.h"

using namespace zelvoran;

namespace cp = console_protocol;

namespace {

// Finds the sockets of running doors and either asks them for a description, one after another, to
// print a table, or attaches to a single one. Attaching goes in a fixed order: connect, hello,
// welcome, and only then the terminal is taken over. From there one loop carries messages from the
// door to the screen and key bytes back, until the door, the connection, the sysop or a signal
// ends it. The signal handler and that loop share nothing but a flag, and the terminal is restored
// before the farewell is printed.
constexpr int WELCOME_PATIENCE_MS = 2000;
constexpr int LOOK_MS = 250;
constexpr std::uint8_t CLIENT_KEY = 0x1D;  // Ctrl-]: the next key is the client's own
constexpr std::uint8_t KEY_EXTENDED = 0;
constexpr char SHELL_TAIL[] = " /KPrompt [ZELVORAN] $P$G";
constexpr int EXIT_FAILED = 1;

volatile std::sig_atomic_t stop_signal = 0;
// The handler only stores the number; attach looks at it at the top of a turn, where leaving and
// restoring the terminal can be done in ordinary code.
void on_stop(int signal_number) { stop_signal = signal_number; }

void install_stop_handlers() {
    // The empty braces leave sa_flags at 0, so SA_RESTART is off and an interrupted call may
    // return EINTR, which the loops below allow for.
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // A socket may take only part of the data. If 6 of 10 bytes go out first, done is 6 and the
    // next call offers the remaining 4.
    while (done < bytes.size()) {
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool send_frame(int fd, std::uint8_t type, std::string_view payload = {}) {
    std::string frame;
    cp::append_frame(frame, type, payload);
    return send_all(fd, frame);
}

bool send_hello(int fd, std::uint8_t mode) {
    // The length is passed explicitly as 2, since the array has no terminator and a zero byte
    // would be a valid value.
    const char payload[2] = {static_cast<char>(cp::VERSION), static_cast<char>(mode)};
    return send_frame(fd, cp::HELLO, std::string_view(payload, 2));
}

using DoorReader = cp::DoorMessages;

// Reads what the door has sent within `wait_ms`; false once the connection has ended.
bool read_from_door(int fd, DoorReader& reader, int wait_ms) {
    pollfd wanted{fd, POLLIN, 0};
    // A time-out and a failed or interrupted poll both count as nothing received yet; the caller's
    // loop limits the waiting.
    if (::poll(&wanted, 1, wait_ms) <= 0) return true;
    // A recv of zero bytes would return 0, which the test below takes for the end of the
    // connection.
    if (reader.room() == 0) return true;
    ssize_t got = ::recv(fd, reader.space(), reader.room(), 0);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    reader.filled(static_cast<std::size_t>(got));
    return true;
}

// The door's welcome, within the patience; false when it does not come or is not one.
bool read_welcome(int fd, DoorReader& reader, cp::DoorDescription& door) {
    // The patience is counted in turns, 2000 / 50 = 40 of them, and not on a clock: a turn cut
    // short by early data still counts as 50 ms.
    for (int waited = 0; waited < WELCOME_PATIENCE_MS; waited += 50) {
        cp::DoorMessages::Message message = reader.next();
        if (message.kind == cp::DoorMessages::Kind::welcome) {
            door = message.door;
            return true;
        }
        // A message of another kind in place of the welcome fails at once, without waiting out the
        // patience.
        if (message.kind != cp::DoorMessages::Kind::none || !read_from_door(fd, reader, 50)) return false;
    }
    return false;
}

// A door's socket, the user whose console directory holds it, and whether that directory is
// the one this client's own environment names.
struct FoundDoor {
    ConsoleSocket socket;
    // This comes from the directory the socket was found in, not from what the door says about
    // itself.
    uid_t owner = 0;
    bool own_directory = false;
};

std::string account_name(uid_t uid) {
    // The entry lies in storage that a later getpwuid call may overwrite, so the name is returned
    // as a string of its own. A user id without an account is shown as its number.
    if (const passwd* entry = ::getpwuid(uid)) return cp::escaped_text(entry->pw_name);
    return std::to_string(uid);
}

bool describe(const FoundDoor& found, cp::DoorDescription& door) {
    int fd = console_connect(found.socket.path);
    if (fd < 0) return false;
    DoorReader reader;
    // The welcome is read only if the hello went out, and the descriptor is closed in either case.
    bool ok = send_hello(fd, cp::MODE_DESCRIBE) && read_welcome(fd, reader, door);
    ::close(fd);
    return ok;
}

std::string time_on(std::uint32_t seconds) {
    char text[32];
    // 3725 seconds give 1:02:05. The hours are not wrapped at a day, so 90000 seconds give
    // 25:00:00.
    std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

bool sees_every_user() { return ::geteuid() == 0; }

// The other place a door of this user's may have put its socket: /tmp/zelvoran-UID, where a
// door started without XDG_RUNTIME_DIR puts it (a BBS that gives its doors an environment of its
// own, as ENiGMA½ does), while a sysop's login shell names $XDG_RUNTIME_DIR. Only a directory of
// this user's that nobody else may enter: anyone may make a name under /tmp.
constexpr char FALLBACK_DIRECTORY_PREFIX[] = "/tmp/zelvoran-";
// Group and other permissions: mode 0700 leaves 0 under this mask and passes, 0750 leaves 0050 and
// is refused.
constexpr mode_t OTHERS_BITS = 0077;

bool own_private_directory(const std::string& path) {
    struct stat found {};
    // lstat does not follow a symbolic link, so a link under this name fails the directory test
    // even if it points to a directory.
    return ::lstat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode) &&
           found.st_uid == ::geteuid() && (found.st_mode & OTHERS_BITS) == 0;
}

// Where to look: the directories of the platform's list and this user's /tmp one. A node is
// still looked for in the directory the environment names first.
std::vector<ConsoleDirectory> directories_to_look_in() {
    std::vector<ConsoleDirectory> directories = console_directories_to_look_in();
    std::string fallback = FALLBACK_DIRECTORY_PREFIX + std::to_string(::geteuid());
    // A directory listed twice would show its doors twice, and a node number would then match two
    // entries and be refused as ambiguous.
    for (const ConsoleDirectory& directory : directories)
        if (directory.path == fallback) return directories;
    // The false marks it as not the environment's own directory, so its doors are considered for a
    // node number only in the second pass of open_console.
    if (own_private_directory(fallback)) directories.push_back({fallback, ::geteuid(), false});
    return directories;
}

// The doors this user may reach: root's are every user's.
std::vector<FoundDoor> running_doors() {
    std::vector<FoundDoor> doors;
    for (const ConsoleDirectory& directory : directories_to_look_in())
        for (const ConsoleSocket& socket : console_sockets(directory.path))
            doors.push_back({socket, directory.owner, directory.own});
    return doors;
}

// "node 1 (process 77, user sue), node 3 (process 80, user bob)".
std::string doors_named(const std::vector<FoundDoor>& doors) {
    std::string text;
    for (const FoundDoor& found : doors) {
        if (!text.empty()) text += ", ";
        text += "node " + std::to_string(found.socket.node) + " (process " + std::to_string(found.socket.pid) +
                ", user " + account_name(found.owner) + ")";
    }
    return text;
}

int list_doors() {
    std::vector<FoundDoor> doors = running_doors();
    if (doors.empty()) {
        std::printf(sees_every_user() ? "No door is running.\n"
                                      : "No door of yours is running (root sees the doors of every user).\n");
        return 0;
    }
    std::printf("%-5s %-8s %-12s %-24s %-16s %-8s %s\n", "NODE", "PID", "RUN BY", "USER", "DOOR", "TIME ON",
                "CALLER");
    for (const FoundDoor& found : doors) {
        std::string run_by = account_name(found.owner);
        cp::DoorDescription door;
        // A silent door holds up the table for about two seconds at most once connected. Its row
        // then uses the node and process id known from the socket, as there is no description to
        // take them from.
        if (!describe(found, door)) {
            std::printf("%-5u %-8d %-12s (does not answer)\n", found.socket.node, static_cast<int>(found.socket.pid),
                        run_by.c_str());
            continue;
        }
        // The texts sent by the door are escaped before they reach the terminal. The temporary
        // strings live until the printf statement ends, so their c_str pointers stay valid for the
        // call.
        std::printf("%-5u %-8u %-12s %-24s %-16s %-8s %s\n", door.node, door.pid, run_by.c_str(),
                    cp::escaped_text(door.user_name).c_str(), cp::escaped_text(door.door_name).c_str(),
                    time_on(door.seconds_on).c_str(),
                    door.caller_address.empty() ? "-" : cp::escaped_text(door.caller_address).c_str());
    }
    return 0;
}

bool parse_target(const char* text, unsigned long& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would
    // otherwise be taken for a failure.
    errno = 0;
    value = std::strtoul(text, &end, 10);
    // "12x" fails because end stops at the x. The digit test refuses "-1" and " 7", which strtoul
    // itself would accept.
    return errno == 0 && *end == '\0' && text[0] >= '0' && text[0] <= '9';
}

// The sysop's own shell in this terminal, as the door's sysop shell runs on a local console.
void run_shell(HostConsole& terminal) {
    std::string program = default_command_interpreter();
    const char* comspec = std::getenv("COMSPEC");
    // A COMSPEC that is set and not empty takes precedence over the default interpreter.
    if (comspec != nullptr && *comspec != '\0') program = comspec;
    InterpreterRun run;
    // If command_interpreter_run returns false, the program is started with no arguments at all.
    std::vector<std::string> words{program};
    std::string startup_path;
    if (command_interpreter_run(program, SHELL_TAIL, run)) {
        words = run.argv;
        if (!run.startup_file_text.empty()) {
            char name[] = "/tmp/zelvoran-shell-XXXXXX";
            // mkstemp replaces the X's in the array itself, so name holds the real path
            // afterwards.
            int fd = ::mkstemp(name);
            if (fd >= 0) {
                ssize_t written = ::write(fd, run.startup_file_text.data(), run.startup_file_text.size());
                (void)written;
                ::close(fd);
                startup_path = name;
            }
            // An empty word in the argument list marks the place where the path of the startup
            // file belongs.
            for (std::string& word : words)
                if (word.empty()) word = startup_path;
        }
    }
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not be changed or resized from
    // here until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The terminal is handed over before the fork, so that the shell does not start while this
    // console still holds it; take_back comes after the shell has ended.
    terminal.lend();
    // Ctrl-C in the shell also reaches this process when both are in the foreground group. Unless
    // ignored here, it would set stop_signal and end the console after the shell. The old actions
    // are put back below.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t child = ::fork();
    // Ignored signals stay ignored across an exec, so the child sets both back to their defaults
    // before it becomes the shell.
    if (child == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        // Set in the child only, which leaves this program's own environment as it was.
        if (run.startup_through_env && !startup_path.empty()) ::setenv("ENV", startup_path.c_str(), 1);
        ::execvp(argv[0], argv.data());
        // Reached only when the exec failed. The _exit that follows skips the exit handlers and
        // stdio buffers copied from the parent.
        std::fprintf(stderr, "zelvoran-console: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    // If the fork failed there is nothing to wait for, but the signal actions and the terminal are
    // still restored below.
    if (child > 0) {
        int status = 0;
        // A SIGTERM or SIGHUP interrupts the wait, which is then resumed; attach sees the flag
        // once the shell has ended.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    // Removed only now, because the shell opens the file by its path while starting.
    if (!startup_path.empty()) ::unlink(startup_path.c_str());
    terminal.take_back();
}

// The sysop's keys, as PC key bytes: Ctrl-] then "d" leaves, Ctrl-] twice types one Ctrl-],
// Ctrl-] then anything else is dropped.
class ClientKeys {
public:
    enum class Outcome { type, leave, nothing };
    // At most one of the three flags is set between calls, and it decides how the next byte is
    // read. The flags last from one call to the next, so a key split over two turns of attach is
    // still recognised.
    Outcome take(std::uint8_t byte) {
        // This test comes first because a scan code can have the value of Ctrl-]: the bytes 0,
        // 0x1D are one extended key and must both be typed.
        if (extended_) {
            extended_ = false;
            return Outcome::type;  // a scan code
        }
        if (escaped_) {
            escaped_ = false;
            if (byte == 'd' || byte == 'D') return Outcome::leave;
            if (byte == CLIENT_KEY) return Outcome::type;
            // Ctrl-] and then Up arrives as 0x1D, 0, 0x48. The 0 is dropped here and the 0x48 on
            // the next call; otherwise it would be typed as "H".
            if (byte == KEY_EXTENDED) extended_dropped_ = true;
            return Outcome::nothing;
        }
        if (extended_dropped_) {
            extended_dropped_ = false;
            return Outcome::nothing;
        }
        if (byte == CLIENT_KEY) {
            escaped_ = true;
            return Outcome::nothing;
        }
        if (byte == KEY_EXTENDED) extended_ = true;
        return Outcome::type;
    }

private:
    bool escaped_ = false;
    bool extended_ = false;
    bool extended_dropped_ = false;
};

enum class Ending { door_ended, door_gone, left, stopped };

struct Attached {
    // This default is the result of the returns in attach that set no ending: a closed or failed
    // connection and a fault in the messages.
    Ending ending = Ending::door_gone;
    // Replaced only when the door reports its end, which is also the only case that prints it.
    int exit_code = -1;
};

// A watcher's keys are sent too: the door is what decides which console types.
Attached attach(int fd, DoorReader& reader, HostConsole& terminal) {
    Attached result;
    ClientKeys keys;
    for (;;) {
        // A signal that arrives just before the poll below does not interrupt it, but is noticed
        // here after LOOK_MS at the latest unless other work holds the turn up.
        if (stop_signal != 0) {
            result.ending = Ending::stopped;
            return result;
        }
        // The messages already received are used up before polling: bytes held by the reader do
        // not make the socket readable, so they would sit until the door sent more.
        for (cp::DoorMessages::Message message = reader.next(); message.kind != cp::DoorMessages::Kind::none;
             message = reader.next()) {
            using Kind = cp::DoorMessages::Kind;
            if (message.kind == Kind::page) {
                const std::uint8_t* page_bytes = message.page;
                // The first three bytes fill fields of the view and the rest is passed as a
                // pointer, so the page is shown before the reader is asked for its next message.
                PageView page{page_bytes + 3, page_bytes[0], page_bytes[1], page_bytes[2] != 0, 0, 0};
                terminal.show(page, false);
            } else if (message.kind == Kind::shell) {
                // This blocks the loop until the shell ends, and no message is read meanwhile. The
                // reply below is sent even if the shell could not be started.
                run_shell(terminal);
                send_frame(fd, cp::SHELL_ENDED);
            } else if (message.kind == Kind::ended) {
                result.ending = Ending::door_ended;
                result.exit_code = message.exit_code;
                return result;
            } else if (message.kind == Kind::fault) {
                return result;
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {terminal.input_descriptor(), POLLIN, 0}};
        int ready = ::poll(fds, 2, LOOK_MS);
        // A hang-up or an error also sets revents, and the recv then reports it as the end of the
        // connection.
        if (ready > 0 && fds[0].revents != 0) {
            ssize_t got = ::recv(fd, reader.space(), reader.room(), 0);
            if (got == 0 || (got < 0 && errno != EINTR)) return result;
            if (got > 0) reader.filled(static_cast<std::size_t>(got));
        }
        // Called on each turn that gets this far, also after a time-out, so the terminal hears at
        // least about four times a second that no input came.
        terminal.waited(ready > 0 && fds[1].revents != 0);
        std::string typed;
        while (terminal.key_available()) {
            std::uint8_t byte = terminal.read_key_byte();
            ClientKeys::Outcome outcome = keys.take(byte);
            if (outcome == ClientKeys::Outcome::leave) {
                result.ending = Ending::left;
                return result;
            }
            if (outcome == ClientKeys::Outcome::type) typed.push_back(static_cast<char>(byte));
            // A full payload is sent at once and the rest goes into another frame, which keeps the
            // bytes in typing order.
            if (typed.size() == cp::CLIENT_PAYLOAD_MAX) {
                send_frame(fd, cp::KEYS, typed);
                typed.clear();
            }
        }
        // The result is not needed: a broken connection shows up at the recv of a later turn.
        if (!typed.empty()) send_frame(fd, cp::KEYS, typed);
    }
}

std::vector<FoundDoor> doors_on_node(const std::vector<FoundDoor>& doors, unsigned long node, bool own_only) {
    std::vector<FoundDoor> found;
    for (const FoundDoor& door : doors)
        if (door.socket.node == node && (door.own_directory || !own_only)) found.push_back(door);
    return found;
}

// Signal 0 sends nothing and only tests for the process; EPERM means that it exists but belongs to
// another user. The test for a positive id matters because kill takes 0 and negative values as
// process groups.
bool process_runs(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

int open_console(const char* target) {
    unsigned long wanted = 0;
    if (!parse_target(target, wanted)) {
        std::fprintf(stderr, "usage: zelvoran-console [NODE | PID]\n");
        return EXIT_FAILED;
    }
    std::vector<FoundDoor> doors = running_doors();
    // A process id takes precedence over a node: if 5 is the process of one door and the node of
    // another, the first is chosen. The assignment replaces the list, so this step leaves at most
    // one match.
    std::vector<FoundDoor> matches;
    for (const FoundDoor& found : doors)
        if (static_cast<unsigned long>(found.socket.pid) == wanted) matches = {found};
    // A node is looked for among the doors of this client's own directory first.
    if (matches.empty()) matches = doors_on_node(doors, wanted, true);
    // Tried only when the own directory has no door on the node, so a door there hides doors with
    // the same node number elsewhere.
    if (matches.empty()) matches = doors_on_node(doors, wanted, false);
    if (matches.empty()) {
        if (sees_every_user())
            std::fprintf(stderr, "zelvoran-console: no door of any user runs on node %lu or as process %lu; %s\n",
                         wanted, wanted, doors.empty() ? "no door is running" : ("running: " + doors_named(doors)).c_str());
        else
            std::fprintf(stderr, "zelvoran-console: no door of yours runs on node %lu or as process %lu; %s"
                                 " (root sees the doors of every user)\n",
                         wanted, wanted, doors.empty() ? "none of yours is running" : ("yours: " + doors_named(doors)).c_str());
        return EXIT_FAILED;
    }
    // Only a node number can lead here, and the process ids in the message give the sysop a target
    // that tells the doors apart.
    if (matches.size() > 1) {
        std::fprintf(stderr, "zelvoran-console: %zu doors run on node %lu; give the process id of one: %s\n",
                     matches.size(), wanted, doors_named(matches).c_str());
        return EXIT_FAILED;
    }
    const ConsoleSocket& chosen = matches[0].socket;
    int fd = console_connect(chosen.path);
    // The same reader goes on to attach, so that anything received together with the welcome is
    // still there for its first turn.
    DoorReader reader;
    cp::DoorDescription door;
    if (fd < 0 || !send_hello(fd, cp::MODE_ATTACH) || !read_welcome(fd, reader, door)) {
        std::fprintf(stderr, "zelvoran-console: the door on node %u (process %d) refused the console\n",
                     chosen.node, static_cast<int>(chosen.pid));
        return EXIT_FAILED;
    }
    // Opened only after the welcome, so the refusals above are printed on an untouched terminal.
    HostConsole* terminal = terminal_console_open_for_client();
    if (terminal == nullptr) {
        std::fprintf(stderr, "zelvoran-console: the door's console needs a terminal\n");
        return EXIT_FAILED;
    }
    // The role affects only the farewell text below; keys are sent to the door whatever it is.
    bool keyboard = door.role == cp::ROLE_KEYBOARD;
    Attached attached = attach(fd, reader, *terminal);
    ::close(fd);
    // This must come before the messages below, which are meant for the sysop's normal screen.
    terminal->restore();
    switch (attached.ending) {
        case Ending::door_ended:
            std::printf("zelvoran-console: the door on node %u has ended (exit code %d)\n", door.node, attached.exit_code);
            break;
        case Ending::door_gone:
            // The connection alone does not tell whether the door dropped this console or ended
            // without a word, so its process is checked.
            if (process_runs(static_cast<pid_t>(door.pid)))
                std::printf("zelvoran-console: the door on node %u closed this console; it still runs\n", door.node);
            else
                std::printf("zelvoran-console: the door on node %u has gone\n", door.node);
            break;
        case Ending::left:
        case Ending::stopped:
            std::printf("zelvoran-console: left the door on node %u running%s\n", door.node,
                        keyboard ? "" : " (watched only)");
            break;
    }
    // The status is 0 however the session ended; the door's own exit code is printed but not
    // passed on.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before a socket or the terminal is touched, so a signal during a session goes
    // through the flag and the terminal gets restored.
    install_stop_handlers();
    if (argc == 1) return list_doors();
    if (argc == 2 && std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)
        return open_console(argv[1]);
    std::fprintf(stderr,
                 "usage: zelvoran-console [NODE | PID]\n"
                 "  with no argument: the running doors; with one: that door's console\n"
                 "  (Ctrl-] then d leaves the door running)\n");
    // Two arguments here can only mean --help or -h, which counts as success; a longer command
    // line is an error.
    return argc == 2 ? 0 : EXIT_FAILED;
}
