// SPDX-License-Identifier: MIT
// The drop-file reader on arbitrary files: door_start with ZELVORAN_DROP_FILE naming a file of
// each kind whose bytes are the input. A file that reads must give fields within their ranges
// (the caller on line exactly when the session is remote, the time left 0 to 32767), a session
// that ends at once only for a caller on a port past COM4; one that does not read must end
// start-up with its exit code before the port is opened or anything is sent.
//
// Input: [0] the kind (its low two bits: DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT), [1] the
// n of DORINFOn.DEF, then the file's bytes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/drop_file.h"
#include "door/session.h"
#include "door/start.h"
#include "fuzz_support.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

std::string file_name(std::uint8_t kind, std::uint8_t n) {
    switch (kind & 3) {
        case 0: return "DOOR32.SYS";
        case 1: return "door.sys";
        case 2: return std::string("DORINFO") + static_cast<char>(n > ' ' ? n : '1') + ".DEF";
        default: return "CHAIN.TXT";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    InScratchDirectory scratch;
    std::string name = file_name(data[0], data[1]);
    if (name.find('/') != std::string::npos) return 0;
    std::FILE* out = std::fopen(name.c_str(), "wb");
    check(out != nullptr);
    check(std::fwrite(data + 2, 1, size - 2, out) == size - 2);
    std::fclose(out);

    DropFileData drop;
    DropFileError error;
    bool read = read_drop_file(Text(name), drop, error);
    check(read == (error.problem == DropFileProblem::none));
    if (read) {
        check(drop.time_left_minutes >= 0);
        check(drop.remote == (drop.speed != 0));
    }

    test_machine::bind();
    catch_halts();
    test_machine::set_command_line({});
    door_use_drop_file(Text(name));
    try {
        run_module_start_up();
        door_start(false);
    } catch (const Halted& halted) {
        if (read) {
            // A caller on a port the driver cannot open (COM5 and up) has no carrier.
            check(halted.code == 0 && door_session.carrier_was_lost && door_session.com_port > 4);
            return 0;
        }
        check(halted.code == drop_file_exit_code(error));
        check(!door_session.port_is_open && !test_machine::line(1).opened());
        check(test_machine::line(1).take_sent().empty());
        return 0;
    }
    check(read);
    const DoorSession& s = door_session;
    check(s.local_mode == !drop.remote);
    check(s.time_limit_minutes == drop.time_left_minutes);
    check(s.security_level == drop.security_level);
    check(s.graphics_mode == (drop.ansi ? 3 : 2));
    return 0;
}
