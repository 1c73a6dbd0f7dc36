// SPDX-License-Identifier: MIT
// Drop files on the test machine: each kind written line by line as its published layout gives
// it, read by door_start from ZELVORAN_DROP_FILE or from the door program's own call, and the
// session record checked field by field; the files that are missing, short or hold a bad number;
// the node from ZELVORAN_NODE; the kinds known by their names.
#include "door/drop_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/session.h"
#include "door/start.h"
#include "door/status_bar.h"
#include "door_test_support.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

using Lines = std::vector<std::string>;

Lines first(Lines lines, std::size_t count) {
    lines.resize(count);
    return lines;
}

// DOOR32.SYS: comm type, handle, baud, BBS, user record, real name, alias, security, minutes
// left, emulation, node.
Lines door32_sys() {
    return {"2", "5", "38400", "Mystic BBS v1.12", "17", "Joe Caller", "joey", "100", "45", "1", "3"};
}

// DOOR.SYS, the 52-line form; its first 31 lines are the older form.
Lines door_sys() {
    return {"COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "Jane Q Caller",
            "Springfield, IL", "555-0199", "555-0100", "SECRET", "50", "12", "03/14/88", "3600",
            "60", "GR", "23", "Y", "ABC", "A", "01/01/99", "7", "Z", "0", "0", "0", "9999",
            "10/22/88", "C:\\MAIN", "C:\\GEN", "Sue Sysop", "janeq", "00:05", "Y", "N", "Y", "7",
            "10", "07/07/90", "14:32", "07:30", "6", "3", "23456", "76329", "A comment", "10",
            "10283"};
}
Lines door_sys_31() { return first(door_sys(), 31); }

// DORINFOn.DEF: BBS, sysop's first and last names, port, speed line, network, caller's first and
// last names, location, graphics, security, minutes left, FOSSIL.
Lines dorinfo_def() {
    return {"Zelvoran BBS", "Sue", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "JOE", "CALLER",
            "Springfield", "1", "30", "20", "-1"};
}

// CHAIN.TXT, the 31 lines of WWIV's layout.
Lines chain_txt() {
    return {"27", "EDITOR", "Bob Marx", "", "25", "M", "100", "10/14/91", "80", "25", "255", "0",
            "0", "1", "1", "2700.000", "C:\\GFILES\\", "C:\\DATA\\", "911022.LOG", "BBS.LOG",
            "2400", "1", "B.U.G. Bytes BBS", "Pat Marr", "64000", "0", "1079", "19", "2", "2",
            "8N1"};
}

Lines with(Lines lines, std::size_t line, const std::string& text) {
    lines[line - 1] = text;
    return lines;
}

std::string joined(const Lines& lines, const std::string& line_end) {
    std::string text;
    for (const std::string& line : lines) text += line + line_end;
    return text;
}

// What the session holds after door_start.
struct Session {
    std::string user_name;
    std::string user_alias;
    std::string user_location;
    std::string voice_phone;
    std::string data_phone;
    std::string sysop_name;
    std::uint16_t security_level;
    std::int16_t time_limit_minutes;
    std::uint8_t node_number;
    std::int32_t caller_baud;
    std::uint8_t com_port;
    bool local_mode;
    std::uint8_t graphics_mode;
};

const char* UNKNOWN_LOCATION = "Unknown";
const char* UNKNOWN_PHONE = "Sorry, Unknown";

struct Case {
    const char* name;
    const char* file;
    Lines lines;
    const char* line_end;
    std::vector<std::string> command_line;
    Session session;
};

class DropFileTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        unsetenv("ZELVORAN_DROP_FILE");
        unsetenv("ZELVORAN_NODE");
        unsetenv("ZELVORAN_INACTIVITY");
    }
    void TearDown() override {
        unsetenv("ZELVORAN_DROP_FILE");
        unsetenv("ZELVORAN_NODE");
        unsetenv("ZELVORAN_INACTIVITY");
        KitTest::TearDown();
    }
    void start_with(const char* file, const std::vector<std::string>& command_line) {
        test_machine::bind();
        run_module_start_up();
        test_machine::set_command_line(command_line);
        setenv("ZELVORAN_DROP_FILE", (dir() + "/" + file).c_str(), 1);
        door_start(false);
    }
};

using DropFileDeathTest = DropFileTest;

void expect_session(const Session& e) {
    const DoorSession& s = door_session;
    EXPECT_EQ(s.user_name, e.user_name);
    EXPECT_EQ(s.user_alias, e.user_alias);
    EXPECT_EQ(s.user_location, e.user_location);
    EXPECT_EQ(s.voice_phone, e.voice_phone);
    EXPECT_EQ(s.data_phone, e.data_phone);
    EXPECT_EQ(s.sysop_name, e.sysop_name);
    EXPECT_EQ(s.security_level, e.security_level);
    EXPECT_EQ(s.time_limit_minutes, e.time_limit_minutes);
    EXPECT_EQ(s.node_number, e.node_number);
    EXPECT_EQ(s.caller_baud, e.caller_baud);
    EXPECT_EQ(s.com_port, e.com_port);
    EXPECT_EQ(s.local_mode, e.local_mode);
    EXPECT_EQ(s.graphics_mode, e.graphics_mode);
    EXPECT_EQ(s.port_is_open, !e.local_mode);
}

TEST_F(DropFileTest, EachKindFillsTheSessionRecord) {
    const Case cases[] = {
        {"DOOR32.SYS, a telnet caller", "DOOR32.SYS", door32_sys(), "\r\n", {},
         {"JOE CALLER", "joey", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Sysop", 100, 45, 3,
          38400, 1, false, 3}},
        {"DOOR32.SYS with LF line ends, local, no ANSI", "door32.sys",
         with(with(door32_sys(), 1, "0"), 10, "0"), "\n", {},
         {"JOE CALLER", "joey", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Sysop", 100, 45, 3,
          0, 0, true, 2}},
        {"DOOR32.SYS, a long name with spaces and no time left", "DOOR32.SYS",
         with(with(door32_sys(), 6, "  Mary Ann van der Berg-Smithson III "), 9, "0"), "\r\n", {},
         {"MARY ANN VAN DER BERG-SMITHSON", "joey", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE,
          "Sysop", 100, 0, 3, 38400, 1, false, 3}},
        {"DOOR32.SYS, 1000 minutes left, a serial caller at 2400", "DOOR32.SYS",
         with(with(with(door32_sys(), 1, "1"), 3, "2400"), 9, "1000"), "\r\n", {},
         {"JOE CALLER", "joey", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Sysop", 100, 1000,
          3, 2400, 1, false, 3}},
        {"DOOR32.SYS with the command line's port and speed", "DOOR32.SYS", door32_sys(), "\r\n",
         {"2", "9600", "SCREEN", "PROMPT"},
         {"JOE CALLER", "joey", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Sysop", 100, 45, 3,
          9600, 2, false, 3}},
        {"DOOR32.SYS with extra lines", "DOOR32.SYS",
         [] { Lines l = door32_sys(); l.push_back("extra"); l.push_back("x"); return l; }(), "\r\n",
         {},
         {"JOE CALLER", "joey", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Sysop", 100, 45, 3,
          38400, 1, false, 3}},
        {"DOOR.SYS, 52 lines", "DOOR.SYS", door_sys(), "\r\n", {},
         {"JANE Q CALLER", "janeq", "Springfield, IL", "555-0199", "555-0100", "Sue Sysop", 50, 60,
          2, 19200, 1, false, 3}},
        {"DOOR.SYS, the 31-line form, local, no graphics, LF", "door.sys",
         with(with(door_sys_31(), 1, "COM0:"), 20, "NG"), "\n", {},
         {"JANE Q CALLER", "", "Springfield, IL", "555-0199", "555-0100", "Sysop", 50, 60, 2, 0, 0,
          true, 2}},
        {"DOOR.SYS on COM2 without the colon", "DOOR.SYS", with(door_sys(), 1, "COM2"), "\r\n", {},
         {"JANE Q CALLER", "janeq", "Springfield, IL", "555-0199", "555-0100", "Sue Sysop", 50, 60,
          2, 19200, 2, false, 3}},
        {"DORINFO1.DEF", "DORINFO1.DEF", dorinfo_def(), "\r\n", {},
         {"JOE CALLER", "", "Springfield", UNKNOWN_PHONE, UNKNOWN_PHONE, "Sue Sysop", 30, 20, 1,
          2400, 1, false, 3}},
        {"DORINFO3.DEF: node 3, local, no ANSI, LF", "dorinfo3.def",
         with(with(with(dorinfo_def(), 4, "COM0"), 5, "0 BAUD,N,8,1"), 10, "0"), "\n", {},
         {"JOE CALLER", "", "Springfield", UNKNOWN_PHONE, UNKNOWN_PHONE, "Sue Sysop", 30, 20, 3, 0,
          0, true, 2}},
        {"CHAIN.TXT", "CHAIN.TXT", chain_txt(), "\r\n", {},
         {"BOB MARX", "EDITOR", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Pat Marr", 255, 45,
          1, 2400, 1, false, 3}},
        {"CHAIN.TXT, local (KB), no ANSI, LF", "chain.txt",
         with(with(with(chain_txt(), 21, "KB"), 22, "0"), 14, "0"), "\n", {},
         {"BOB MARX", "EDITOR", UNKNOWN_LOCATION, UNKNOWN_PHONE, UNKNOWN_PHONE, "Pat Marr", 255, 45,
          1, 0, 0, true, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.file, joined(c.lines, c.line_end));
        start_with(c.file, c.command_line);
        expect_session(c.session);
        std::remove(c.file);
    }
}

// A name that would retitle and clear a terminal, and a phone with a bell and a delete: the
// control characters inside a text are kept as "?", blanks and those below 32 at its ends are
// trimmed.
TEST_F(DropFileTest, ControlCharactersInsideATextBecomeQuestionMarks) {
    const std::string osc_csi = "Eve\x1b]0;owned\x07\x1b[2JX";
    const std::string osc_csi_kept = "EVE?]0;OWNED??[2JX";
    struct Field {
        const char* name;
        const char* file;
        Lines lines;
        std::string (*field)();
        std::string expected;
    };
    auto user_name = [] { return std::string(door_session.user_name.view()); };
    auto alias = [] { return std::string(door_session.user_alias.view()); };
    auto location = [] { return std::string(door_session.user_location.view()); };
    auto voice_phone = [] { return std::string(door_session.voice_phone.view()); };
    auto sysop = [] { return std::string(door_session.sysop_name.view()); };
    const Field fields[] = {
        {"DOOR32.SYS real name", "DOOR32.SYS", with(door32_sys(), 6, osc_csi), user_name, osc_csi_kept},
        {"DOOR32.SYS alias", "DOOR32.SYS", with(door32_sys(), 7, "jo\x1b[1mey\x7f!"), alias, "jo?[1mey?!"},
        {"DOOR.SYS name", "DOOR.SYS", with(door_sys(), 10, osc_csi), user_name, osc_csi_kept},
        {"DOOR.SYS location", "DOOR.SYS", with(door_sys(), 11, "Spring\x08\x08" "field"), location, "Spring??field"},
        {"DOOR.SYS phone", "DOOR.SYS", with(door_sys(), 12, "555\x07-0199\x7f"), voice_phone, "555?-0199?"},
        {"DOOR.SYS sysop and alias", "DOOR.SYS", with(door_sys(), 35, "Sue\x1b[2JSysop"), sysop, "Sue?[2JSysop"},
        {"DORINFO first and last names", "DORINFO1.DEF",
         with(with(dorinfo_def(), 7, "JO\x1b]0;x\x07" "E"), 8, "CAL\x1b[2JLER"), user_name, "JO?]0;X?E CAL?[2JLER"},
        {"DORINFO sysop's names", "DORINFO1.DEF", with(with(dorinfo_def(), 2, "S\x01ue"), 3, "Sy\x1fsop"), sysop,
         "S?ue Sy?sop"},
        {"CHAIN.TXT alias", "CHAIN.TXT", with(chain_txt(), 2, "EDI\x1b[5mTOR"), alias, "EDI?[5mTOR"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        write_file(f.file, joined(f.lines, "\r\n"));
        start_with(f.file, {});
        EXPECT_EQ(f.field(), f.expected);
        std::remove(f.file);
    }
}

TEST_F(DropFileTest, ADoor32CallerIsOnTheLineTheBbsHandedOver) {
    struct Case {
        const char* comm_type;
        std::vector<std::string> command_line;
        std::uint8_t com;
        HandedLine kind;
    };
    const Case cases[] = {
        {"2", {}, 1, HandedLine::telnet},
        {"1", {}, 1, HandedLine::serial},
        {"2", {"3", "0"}, 3, HandedLine::telnet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comm_type);
        write_file("DOOR32.SYS", joined(with(door32_sys(), 1, c.comm_type), "\r\n"));
        start_with("DOOR32.SYS", c.command_line);
        test_machine::HandedLineRecord handed = test_machine::handed_line(c.com);
        EXPECT_TRUE(handed.handed);
        EXPECT_EQ(handed.kind, c.kind);
        EXPECT_EQ(handed.handle, 5);
        EXPECT_TRUE(test_machine::line(c.com).opened());
    }
    write_file("DOOR32.SYS", joined(with(door32_sys(), 1, "0"), "\r\n"));
    start_with("DOOR32.SYS", {});
    EXPECT_FALSE(test_machine::handed_line(1).handed);  // local: no line
}

TEST_F(DropFileTest, TheDoorProgramNamesTheFileWithoutTheVariable) {
    write_file("DOOR.SYS", joined(door_sys(), "\r\n"));
    door_use_drop_file(Text("DOOR.SYS"));
    run_module_start_up();
    door_start(false);
    EXPECT_EQ(door_session.user_name, "JANE Q CALLER");
    EXPECT_EQ(door_session.drop_file_name, "DOOR.SYS");
}

TEST_F(DropFileTest, TheNodeComesFromTheVariableOrTheFileAndReachesTheStatusBar) {
    struct Case {
        const char* variable;  // nullptr: not set
        bool drop_file;
        std::uint8_t node;
    };
    const Case cases[] = {{nullptr, false, 1}, {"7", false, 7}, {nullptr, true, 3}, {"12", true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.node));
        test_machine::bind();
        run_module_start_up();
        if (c.variable != nullptr) setenv("ZELVORAN_NODE", c.variable, 1);
        else unsetenv("ZELVORAN_NODE");
        if (c.drop_file) {
            write_file("DOOR32.SYS", joined(with(door32_sys(), 1, "0"), "\r\n"));
            door_use_drop_file(Text("DOOR32.SYS"));
        }
        door_start(false);
        EXPECT_EQ(door_session.node_number, c.node);
        show_status_bar(1);
        EXPECT_NE(test_machine::row_text(25).find("Node: " + std::to_string(c.node) + " "),
                  std::string::npos)
            << test_machine::row_text(25);
    }
}

// What reached the caller and whether the port was opened, seen by the exit procedure that was
// current before door_start (the kit's had not yet joined the chain).
constexpr const char* REPORT = "drop-report.txt";
void write_line_report() {
    exit_proc = nullptr;
    std::string report = test_machine::line(1).take_sent() + "|" +
                         (test_machine::line(1).opened() ? "opened" : "closed");
    write_file(REPORT, report);
}

TEST_F(DropFileDeathTest, ABadFileEndsStartUpNamingTheFileAndTheLine) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool missing;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"missing", "DOOR32.SYS", "", true, 2, "drop file DOOR32.SYS: cannot be read"},
        {"empty", "DOOR32.SYS", "", false, 100, "drop file DOOR32.SYS line 1: missing"},
        {"a line short", "DOOR32.SYS", joined(first(door32_sys(), 10), "\r\n"),
         false, 100, "drop file DOOR32.SYS line 11: missing"},
        {"minutes not a number", "DOOR32.SYS", joined(with(door32_sys(), 9, "45x"), "\r\n"), false,
         106, "drop file DOOR32.SYS line 9: not a number"},
        {"an empty number", "DOOR32.SYS", joined(with(door32_sys(), 8, ""), "\n"), false, 106,
         "drop file DOOR32.SYS line 8: not a number"},
        {"an unknown comm type", "DOOR32.SYS", joined(with(door32_sys(), 1, "7"), "\r\n"), false, 106,
         "drop file DOOR32.SYS line 1: number out of range"},
        {"DOOR.SYS shorter than its old form", "DOOR.SYS",
         joined(first(door_sys(), 19), "\r\n"), false, 100,
         "drop file DOOR.SYS line 20: missing"},
        {"DOOR.SYS without a port", "DOOR.SYS", joined(with(door_sys(), 1, "MODEM"), "\r\n"), false,
         106, "drop file DOOR.SYS line 1: not a COM port"},
        {"DORINFO1.DEF speed", "DORINFO1.DEF", joined(with(dorinfo_def(), 5, "FAST BAUD"), "\r\n"),
         false, 106, "drop file DORINFO1.DEF line 5: not a number"},
        {"CHAIN.TXT seconds", "CHAIN.TXT", joined(with(chain_txt(), 16, "lots"), "\r\n"), false, 106,
         "drop file CHAIN.TXT line 16: not a number"},
        {"a name of no kind", "USERINFO.DAT", "x\r\n", false, 1,
         "drop file USERINFO.DAT: not a drop file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(c.file);
        if (!c.missing) write_file(c.file, c.bytes);
        test_machine::set_command_line({"1", "2400"});
        door_use_drop_file(Text(c.file));
        EXPECT_EXIT(
            {
                exit_proc = write_line_report;
                run_module_start_up();
                door_start(false);
            },
            ::testing::ExitedWithCode(c.exit_code), std::string("zelvoran: ") + c.message);
        EXPECT_EQ(read_file(REPORT), "|closed");  // nothing sent, the port never opened
    }
}

TEST_F(DropFileDeathTest, ABadNodeOrInactivityVariableEndsStartUp) {
    const std::pair<const char*, const char*> cases[] = {
        {"ZELVORAN_NODE", "x"}, {"ZELVORAN_NODE", "256"}, {"ZELVORAN_INACTIVITY", "-5"},
        {"ZELVORAN_INACTIVITY", "ten"}};
    for (const auto& [variable, value] : cases) {
        SCOPED_TRACE(std::string(variable) + "=" + value);
        setenv(variable, value, 1);
        EXPECT_EXIT(
            {
                run_module_start_up();
                door_start(false);
            },
            ::testing::ExitedWithCode(1), std::string(variable) + "=" + value + ": not a number");
        unsetenv(variable);
    }
}

TEST(DropFileKind, IsKnownByTheNameWhateverItsCase) {
    const std::pair<const char*, DropFileKind> cases[] = {
        {"DOOR32.SYS", DropFileKind::door32_sys},
        {"/sbbs/node3/door32.sys", DropFileKind::door32_sys},
        {"DOOR.SYS", DropFileKind::door_sys},
        {"C:\\BBS\\NODE1\\Door.Sys", DropFileKind::door_sys},
        {"DORINFO1.DEF", DropFileKind::dorinfo_def},
        {"dorinfo9.def", DropFileKind::dorinfo_def},
        {"CHAIN.TXT", DropFileKind::chain_txt},
        {"DORINFO.DEF", DropFileKind::unknown},
        {"DOOR32.SYS.BAK", DropFileKind::unknown},
        {"/tmp/DOOR.SYS/", DropFileKind::unknown},
        {"", DropFileKind::unknown},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(drop_file_kind(name), kind);
    }
}

}  // namespace
