// SPDX-License-Identifier: MIT
// The high-score table: a text file of "guesses name" lines, best first, that several nodes may
// update at the same moment. An update locks the table, reads it, and puts the new table in
// place by renaming a complete copy over it, so that a reader never sees half a table and no
// node's score is lost to another's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Score {
    int guesses = 0;
    std::string name;
};

inline constexpr std::size_t TABLE_SIZE = 10;

// The table as it is on disk; empty when there is none. Lines that are not a score are skipped.
std::vector<Score> read_high_scores(const std::string& path);

// Adds a score (after the equal ones already there) and keeps the best TABLE_SIZE. Returns its
// place in the new table, 1 for the best, or 0 when it did not make the table. Throws
// std::runtime_error when the table cannot be locked within the kit's wait or cannot be
// written; the old table is then kept.
std::size_t record_score(const std::string& path, const Score& score);
