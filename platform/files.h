// SPDX-License-Identifier: MIT
/// @file
/// The runtime's files: text files (on disk, standard input and output, or bound to a device of the
/// program's own through four hooks), record files, and I/O checking. Part of the platform
/// contract: every platform provides all of it, its text files over platform/text_files.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "short_text.h"

namespace zelvoran {

/// The state of a file variable, as the runtime marks it.
enum class FileMode : std::uint16_t {
    closed = 0xD7B0,  ///< assigned, not open
    input = 0xD7B1,   ///< open for reading
    output = 0xD7B2,  ///< open for writing
    inout = 0xD7B3,   ///< open for both (a record file; a text file opened by `append`)
};

inline constexpr std::uint16_t TEXT_BUFFER_SIZE = 128;  ///< a text file's own buffer
inline constexpr std::int32_t NO_HANDLE = -1;  ///< all bits set
inline constexpr char CTRL_Z = 26;              ///< end of a text file

struct TextFile;
/// A hook takes the file record and returns an error number (0 for success).
using TextHook = std::uint16_t (*)(TextFile& file);

/// The text-file record. For a device of the program's own, `assign_*` fills it and the hooks do
/// the work: the runtime fills `buffer` on output and calls `inout_hook` when it is full and
/// `flush_hook` at the end of every write statement; on input it calls `inout_hook` whenever the
/// buffer is used up, and a fill that brings no character ends the input for that read.
struct TextFile {
    std::int32_t handle = NO_HANDLE;   ///< the DOS handle, NO_HANDLE for a device
    FileMode mode = FileMode::closed;  ///< closed, or how it is open
    std::uint16_t buffer_size = 0;     ///< characters `buffer` holds
    std::uint16_t buffer_pos = 0;  ///< output: characters held; input: index of the next one
    std::uint16_t buffer_end = 0;  ///< input: characters valid
    char* buffer = nullptr;            ///< the buffer in use (normally `own_buffer`)
    TextHook open_hook = nullptr;      ///< called by reset, rewrite and append
    TextHook inout_hook = nullptr;     ///< empties a full buffer (output) or fills it (input)
    TextHook flush_hook = nullptr;     ///< called at the end of every write statement
    TextHook close_hook = nullptr;     ///< called by close
    std::uint8_t user_data[16] = {};  ///< the runtime's or the device's own use
    Text name;                         ///< the name given to `assign`
    char own_buffer[TEXT_BUFFER_SIZE] = {};  ///< the record's own buffer
};

/// Standard input: a text file with an empty name read from.
extern TextFile standard_input;
/// Standard output: a text file with an empty name written to, which writes to the console.
extern TextFile standard_output;

/// Binds a text file to a name (empty: standard input or output), closed. Each operation is one
/// statement: on a failure the error is kept for `io_result` while checking is off, and otherwise
/// ends the program through the exit chain with the error as exit code.
void assign(TextFile& file, const Text& name);
void reset(TextFile& file);    ///< open for reading (an open file is closed first)
void rewrite(TextFile& file);  ///< create or empty, open for writing
void append(TextFile& file);   ///< open for writing at the end
void close(TextFile& file);    ///< writes out what is buffered and closes

bool eof(TextFile& file);  ///< true at the end or at a byte 26
/// Reads up to the line end (CR, LF or CR LF; not consumed), cut to the capacity; the rest of a
/// longer line is left for `read_ln` to skip.
void read_text(TextFile& file, char* into, std::size_t capacity, std::uint8_t& length);
/// Reads up to the line end into a text, as `read_text` does.
template <std::size_t N>
inline void read_line(TextFile& file, ShortText<N>& into) { read_text(file, into.chars, N, into.length); }
void read_ln(TextFile& file);  ///< skip past the next line end
char read_char(TextFile& file);  ///< the next character; 26 at the end of the file
/// The integer rule: skip bytes 0 to 32 (line ends too); at the end of the file the value is 0
/// without error; else the next run of bytes above 32 (at most 32 of them) must be an optional sign
/// and decimal digits, or "$" and hexadecimal digits, fitting 32 bits signed, or it is error 106.
std::int32_t read_integer(TextFile& file);

/// Writes characters as one statement.
void write_text(TextFile& file, const char* chars, std::size_t count);
/// Writes a text as one statement.
template <std::size_t N>
inline void write_text(TextFile& file, const ShortText<N>& text) { write_text(file, text.chars, text.length); }
void write_char(TextFile& file, char ch);  ///< writes one character as one statement
void write_int(TextFile& file, std::int32_t value);  ///< writes a number in decimal
void write_line(TextFile& file);  ///< CR LF
/// A text and a line end as one statement (one flush at its end).
void write_text_line(TextFile& file, const char* chars, std::size_t count);
/// A text and a line end as one statement.
template <std::size_t N>
inline void write_line(TextFile& file, const ShortText<N>& text) {
    write_text_line(file, text.chars, text.length);
}
/// Writes a text of any length (a std::string, a string literal) whole, as one statement.
inline void write_text(TextFile& file, std::string_view text) { write_text(file, text.data(), text.size()); }
/// Writes a text of any length and a line end as one statement.
inline void write_line(TextFile& file, std::string_view text) {
    write_text_line(file, text.data(), text.size());
}

/// The name to give a working file of the program's own (`name` is its plain name): in a
/// directory that no other program shares, made at the first call and removed with what it holds
/// when the program ends, so that doors started together in one directory, or in one they may not
/// write, never meet in it. The plain name in the current directory when no such directory can be
/// made, and on the test machine.
Text private_file_name(const Text& name);
/// The program is done with a working file `private_file_name` named: removed now, and the
/// directory with it once nothing else of the program's is in it, so that a program killed
/// later leaves nothing behind. Under DOS, where the file is the plain name, it stays.
void private_file_done(const Text& name);

/// Appends `count` characters and the platform's line end to the file `name` (made when missing),
/// in one write to the file opened for appending: programs appending to one file at once never
/// split each other's lines. False when it cannot be opened or written; I/O checking plays no part.
bool file_append_line(const Text& name, const char* chars, std::size_t count);
/// Takes the lock of the file `name` (made empty when missing) without waiting: true, with the
/// handle to give `file_unlock`, when this program holds it now; false when another program (or
/// another handle of this one) holds it or the file cannot be made. Where one program runs at a
/// time (DOS), always true.
bool file_try_lock(const Text& name, std::int32_t& handle);
/// Gives up a lock `file_try_lock` took.
void file_unlock(std::int32_t handle);
/// Puts the file `from` in the place of the file `to`, replacing it whole: where the system can,
/// with no moment at which `to` is missing or half written. False, and both left, on failure.
bool file_replace(const Text& from, const Text& to);
/// Removes the file `name`; false when it cannot.
bool file_erase(const Text& name);

/// The access `reset` opens a record file with: 0 read, 1 write, 2 both (the load value).
extern std::uint8_t file_mode;
/// A file of fixed-size records.
struct RecordFile {
    std::int32_t handle = NO_HANDLE;   ///< the DOS handle while open
    FileMode mode = FileMode::closed;  ///< closed, or `inout` while open
    std::uint16_t record_size = 0;     ///< bytes a record, as `reset` set it
    Text name;                         ///< the name given to `assign`
};
void assign(RecordFile& file, const Text& name);  ///< binds a record file to a name, closed
/// Opens it with records of `record_size` bytes, with the access `file_mode` says.
void reset(RecordFile& file, std::uint16_t record_size);
/// The next read is of record `record` (0 is the first).
void seek(RecordFile& file, std::uint32_t record);
void read_record(RecordFile& file, void* into);  ///< error 100 when the record is short
void close(RecordFile& file);  ///< closes it

/// Turns I/O checking on or off: while off, a failed operation leaves its error for `io_result`
/// and the following operations do nothing until it is read.
void set_io_checking(bool on);
bool io_checking();  ///< true while I/O checking is on
std::uint16_t io_result();  ///< the error of the last operation (0 success); reading clears it

}  // namespace zelvoran
