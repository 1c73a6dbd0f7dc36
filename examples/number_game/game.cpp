// SPDX-License-Identifier: MIT
// The number game door.
#include "game.h"

#include <zelvoran/zelvoran.h>

#include <stdexcept>
#include <string>

#include "high_scores.h"

using namespace zelvoran;

namespace {

constexpr std::uint8_t ANSWER_DIGITS = 3;

// The caller's answer, typed on the kit's line editor: up to three digits, or Q to give up,
// ended with Enter. A sysop key the kit leaves to the door (this one has none) does not lose
// what was typed: the line goes on from it.
std::string read_answer() {
    LineRequest request;
    request.max_length = ANSWER_DIGITS;
    request.filter = LineFilter::allowed;
    request.allowed = "0123456789Qq";
    Text answer;
    while (door_read_line(answer, request) != LineEnd::enter) {
    }
    if (answer.view().find_first_of("Qq") != std::string_view::npos) return "Q";
    return std::string(answer.view());
}

void show_table() {
    const auto table = read_high_scores(SCORE_FILE);
    door_set_foreground(11);
    door_write_line("Best games on this board:");
    door_set_foreground(7);
    for (std::size_t i = 0; i < table.size(); ++i) {
        door_write_line("  " + std::to_string(i + 1) + ". " + table[i].name + " - " +
                        std::to_string(table[i].guesses) + " guesses");
    }
}

void won(int guesses) {
    door_set_foreground(10);
    door_write_line("Right! You found it in " + std::to_string(guesses) +
                    (guesses == 1 ? " guess." : " guesses."));
    door_set_foreground(7);
    try {
        std::size_t place = record_score(SCORE_FILE, Score{guesses, std::string(door_session.user_name.view())});
        if (place > 0) door_write_line("That is place " + std::to_string(place) + " on the board.");
    } catch (const std::runtime_error& error) {
        door_write_line("The board cannot be updated just now.");
        console_write(error.what());  // for the sysop alone
        console_write_line();
    }
    door_write_line("");
    show_table();
}

}  // namespace

void play_number_game(int secret) {
    door_clear_screen();
    show_status_bar(1);
    door_set_colours(14, 1);
    door_write_line(" The Number Game ");
    door_set_colours(7, 0);
    door_write_line("");
    door_write_line("I am thinking of a number from " + std::to_string(LOWEST) + " to " +
                    std::to_string(HIGHEST) + ". You have " + std::to_string(GUESSES) +
                    " guesses; Q and Enter give up.");
    int guesses = 0;
    while (guesses < GUESSES) {
        door_write("Guess " + std::to_string(guesses + 1) + ": ");
        const std::string answer = read_answer();  // the editor has ended the line
        if (answer == "Q") {
            door_write_line("The number was " + std::to_string(secret) + ".");
            break;
        }
        const int guess = answer.empty() ? 0 : std::stoi(answer);
        if (guess < LOWEST || guess > HIGHEST) {
            door_write_line("A number from " + std::to_string(LOWEST) + " to " + std::to_string(HIGHEST) +
                            ", please.");
            continue;
        }
        ++guesses;
        if (guess == secret) {
            won(guesses);
            break;
        }
        door_write_line(guess < secret ? "Higher." : "Lower.");
        if (guesses == GUESSES) door_write_line("Out of guesses: the number was " + std::to_string(secret) + ".");
    }
    door_write_line("");
    door_write("Press any key to leave.");
    char key = 0;
    door_get_key(key);
    door_write_line("");
}

void number_game_main() {
    door_start(false);
    // The kit's generator, seeded from the clock: each game its own number.
    std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    dos_get_time(hour, minute, second, hundredths);
    random_seed = ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
    play_number_game(LOWEST + random(HIGHEST - LOWEST + 1));
}
