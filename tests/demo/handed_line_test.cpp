// SPDX-License-Identifier: MIT
// The demonstration door given a line the way a careless or hostile BBS would: the door's own
// terminal named in DOOR32.SYS, a handle the door never inherited, one descriptor as two ports,
// and the other start-up refusals, each of which must leave the door's temporary folder empty.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "demo_support.h"
#include "support/child_process.h"

namespace {

const std::string SCREEN = "Zelvoran screen\r\nsecond line\r\n";
const std::string PROMPT = "frame A\r\nframe B\r\n";
const std::string STATUS_TITLE = "Zelvoran Test Program";

// DOOR32.SYS of a caller on descriptor `fd`, comm type 1 (serial) or 2 (telnet).
std::string door32_sys(int comm_type, int fd) {
    return std::to_string(comm_type) + "\r\n" + std::to_string(fd) +
           "\r\n38400\r\nTest BBS 1.0\r\n7\r\nJoe Caller\r\nalias\r\n100\r\n45\r\n1\r\n3\r\n";
}

// What is left in a folder (its entries but . and ..).
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

class HandedLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("SCREEN", SCREEN);
        folder_.write("PROMPT", PROMPT);
        ::mkdir(folder_.file("tmp").c_str(), 0777);
        // A stand-in for the sysop's shell that would leave a file if it ran.
        folder_.write("shell", "#!/bin/sh\ntouch " + folder_.file("shell-ran") + "\n");
        ::chmod(folder_.file("shell").c_str(), 0755);
    }

    ScratchDirectory folder_;
};

// A BBS that runs the door on the caller's own terminal and names that terminal in DOOR32.SYS:
// the caller never sees the sysop's status bar, and the caller's keys are the caller's (F3, the
// sysop's shell key, starts nothing); the caller's Enter ends the demo's prompt.
TEST_F(HandedLineTest, TheDoorsOwnTerminalAsTheDropFilesLineLeavesTheConsoleHeadless) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        int comm_type;
        int handle;
    };
    const Case cases[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("comm type " + std::to_string(c.comm_type) + ", handle " +
                     std::to_string(c.handle));
        ::unlink(folder_.file("shell-ran").c_str());
        folder_.write("DOOR32.SYS", door32_sys(c.comm_type, c.handle));
        const std::string shell = folder_.file("shell");
        std::string command =
            "bash -c " + shell_quoted("exec 3>&1; exec env ZELVORAN_DROP_FILE=DOOR32.SYS TMPDIR=tmp"
                                      " SHELL=" + shell + " COMSPEC=" + shell + " " +
                                      shell_quoted(demo_binary()) + " 0 0 SCREEN PROMPT");
        TmuxPane pane(command, folder_);
        ASSERT_TRUE(pane.started());
        EXPECT_TRUE(pane.shows(1, "Zelvoran screen")) << pane.row(1);
        EXPECT_TRUE(eventually([&] {
            for (const std::string& row : pane.rows())
                if (row.find("frame B") != std::string::npos) return true;
            return false;
        }));
        for (const std::string& row : pane.rows())
            EXPECT_EQ(row.find(STATUS_TITLE), std::string::npos) << row;
        pane.send_keys("F3");
        ::usleep(300'000);
        pane.send_keys("Enter");
        EXPECT_EQ(pane.exit_code(), 0);
        EXPECT_NE(::access(folder_.file("shell-ran").c_str(), F_OK), 0) << "the sysop's shell ran";
        EXPECT_TRUE(entries(folder_.file("tmp")).empty());
    }
}

// A start-up the door refuses: exit 1, a message saying why, and nothing left in TMPDIR.
// Descriptors 3 to 6 are closed before the door starts, so a handle among them can only name
// one of the door's own descriptors.
TEST_F(HandedLineTest, EveryRefusalSaysWhyAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string drop_file;     // written as the named file when not empty
        std::string drop_name;     // ZELVORAN_DROP_FILE, or the fifth parameter when `fifth`
        bool fifth;
        std::vector<std::string> wiring;  // ZELVORAN_COMn=...
        std::string message;
    };
    const std::string dorinfo_com5 =
        "Test BBS\r\nSue\r\nSysop\r\nCOM5\r\n2400 BAUD,N,8,1\r\n0\r\nJOE\r\nCALLER\r\n"
        "Springfield\r\n1\r\n30\r\n20\r\n";
    const Case cases[] = {
        {"handle 3 not inherited", door32_sys(2, 3), "DOOR32.SYS", false, {}, "descriptor 3: it was not open when the door started"},
        {"handle 4 not inherited", door32_sys(1, 4), "DOOR32.SYS", false, {}, "descriptor 4: it was not open when the door started"},
        {"handle 5 not inherited", door32_sys(2, 5), "DOOR32.SYS", false, {}, "descriptor 5: it was not open when the door started"},
        {"handle 6 not inherited", door32_sys(2, 6), "DOOR32.SYS", false, {}, "descriptor 6: it was not open when the door started"},
        {"handle not open", door32_sys(2, 99), "DOOR32.SYS", false, {}, "descriptor 99: it is not open"},
        {"handle already the line of another port", door32_sys(2, 0), "DOOR32.SYS", false,
         {"ZELVORAN_COM2=fd:0"}, "descriptor 0: it is already the line of COM2 (ZELVORAN_COM2)"},
        {"wiring of the kit's own descriptor", "", "", false,
         {"ZELVORAN_COM1=listen:0", "ZELVORAN_COM2=fd:3"},
         "ZELVORAN_COM2=fd:3: descriptor 3 was not open when the door started"},
        {"bad wiring", "", "", false, {"ZELVORAN_COM1=nowhere"}, "ZELVORAN_COM1=nowhere: not a line"},
        {"unknown drop-file kind", "hello\r\n", "NOTES.TXT", false, {}, "NOTES.TXT"},
        {"unknown kind as the fifth parameter", "hello\r\n", "NOTES.TXT", true, {}, "NOTES.TXT"},
        {"COM5 in a drop file", dorinfo_com5, "DORINFO1.DEF", false, {},
         "COM5: the door drives COM1 to COM4 only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.drop_file.empty()) folder_.write(c.drop_name, c.drop_file);
        std::string door = shell_quoted(demo_binary()) + " 0 0 SCREEN PROMPT";
        if (c.fifth) door += " " + c.drop_name;
        ChildOptions options;
        options.arguments = {"/bin/sh", "-c", "exec 3>&- 4>&- 5>&- 6>&-; exec " + door};
        options.clean_environment = true;
        options.environment = {"ZELVORAN_HEADLESS=1", "TMPDIR=" + folder_.file("tmp")};
        if (!c.fifth && !c.drop_name.empty())
            options.environment.push_back("ZELVORAN_DROP_FILE=" + c.drop_name);
        for (const std::string& wiring : c.wiring) options.environment.push_back(wiring);
        options.directory = folder_.path();
        ChildProcess child(options);
        ASSERT_TRUE(child.wait_exit());
        EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 1)
            << child.status() << " " << child.stderr_text();
        EXPECT_NE(child.stderr_text().find(c.message), std::string::npos) << child.stderr_text();
        EXPECT_EQ(entries(folder_.file("tmp")), std::vector<std::string>{});
    }
}

// A caller already on a line when start-up is refused is told, in one line, before it closes.
TEST_F(HandedLineTest, ACallerOnTheLineIsToldOfARefusal) {
    BbsCall call;
    ASSERT_TRUE(call.take_call());
    folder_.write("NOTES.TXT", "hello\r\n");
    DoorProcess door({"0", "0", "SCREEN", "PROMPT"},
                     {"ZELVORAN_HEADLESS=1", "TMPDIR=" + folder_.file("tmp"),
                      "ZELVORAN_COM1=fd:" + std::to_string(call.accepted),
                      "ZELVORAN_DROP_FILE=NOTES.TXT"},
                     folder_);
    ASSERT_TRUE(door.started());
    ::close(call.accepted);
    call.accepted = -1;
    EXPECT_EQ(door.exit_code(), 1);
    EXPECT_TRUE(call.caller.wait_closed());
    EXPECT_NE(call.caller.received().find("Sorry, this door cannot start now."), std::string::npos)
        << call.caller.received();
}

// A private folder left by a door killed before it could remove it is removed by the next door.
TEST_F(HandedLineTest, AFolderOfADoorThatDiedIsRemovedByTheNextDoor) {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    const std::string left = folder_.file("tmp") + "/zelvoran-" + std::to_string(gone) + "-AbC123";
    ASSERT_EQ(::mkdir(left.c_str(), 0700), 0);
    folder_.write("tmp/zelvoran-" + std::to_string(gone) + "-AbC123/KARSTOLM.$X$", "1\r\n");
    const std::string alive = folder_.file("tmp") + "/zelvoran-" + std::to_string(::getpid()) + "-XyZ789";
    ASSERT_EQ(::mkdir(alive.c_str(), 0700), 0);
    folder_.write("NOTES.TXT", "hello\r\n");  // refused once the door has its private folder
    DoorProcess door({"0", "0", "SCREEN", "PROMPT"},
                     {"ZELVORAN_HEADLESS=1", "TMPDIR=" + folder_.file("tmp"),
                      "ZELVORAN_DROP_FILE=NOTES.TXT"},
                     folder_);
    ASSERT_TRUE(door.started());
    EXPECT_EQ(door.exit_code(), 1);
    EXPECT_EQ(entries(folder_.file("tmp")),
              std::vector<std::string>{"zelvoran-" + std::to_string(::getpid()) + "-XyZ789"});
}

}  // namespace
