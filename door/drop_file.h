// SPDX-License-Identifier: MIT
/// @file
/// Drop files: the caller's data that a BBS writes for the door it starts, in one of four kinds
/// known by the file's name (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT). Reading the file
/// is split from making sense of it: `parse_drop_file` takes the lines and gives the fields or the
/// line that is wrong, and touches nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../platform/short_text.h"
#include "session.h"

namespace zelvoran {

/// The kinds of drop file, known by the file's name.
enum class DropFileKind : std::uint8_t {
    unknown,      ///< a name of none of the kinds
    door32_sys,   ///< DOOR32.SYS
    door_sys,     ///< DOOR.SYS, the 52-line or the older 31-line form
    dorinfo_def,  ///< DORINFOn.DEF
    chain_txt,    ///< CHAIN.TXT
};

/// DOOR32.SYS line 1: how the caller is connected.
enum class DropFileLine : std::uint8_t { local = 0, serial = 1, telnet = 2 };

/// Everything the kit takes from a drop file. A field the kind does not hold keeps its `has_`
/// flag clear and its value empty or zero.
struct DropFileData {
    DropFileKind kind = DropFileKind::unknown;     ///< the kind the file was read as
    bool remote = false;                           ///< a caller is on line
    DropFileLine line = DropFileLine::local;       ///< DOOR32.SYS only
    std::int32_t line_handle = -1;                 ///< DOOR32.SYS: the inherited descriptor
    std::uint8_t com_port = 0;                     ///< the COM port the file names; 0 for none
    std::int32_t speed = 0;                        ///< the caller's speed; 0 when local
    ShortText<30> user_name;                       ///< the caller's real name
    bool has_alias = false;                        ///< the kind names an alias
    ShortText<30> user_alias;                      ///< the caller's alias (handle)
    bool has_location = false;                     ///< the kind names the caller's location
    ShortText<30> user_location;                   ///< where the caller is from
    bool has_phones = false;                       ///< the kind names the caller's phones
    ShortText<255> voice_phone;                    ///< the caller's voice phone
    ShortText<255> data_phone;                     ///< the caller's data phone
    bool has_sysop_name = false;                   ///< the kind names the sysop
    ShortText<30> sysop_name;                      ///< the sysop's name
    std::uint16_t security_level = 0;              ///< the caller's security level
    std::int16_t time_left_minutes = 0;            ///< from the start of this session, 0 to 32767
    bool has_node = false;                         ///< the kind names the node
    std::uint8_t node = 0;                         ///< the node the caller is on
    bool ansi = false;                             ///< the caller's terminal takes ANSI
    /// DOOR32.SYS line 10 as written (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most the caller
    /// has), for what a door or the kit may read from it beyond `ansi` (a character set, say).
    std::int32_t emulation = 0;
    /// What the caller's terminal understands: DOOR32.SYS line 10 (4 and any other number above
    /// 0 are ANSI); DOOR.SYS line 20 (`GR` ANSI, `RIP` RIP, anything else plain text);
    /// DORINFOn.DEF line 10 (0 plain text, 2 Avatar, 3 RIP, any other ANSI); CHAIN.TXT line 14
    /// (0 plain text, else ANSI).
    CallerEmulation caller_emulation = CallerEmulation::none;
};

/// What is wrong with a drop file.
enum class DropFileProblem : std::uint8_t {
    none,           ///< nothing
    unknown_kind,   ///< the name is none of the four kinds
    cannot_open,    ///< `io_error` says why
    short_file,     ///< the file ends before `line`
    not_a_number,   ///< `line` should hold a number
    out_of_range,   ///< `line` holds a number the field cannot take
    not_a_port,     // `line` should name a COM port ("COM1:")
};

/// A drop file that cannot be used: what is wrong and where.
struct DropFileError {
    DropFileProblem problem = DropFileProblem::none;  ///< what is wrong
    std::uint16_t line = 0;      ///< 1-based; 0 when the problem is not one line's
    std::uint16_t io_error = 0;  ///< the runtime's error number for `cannot_open`
};

/// The most lines a drop file's reader keeps: the longest kind (DOOR.SYS) has 52; more are ignored.
inline constexpr std::size_t DROP_FILE_MAX_LINES = 52;

/// What a control character (0 to 31, and 127) in a text the kit reads from a drop file or a
/// RemoteAccess file becomes: no byte of the BBS's or the caller's choosing reaches a terminal raw
/// through a name, a location, a phone or the BBS's text.
inline constexpr char CONTROL_CHARACTER_MARK = '?';

/// True for the bytes `mask_control_characters` replaces.
constexpr bool is_control_character(char ch) {
    std::uint8_t byte = static_cast<std::uint8_t>(ch);
    return byte < 0x20 || byte == 0x7F;
}

/// Every control character of `text` replaced by CONTROL_CHARACTER_MARK.
template <std::size_t N>
constexpr void mask_control_characters(ShortText<N>& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_control_character(text[i])) text[i] = CONTROL_CHARACTER_MARK;
}

/// An optional sign and decimal digits fitting 32 bits signed, blanks around them allowed: how
/// the drop files and the kit's own settings write their numbers.
bool decimal_number(std::string_view text, std::int32_t& value);

/// The kind by the file's name (the part after the last "/", "\" or ":"), whatever its case.
DropFileKind drop_file_kind(std::string_view name);

/// The fields of a drop file of `kind` from its lines, line 1 first, each without its line end.
/// False with the problem and its line when a line the kind needs is missing or wrong; lines
/// beyond those the kit reads are ignored.
bool parse_drop_file(DropFileKind kind, const Text* lines, std::size_t count, DropFileData& data,
                     DropFileError& error);

/// Reads the file `name` through the runtime's text files (CR LF, LF or CR line ends), its kind
/// by its name, and parses it. Leaves no I/O error behind, whatever the checking in force.
bool read_drop_file(const Text& name, DropFileData& data, DropFileError& error);

/// What went wrong, for the sysop: "drop file DOOR.SYS line 19: not a number".
Text drop_file_error_text(const Text& name, const DropFileError& error);

/// The exit code of a start-up refused for a setting of the sysop's (a drop file's name of no
/// kind, a variable that is not a number the kit takes).
inline constexpr std::uint16_t BAD_SETTING_EXIT = 1;

/// The runtime error number that start-up ends with for the problem: the open's own error for a
/// file that cannot be opened, 100 for a short file, 106 for a bad line, 1 for a name of no kind.
std::uint16_t drop_file_exit_code(const DropFileError& error);

}  // namespace zelvoran
