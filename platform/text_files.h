// SPDX-License-Identifier: MIT
// Inside the platform: the runtime's text files over their hooks and the I/O checking
// (platform/text_files.cpp), shared by every platform, and what each platform's own files
// (disk files, standard input and output, record files) use of them and give them.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/short_text.h"

namespace zelvoran {

// An operation starts: false when an earlier error (checking off) is still unread, in which case
// the operation does nothing. With checking on again, that earlier error stops the program.
bool files_begin();
// A failed operation: kept for `io_result` while checking is off, else the runtime's error stop.
void files_fail(std::uint16_t code, const Text& name);
bool files_valid_mode(FileMode mode);
// An operation on an open file starts: false, the error given, when an earlier error is unread,
// the file was never assigned, or it is not open.
bool files_begin_open(FileMode mode, const Text& name);
char* files_buffer(TextFile& file);
std::uint16_t files_buffer_size(const TextFile& file);
// Checking on, no error kept (the load state).
void files_reset_checking();

// Hooks of the standard files: one that does nothing; standard output written to the console;
// a close that keeps the handle open (it is the process's); standard input on the console read a
// line at a time as DOS's console reads one: echo, backspace editing, Enter ends it (stored as
// CR LF), Ctrl-Z alone ends the input.
std::uint16_t files_hook_nothing(TextFile& file);
std::uint16_t files_console_out(TextFile& file);
std::uint16_t files_standard_close(TextFile& file);
std::uint16_t files_console_line_read(TextFile& file);

// Given by each platform: gives a file's handle back and leaves it NO_HANDLE (the standard
// handles stay open); the open hook of disk files and of the empty name, which `assign` sets.
void files_close_handle(std::int32_t& handle);
std::uint16_t files_disk_open(TextFile& file);

// Given by each platform: the runtime's error stop for a failed file operation, naming the file
// when there is one.
[[noreturn]] void files_error_stop(std::uint16_t code, const Text* name);

}  // namespace zelvoran
