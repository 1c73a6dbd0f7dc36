// The high-score table, kept safely across nodes: a lock file held while a node reads and
// replaces the table, and a complete new table renamed over the old one.
#include "high_scores.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::runtime_error failure(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// An exclusive lock on PATH.LCK for the object's life. The lock goes with the descriptor, so a
// node that dies while it holds the lock does not keep the others out.
class TableLock {
public:
    explicit TableLock(const std::string& path) : name_(path + ".LCK") {
        fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw failure("cannot open", name_);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            std::runtime_error error = failure("cannot lock", name_);
            ::close(fd_);
            throw error;
        }
    }
    ~TableLock() { ::close(fd_); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    std::string name_;
    int fd_ = -1;
};

// A name as one line of the table: control characters (a line end among them) become blanks.
std::string table_name(const std::string& name) {
    std::string clean = name;
    for (char& ch : clean)
        if (static_cast<unsigned char>(ch) < 32) ch = ' ';
    return clean;
}

void write_all(int fd, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failure("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

// The new table goes to a file of its own, reaches the disk, and only then takes the table's
// name: a reader sees the old table or the new one, never a part of either.
void replace_table(const std::string& path, const std::vector<Score>& table) {
    std::string text;
    for (const Score& score : table) text += std::to_string(score.guesses) + ' ' + table_name(score.name) + '\n';
    const std::string temporary = path + ".TMP";  // one at a time: the lock is held
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw failure("cannot create", temporary);
    try {
        write_all(fd, text, temporary);
        if (::fsync(fd) != 0) throw failure("cannot flush", temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::runtime_error error = failure("cannot replace", path);
        ::unlink(temporary.c_str());
        throw error;
    }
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
    TableLock lock(path);
    std::vector<Score> table = read_high_scores(path);
    std::size_t place = 0;
    while (place < table.size() && table[place].guesses <= score.guesses) ++place;
    if (place >= TABLE_SIZE) return 0;
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(place), score);
    if (table.size() > TABLE_SIZE) table.resize(TABLE_SIZE);
    replace_table(path, table);
    return place + 1;
}
