// SPDX-License-Identifier: MIT
// The runtime's text files over their four hooks, whatever the platform beneath: opening and
// closing through the hooks, the buffer, lines, characters and the integer rule, writing, and the
// I/O checking with its error stop.
#include "platform/text_files.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace {

constexpr std::uint8_t CH_LF = 10;
constexpr std::uint8_t CH_CR = 13;
constexpr std::size_t INTEGER_RUN_MAX = 32;

struct IoState {
    bool checking = true;
    std::uint16_t error = 0;
};
constinit IoState io;

}  // namespace

void files_fail(std::uint16_t code, const Text& name) {
    if (io.error == 0) io.error = code;
    if (io.checking) files_error_stop(code, &name);
}

bool files_begin() {
    if (io.error == 0) return true;
    if (io.checking) files_error_stop(io.error, nullptr);
    return false;
}

bool files_valid_mode(FileMode mode) {
    return mode == FileMode::closed || mode == FileMode::input || mode == FileMode::output ||
           mode == FileMode::inout;
}

bool files_begin_open(FileMode mode, const Text& name) {
    if (!files_begin()) return false;
    if (!files_valid_mode(mode)) {
        files_fail(runtime_error::FILE_NOT_ASSIGNED, name);
        return false;
    }
    if (mode == FileMode::closed) {
        files_fail(runtime_error::FILE_NOT_OPEN, name);
        return false;
    }
    return true;
}

char* files_buffer(TextFile& file) { return file.buffer != nullptr ? file.buffer : file.own_buffer; }
std::uint16_t files_buffer_size(const TextFile& file) {
    return file.buffer_size != 0 ? file.buffer_size : TEXT_BUFFER_SIZE;
}

void files_reset_checking() { io = IoState{}; }

namespace {

std::uint16_t call(TextHook hook, TextFile& file) { return hook != nullptr ? hook(file) : 0; }

// Opens with the file's open hook in the given mode; an open file is closed first.
void open_text(TextFile& file, FileMode mode) {
    if (!files_begin()) return;
    if (!files_valid_mode(file.mode)) return files_fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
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
        files_fail(error, file.name);
    }
}

// Checks that the file is open for reading (or writing); reports the error when not.
bool ready_for(TextFile& file, bool input) {
    if (!files_valid_mode(file.mode)) {
        files_fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
        return false;
    }
    if (file.mode == FileMode::closed) {
        files_fail(runtime_error::FILE_NOT_OPEN, file.name);
        return false;
    }
    if (input && file.mode != FileMode::input) {
        files_fail(runtime_error::FILE_NOT_OPEN_FOR_INPUT, file.name);
        return false;
    }
    if (!input && file.mode == FileMode::input) {
        files_fail(runtime_error::FILE_NOT_OPEN_FOR_OUTPUT, file.name);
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
            files_fail(error, file.name);
            return false;
        }
        if (file.buffer_pos >= file.buffer_end) return false;
    }
    ch = static_cast<std::uint8_t>(files_buffer(file)[file.buffer_pos]);
    return true;
}

// Adds characters to the output buffer, handing it to the in-out hook each time it is full.
bool put(TextFile& file, const char* chars, std::size_t count) {
    char* buffer = files_buffer(file);
    std::uint16_t size = files_buffer_size(file);
    for (std::size_t i = 0; i < count; ++i) {
        buffer[file.buffer_pos++] = chars[i];
        if (file.buffer_pos >= size) {
            std::uint16_t error = call(file.inout_hook, file);
            if (file.buffer_pos >= size) file.buffer_pos = 0;  // a hook that kept it all
            if (error != 0) {
                files_fail(error, file.name);
                return false;
            }
        }
    }
    return true;
}

// The end of a write statement: the flush hook.
void end_statement(TextFile& file) {
    std::uint16_t error = call(file.flush_hook, file);
    if (error != 0) files_fail(error, file.name);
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

}  // namespace

// --- text files ---

void assign(TextFile& file, const Text& name) {
    if (!files_begin()) return;
    // Reassigning an open file gives its handle back (the standard ones stay open).
    if (files_valid_mode(file.mode) && file.mode != FileMode::closed) files_close_handle(file.handle);
    file = TextFile{};
    file.handle = NO_HANDLE;
    file.mode = FileMode::closed;
    file.buffer_size = TEXT_BUFFER_SIZE;
    file.buffer = file.own_buffer;
    file.open_hook = files_disk_open;
    file.name = name;
}

void assign(RecordFile& file, const Text& name) {
    if (!files_begin()) return;
    if (files_valid_mode(file.mode) && file.mode != FileMode::closed) files_close_handle(file.handle);
    file = RecordFile{};
    file.handle = NO_HANDLE;
    file.mode = FileMode::closed;
    file.name = name;
}

void close(RecordFile& file) {
    if (!files_begin_open(file.mode, file.name)) return;
    files_close_handle(file.handle);
    file.mode = FileMode::closed;
}

void reset(TextFile& file) { open_text(file, FileMode::input); }
void rewrite(TextFile& file) { open_text(file, FileMode::output); }
void append(TextFile& file) { open_text(file, FileMode::inout); }

void close(TextFile& file) {
    if (!files_begin_open(file.mode, file.name)) return;
    std::uint16_t error = 0;
    if (file.mode != FileMode::input) error = call(file.inout_hook, file);
    std::uint16_t close_error = call(file.close_hook, file);
    if (error == 0) error = close_error;
    file.mode = FileMode::closed;
    file.buffer_pos = 0;
    file.buffer_end = 0;
    if (error != 0) files_fail(error, file.name);
}

bool eof(TextFile& file) {
    if (!files_begin()) return true;
    if (!ready_for(file, true)) return true;
    std::uint8_t ch = 0;
    if (!peek(file, ch)) return true;
    return ch == CTRL_Z;
}

void read_text(TextFile& file, char* into, std::size_t capacity, std::uint8_t& length) {
    length = 0;
    if (!files_begin()) return;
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
    if (!files_begin()) return;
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
    if (!files_begin()) return CTRL_Z;
    if (!ready_for(file, true)) return CTRL_Z;
    std::uint8_t ch = 0;
    if (!peek(file, ch)) return CTRL_Z;
    if (ch != CTRL_Z) ++file.buffer_pos;  // the end stays the end
    return static_cast<char>(ch);
}

std::int32_t read_integer(TextFile& file) {
    if (!files_begin()) return 0;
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
        files_fail(runtime_error::INVALID_NUMERIC_FORMAT, file.name);
        return 0;
    }
    return value;
}

void write_text(TextFile& file, const char* chars, std::size_t count) {
    if (!files_begin()) return;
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
    if (!files_begin()) return;
    if (!ready_for(file, false)) return;
    if (put(file, chars, count) && put(file, "\r\n", 2)) end_statement(file);
}

// --- hooks every platform's standard files use ---

std::uint16_t files_hook_nothing(TextFile&) { return 0; }

std::uint16_t files_console_out(TextFile& file) {
    console_write(files_buffer(file), file.buffer_pos);
    file.buffer_pos = 0;
    return 0;
}

std::uint16_t files_standard_close(TextFile& file) {
    file.handle = NO_HANDLE;
    return 0;
}

std::uint16_t files_console_line_read(TextFile& file) {
    constexpr std::uint8_t CH_BACKSPACE = 8;
    char* buffer = files_buffer(file);
    std::uint16_t limit = static_cast<std::uint16_t>(files_buffer_size(file) - 2);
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

// --- I/O checking ---

void set_io_checking(bool on) { io.checking = on; }
bool io_checking() { return io.checking; }
std::uint16_t io_result() {
    std::uint16_t error = io.error;
    io.error = 0;
    return error;
}

}  // namespace zelvoran
