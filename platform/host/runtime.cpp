// SPDX-License-Identifier: MIT
// The runtime: the exit chain and halt, the heap, the command line, the random generator and the
// DOS services (clock, environment, running a program), and the program's start on the host.
#include "platform/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/command_interpreter.h"
#include "platform/host/console/console_server.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"
#include "platform/host/console/terminal.h"
#include "platform/host/lines/wiring.h"
#include "platform/module_state.h"
#include "platform/pc/backend.h"
#include "platform/pc/bus.h"
#include "platform/pc/uart.h"

namespace zelvoran {

ExitProc exit_proc = nullptr;
std::uint16_t exit_code = 0;
std::int32_t random_seed = 0;
ZELVORAN_MODULE_STATE(exit_proc);
ZELVORAN_MODULE_STATE(exit_code);
ZELVORAN_MODULE_STATE(random_seed);

namespace {

// A handle the drop file names that cannot be the caller's line.
constexpr std::uint16_t HANDED_LINE_REFUSED_EXIT = 1;

std::string pending_message;
std::string exit_notes;  // lines for standard error once the terminal is back

// --- the command line ---
std::string program_name;
std::string command_tail;

// --- DOS program execution ---
std::uint16_t last_dos_error = 0;
std::uint16_t last_exit_status = 0;

// --- the heap: every block is linked so that a reset can give all of them back ---
struct alignas(16) BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    std::size_t size;
};
BlockHeader* blocks = nullptr;
std::size_t heap_limit = DEFAULT_HEAP_LIMIT;
std::size_t heap_in_use = 0;

void release_all_blocks() {
    while (blocks != nullptr) {
        BlockHeader* next = blocks->next;
        std::free(blocks);
        blocks = next;
    }
    heap_in_use = 0;
}

bool is_parameter_byte(char ch) { return static_cast<unsigned char>(ch) > 32; }

std::string text_string(const Text& text) { return std::string(text.view()); }

}  // namespace

// --- the exit chain ---

namespace {

// While the door's main routine runs under platform_run_main, a halt does not end the program
// where it is called: it throws an UnwindingEnd up the door's stack, so that the door's locals
// are destroyed, and platform_run_main ends the program once the stack is unwound. The kit's own
// frames are built without exceptions but with unwind tables, so the end passes through them.
bool routine_running = false;
bool end_in_flight = false;  // thrown, not yet caught by platform_run_main

// Not a std::exception, so that a door's catch (const std::exception&) lets it by. A door that
// swallows it in a catch (...) still ends: the end is destroyed when that handler ends, and its
// destructor ends the program there (with the chain and the code the halt gave).
struct UnwindingEnd {
    UnwindingEnd() = default;
    UnwindingEnd(const UnwindingEnd&) = default;
    UnwindingEnd& operator=(const UnwindingEnd&) = delete;
    ~UnwindingEnd();
};

[[noreturn]] void end_program(std::uint16_t code);

UnwindingEnd::~UnwindingEnd() {
    if (end_in_flight) {
        end_in_flight = false;
        routine_running = false;
        end_program(exit_code);
    }
}

std::string escaped_exception_message(const char* what) {
    std::string message = "the door's main routine let an exception escape";
    if (what != nullptr) {
        message += ": ";
        message += what;
    }
    return message;
}

}  // namespace

void platform_run_main(int (*call)(void* routine), void* routine,
                       void (*note_escape)(const char* message)) {
    std::uint16_t code = 0;
    std::string escape;  // what escaped, when something did
    routine_running = true;
    try {
        code = static_cast<std::uint16_t>(call(routine));
    } catch (const UnwindingEnd&) {
        end_in_flight = false;  // taken here: its destruction ends nothing
        code = exit_code;
    } catch (const std::exception& e) {
        escape = escaped_exception_message(e.what());
    } catch (...) {
        escape = escaped_exception_message(nullptr);
    }
    routine_running = false;
    if (!escape.empty()) {
        if (note_escape != nullptr) note_escape(escape.c_str());
        pending_message = "zelvoran: " + escape;
        code = ESCAPED_EXCEPTION_EXIT;
    }
    end_program(code);
}

void halt(std::uint16_t code) {
    // Inside the door's routine the end unwinds first; never while the stack is already being
    // unwound (a destructor that halts), nor a second time (it then ends the program here).
    if (routine_running && !end_in_flight && std::uncaught_exceptions() == 0) {
        exit_code = code;
        end_in_flight = true;
        throw UnwindingEnd();
    }
    end_program(code);
}

namespace {

void end_program(std::uint16_t code) {
    // An exit procedure may halt again: the nested call sets the new code and goes on with the
    // rest of the chain, so every saved procedure still runs once, in order.
    exit_code = code;
    while (exit_proc != nullptr) {
        ExitProc procedure = exit_proc;
        exit_proc = nullptr;
        procedure();
    }
    uart_finish_sending();
    host_run_halt_hooks();
    display_refresh(true);
    host_console().restore();
    host_run_restores();
    std::fflush(stdout);
    if (!exit_notes.empty()) {
        std::fputs(exit_notes.c_str(), stderr);
        exit_notes.clear();
    }
    if (!pending_message.empty()) {
        std::fprintf(stderr, "%s\n", pending_message.c_str());
        pending_message.clear();
    }
    std::fflush(stderr);
    _exit(exit_code);
}

}  // namespace

const char* runtime_error_text(std::uint16_t code) {
    switch (code) {
        case runtime_error::FILE_NOT_FOUND: return "file not found";
        case runtime_error::PATH_NOT_FOUND: return "path not found";
        case runtime_error::TOO_MANY_OPEN_FILES: return "too many open files";
        case runtime_error::ACCESS_DENIED: return "file access denied";
        case runtime_error::DISK_READ_ERROR: return "disk read error";
        case runtime_error::DISK_WRITE_ERROR: return "disk write error";
        case runtime_error::FILE_NOT_ASSIGNED: return "file not assigned";
        case runtime_error::FILE_NOT_OPEN: return "file not open";
        case runtime_error::FILE_NOT_OPEN_FOR_INPUT: return "file not open for input";
        case runtime_error::FILE_NOT_OPEN_FOR_OUTPUT: return "file not open for output";
        case runtime_error::INVALID_NUMERIC_FORMAT: return "invalid numeric format";
        case runtime_error::HEAP_OVERFLOW: return "heap overflow";
        default: return "runtime error";
    }
}

void runtime_error_message(std::uint16_t code, std::string_view detail) {
    pending_message = "zelvoran: runtime error " + std::to_string(code) + " (" +
                      runtime_error_text(code) + ")";
    if (!detail.empty()) {
        pending_message += ' ';
        pending_message += detail;
    }
}

void runtime_add_exit_note(const std::string& line) { exit_notes += line + "\n"; }

void runtime_error_halt(std::uint16_t code, std::string_view detail) {
    runtime_error_message(code, detail);
    halt(code);
}

void halt_with_message(std::uint16_t code, const Text& message) {
    pending_message = "zelvoran: " + text_string(message);
    halt(code);
}

void take_handed_line(std::uint8_t com, HandedLine kind, std::int32_t handle) {
    host_machine.take_handed_line(com, kind, handle);
}

void linux_take_handed_line(std::uint8_t com, HandedLine kind, std::int32_t handle) {
    if (std::string problem = host_wiring_hand_over(com, handle, kind == HandedLine::telnet);
        !problem.empty())
        refuse_start_with_message(HANDED_LINE_REFUSED_EXIT, Text(problem));
    // The same check as wiring at start: a line on the sysop's terminal makes the console headless.
    if (terminal_console_leave_to_line()) {
        host_set_console(console_server_open());
        display_refresh(true);
    }
}

void refuse_start_with_message(std::uint16_t code, const Text& message) {
    host_wiring_tell_refusal();
    halt_with_message(code, message);
}

// --- the heap ---

void* allocate(std::uint32_t size) {
    if (size > heap_limit || heap_in_use > heap_limit - size) {
        runtime_error_halt(runtime_error::HEAP_OVERFLOW,
                           "(a block of " + std::to_string(size) + " bytes, " +
                               std::to_string(heap_in_use) + " of " + std::to_string(heap_limit) +
                               " in use)");
    }
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
    if (header == nullptr) {
        runtime_error_halt(runtime_error::HEAP_OVERFLOW, "(the host has no memory left)");
    }
    header->previous = nullptr;
    header->next = blocks;
    header->size = size;
    if (blocks != nullptr) blocks->previous = header;
    blocks = header;
    heap_in_use += size;
    return header + 1;
}

void release(void* block, std::uint32_t) {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->previous != nullptr) header->previous->next = header->next;
    else blocks = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    heap_in_use -= header->size;
    std::free(header);
}

// --- the command line ---

Text param_text(std::uint8_t index) {
    if (index == 0) return Text(std::string_view(program_name));
    std::size_t i = 0;
    std::uint8_t n = 0;
    const std::string& tail = command_tail;
    while (i < tail.size()) {
        while (i < tail.size() && !is_parameter_byte(tail[i])) ++i;
        if (i >= tail.size()) break;
        std::size_t start = i;
        while (i < tail.size() && is_parameter_byte(tail[i])) ++i;
        if (++n == index) return Text(std::string_view(tail).substr(start, i - start));
    }
    return Text();
}

std::uint8_t param_count() {
    std::size_t i = 0;
    unsigned n = 0;
    const std::string& tail = command_tail;
    while (i < tail.size()) {
        while (i < tail.size() && !is_parameter_byte(tail[i])) ++i;
        if (i >= tail.size()) break;
        while (i < tail.size() && is_parameter_byte(tail[i])) ++i;
        ++n;
    }
    return static_cast<std::uint8_t>(n > 255 ? 255 : n);
}

// --- DOS services ---

void dos_get_time(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                  std::uint16_t& hundredths) {
    host_time_of_day(hour, minute, second, hundredths);
}

void dos_get_date(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day) {
    host_machine.date(year, month, day);
}

std::uint32_t program_id() { return static_cast<std::uint32_t>(::getpid()); }

Text dos_get_env(const Text& name) {
    std::string key = text_string(name);
    if (key.empty()) return Text();
    const char* value = std::getenv(key.c_str());
    // DOS always names its command interpreter; here that is the host's shell.
    if (value == nullptr && key == "COMSPEC") return Text(default_command_interpreter());
    return value == nullptr ? Text() : Text(value);
}

namespace {

std::uint16_t dos_error_for(int error) {
    switch (error) {
        case ENOENT: return runtime_error::FILE_NOT_FOUND;
        case ENOTDIR: return runtime_error::PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return runtime_error::ACCESS_DENIED;
        case ENOMEM:
        case E2BIG: return 8;  // not enough memory
        default: return 11;    // bad format
    }
}

// Waits for a program the door runs. A stop signal meanwhile (the BBS ending the door) ends the
// program too, so that the door can end through its exit chain: a hang-up and a termination
// signal first, then, if it stays, a kill. Looked at every few milliseconds, since the stop
// handler restarts a blocking wait.
constexpr std::uint32_t CHILD_LOOK_MS = 20;
constexpr std::uint32_t CHILD_END_GRACE_MS = 1000;

int wait_for_child(pid_t child) {
    int status = 0;
    bool ending = false;
    std::uint32_t ending_ms = 0;
    for (;;) {
        pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child || (got < 0 && errno != EINTR)) return status;
        if (host_stop_requested() && !ending) {
            ending = true;
            kill(child, SIGHUP);
            kill(child, SIGTERM);
        }
        if (ending) {
            if (ending_ms >= CHILD_END_GRACE_MS) kill(child, SIGKILL);
            ending_ms += CHILD_LOOK_MS;
        }
        timespec pause{0, static_cast<long>(CHILD_LOOK_MS) * 1'000'000L};
        nanosleep(&pause, nullptr);
    }
}

// A private file with the shell's start-up commands; empty name when it cannot be made.
std::string write_startup_file(const std::string& text) {
    char name[] = "/tmp/zelvoran-shell-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return std::string();
    ssize_t written = write(fd, text.data(), text.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        unlink(name);
        return std::string();
    }
    return name;
}

}  // namespace

void dos_exec(const Text& program, const Text& command_tail_text) {
    last_dos_error = 0;
    last_exit_status = 0;
    std::string path = text_string(program);
    if (path.empty()) {
        last_dos_error = runtime_error::FILE_NOT_FOUND;
        return;
    }
    std::string tail = text_string(command_tail_text);
    std::vector<std::string> words{path};
    InterpreterRun interpreter;
    std::string startup_path;
    if (command_interpreter_run(path, tail, interpreter)) {
        // The sysop's shell runs where the sysop is: in a console client's terminal, as that
        // sysop's own program (the door's standard I/O may be the caller's line).
        if (interpreter.stays_for_sysop) {
            host_run_before_wait_hooks();
            display_refresh(true);
            if (host_console().run_sysop_shell()) {
                display_reset();
                return;
            }
        }
        words = interpreter.argv;
        if (!interpreter.startup_file_text.empty()) {
            startup_path = write_startup_file(interpreter.startup_file_text);
            for (std::string& w : words) {
                if (w.empty()) w = startup_path;  // the shell's start-up file option
            }
        }
    } else {
        // Any other program: the tail is split into words as they are; no shell sees it.
        for (std::size_t i = 0; i < tail.size();) {
            while (i < tail.size() && !is_parameter_byte(tail[i])) ++i;
            std::size_t start = i;
            while (i < tail.size() && is_parameter_byte(tail[i])) ++i;
            if (i > start) words.push_back(tail.substr(start, i - start));
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through a pipe that closes on a successful one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        last_dos_error = 8;
        return;
    }
    // What the caller was last sent (the shell's notice) must reach the line before the child
    // runs, since nothing is written while the door waits for it.
    host_run_before_wait_hooks();
    display_refresh(true);
    host_console().lend();

    // As system() does: the parent ignores the terminal's interrupt keys while the child runs.
    struct sigaction ignore{}, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t child = fork();
    if (child == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        ::close(report[0]);
        if (interpreter.startup_through_env && !startup_path.empty()) setenv("ENV", startup_path.c_str(), 1);
        execvp(argv[0], argv.data());
        int error = errno;
        ssize_t written = write(report[1], &error, sizeof error);
        (void)written;
        _exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        last_dos_error = 8;
    } else {
        int error = 0;
        ssize_t got;
        do {
            got = read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        int status = wait_for_child(child);
        if (got == static_cast<ssize_t>(sizeof error)) {
            last_dos_error = dos_error_for(error);
        } else if (WIFEXITED(status)) {
            last_exit_status = static_cast<std::uint16_t>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            last_exit_status = static_cast<std::uint16_t>(128 + WTERMSIG(status));
        }
    }
    ::close(report[0]);
    if (!startup_path.empty()) unlink(startup_path.c_str());
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);

    host_console().take_back();
    display_reset();
}

std::uint16_t dos_error() { return last_dos_error; }
std::uint16_t dos_exit_status() { return last_exit_status; }

// The host has no interrupt vectors of the runtime's own to swap.
void dos_swap_vectors() {}

// --- start-up ---

void platform_start(int argc, char** argv) { host_machine.start(argc, argv); }

void linux_start(int argc, char** argv) {
    runtime_take_command_line(argc, argv);
    host_wiring_check();
    pc_backend_set(host_pc_backend());
    machine_reset();
    // The terminal module also installs the signal handlers, headless or not; it gives nullptr
    // without a terminal, with the line on stdio or with ZELVORAN_HEADLESS=1. A headless door
    // offers its console to the sysop's console client instead.
    HostConsole* console = terminal_console_open();
    if (console == nullptr) console = console_server_open();
    host_set_console(console);
    console_reset();
    window_hook_add_sparse(display_window_hook);
    files_reset();
    display_refresh(true);
}

// --- inside the platform ---

void runtime_set_command_line(const std::string& program, const std::string& tail) {
    program_name = program;
    command_tail = tail;
}

void runtime_take_command_line(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    runtime_set_command_line(argc > 0 && argv[0] != nullptr ? argv[0] : "", tail);
}

void runtime_set_heap_limit(std::size_t bytes) { heap_limit = bytes; }
std::size_t runtime_heap_in_use() { return heap_in_use; }

void runtime_reset() {
    exit_proc = nullptr;
    exit_code = 0;
    random_seed = 0;
    pending_message.clear();
    exit_notes.clear();
    program_name.clear();
    command_tail.clear();
    last_dos_error = 0;
    last_exit_status = 0;
    release_all_blocks();
    heap_limit = DEFAULT_HEAP_LIMIT;
}

}  // namespace zelvoran
