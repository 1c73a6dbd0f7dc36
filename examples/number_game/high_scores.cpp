// SPDX-License-Identifier: MIT
// The high-score table, kept safely across nodes with the kit's services: a lock file held while
// a node reads and replaces the table, and a complete new table put in the old one's place.
#include "high_scores.h"

#include <zelvoran/zelvoran.h>

#include <fstream>
#include <stdexcept>

using namespace zelvoran;

namespace {

// I/O checking off for the object's life: a failed write is the door's to report, not the end
// of the program.
class IoCheckingOff {
public:
    IoCheckingOff() : was_on_(io_checking()) { set_io_checking(false); }
    ~IoCheckingOff() {
        io_result();  // no error left behind for the door's next file operation
        set_io_checking(was_on_);
    }
    IoCheckingOff(const IoCheckingOff&) = delete;
    IoCheckingOff& operator=(const IoCheckingOff&) = delete;

private:
    bool was_on_;
};

// A name as one line of the table: control characters (a line end among them) become blanks.
std::string table_name(const std::string& name) {
    std::string clean = name;
    for (char& ch : clean)
        if (static_cast<unsigned char>(ch) < 32) ch = ' ';
    return clean;
}

// The new table is written whole under a temporary name and only then takes the table's name:
// a reader sees the old table or the new one, never a part of either, and a failed write leaves
// the old one.
void replace_table(const std::string& path, const std::vector<Score>& table) {
    IoCheckingOff checking_off;
    FileReplacement replacement{Text(path)};
    for (const Score& score : table)
        write_line(replacement.file(), std::to_string(score.guesses) + ' ' + table_name(score.name));
    const std::uint16_t error = io_result();
    if (error != 0) throw std::runtime_error("cannot write " + path + ": error " + std::to_string(error));
    if (!replacement.commit()) throw std::runtime_error("cannot replace " + path);
}

}  // namespace

std::vector<Score> read_high_scores(const std::string& path) {
    std::vector<Score> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t blank = line.find(' ');
        if (blank == 0 || blank == std::string::npos || blank > 3) continue;
        const std::string number = line.substr(0, blank);
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        Score score{std::stoi(number), line.substr(blank + 1)};
        if (score.guesses > 0) table.push_back(score);
    }
    return table;
}

std::size_t record_score(const std::string& path, const Score& score) {
    FileLock lock{Text(path + ".LCK")};
    if (!lock.held()) throw std::runtime_error("cannot lock " + path + ".LCK: another node holds it");
    std::vector<Score> table = read_high_scores(path);
    std::size_t place = 0;
    while (place < table.size() && table[place].guesses <= score.guesses) ++place;
    if (place >= TABLE_SIZE) return 0;
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(place), score);
    if (table.size() > TABLE_SIZE) table.resize(TABLE_SIZE);
    replace_table(path, table);
    return place + 1;
}
