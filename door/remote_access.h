// SPDX-License-Identifier: MIT
/// @file
/// RemoteAccess's CONFIG.RA and EXITINFO.BBS as `door_start(true)` reads them: the names it opens
/// in the current directory, the size of the one record it reads from each, and the places of the
/// fields it copies. Offsets count bytes from the start of the record; a text there is a length
/// byte followed by its characters, a number is 16 bits, low byte first.
#pragma once

#include <cstddef>

namespace zelvoran {

inline constexpr const char* CONFIG_FILE_NAME = "Config.Ra";        ///< RemoteAccess's setup
inline constexpr const char* EXITINFO_FILE_NAME = "Exitinfo.BBS";  ///< the caller's record

inline constexpr std::size_t CONFIG_RECORD_BYTES = 6331;    ///< one record of CONFIG.RA
inline constexpr std::size_t EXITINFO_RECORD_BYTES = 2363;  ///< one record of EXITINFO.BBS

inline constexpr std::size_t CONFIG_TEXT_OFFSET = 1258;           ///< text: `config_text`
inline constexpr std::size_t CONFIG_SYSOP_NAME_OFFSET = 1374;     ///< text: `sysop_name`
inline constexpr std::size_t EXITINFO_USER_NAME_OFFSET = 241;     ///< text: `user_name`
inline constexpr std::size_t EXITINFO_LOCATION_OFFSET = 277;      ///< text: `user_location`
inline constexpr std::size_t EXITINFO_DATA_PHONE_OFFSET = 628;    ///< text: `data_phone`
inline constexpr std::size_t EXITINFO_VOICE_PHONE_OFFSET = 644;   ///< text: `voice_phone`
inline constexpr std::size_t EXITINFO_SECURITY_OFFSET = 691;      ///< unsigned: `security_level`
inline constexpr std::size_t EXITINFO_TIME_LIMIT_OFFSET = 1293;   ///< signed: `time_limit_minutes`

}  // namespace zelvoran
