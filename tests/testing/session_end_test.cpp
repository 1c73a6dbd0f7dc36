// SPDX-License-Identifier: MIT
// A session's end unwinds the door's stack: whichever way the session ends, the door's locals are
// destroyed before the exit chain runs, and an exception that escapes the door's routine ends the
// program through the chain with one exit code.
#include <dirent.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "support/kit_test.h"
#include "testing/program_end.h"

using namespace zelvoran;

namespace {

using test_machine::ProgramEnd;
using test_machine::run_door;

// These names are relative, while the door is given its log's path as dir() plus the name, so the
// tests count on running with dir() as the working directory.
constexpr const char* LOG_FILE = "destroyed.log";
constexpr const char* BUFFERED_FILE = "buffered.txt";
constexpr const char* DOOR_LOG_FILE = "door.log";
constexpr std::uint8_t F9 = 67;
constexpr std::uint8_t F10 = 68;

// A local that notes its destruction in the log, and the exit chain's run after it.
struct Logged {
    const char* name;
    // The temporary stream opens, appends and closes within this one statement, so each line is on
    // disk in the order the destructors ran, whatever happens to the program next.
    ~Logged() { std::ofstream(LOG_FILE, std::ios::app) << name << '\n'; }
};

ExitProc saved_exit_proc = nullptr;
void note_exit_chain() {
    // Puts back the handler saved at installation, so the one that was there before is not lost
    // from the chain.
    exit_proc = saved_exit_proc;
    std::ofstream(LOG_FILE, std::ios::app) << "exit chain\n";
}

// No case pushes an ordinary key, so the session ends inside these waits, while the locals of both
// this frame and its caller are alive.
void wait_for_a_key() {
    Logged inner{"inner"};
    char key = 0;
    door_get_key(key);
    door_get_key(key);
}

// What ends the session, done once the door's locals are in place.
void (*session_ender)() = [] {};

// The door: a buffered file never flushed by hand, locals in two frames, then keys the session
// ends in.
void logging_door() {
    door_start(false);
    // Saved after door_start, so a handler which that call leaves in exit_proc is the one
    // note_exit_chain restores.
    saved_exit_proc = exit_proc;
    exit_proc = note_exit_chain;
    Logged outer{"outer"};
    // Declared after `outer`, so unwinding closes this stream between the "inner" and "outer"
    // lines of the log.
    std::ofstream buffered(BUFFERED_FILE);
    // With no flush, this short text reaches the file only if the stream's destructor runs; an
    // exit that skipped unwinding would leave the file empty.
    buffered << "a line in the buffer";
    session_ender();
    wait_for_a_key();
}

// Each name is followed by a space, in directory order. A folder that cannot be opened also gives
// an empty string, just as an empty one does.
std::string private_folder_entries(const std::string& folder) {
    std::string names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(d)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names += name + " ";
        }
        ::closedir(d);
    }
    return names;
}

class SessionEndTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        tmpdir_ = dir() + "/tmp";
        ASSERT_EQ(::mkdir(tmpdir_.c_str(), 0700), 0);
        const char* old = ::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        // The value is copied because the setenv below may invalidate the pointer getenv returned.
        if (had_tmpdir_) old_tmpdir_ = old;
        ::setenv("TMPDIR", tmpdir_.c_str(), 1);
        ::setenv("ZELVORAN_LOG", (dir() + "/" + DOOR_LOG_FILE).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ZELVORAN_LOG");
        // A variable that was unset is removed again rather than set to an empty string, which is
        // why had_tmpdir_ is kept apart from the value.
        if (had_tmpdir_) ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else ::unsetenv("TMPDIR");
        KitTest::TearDown();
    }
    std::string tmpdir_;

private:
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

TEST_F(SessionEndTest, EveryWayASessionEndsDestroysTheDoorsLocalsBeforeTheExitChain) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        void (*ender)();
        const char* logged_end;  // the door log's end line, which says why
    };
    // Each ender runs inside the door, through session_ender, after the locals exist. The time
    // limit case does nothing there: the wait itself lasts until the limit ends it.
    const Case cases[] = {
        {"carrier lost", {"1", "2400"}, [] { test_machine::line(1).set_carrier(false); },
         "end: carrier lost, exit code 0"},
        {"the time limit", {}, [] {}, "end: time limit, exit code 0"},
        {"a silent caller", {"1", "2400"}, [] { door_session.inactivity_seconds = 60; },
         "end: inactivity, exit code 0"},
        {"the sysop's F9", {"1", "2400"}, [] { test_machine::push_extended(F9); },
         "end: sysop exit, exit code 0"},
        {"the sysop's F10", {"1", "2400"}, [] { test_machine::push_extended(F10); },
         "end: sysop hang-up, exit code 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh machine and no files. The log is opened for appending, so
        // lines left by the case before would break the exact comparison below.
        test_machine::bind();
        ::unlink(LOG_FILE);
        ::unlink(BUFFERED_FILE);
        ::unlink(DOOR_LOG_FILE);
        session_ender = c.ender;
        ProgramEnd end = run_door(c.parameters, logging_door);
        EXPECT_TRUE(end.halted);
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_NE(read_file(DOOR_LOG_FILE).find(c.logged_end), std::string::npos)
            << read_file(DOOR_LOG_FILE);
        // Comparing the whole text checks the order and also that no destructor or handler ran
        // twice.
        EXPECT_EQ(read_file(LOG_FILE), "inner\nouter\nexit chain\n");
        EXPECT_EQ(read_file(BUFFERED_FILE), "a line in the buffer");
    }
}

TEST_F(SessionEndTest, AHaltFromTheDoorUnwindsWithItsCodeAndACatchAllCannotSwallowIt) {
    // No handler is installed here, so the log holds only the locals' lines, innermost first.
    ProgramEnd halted = run_door({}, [] {
        Logged outer{"outer"};
        [] {
            Logged inner{"inner"};
            halt(7);
        }();
    });
    EXPECT_TRUE(halted.halted);
    EXPECT_EQ(halted.exit_code, 7);
    EXPECT_EQ(read_file(LOG_FILE), "inner\nouter\n");

    ::unlink(LOG_FILE);
    ProgramEnd swallowed = run_door({}, [] {
        Logged outer{"outer"};
        try {
            Logged inner{"inner"};
            halt(8);
        } catch (const std::exception&) {
            std::ofstream(LOG_FILE, std::ios::app) << "caught as std::exception\n";
        } catch (...) {
            std::ofstream(LOG_FILE, std::ios::app) << "swallowed\n";
        }
        // Neither this line nor "outer" is in the expected log: the program ends as the catch
        // (...) block finishes, without unwinding the rest of this frame.
        std::ofstream(LOG_FILE, std::ios::app) << "went on\n";
    });
    EXPECT_TRUE(swallowed.halted);
    EXPECT_EQ(swallowed.exit_code, 8);
    // The end is not a std::exception; swallowed, it ends the program as the handler ends.
    EXPECT_EQ(read_file(LOG_FILE), "inner\nswallowed\n");
}

TEST_F(SessionEndTest, AnEscapingExceptionEndsThroughTheChainWithItsCodeAndMessage) {
    struct Case {
        const char* name;
        void (*door)();
        const char* message;
    };
    const Case cases[] = {
        {"a std::exception",
         [] {
             door_start(false);
             // The stream closes at the end of the statement, so WORK.TMP exists on disk before
             // the throw and its removal can be checked afterwards.
             std::ofstream(std::string(private_file_name(Text("WORK.TMP")).view())) << "work";
             throw std::runtime_error("no dice");
         },
         "zelvoran: the door's main routine let an exception escape: no dice\n"},
        {"anything else",
         [] {
             door_start(false);
             std::ofstream(std::string(private_file_name(Text("WORK.TMP")).view())) << "work";
             throw 42;
         },
         "zelvoran: the door's main routine let an exception escape\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        ::unlink(LOG_FILE);
        ::unlink(DOOR_LOG_FILE);
        ProgramEnd end = run_door({}, [&c] {
            // Installed before c.door() calls door_start, the reverse of the order in
            // logging_door.
            saved_exit_proc = exit_proc;
            exit_proc = note_exit_chain;
            c.door();
        });
        EXPECT_TRUE(end.halted);
        EXPECT_EQ(end.exit_code, ESCAPED_EXCEPTION_EXIT);
        EXPECT_EQ(end.messages, c.message);
        EXPECT_EQ(read_file(LOG_FILE), "exit chain\n");
        // TMPDIR points here, so an empty listing shows that the private file was removed although
        // the door never did so itself.
        EXPECT_EQ(private_folder_entries(tmpdir_), "");
        // The door log has the message, then the end with its code.
        std::string door_log = read_file(DOOR_LOG_FILE);
        // Drops the final newline; the search below also skips the "zelvoran: " prefix, so for the
        // second case it looks for "the door's main routine let an exception escape".
        std::string message(c.message, std::strlen(c.message) - 1);
        std::size_t noted = door_log.find(message.substr(std::strlen("zelvoran: ")));
        EXPECT_NE(noted, std::string::npos) << door_log;
        // Searching from `noted` onwards requires the end line to come after the message. If the
        // message was not found, the start is npos and this check fails too.
        EXPECT_NE(door_log.find("end: door ended, exit code 250", noted), std::string::npos)
            << door_log;
    }
}

}  // namespace
