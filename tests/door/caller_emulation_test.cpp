// SPDX-License-Identifier: MIT
// The caller's terminal as the drop file names it: a whole session for a plain-text caller sends
// no escape sequence, and each kind's emulation reaches the session record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "door/colour.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen_file.h"
#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "door_test_support.h"
#include "remote_line.h"
#include "support/kit_test.h"
#include "testing/program_end.h"

using namespace zelvoran;

namespace {

constexpr char ESC = 27;
constexpr char FORM_FEED = 12;

// DOOR32.SYS for a telnet caller on line 1 whose terminal line 10 names.
std::string door32_sys(const char* emulation) {
    std::string text;
    for (const char* line : {"2", "5", "38400", "Zelvoran BBS", "17", "Joe Caller", "joey", "100",
                             "45", emulation, "3"})
        text += std::string(line) + "\r\n";
    return text;
}

class CallerEmulationTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        unsetenv("ZELVORAN_DROP_FILE");
    }
};

// A door that uses every road to the caller's screen the kit has: the start-up report's
// colours, a clear screen, cursor moves, every colour setter, a screen file (the ANSI one beside
// the plain one), the status bar, a key, and its end.
void colourful_door() {
    door_use_drop_file(Text("DOOR32.SYS"));
    door_start(false);
    door_clear_screen();
    door_goto(10, 5);
    door_set_foreground(14);
    door_set_background(1);
    door_set_colours(28, 4);
    door_set_colours(7, 0);
    door_write_line("Hello, " + door_session.user_name);
    display_screen_file("ART", true);
    show_status_bar(1);
    door_write("Press a key");
    door_get_key();
    door_set_foreground(12);
    door_write_line("Bye");
}

TEST_F(CallerEmulationTest, APlainTextCallerGetsNoEscapeFromStartToEnd) {
    write_file("DOOR32.SYS", door32_sys("0"));
    write_file("ART.ASC", "plain art\r\n");
    write_file("ART.ANS", "\x1b[1;31mansi art\r\n");
    test_machine::line(1).push_at(1000, "x");
    test_machine::ProgramEnd end = test_machine::run_door({}, colourful_door);
    const std::string& sent = end.sent_on(1);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(sent.find(ESC), std::string::npos) << sent;
    const std::string opening = std::string(1, FORM_FEED) + "Hello, JOE CALLER\r\nplain art\r\n";
    EXPECT_EQ(sent.find(opening), 0u) << sent;
    EXPECT_NE(sent.find("Bye"), std::string::npos) << sent;
}

// The same door for an ANSI caller: the sequences are there (so the test above sees the door's
// own roads, not a door that sends none).
TEST_F(CallerEmulationTest, AnAnsiCallerGetsTheSequences) {
    write_file("DOOR32.SYS", door32_sys("1"));
    write_file("ART.ASC", "plain art\r\n");
    write_file("ART.ANS", "\x1b[1;31mansi art\r\n");
    test_machine::line(1).push_at(1000, "x");
    test_machine::ProgramEnd end = test_machine::run_door({}, colourful_door);
    const std::string& sent = end.sent_on(1);
    EXPECT_EQ(sent.find("\x1b[32m\x1b[2J\x1b[5;10f"), 0u) << sent;
    EXPECT_NE(sent.find("ansi art"), std::string::npos) << sent;
}

TEST_F(CallerEmulationTest, EachDropFileNamesTheCallersTerminal) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        CallerEmulation emulation;
        std::uint8_t graphics_mode;
    };
    auto dorinfo = [](const char* graphics) {
        std::string text;
        for (const char* line : {"Zelvoran BBS", "Sue", "Sysop", "COM1", "2400 BAUD,N,8,1", "0",
                                 "JOE", "CALLER", "Springfield", graphics, "30", "20", "-1"})
            text += std::string(line) + "\r\n";
        return text;
    };
    auto door_sys = [](const char* graphics) {
        std::string text;
        const std::vector<const char*> lines = {
            "COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "Jane Q Caller",
            "Springfield", "555-0199", "555-0100", "SECRET", "50", "12", "03/14/88", "3600",
            "60", graphics, "23", "Y", "ABC", "A", "01/01/99", "7", "Z", "0", "0", "0", "9999"};
        for (const char* line : lines) text += std::string(line) + "\r\n";
        return text;
    };
    const Case cases[] = {
        {"DOOR32.SYS 0", "DOOR32.SYS", door32_sys("0"), CallerEmulation::none, 2},
        {"DOOR32.SYS 1", "DOOR32.SYS", door32_sys("1"), CallerEmulation::ansi, 3},
        {"DOOR32.SYS 2", "DOOR32.SYS", door32_sys("2"), CallerEmulation::avatar, 3},
        {"DOOR32.SYS 3", "DOOR32.SYS", door32_sys("3"), CallerEmulation::rip, 3},
        {"DOOR32.SYS 4, the most the caller has", "DOOR32.SYS", door32_sys("4"),
         CallerEmulation::ansi, 3},
        {"DOOR.SYS GR", "DOOR.SYS", door_sys("GR"), CallerEmulation::ansi, 3},
        {"DOOR.SYS RIP", "DOOR.SYS", door_sys("RIP"), CallerEmulation::rip, 3},
        {"DOOR.SYS NG", "DOOR.SYS", door_sys("NG"), CallerEmulation::none, 2},
        {"DOOR.SYS 7E", "DOOR.SYS", door_sys("7E"), CallerEmulation::none, 2},
        {"DORINFO1.DEF 0", "DORINFO1.DEF", dorinfo("0"), CallerEmulation::none, 2},
        {"DORINFO1.DEF 1", "DORINFO1.DEF", dorinfo("1"), CallerEmulation::ansi, 3},
        {"DORINFO1.DEF 2", "DORINFO1.DEF", dorinfo("2"), CallerEmulation::avatar, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        run_module_start_up();
        write_file(c.file, c.text);
        door_use_drop_file(Text(c.file));
        door_start(false);
        EXPECT_EQ(door_session.caller_emulation, c.emulation);
        EXPECT_EQ(door_session.graphics_mode, c.graphics_mode);
    }
}

// Without a drop file the caller is taken to have ANSI, as ever; a door may say otherwise
// before start-up, and no drop file overrules it.
TEST_F(CallerEmulationTest, WithoutADropFileTheCallerHasAnsiOrWhatTheDoorSays) {
    test_machine::bind();
    run_module_start_up();
    test_machine::set_command_line({"1", "2400"});
    door_start(false);
    EXPECT_EQ(door_session.caller_emulation, CallerEmulation::ansi);
    EXPECT_EQ(door_session.graphics_mode, graphics_level::START);

    test_machine::bind();
    run_module_start_up();
    test_machine::set_command_line({"1", "2400"});
    door_session.caller_emulation = CallerEmulation::none;
    door_start(false);
    EXPECT_EQ(door_session.caller_emulation, CallerEmulation::none);
    test_machine::line(1).take_sent();
    door_clear_screen();
    door_set_foreground(14);
    EXPECT_EQ(door_test::sent(), std::string(1, FORM_FEED));
}

}  // namespace
