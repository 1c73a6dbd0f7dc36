// The runtime's files under real-mode DOS: text files with their 128-byte buffer and four hooks,
// on DOS handles through int 21h (standard input and output too), record files, and I/O checking.
#include "platform/files.h"

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_runtime.h"
#include "platform/runtime.h"

std::uint8_t file_mode = 2;

namespace {

constexpr std::uint8_t CH_LF = 10;
constexpr std::uint8_t CH_CR = 13;
constexpr std::size_t INTEGER_RUN_MAX = 32;
constexpr std::uint8_t FILE_MODE_READ = 0;
constexpr std::uint8_t FILE_MODE_WRITE = 1;
constexpr std::int32_t STANDARD_INPUT_HANDLE = 0;
constexpr std::int32_t STANDARD_OUTPUT_HANDLE = 1;
constexpr std::int32_t LAST_STANDARD_HANDLE = 4;  // input, output, error, AUX and PRN

// DOS file functions (int 21h, AH).
constexpr std::uint8_t DOS_CREATE = 0x3C;
constexpr std::uint8_t DOS_OPEN = 0x3D;
constexpr std::uint8_t DOS_CLOSE = 0x3E;
constexpr std::uint8_t DOS_READ = 0x3F;
constexpr std::uint8_t DOS_WRITE = 0x40;
constexpr std::uint8_t DOS_SEEK = 0x42;
constexpr std::uint16_t DOS_DEVICE_INFORMATION = 0x4400;  // AX; DX bit 7 a device, bit 0 console input
constexpr std::uint16_t DEVICE_IS_DEVICE = 0x0080;
constexpr std::uint16_t DEVICE_CONSOLE_INPUT = 0x0001;
constexpr std::uint8_t ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2;
constexpr std::uint8_t SEEK_FROM_START = 0;

struct IoState {
    bool checking = true;
    std::uint16_t error = 0;
};
constinit IoState io;

// A failed operation: kept for `io_result` while checking is off, else the runtime's error stop.
void fail(std::uint16_t code, const Text& name) {
    if (io.error == 0) io.error = code;
    if (io.checking) dos_runtime_error_halt(code, name);
}

// An operation starts: false when an earlier error (checking off) is still unread, in which case
// the operation does nothing. With checking on again, that earlier error stops the program.
bool begin() {
    if (io.error == 0) return true;
    if (io.checking) dos_runtime_error_halt(io.error, Text());
    return false;
}

bool valid_mode(FileMode mode) {
    return mode == FileMode::closed || mode == FileMode::input || mode == FileMode::output ||
           mode == FileMode::inout;
}

// One DOS call on a handle or a name: the error DOS gives (its numbers are the runtime's), or 0.
std::uint16_t dos_file_call(Registers& r) {
    r.ds = dos_data_segment();
    dos_call(r);
    return (r.flags & FLAG_CARRY) != 0 ? r.ax : 0;
}

// Opens or creates the file of `name`; the handle, or the error.
std::uint16_t open_name(const Text& name, std::uint8_t function, std::uint8_t access, std::int32_t& handle) {
    char path[Text::capacity + 1];
    for (std::size_t i = 0; i < name.length; ++i) path[i] = name.chars[i];
    path[name.length] = '\0';
    Registers r;
    r.set_ah(function);
    r.set_al(access);
    r.cx = 0;  // attributes of a new file: none
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(path));
    std::uint16_t error = dos_file_call(r);
    if (error == 0) handle = r.ax;
    return error;
}

void close_handle(std::int32_t& handle) {
    if (handle > LAST_STANDARD_HANDLE) {
        Registers r;
        r.set_ah(DOS_CLOSE);
        r.bx = static_cast<std::uint16_t>(handle);
        dos_file_call(r);
    }
    handle = NO_HANDLE;
}

// Reads up to `count` bytes; the number read, or an error.
std::uint16_t read_handle(std::int32_t handle, char* into, std::uint16_t count, std::uint16_t& got) {
    Registers r;
    r.set_ah(DOS_READ);
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = count;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(into));
    std::uint16_t error = dos_file_call(r);
    got = error == 0 ? r.ax : 0;
    return error;
}

std::uint16_t write_handle(std::int32_t handle, const char* from, std::uint16_t count) {
    Registers r;
    r.set_ah(DOS_WRITE);
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = count;
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(from));
    std::uint16_t error = dos_file_call(r);
    if (error != 0) return error;
    return r.ax == count ? 0 : runtime_error::DISK_WRITE_ERROR;  // a full disk takes less
}

char* buffer_of(TextFile& file) { return file.buffer != nullptr ? file.buffer : file.own_buffer; }

std::uint16_t size_of(const TextFile& file) {
    return file.buffer_size != 0 ? file.buffer_size : TEXT_BUFFER_SIZE;
}

// --- the runtime's own hooks ---

std::uint16_t hook_nothing(TextFile&) { return 0; }

std::uint16_t disk_read(TextFile& file) {
    std::uint16_t got = 0;
    std::uint16_t error = read_handle(file.handle, buffer_of(file), size_of(file), got);
    file.buffer_pos = 0;
    file.buffer_end = got;
    return error == 0 ? 0 : runtime_error::DISK_READ_ERROR;
}

std::uint16_t disk_write(TextFile& file) {
    std::uint16_t count = file.buffer_pos;
    file.buffer_pos = 0;
    if (count == 0) return 0;
    return write_handle(file.handle, buffer_of(file), count) == 0 ? 0 : runtime_error::DISK_WRITE_ERROR;
}

std::uint16_t disk_close(TextFile& file) {
    close_handle(file.handle);
    return 0;
}

// Standard input on the console reads a line from the keyboard as DOS's console does, on the
// program's page: echo, backspace editing, Enter ends it (stored as CR LF), Ctrl-Z alone ends the
// input.
std::uint16_t console_line_read(TextFile& file) {
    constexpr std::uint8_t CH_BACKSPACE = 8;
    char* buffer = buffer_of(file);
    std::uint16_t limit = static_cast<std::uint16_t>(size_of(file) - 2);
    std::uint16_t count = 0;
    for (;;) {
        auto ch = static_cast<std::uint8_t>(console_read_key());
        if (ch == 0) {
            console_read_key();  // an extended key: not part of a line
            continue;
        }
        if (ch == CH_CR) {
            console_write_line();
            buffer[count++] = static_cast<char>(CH_CR);
            buffer[count++] = static_cast<char>(CH_LF);
            break;
        }
        if (ch == CH_BACKSPACE) {
            if (count > 0) {
                --count;
                console_write("\b \b", 3);
            }
            continue;
        }
        if (ch == CTRL_Z && count == 0) {
            buffer[count++] = CTRL_Z;
            break;
        }
        console_write_char(static_cast<char>(ch));
        buffer[count++] = static_cast<char>(ch);
        if (count >= limit) break;
    }
    file.buffer_pos = 0;
    file.buffer_end = count;
    return 0;
}

// True when standard input is the console's keyboard, not a file or a device of its own.
bool console_input() {
    Registers r;
    r.ax = DOS_DEVICE_INFORMATION;
    r.bx = STANDARD_INPUT_HANDLE;
    if (dos_file_call(r) != 0) return false;
    return (r.dx & DEVICE_IS_DEVICE) != 0 && (r.dx & DEVICE_CONSOLE_INPUT) != 0;
}

std::uint16_t console_out(TextFile& file) {
    console_write(buffer_of(file), file.buffer_pos);
    file.buffer_pos = 0;
    return 0;
}

std::uint16_t standard_close(TextFile& file) {
    file.handle = NO_HANDLE;
    return 0;
}

// The open hook of disk files and of the empty name (standard input and output).
std::uint16_t disk_open(TextFile& file) {
    if (file.name.empty()) {
        file.close_hook = standard_close;
        if (file.mode == FileMode::input) {
            file.handle = STANDARD_INPUT_HANDLE;
            file.inout_hook = console_input() ? console_line_read : disk_read;
            file.flush_hook = hook_nothing;
        } else {
            file.mode = FileMode::output;
            file.handle = STANDARD_OUTPUT_HANDLE;
            file.inout_hook = console_out;
            file.flush_hook = console_out;
        }
        return 0;
    }
    std::uint16_t error;
    if (file.mode == FileMode::input) {
        error = open_name(file.name, DOS_OPEN, ACCESS_READ, file.handle);
    } else if (file.mode == FileMode::inout) {
        error = open_name(file.name, DOS_OPEN, ACCESS_WRITE, file.handle);
        if (error == 0) {
            Registers r;  // to the end
            r.set_ah(DOS_SEEK);
            r.set_al(2);
            r.bx = static_cast<std::uint16_t>(file.handle);
            error = dos_file_call(r);
        }
    } else {
        error = open_name(file.name, DOS_CREATE, 0, file.handle);
    }
    if (error != 0) return error;
    file.close_hook = disk_close;
    if (file.mode == FileMode::input) {
        file.inout_hook = disk_read;
        file.flush_hook = hook_nothing;
    } else {
        // Every write statement reaches the disk at its end, so nothing waits in the buffer
        // when the program stops.
        file.mode = FileMode::output;
        file.inout_hook = disk_write;
        file.flush_hook = disk_write;
    }
    return 0;
}

std::uint16_t call(TextHook hook, TextFile& file) { return hook != nullptr ? hook(file) : 0; }

// Opens with the file's open hook in the given mode; an open file is closed first.
void open_text(TextFile& file, FileMode mode) {
    if (!begin()) return;
    if (!valid_mode(file.mode)) return fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode != FileMode::closed) {
        close(file);
        if (io.error != 0) return;
    }
    file.mode = mode;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    if (file.buffer == nullptr) file.buffer = file.own_buffer;
    if (file.buffer_size == 0) file.buffer_size = TEXT_BUFFER_SIZE;
    std::uint16_t error = call(file.open_hook, file);
    if (error != 0) {
        file.mode = FileMode::closed;
        fail(error, file.name);
    }
}

// Checks that the file is open for reading (or writing); reports the error when not.
bool ready_for(TextFile& file, bool input) {
    if (!valid_mode(file.mode)) {
        fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
        return false;
    }
    if (file.mode == FileMode::closed) {
        fail(runtime_error::FILE_NOT_OPEN, file.name);
        return false;
    }
    if (input && file.mode != FileMode::input) {
        fail(runtime_error::FILE_NOT_OPEN_FOR_INPUT, file.name);
        return false;
    }
    if (!input && file.mode == FileMode::input) {
        fail(runtime_error::FILE_NOT_OPEN_FOR_OUTPUT, file.name);
        return false;
    }
    return true;
}

// The next character without taking it; false at the end of the input for this read (a fill
// that brought nothing) or on an error.
bool peek(TextFile& file, std::uint8_t& ch) {
    if (file.buffer_pos >= file.buffer_end) {
        std::uint16_t error = call(file.inout_hook, file);
        if (error != 0) {
            fail(error, file.name);
            return false;
        }
        if (file.buffer_pos >= file.buffer_end) return false;
    }
    ch = static_cast<std::uint8_t>(buffer_of(file)[file.buffer_pos]);
    return true;
}

// Adds characters to the output buffer, handing it to the in-out hook each time it is full.
bool put(TextFile& file, const char* chars, std::size_t count) {
    char* buffer = buffer_of(file);
    std::uint16_t size = size_of(file);
    for (std::size_t i = 0; i < count; ++i) {
        buffer[file.buffer_pos++] = chars[i];
        if (file.buffer_pos >= size) {
            std::uint16_t error = call(file.inout_hook, file);
            if (file.buffer_pos >= size) file.buffer_pos = 0;  // a hook that kept it all
            if (error != 0) {
                fail(error, file.name);
                return false;
            }
        }
    }
    return true;
}

// The end of a write statement: the flush hook.
void end_statement(TextFile& file) {
    std::uint16_t error = call(file.flush_hook, file);
    if (error != 0) fail(error, file.name);
}

int hex_digit(std::uint8_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The number a run of characters stands for: an optional sign, then decimal digits or "$" and
// hexadecimal digits, fitting 32 bits signed.
bool parse_integer(const std::uint8_t* run, std::size_t length, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    unsigned base = 10;
    if (i < length && run[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= length) return false;
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t magnitude = 0;
    for (; i < length; ++i) {
        int digit = base == 16 ? hex_digit(run[i]) : (run[i] >= '0' && run[i] <= '9' ? run[i] - '0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit) return false;
    }
    value = negative ? static_cast<std::int32_t>(0 - magnitude) : static_cast<std::int32_t>(magnitude);
    return true;
}

// Standard input and output are open from load on, before any start-up has run.
constexpr TextFile standard_file(bool input) {
    TextFile file;
    file.mode = input ? FileMode::input : FileMode::output;
    file.handle = input ? STANDARD_INPUT_HANDLE : STANDARD_OUTPUT_HANDLE;
    file.buffer_size = TEXT_BUFFER_SIZE;
    file.open_hook = disk_open;
    file.inout_hook = input ? disk_read : console_out;
    file.flush_hook = input ? hook_nothing : console_out;
    file.close_hook = standard_close;
    return file;
}

}  // namespace

constinit TextFile standard_input = standard_file(true);
constinit TextFile standard_output = standard_file(false);

// --- text files ---

void assign(TextFile& file, const Text& name) {
    if (!begin()) return;
    if (valid_mode(file.mode) && file.mode != FileMode::closed && file.handle > LAST_STANDARD_HANDLE) {
        // Reassigning an open disk file: its descriptor is given back.
        close_handle(file.handle);
    }
    file = TextFile{};
    file.handle = NO_HANDLE;
    file.mode = FileMode::closed;
    file.buffer_size = TEXT_BUFFER_SIZE;
    file.buffer = file.own_buffer;
    file.open_hook = disk_open;
    file.name = name;
}

void reset(TextFile& file) { open_text(file, FileMode::input); }
void rewrite(TextFile& file) { open_text(file, FileMode::output); }
void append(TextFile& file) { open_text(file, FileMode::inout); }

void close(TextFile& file) {
    if (!begin()) return;
    if (!valid_mode(file.mode)) return fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode == FileMode::closed) return fail(runtime_error::FILE_NOT_OPEN, file.name);
    std::uint16_t error = 0;
    if (file.mode != FileMode::input) error = call(file.inout_hook, file);
    std::uint16_t close_error = call(file.close_hook, file);
    if (error == 0) error = close_error;
    file.mode = FileMode::closed;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    if (error != 0) fail(error, file.name);
}

bool eof(TextFile& file) {
    if (!begin()) return true;
    if (!ready_for(file, true)) return true;
    std::uint8_t ch = 0;
    if (!peek(file, ch)) return true;
    return ch == CTRL_Z;
}

void read_text(TextFile& file, char* into, std::size_t capacity, std::uint8_t& length) {
    length = 0;
    if (!begin()) return;
    if (!ready_for(file, true)) return;
    std::size_t n = 0;
    std::uint8_t ch = 0;
    while (n < capacity && peek(file, ch)) {
        if (ch == CH_CR || ch == CH_LF || ch == CTRL_Z) break;
        into[n++] = static_cast<char>(ch);
        ++file.buffer_pos;
    }
    length = static_cast<std::uint8_t>(n);
}

void read_ln(TextFile& file) {
    if (!begin()) return;
    if (!ready_for(file, true)) return;
    std::uint8_t ch = 0;
    while (peek(file, ch)) {
        if (ch == CTRL_Z) return;
        ++file.buffer_pos;
        if (ch == CH_LF) return;
        if (ch == CH_CR) {
            // CR LF and CR alone both end a line.
            if (peek(file, ch) && ch == CH_LF) ++file.buffer_pos;
            return;
        }
    }
}

char read_char(TextFile& file) {
    if (!begin()) return CTRL_Z;
    if (!ready_for(file, true)) return CTRL_Z;
    std::uint8_t ch = 0;
    if (!peek(file, ch)) return CTRL_Z;
    if (ch != CTRL_Z) ++file.buffer_pos;  // the end stays the end
    return static_cast<char>(ch);
}

std::int32_t read_integer(TextFile& file) {
    if (!begin()) return 0;
    if (!ready_for(file, true)) return 0;
    std::uint8_t ch = 0;
    // Blanks and control characters, line ends included, come before the number.
    for (;;) {
        if (!peek(file, ch)) return 0;
        if (ch == CTRL_Z) return 0;
        if (ch > ' ') break;
        ++file.buffer_pos;
    }
    std::uint8_t run[INTEGER_RUN_MAX];
    std::size_t length = 0;
    while (length < INTEGER_RUN_MAX && peek(file, ch) && ch > ' ') {
        run[length++] = ch;
        ++file.buffer_pos;
    }
    if (io.error != 0) return 0;
    std::int32_t value = 0;
    if (!parse_integer(run, length, value)) {
        fail(runtime_error::INVALID_NUMERIC_FORMAT, file.name);
        return 0;
    }
    return value;
}

void write_text(TextFile& file, const char* chars, std::size_t count) {
    if (!begin()) return;
    if (!ready_for(file, false)) return;
    if (put(file, chars, count)) end_statement(file);
}

void write_char(TextFile& file, char ch) { write_text(file, &ch, 1); }

void write_int(TextFile& file, std::int32_t value) {
    ShortText<20> digits = decimal_text(value);
    write_text(file, digits.chars, digits.length);
}

void write_line(TextFile& file) { write_text(file, "\r\n", 2); }

void write_text_line(TextFile& file, const char* chars, std::size_t count) {
    if (!begin()) return;
    if (!ready_for(file, false)) return;
    if (put(file, chars, count) && put(file, "\r\n", 2)) end_statement(file);
}

// --- record files ---

void assign(RecordFile& file, const Text& name) {
    if (!begin()) return;
    if (valid_mode(file.mode) && file.mode != FileMode::closed) close_handle(file.handle);
    file = RecordFile{};
    file.handle = NO_HANDLE;
    file.mode = FileMode::closed;
    file.name = name;
}

void reset(RecordFile& file, std::uint16_t record_size) {
    if (!begin()) return;
    if (!valid_mode(file.mode)) return fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode != FileMode::closed) close_handle(file.handle);
    file.mode = FileMode::closed;
    std::uint8_t access = file_mode == FILE_MODE_READ    ? ACCESS_READ
                          : file_mode == FILE_MODE_WRITE ? ACCESS_WRITE
                                                         : ACCESS_READ_WRITE;
    std::uint16_t error = open_name(file.name, DOS_OPEN, access, file.handle);
    if (error != 0) return fail(error, file.name);
    file.mode = FileMode::inout;
    file.record_size = record_size;
}

void seek(RecordFile& file, std::uint32_t record) {
    if (!begin()) return;
    if (!valid_mode(file.mode)) return fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode == FileMode::closed) return fail(runtime_error::FILE_NOT_OPEN, file.name);
    std::uint32_t at = record * file.record_size;
    Registers r;
    r.set_ah(DOS_SEEK);
    r.set_al(SEEK_FROM_START);
    r.bx = static_cast<std::uint16_t>(file.handle);
    r.cx = static_cast<std::uint16_t>(at >> 16);
    r.dx = static_cast<std::uint16_t>(at);
    if (dos_file_call(r) != 0) fail(runtime_error::DISK_READ_ERROR, file.name);
}

void read_record(RecordFile& file, void* into) {
    if (!begin()) return;
    if (!valid_mode(file.mode)) return fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode == FileMode::closed) return fail(runtime_error::FILE_NOT_OPEN, file.name);
    std::uint16_t got = 0;
    std::uint16_t error = read_handle(file.handle, static_cast<char*>(into), file.record_size, got);
    if (error != 0) return fail(error, file.name);
    if (got < file.record_size) fail(runtime_error::DISK_READ_ERROR, file.name);  // short record
}

void close(RecordFile& file) {
    if (!begin()) return;
    if (!valid_mode(file.mode)) return fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode == FileMode::closed) return fail(runtime_error::FILE_NOT_OPEN, file.name);
    close_handle(file.handle);
    file.mode = FileMode::closed;
}

// --- I/O checking ---

void set_io_checking(bool on) { io.checking = on; }
bool io_checking() { return io.checking; }
std::uint16_t io_result() {
    std::uint16_t error = io.error;
    io.error = 0;
    return error;
}


// Working files are the program's alone under DOS: the plain name in the current directory.
Text private_file_name(const Text& name) { return name; }
