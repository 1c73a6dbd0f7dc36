// SPDX-License-Identifier: MIT
// The RemoteAccess reader on arbitrary records: door_start(true) with CONFIG.RA and EXITINFO.BBS
// of full size whose fields hold what the input says, length bytes of any value included. Every
// text must come out as the record's characters cut to the field's capacity (the user name
// upper-cased), the numbers as stored (the time limit at most 32767), and a short or missing file
// must end the session with its error through the exit chain.
//
// Input: [0] flags (bit 0 CONFIG.RA one byte short, bit 1 EXITINFO.BBS one byte short, bit 2 no
// EXITINFO.BBS, bit 3 local mode), [1] the byte every record is filled with, then for each field
// in turn a window: a length byte and that many bytes laid at the field's offset, its first byte
// being the field's own length byte (for the numbers, its low byte).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/session.h"
#include "door/start.h"
#include "fuzz_support.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

enum class Record { config, exitinfo };

struct Field {
    Record record;
    std::size_t offset;
};

// In the order the input fills them; later windows may overlap earlier ones.
constexpr Field FIELDS[] = {
    {Record::exitinfo, 241},   // user name
    {Record::exitinfo, 277},   // location
    {Record::exitinfo, 628},   // data phone
    {Record::exitinfo, 644},   // voice phone
    {Record::exitinfo, 691},   // security level
    {Record::exitinfo, 1293},  // time limit
    {Record::config, 1258},    // config text
    {Record::config, 1374},    // sysop name
};

void write_bytes(const char* name, const std::string& bytes) {
    std::FILE* out = std::fopen(name, "wb");
    check(out != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
    std::fclose(out);
}

template <std::size_t N>
void check_text(const ShortText<N>& field, const std::string& record, std::size_t offset, bool upper) {
    std::size_t length = static_cast<std::uint8_t>(record[offset]);
    if (length > N) length = N;
    check(field.length == length);
    for (std::size_t i = 0; i < length; ++i) {
        char expected = record[offset + 1 + i];
        if (upper && expected >= 'a' && expected <= 'z') expected = static_cast<char>(expected - 'a' + 'A');
        check(field.chars[i] == expected);
    }
}

std::uint16_t word_at(const std::string& record, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(record[offset]) |
                                      (static_cast<std::uint8_t>(record[offset + 1]) << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InScratchDirectory scratch;
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    std::uint8_t flags = next();
    char fill = static_cast<char>(next());
    std::string config(CONFIG_RECORD_BYTES, fill);
    std::string exitinfo(EXITINFO_RECORD_BYTES, fill);
    for (const Field& field : FIELDS) {
        std::string& record = field.record == Record::config ? config : exitinfo;
        std::size_t window = next();
        for (std::size_t i = 0; i < window && at < size; ++i) record[field.offset + i] = static_cast<char>(data[at++]);
    }
    bool config_short = flags & 1;
    bool exitinfo_short = flags & 2;
    bool exitinfo_missing = flags & 4;
    bool local_mode = flags & 8;
    write_bytes("CONFIG.RA", config_short ? config.substr(0, config.size() - 1) : config);
    std::remove("EXITINFO.BBS");
    if (!exitinfo_missing)
        write_bytes("EXITINFO.BBS", exitinfo_short ? exitinfo.substr(0, exitinfo.size() - 1) : exitinfo);

    test_machine::bind();
    catch_halts();
    if (local_mode) {
        test_machine::set_command_line({});
    } else {
        test_machine::set_command_line({"1", "2400"});
    }
    std::uint16_t expected_error = config_short        ? runtime_error::DISK_READ_ERROR
                                   : exitinfo_missing ? runtime_error::FILE_NOT_FOUND
                                   : exitinfo_short   ? runtime_error::DISK_READ_ERROR
                                                      : 0;
    try {
        run_module_start_up();
        door_start(true);
    } catch (const Halted& halted) {
        check(expected_error != 0 && halted.code == expected_error);
        check(!door_session.port_is_open);
        return 0;
    }
    check(expected_error == 0);
    const DoorSession& s = door_session;
    check_text(s.user_name, exitinfo, 241, true);
    check_text(s.user_location, exitinfo, 277, false);
    check_text(s.data_phone, exitinfo, 628, false);
    check_text(s.voice_phone, exitinfo, 644, false);
    check(s.security_level == word_at(exitinfo, 691));
    std::uint16_t limit = word_at(exitinfo, 1293);
    check(s.time_limit_minutes == (limit > 32767 ? 32767 : limit));
    check_text(s.config_text, config, 1258, false);
    check_text(s.sysop_name, config, 1374, false);
    check(s.local_mode == local_mode);
    return 0;
}
