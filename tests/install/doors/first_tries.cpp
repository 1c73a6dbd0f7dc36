// SPDX-License-Identifier: MIT
// The nine things a C++ author first writes with the kit, each as written without reading the
// reference: joining the caller's name to a literal, keeping it in a std::string, a key as a
// return value, one character out, a screen file by its name alone, the name as a string view,
// a literal joined after the name, a std::string extended by a short text, and a line built
// from std::to_string. FIRST_TRY=n builds only try n (the check names the one that fails);
// without it the door has all nine and, run in local mode, writes what the text ones gave to
// FIRST_TRIES.TXT.
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

#include <zelvoran/zelvoran.h>

using namespace zelvoran;

namespace {

#if !defined(FIRST_TRY) || FIRST_TRY == 1
std::string greeting() { return "Hello, " + door_session.user_name; }
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 2
std::string name_kept() {
    std::string name = door_session.user_name;
    return name;
}
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 3
[[maybe_unused]] char one_key() {
    char k = door_get_key();
    return k;
}
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 4
[[maybe_unused]] void one_character() { door_write('x'); }
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 5
[[maybe_unused]] void guess_screen() { display_screen_file("GUESS"); }
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 6
std::size_t name_length() {
    std::string_view name = door_session.user_name;
    return name.size();
}
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 7
std::string exclaimed() { return door_session.user_name + "!"; }
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 8
std::string alias_line() {
    std::string line = "Alias: ";
    line += door_session.user_alias;
    return line;
}
#endif
#if !defined(FIRST_TRY) || FIRST_TRY == 9
[[maybe_unused]] void minutes_line(int minutes) {
    door_write_line("You have " + std::to_string(minutes) + " minutes");
}
#endif

#ifndef FIRST_TRY
void first_tries_door() {
    door_start(false);
    std::ofstream out("FIRST_TRIES.TXT");
    out << greeting() << '\n' << name_kept() << '\n' << name_length() << '\n' << exclaimed() << '\n'
        << alias_line() << '\n';
}
#endif

}  // namespace

#ifndef FIRST_TRY
int main(int argc, char** argv) { return door_run_program(argc, argv, first_tries_door); }
#else
int main() { return 0; }
#endif
