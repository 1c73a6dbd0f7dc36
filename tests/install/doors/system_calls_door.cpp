// SPDX-License-Identifier: MIT
// A door that uses the C and POSIX library beside the kit: a log written with ::open and ::close,
// a die rolled with ::random, and the end through std::exit. Run in local mode: it logs its roll
// to ROLL.LOG and ends with exit code 3.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <zelvoran/zelvoran.h>

using namespace zelvoran;

namespace {

constexpr int EXIT_AFTER_ROLL = 3;

void log_roll(long roll) {
    int fd = ::open("ROLL.LOG", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::exit(EXIT_FAILURE);
    const std::string line = "rolled " + std::to_string(roll) + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(EXIT_FAILURE);
    ::close(fd);
}

void roll_door() {
    door_start(false);
    ::srandom(17);
    const long roll = ::random() % 6 + 1;
    door_write_line("You rolled " + std::to_string(roll) + ".");
    log_roll(roll);
    std::fflush(stdout);
    std::exit(EXIT_AFTER_ROLL);
}

}  // namespace

int main(int argc, char** argv) { return door_run_program(argc, argv, roll_door); }
