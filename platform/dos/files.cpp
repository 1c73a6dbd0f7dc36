// SPDX-License-Identifier: MIT
// The runtime's files under real-mode DOS: the text files' hooks on DOS handles through int 21h
// (standard input and output too; the text files themselves are platform/text_files.cpp), record
// files, and the error stop.
#include "platform/files.h"

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_runtime.h"
#include "platform/runtime.h"
#include "platform/text_files.h"

namespace zelvoran {

std::uint8_t file_mode = 2;

namespace {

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
constexpr std::uint8_t DOS_DELETE = 0x41;
constexpr std::uint8_t DOS_RENAME = 0x56;
constexpr std::uint8_t SEEK_FROM_END = 2;
constexpr std::uint16_t DOS_DEVICE_INFORMATION = 0x4400;  // AX; DX bit 7 a device, bit 0 console input
constexpr std::uint16_t DEVICE_IS_DEVICE = 0x0080;
constexpr std::uint16_t DEVICE_CONSOLE_INPUT = 0x0001;
constexpr std::uint8_t ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2;
constexpr std::uint8_t SEEK_FROM_START = 0;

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

// --- the runtime's own hooks ---


std::uint16_t disk_read(TextFile& file) {
    std::uint16_t got = 0;
    std::uint16_t error = read_handle(file.handle, files_buffer(file), files_buffer_size(file), got);
    file.buffer_pos = 0;
    file.buffer_end = got;
    return error == 0 ? 0 : runtime_error::DISK_READ_ERROR;
}

std::uint16_t disk_write(TextFile& file) {
    std::uint16_t count = file.buffer_pos;
    file.buffer_pos = 0;
    if (count == 0) return 0;
    return write_handle(file.handle, files_buffer(file), count) == 0 ? 0 : runtime_error::DISK_WRITE_ERROR;
}

std::uint16_t disk_close(TextFile& file) {
    close_handle(file.handle);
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

// The open hook of disk files and of the empty name (standard input and output).
std::uint16_t disk_open(TextFile& file) {
    if (file.name.empty()) {
        file.close_hook = files_standard_close;
        if (file.mode == FileMode::input) {
            file.handle = STANDARD_INPUT_HANDLE;
            file.inout_hook = console_input() ? files_console_line_read : disk_read;
            file.flush_hook = files_hook_nothing;
        } else {
            file.mode = FileMode::output;
            file.handle = STANDARD_OUTPUT_HANDLE;
            file.inout_hook = files_console_out;
            file.flush_hook = files_console_out;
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
        file.flush_hook = files_hook_nothing;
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
    file.handle = input ? STANDARD_INPUT_HANDLE : STANDARD_OUTPUT_HANDLE;
    file.buffer_size = TEXT_BUFFER_SIZE;
    file.open_hook = disk_open;
    file.inout_hook = input ? disk_read : files_console_out;
    file.flush_hook = input ? files_hook_nothing : files_console_out;
    file.close_hook = files_standard_close;
    return file;
}

}  // namespace

constinit TextFile standard_input = standard_file(true);
constinit TextFile standard_output = standard_file(false);

// The hooks the shared file code asks of this platform.
void files_close_handle(std::int32_t& handle) { close_handle(handle); }
std::uint16_t files_disk_open(TextFile& file) { return disk_open(file); }

// --- record files ---

void reset(RecordFile& file, std::uint16_t record_size) {
    if (!files_begin()) return;
    if (!files_valid_mode(file.mode)) return files_fail(runtime_error::FILE_NOT_ASSIGNED, file.name);
    if (file.mode != FileMode::closed) close_handle(file.handle);
    file.mode = FileMode::closed;
    std::uint8_t access = file_mode == FILE_MODE_READ    ? ACCESS_READ
                          : file_mode == FILE_MODE_WRITE ? ACCESS_WRITE
                                                         : ACCESS_READ_WRITE;
    std::uint16_t error = open_name(file.name, DOS_OPEN, access, file.handle);
    if (error != 0) return files_fail(error, file.name);
    file.mode = FileMode::inout;
    file.record_size = record_size;
}

void seek(RecordFile& file, std::uint32_t record) {
    if (!files_begin_open(file.mode, file.name)) return;
    std::uint32_t at = record * file.record_size;
    Registers r;
    r.set_ah(DOS_SEEK);
    r.set_al(SEEK_FROM_START);
    r.bx = static_cast<std::uint16_t>(file.handle);
    r.cx = static_cast<std::uint16_t>(at >> 16);
    r.dx = static_cast<std::uint16_t>(at);
    if (dos_file_call(r) != 0) files_fail(runtime_error::DISK_READ_ERROR, file.name);
}

void read_record(RecordFile& file, void* into) {
    if (!files_begin_open(file.mode, file.name)) return;
    std::uint16_t got = 0;
    std::uint16_t error = read_handle(file.handle, static_cast<char*>(into), file.record_size, got);
    if (error != 0) return files_fail(error, file.name);
    if (got < file.record_size) files_fail(runtime_error::DISK_READ_ERROR, file.name);  // short record
}

void files_error_stop(std::uint16_t code, const Text* name) {
    dos_runtime_error_halt(code, name != nullptr ? *name : Text());
}

// --- files shared with other programs: under DOS one program runs, so nothing shares them ---

namespace {

// A name as DOS takes it, ended by a 0.
struct DosPath {
    char chars[Text::capacity + 1];
    explicit DosPath(const Text& name) {
        for (std::size_t i = 0; i < name.length; ++i) chars[i] = name.chars[i];
        chars[name.length] = '\0';
    }
    std::uint16_t offset() const { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(chars)); }
};

std::uint16_t seek_to_end(std::int32_t handle) {
    Registers r;
    r.set_ah(DOS_SEEK);
    r.set_al(SEEK_FROM_END);
    r.bx = static_cast<std::uint16_t>(handle);
    return dos_file_call(r);
}

}  // namespace

bool file_append_line(const Text& name, const char* chars, std::size_t count) {
    static constexpr char LINE_END[] = "\r\n";
    std::int32_t handle = NO_HANDLE;
    std::uint16_t error = open_name(name, DOS_OPEN, ACCESS_WRITE, handle);
    if (error == runtime_error::FILE_NOT_FOUND) error = open_name(name, DOS_CREATE, 0, handle);
    if (error != 0) return false;
    // No other program appends at the same time here, so the line and its end may be two writes.
    bool written = seek_to_end(handle) == 0 &&
                   write_handle(handle, chars, static_cast<std::uint16_t>(count)) == 0 &&
                   write_handle(handle, LINE_END, 2) == 0;
    close_handle(handle);
    return written;
}

bool file_try_lock(const Text&, std::int32_t& handle) {
    handle = NO_HANDLE;
    return true;
}

void file_unlock(std::int32_t) {}

bool file_erase(const Text& name) {
    DosPath path(name);
    Registers r;
    r.set_ah(DOS_DELETE);
    r.dx = path.offset();
    return dos_file_call(r) == 0;
}

// DOS renames only onto a free name: the old file goes first.
bool file_replace(const Text& from, const Text& to) {
    DosPath old_path(from);
    DosPath new_path(to);
    file_erase(to);
    Registers r;
    r.set_ah(DOS_RENAME);
    r.dx = old_path.offset();
    r.es = dos_data_segment();
    r.di = new_path.offset();
    return dos_file_call(r) == 0;
}

// Working files are the program's alone under DOS: the plain name in the current directory.
Text private_file_name(const Text& name) { return name; }
void private_file_done(const Text&) {}

}  // namespace zelvoran
