// SPDX-License-Identifier: MIT
// The high-score table on disk: its order and size, what it skips, and nodes updating it at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zelvoran/testing.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "../high_scores.h"

using namespace zelvoran;

namespace {

class HighScoresTest : public ::testing::Test {
protected:
    void SetUp() override { test_machine::bind(); }

    test_machine::ScratchDirectory folder_;
    const std::string table_ = "SCORES";
};

TEST_F(HighScoresTest, BestFirstEqualsInTurnAndTenKept) {
    EXPECT_EQ(record_score(table_, {5, "FIVE"}), 1u);
    EXPECT_EQ(record_score(table_, {3, "THREE"}), 1u);
    EXPECT_EQ(record_score(table_, {5, "LATER FIVE"}), 3u);
    for (int i = 0; i < 7; ++i) record_score(table_, {6, "SIX"});
    EXPECT_EQ(record_score(table_, {7, "SEVEN"}), 0u);  // the table is full of better ones
    auto table = read_high_scores(table_);
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[0].name, "THREE");
    EXPECT_EQ(table[1].name, "FIVE");
    EXPECT_EQ(table[2].name, "LATER FIVE");
    EXPECT_EQ(table[9].guesses, 6);
    EXPECT_EQ(record_score(table_, {1, "BEST"}), 1u);
    EXPECT_EQ(read_high_scores(table_).back().guesses, 6);
}

TEST_F(HighScoresTest, ANameCannotBreakALineAndBadLinesAreSkipped) {
    std::ofstream(table_) << "2 GOOD\r\nnot a score\n 3 LEADING BLANK\n0 ZERO\n4 ALSO GOOD\n";
    auto table = read_high_scores(table_);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].name, "GOOD");
    EXPECT_EQ(table[1].name, "ALSO GOOD");
    record_score(table_, {3, "TWO\nLINES"});
    table = read_high_scores(table_);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].name, "TWO LINES");
}

// The new table cannot be written (its temporary name is taken by a folder): the update fails
// with an error the door can report, and the old table stands.
TEST_F(HighScoresTest, AFailedWriteKeepsTheOldTable) {
    record_score(table_, {4, "FOUR"});
    ASSERT_EQ(::mkdir("SCORES.$$$", 0755), 0);
    EXPECT_THROW(record_score(table_, {2, "TWO"}), std::runtime_error);
    auto table = read_high_scores(table_);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "FOUR");
    ::rmdir("SCORES.$$$");
    EXPECT_EQ(record_score(table_, {2, "TWO"}), 1u);  // nothing of the failure is left behind
}

// Ten nodes finish their games at once, round after round: each round's table holds all ten.
TEST_F(HighScoresTest, NodesUpdatingAtOnceLoseNoScore) {
    constexpr int NODES = static_cast<int>(TABLE_SIZE);
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        std::remove(table_.c_str());
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t nodes[NODES];
        for (int node = 0; node < NODES; ++node) {
            nodes[node] = fork();
            if (nodes[node] == 0) {
                close(start[1]);
                char go;
                (void)read(start[0], &go, 1);  // all start together, when the parent closes it
                // The test machine's clock stands still while another process holds the lock,
                // so the lock's wait passes at once: the node tries again, as a door would ask its
                // caller to, for up to the wait in real time.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOCK_WAIT_MS);
                for (;;) {
                    try {
                        record_score(table_, {node + 1, "NODE " + std::to_string(node)});
                        _exit(0);
                    } catch (const std::runtime_error& error) {
                        if (std::string(error.what()).find("cannot lock") != 0 ||
                            std::chrono::steady_clock::now() > give_up)
                            _exit(1);
                    } catch (...) {
                        _exit(1);
                    }
                }
            }
        }
        close(start[0]);
        close(start[1]);
        for (pid_t node : nodes) {
            int status = -1;
            waitpid(node, &status, 0);
            EXPECT_EQ(status, 0);  // the node's update went through
        }
        auto table = read_high_scores(table_);
        ASSERT_EQ(table.size(), TABLE_SIZE);
        for (int node = 0; node < NODES; ++node) EXPECT_EQ(table[node].name, "NODE " + std::to_string(node));
    }
}

}  // namespace
