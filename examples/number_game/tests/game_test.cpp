// SPDX-License-Identifier: MIT
// The number game door on the kit's test machine: a caller on COM1 types the guesses, and the
// test reads what the door answered, on the line and on the sysop's screen, and how it ended.
#include <gtest/gtest.h>
#include <zelvoran/testing.h>

#include <cctype>
#include <string>

#include "../game.h"
#include "../high_scores.h"

using namespace zelvoran;

namespace {

using test_machine::ProgramEnd;

// What the caller read, without the colour sequences in between.
std::string plain(const std::string& sent) {
    std::string text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
            i += 2;
            while (i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) ++i;
            continue;
        }
        text += sent[i];
    }
    return text;
}

class NumberGameTest : public ::testing::Test {
protected:
    void SetUp() override { test_machine::bind(); }

    // One game against `secret`, the caller typing `keys` once the door waits.
    ProgramEnd play(int secret, const std::string& keys) {
        test_machine::line(1).push_at(1, keys);
        return test_machine::run_door({"1", "2400"}, [secret] {
            door_start(false);
            play_number_game(secret);
        });
    }

    test_machine::ScratchDirectory folder_;
};

// The answers after each guess, in order, for the secret 42.
TEST_F(NumberGameTest, EachGuessGetsTheRightAnswer) {
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"found in three", "50\r25\r42\rx", {"Guess 1: 50\r\nLower.", "Guess 2: 25\r\nHigher.",
                                               "Guess 3: 42\r\nRight! You found it in 3 guesses."}},
        {"found at once", "42\rx", {"Right! You found it in 1 guess."}},
        {"the edges", "1\r100\r42\rx", {"Guess 1: 1\r\nHigher.", "Guess 2: 100\r\nLower."}},
        {"given up", "7\rq\rx", {"Higher.", "Guess 2: q\r\nThe number was 42."}},
        {"given up with digits typed first", "4Q\rx", {"Guess 1: 4Q\r\nThe number was 42."}},
        {"delete 127 mends a guess too", "43\x7f" "2\rx", {"43\b \b2\r\n", "Right!"}},
        {"letters and a fourth digit are not taken", "05x07\r42\rx", {"Guess 1: 050\r\nLower.", "Right!"}},
        {"backspace mends a guess", "43\b2\rx", {"43\b \b2\r\n", "Right!"}},
        {"out of range and empty answers are not counted", "0\r\r101\r42\rx",
         {"A number from 1 to 100, please.", "Guess 1: 42"}},
        {"seven misses", "1\r2\r3\r4\r5\r6\r7\rx", {"Guess 7: 7\r\nHigher.\r\nOut of guesses: the number was 42."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();  // a fresh machine for each game
        ProgramEnd end = play(42, c.keys);
        EXPECT_TRUE(end.halted);
        EXPECT_EQ(end.exit_code, 0);
        const std::string read = plain(end.sent_on(1));
        std::size_t from = 0;
        for (const std::string& answer : c.answers) {
            std::size_t at = read.find(answer, from);
            EXPECT_NE(at, std::string::npos) << "no " << answer << " in " << read;
            if (at != std::string::npos) from = at + answer.size();
        }
        EXPECT_NE(end.sent_on(1).find("Press any key to leave."), std::string::npos);
    }
}

TEST_F(NumberGameTest, AWinGoesOnTheBoardAndTheSysopSeesIt) {
    ProgramEnd end = play(42, "50\r42\rx");
    ASSERT_EQ(end.exit_code, 0);
    auto table = read_high_scores(SCORE_FILE);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].guesses, 2);
    EXPECT_EQ(table[0].name, "UNKNOWN");  // no drop file: the kit's default caller
    EXPECT_NE(end.sent_on(1).find("That is place 1 on the board."), std::string::npos);
    EXPECT_NE(end.screen().find("1. UNKNOWN - 2 guesses"), std::string::npos) << end.screen();
}

TEST_F(NumberGameTest, AGameGivenUpLeavesTheBoardAlone) {
    play(42, "q\rx");
    EXPECT_TRUE(read_high_scores(SCORE_FILE).empty());
}

TEST_F(NumberGameTest, TheSysopsExitEndsTheGame) {
    test_machine::push_keys_at(5, std::string("\0\x43", 2));  // F9
    ProgramEnd end = play(42, "");
    EXPECT_TRUE(end.halted);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.sent_on(1).find("Right!"), std::string::npos);
}

TEST_F(NumberGameTest, TheNumberComesFromTheClock) {
    ProgramEnd end = test_machine::run_door({"0", "0"}, number_game_main);
    EXPECT_TRUE(end.halted);  // ended by the time limit: nobody typed
    EXPECT_NE(end.screen().find("I am thinking of a number from 1 to 100."), std::string::npos);
}

}  // namespace
