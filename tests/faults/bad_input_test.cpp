// SPDX-License-Identifier: MIT
// Bad input from outside the kit: malformed numbers on the command line, RemoteAccess files that
// are missing, empty, short or full of long length bytes, screen files that cannot be read (or
// are a named pipe nobody writes to, which must not hold the door),
// prompt files with odd bytes and endless lines, wrong wiring. Each ends with its documented exit
// code or goes on as documented, and writes nothing but the scratch file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "demo_process.h"
#include "door/session.h"
#include "door/start.h"
#include "door/door_test_support.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

constexpr const char* SCRATCH = "KARSTOLM.$X$";
constexpr char ENTER = '\r';

// A file's bytes; empty for a folder or a missing file.
std::string contents(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return read_file(name);
}

int exit_status_of(const ChildProcess& door) {
    return WIFEXITED(door.status()) ? WEXITSTATUS(door.status()) : -1;
}

class BadInputTest : public KitTest {
protected:
    // A fresh folder of the test's folder for one case.
    std::string case_directory(const std::string& name) {
        std::string path = dir() + "/" + name;
        ::mkdir(path.c_str(), 0777);
        ::chmod(dir().c_str(), 0755);  // also for a door run as nobody
        ::chmod(path.c_str(), 0777);
        return path;
    }
};

TEST_F(BadInputTest, MalformedNumbersOnTheCommandLineEndWith106BeforeAnythingElse) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
    };
    const Case cases[] = {
        {"two signs", {"+-1", "2400"}},
        {"a sign alone", {"-", "2400"}},
        {"a dollar alone", {"$", "2400"}},
        {"a sign after the dollar", {"$-1", "2400"}},
        {"a dollar after digits", {"1$", "2400"}},
        {"not a hexadecimal digit", {"$1G", "2400"}},
        {"a C-style hexadecimal", {"0x10", "2400"}},
        {"33 digits", {"1", std::string(33, '1')}},
        {"one past the largest", {"1", "2147483648"}},
        {"one below the smallest", {"1", "-2147483649"}},
        {"nine hexadecimal digits", {"1", "$100000000"}},
        {"a hexadecimal past the largest", {"1", "$80000000"}},
        {"a decimal point", {"1", "2400.0"}},
        {"a letter after the speed", {"1", "2400x"}},
        {"DEL", {"\x7f", "2400"}},
        {"a byte above 127", {"1", "24\xb0" "0"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string here = case_directory("case" + std::to_string(index++));
        std::string private_base = here + "/tmp";
        ::mkdir(private_base.c_str(), 0777);
        DemoRun run;
        ASSERT_TRUE(start_demo(run, here, c.parameters, {"TMPDIR=" + private_base}, false));
        ASSERT_TRUE(run.door->wait_exit()) << run.door->stderr_text();
        EXPECT_EQ(exit_status_of(*run.door), 106) << describe_status(run.door->status());
        EXPECT_NE(run.door->stderr_text().find("runtime error 106"), std::string::npos) << run.door->stderr_text();
        EXPECT_EQ(run.door->stderr_text().find(WAITING_NOTICE), std::string::npos) << "the port was opened";
        // The parameters went through the door's own scratch file, which went with the door.
        EXPECT_EQ(directory_names(here), std::vector<std::string>{"tmp"});
        EXPECT_EQ(directory_names(private_base), std::vector<std::string>{});
        EXPECT_TRUE(run.door->group_gone());
    }
}

// RemoteAccess records with only the length bytes and the characters after them.
std::string record_with(std::size_t size, std::initializer_list<std::size_t> text_offsets, char fill) {
    std::string record(size, fill);
    for (std::size_t offset : text_offsets) record[offset] = static_cast<char>(255);
    return record;
}

class RemoteAccessFileTest : public BadInputTest {
protected:
    void SetUp() override {
        BadInputTest::SetUp();
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
    }
};
using RemoteAccessFileDeathTest = RemoteAccessFileTest;

TEST_F(RemoteAccessFileDeathTest, MissingEmptyOrShortFilesEndWithTheirErrorAndChangeNothing) {
    const std::string config(CONFIG_RECORD_BYTES, 'c');
    const std::string exitinfo(EXITINFO_RECORD_BYTES, 'e');
    struct Case {
        const char* name;
        const char* config;    // "full", "short", "empty", "missing", "folder"
        const char* exitinfo;
        int exit_code;
    };
    const Case cases[] = {
        {"CONFIG.RA missing", "missing", "full", 2},
        {"EXITINFO.BBS missing", "full", "missing", 2},
        {"CONFIG.RA empty", "empty", "full", 100},
        {"EXITINFO.BBS empty", "full", "empty", 100},
        {"CONFIG.RA one byte short", "short", "full", 100},
        {"EXITINFO.BBS one byte short", "full", "short", 100},
        {"CONFIG.RA a folder", "folder", "full", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string here = case_directory(c.name);
        ASSERT_EQ(::chdir(here.c_str()), 0);
        auto lay = [](const std::string& name, const std::string& form, const std::string& full) {
            if (form == "full") write_file(name, full);
            if (form == "short") write_file(name, full.substr(0, full.size() - 1));
            if (form == "empty") write_file(name, "");
            if (form == "folder") ::mkdir(name.c_str(), 0777);
        };
        lay("CONFIG.RA", c.config, config);
        lay("EXITINFO.BBS", c.exitinfo, exitinfo);
        std::vector<std::string> before = directory_names(here);
        std::string config_before = contents("CONFIG.RA");
        std::string exitinfo_before = contents("EXITINFO.BBS");
        EXPECT_EXIT(door_start(true), ::testing::ExitedWithCode(c.exit_code), "runtime error");
        EXPECT_EQ(test_machine::line(1).take_sent(), "");
        std::vector<std::string> after = before;
        after.push_back(SCRATCH);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(directory_names(here), after);
        EXPECT_EQ(contents("CONFIG.RA"), config_before);
        EXPECT_EQ(contents("EXITINFO.BBS"), exitinfo_before);
        ASSERT_EQ(::chdir(dir().c_str()), 0);
    }
}

TEST_F(RemoteAccessFileTest, LengthBytesOf255AreCutToEachFieldsCapacity) {
    const std::string config = record_with(CONFIG_RECORD_BYTES, {1258, 1374}, 's');
    std::string exitinfo = record_with(EXITINFO_RECORD_BYTES, {241, 277, 644}, 'u');
    exitinfo[628] = static_cast<char>(255);  // the data phone runs on over the voice phone's place
    write_file("CONFIG.RA", config);
    write_file("EXITINFO.BBS", exitinfo);
    door_start(true);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.user_name, std::string(30, 'U'));
    EXPECT_EQ(s.user_location, std::string(30, 'u'));
    EXPECT_EQ(s.config_text, std::string(70, 's'));
    EXPECT_EQ(s.sysop_name, std::string(30, 's'));
    EXPECT_EQ(s.voice_phone, std::string(255, 'u'));
    EXPECT_EQ(s.data_phone.view(), std::string_view(exitinfo).substr(629, 255));
    EXPECT_EQ(read_file("CONFIG.RA"), config);
    EXPECT_EQ(read_file("EXITINFO.BBS"), exitinfo);
    std::vector<std::string> expected{"CONFIG.RA", "EXITINFO.BBS", SCRATCH};
    EXPECT_EQ(directory_names(dir()), expected);
}

struct ScreenCase {
    const char* name;
    const char* screen;  // the name given on the command line
    bool unprivileged;
    bool not_found;      // the not-found line; else the file shows as empty
};

TEST_F(BadInputTest, ScreenFilesThatCannotBeReadGiveTheNotFoundLineAndTheSessionGoesOn) {
    const ScreenCase cases[] = {
        {"a folder", "ART.ANS", false, true},
        {"a named pipe with no writer", "PIPE.ANS", false, false},
        {"an unreadable file", "SECRET.ANS", true, true},
        {"a dangling link", "LINK.ANS", false, true},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string here = case_directory(c.screen);
        std::string screen = here + "/" + c.screen;
        if (std::string(c.screen) == "ART.ANS") ::mkdir(screen.c_str(), 0777);
        if (std::string(c.screen) == "PIPE.ANS") {
            ASSERT_EQ(::mkfifo(screen.c_str(), 0666), 0);
        }
        if (std::string(c.screen) == "SECRET.ANS") {
            write_file(screen, "not for the caller");
            ::chmod(screen.c_str(), 0);
        }
        if (std::string(c.screen) == "LINK.ANS") {
            ASSERT_EQ(::symlink("nowhere.ans", screen.c_str()), 0);
        }
        write_file(here + "/PROMPT.TXT", "Press Enter\r\n");
        ::chmod((here + "/PROMPT.TXT").c_str(), 0666);
        DemoRun run;
        std::vector<std::string> parameters{"1", "2400", c.screen, "PROMPT.TXT"};
        ASSERT_TRUE(start_demo(run, here, parameters, {}, true, c.unprivileged)) << run.door->stderr_text();
        std::string whoops = std::string("Whoops! file ") + c.screen + " not found... Ah well.";
        EXPECT_TRUE(caller_sees(run, "Press Enter")) << run.caller.received();
        EXPECT_EQ(run.caller.received().find(whoops) != std::string::npos, c.not_found) << run.caller.received();
        run.caller.send(std::string(1, ENTER));
        ASSERT_TRUE(run.door->wait_exit()) << run.door->stderr_text();
        EXPECT_EQ(exit_status_of(*run.door), 0) << run.door->stderr_text();
        EXPECT_TRUE(run.door->group_gone());
    }
}

// The prompt is drawn one line a frame: a line of odd bytes as it is, a file without a line end
// as its one line, a line longer than a text as its first 255 characters, the rest skipped.
TEST_F(BadInputTest, PromptFilesWithOddBytesAndEndlessLinesAreShownAsTheirLines) {
    const std::string endless = std::string(255, 'a') + std::string(100'000 - 255, 'b');
    struct Case {
        const char* name;
        std::string prompt;
        std::string frame;      // seen by the caller
        std::string never;      // never seen by the caller
    };
    const Case cases[] = {
        {"NUL bytes", std::string("ab\0\0cd\r\n", 8), std::string("ab\0\0cd", 6), "\r\n\r\n"},
        {"no line end", "last line", "last line", "last line\r"},
        {"a line of 100 000 bytes", endless + "\r\nnext\r\n", std::string(255, 'a') + "\x1b", "b"},
        {"an empty file", "", "\x1b[", "\xff"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string here = case_directory("prompt" + std::to_string(index++));
        write_file(here + "/SCREEN", "screen\r\n");
        write_file(here + "/PROMPT.TXT", c.prompt);
        DemoRun run;
        ASSERT_TRUE(start_demo(run, here, {"1", "2400", "SCREEN", "PROMPT.TXT"})) << run.door->stderr_text();
        ASSERT_TRUE(caller_sees(run, "screen\r\n")) << run.caller.received();
        std::size_t after_screen = run.caller.received().find("screen\r\n") + 8;
        EXPECT_TRUE(run.door->wait_for([&] {
            return run.caller.received().find(c.frame, after_screen) != std::string::npos &&
                   run.caller.received().size() > after_screen + 3 * c.frame.size();
        })) << run.caller.received().size();
        run.caller.send(std::string(1, ENTER));
        ASSERT_TRUE(run.door->wait_exit()) << run.door->stderr_text();
        EXPECT_EQ(exit_status_of(*run.door), 0) << run.door->stderr_text();
        EXPECT_EQ(run.caller.received().find(c.never, after_screen), std::string::npos);
        EXPECT_TRUE(run.door->group_gone());
    }
}

TEST_F(BadInputTest, WrongWiringIsRefusedWithTheVariableNamedAndNothingDone) {
    struct Case {
        const char* variable;
        const char* value;
    };
    const Case cases[] = {
        {"ZELVORAN_COM1", "bogus"},
        {"ZELVORAN_COM1", "listen:notaport"},
        {"ZELVORAN_COM1", "listen:127.0.0.1:99999"},
        {"ZELVORAN_COM1", "connect:127.0.0.1"},
        {"ZELVORAN_COM1", "fd:987"},
        {"ZELVORAN_COM1", "listen:0,loud"},
        {"ZELVORAN_COM2", "/dev/null"},
        {"ZELVORAN_COM3", "/nonexistent/ttyS0"},
        {"ZELVORAN_COM4", "stdio,telnet,paced,x"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        std::string here = case_directory("wiring" + std::to_string(index++));
        DemoRun run;
        ASSERT_TRUE(start_demo(run, here, {"1", "2400", "SCREEN", "PROMPT"},
                               {std::string(c.variable) + "=" + c.value}, false));
        ASSERT_TRUE(run.door->wait_exit()) << run.door->stderr_text();
        EXPECT_NE(exit_status_of(*run.door), 0) << describe_status(run.door->status());
        EXPECT_NE(run.door->stderr_text().find(std::string(c.variable) + "=" + c.value), std::string::npos)
            << run.door->stderr_text();
        EXPECT_EQ(run.door->stderr_text().find(WAITING_NOTICE), std::string::npos);
        EXPECT_EQ(directory_names(here), std::vector<std::string>{});
    }
}

}  // namespace
