// SPDX-License-Identifier: MIT
// Session start-up and shut-down on the test machine: the command line through the scratch file,
// the RemoteAccess records, local and remote mode, the exit procedure and the carrier-lost end.
#include "door/start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comm/driver.h"
#include "comm/uart.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/start_storage.h"
#include "env/multitasker.h"
#include "env/text.h"
#include "env/video.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "door_test_support.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

// Runs door_start on the simulated machine and checks what it leaves in door_session, on the
// console, on the serial line and in the scratch file. A test first sets its inputs (command line,
// record files, machine answers, session switches) and then calls door_start; the fixture has
// already run the module start-up. Where the program is to end, the call runs in a child process
// whose memory the test cannot see. There report_at_exit goes first, so that write_exit_report
// runs last and saves the final state to a file, which read_exit_report turns back into a map for
// the test.
constexpr char ESC = 27;
constexpr std::uint8_t COM1_VECTOR = 0x0C;  // IRQ 4 on the master controller
constexpr std::size_t CONFIG_RECORD_SIZE = CONFIG_RECORD_BYTES;
constexpr std::size_t EXITINFO_RECORD_SIZE = EXITINFO_RECORD_BYTES;
constexpr const char* BANNER = "Zelvoran door kit - doors for callers and sysops!";
// Starts with byte 0xFE, which a report holds in escaped form, so tests compare the row with
// escaped(CARRIER_LOST_LINE).
constexpr const char* CARRIER_LOST_LINE = "\xFE Carrier's Carried Away... Returning To BBS";
constexpr const char* REPORT_FILE = "exit-report.txt";

// Printable form of a byte string, so that reports keep ESC and CP437 bytes readable.
std::string escaped(const std::string& bytes) {
    std::string out;
    // Taken as unsigned so that 0xFE formats as FE; a negative char would be widened to FFFFFFFE
    // and cut short by the buffer.
    for (unsigned char c : bytes) {
        if (c == '\\') {
            // A backslash is doubled, so a real one in the data cannot be mistaken for the start
            // of an escape.
            out += "\\\\";
        } else if (c < 32 || c > 126) {
            // Four characters such as \x1B and the closing zero. A newline becomes \x0A here,
            // which is what keeps a report entry on one line.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Cuts the blanks at the end of the row, so that a test can compare with the bare text; a row of
// blanks comes back empty.
std::string trimmed_row(std::uint8_t row) {
    std::string text = test_machine::row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// What the program left behind when it ended, written by the last exit procedure of the chain
// (after door_exit_handler) into a file the test reads once the child process is gone.
InterruptVector vector_before_start = 0;

// Gathers the state inside the ending program. Clearing exit_proc first leaves no further
// procedure in the chain. The map sorts the entries by key, but the reader does not depend on
// their order.
void write_exit_report() {
    exit_proc = nullptr;
    std::map<std::string, std::string> report;
    report["exit_code"] = std::to_string(exit_code);
    // take_sent also empties the line's record of sent bytes, so it is called once and its result
    // kept.
    report["sent"] = test_machine::line(1).take_sent();
    for (std::uint8_t row = 1; row <= 4; ++row) report["row" + std::to_string(row)] = trimmed_row(row);
    report["carrier_was_lost"] = door_session.carrier_was_lost ? "1" : "0";
    report["port_is_open"] = door_session.port_is_open ? "1" : "0";
    report["cursor_visible"] = test_machine::cursor_visible() ? "1" : "0";
    report["text_mode"] = std::to_string(console_text_mode());
    report["now_ms"] = std::to_string(test_machine::now_ms());
    report["vector_restored"] = get_interrupt_vector(COM1_VECTOR) == vector_before_start ? "1" : "0";
    // Opening with "wb" drops the report of an earlier run, so a test that loops over cases reads
    // the newest one.
    std::FILE* out = std::fopen(REPORT_FILE, "wb");
    if (out == nullptr) return;
    for (const auto& [key, value] : report) std::fprintf(out, "%s=%s\n", key.c_str(), escaped(value).c_str());
    std::fclose(out);
}

// Installs the report as the exit procedure that door_start will find and chain on to.
void report_at_exit() {
    // Read before door_start, because opening the port puts the UART driver's handler in this
    // vector.
    vector_before_start = get_interrupt_vector(COM1_VECTOR);
    cursor_off();  // shown again only if door_exit_handler runs
    // Must be set before door_start, which saves the procedure it finds here and puts
    // door_exit_handler in its place. Set afterwards, it would push the kit's handler out of the
    // chain.
    exit_proc = write_exit_report;
}

// Splits the file into lines and each line at its first "=", so a value may itself contain "=".
// Values stay escaped: an expected text with ESC or CP437 bytes has to go through escaped before
// it is compared.
std::map<std::string, std::string> read_exit_report() {
    std::map<std::string, std::string> report;
    std::string all = read_file(REPORT_FILE);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        // A last line without a newline is still taken; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        std::size_t equals = line.find('=');
        if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return report;
}

// The end after a lost carrier: marked in the session, the port closed and its vector put back.
void expect_carrier_loss_ending(std::map<std::string, std::string>& report) {
    // For a key the report lacks, operator[] gives an empty string, so a missing entry fails
    // instead of being passed over. It may insert, which is why the map is not const.
    EXPECT_EQ(report["carrier_was_lost"], "1");
    EXPECT_EQ(report["port_is_open"], "0");
    EXPECT_EQ(report["vector_restored"], "1");
}

// Writes a Pascal string: the length in one byte, then the characters. Replacing as many bytes as
// it writes keeps the record's size, so later offsets do not shift. The text must fit before the
// next field: 35 characters at 241 fill 241 to 276, just short of the location at 277.
void put_text(std::string& record, std::size_t offset, const std::string& text) {
    record[offset] = static_cast<char>(text.size());
    record.replace(offset + 1, text.size(), text);
}

// Low byte first, as the PC stores words: 45 becomes 2D 00 and 0x8000 becomes 00 80.
void put_word(std::string& record, std::size_t offset, std::uint16_t value) {
    record[offset] = static_cast<char>(value & 0xFF);
    record[offset + 1] = static_cast<char>(value >> 8);
}

// What the test records hold unless a test changes it. The user name is in lower case so that the
// kit's upper-casing shows: it arrives as JOE CALLER, while the other texts keep their case.
struct RemoteAccessData {
    std::string user_name = "joe caller";
    std::string location = "Springfield";
    std::string data_phone = "555-0100";
    std::string voice_phone = "555-0199";
    std::uint16_t security = 100;
    std::uint16_t time_limit = 45;
    std::string config_text = "Zelvoran Test BBS";
    std::string sysop_name = "Jane Sysop";
};

// Writes CONFIG.RA and EXITINFO.BBS with the fields the kit reads at their offsets, under the
// upper-case names a sysop's disk usually holds.
void write_remote_access_files(const RemoteAccessData& data,
                               std::size_t config_size = CONFIG_RECORD_SIZE,
                               std::size_t exitinfo_size = EXITINFO_RECORD_SIZE) {
    // Zero bytes throughout, so a field that is not filled in reads as an empty text or 0.
    std::string config(CONFIG_RECORD_SIZE, '\0');
    put_text(config, 1258, data.config_text);
    put_text(config, 1374, data.sysop_name);
    std::string exitinfo(EXITINFO_RECORD_SIZE, '\0');
    put_text(exitinfo, 241, data.user_name);
    put_text(exitinfo, 277, data.location);
    put_text(exitinfo, 628, data.data_phone);
    put_text(exitinfo, 644, data.voice_phone);
    put_word(exitinfo, 691, data.security);
    put_word(exitinfo, 1293, data.time_limit);
    // The records are built whole and only then cut at the end, so a smaller size gives a file
    // that stops early with its remaining fields still in place.
    write_file("CONFIG.RA", config.substr(0, config_size));
    write_file("EXITINFO.BBS", exitinfo.substr(0, exitinfo_size));
}

class DoorStartTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Runs with the default machine answers. A test that needs other answers in place by now
        // binds the machine again and repeats this step itself.
        run_module_start_up();
    }
};

using DoorStartDeathTest = DoorStartTest;

TEST_F(DoorStartTest, NoParametersIsLocalModeWithFiveEmptyScratchLines) {
    door_start(false);
    // One line for each of five parameters; a missing one leaves an empty line, and an empty
    // number is then read as 0.
    EXPECT_EQ(read_file("KARSTOLM.$X$"), "\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(door_session.com_port, 0);
    EXPECT_EQ(door_session.caller_baud, 0);
    EXPECT_TRUE(door_session.local_mode);
    EXPECT_TRUE(door_session.screen_file_name.empty());
    EXPECT_TRUE(door_session.prompt_file_name.empty());
    EXPECT_TRUE(door_session.fifth_parameter.empty());
    EXPECT_FALSE(test_machine::line(1).opened());
    EXPECT_FALSE(door_session.port_is_open);
}

// The speed decides local mode, not the port: "2" alone is stored as port 2, but with speed 0 the
// line stays closed. SpeedWithPortZeroIsRemoteModeWithoutAPort has the opposite case.
TEST_F(DoorStartTest, OnlyThePortGivenIsLocalMode) {
    test_machine::set_command_line({"2"});
    door_start(false);
    EXPECT_EQ(door_session.com_port, 2);
    EXPECT_EQ(door_session.caller_baud, 0);
    EXPECT_TRUE(door_session.local_mode);
    EXPECT_FALSE(test_machine::line(2).opened());
}

TEST_F(DoorStartTest, DefaultsWithoutRemoteAccessFiles) {
    door_start(false);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.user_name, "UNKNOWN");
    EXPECT_EQ(s.user_location, "Unknown");
    EXPECT_EQ(s.sysop_name, "Sysop");
    EXPECT_EQ(s.voice_phone, "Sorry, Unknown");
    EXPECT_EQ(s.data_phone, "Sorry, Unknown");
    EXPECT_TRUE(s.config_text.empty());
    EXPECT_EQ(s.time_limit_minutes, 30);
    EXPECT_EQ(s.security_level, 0);
    EXPECT_EQ(s.locked_baud, 38400);
    EXPECT_EQ(s.node_number, 1);
    EXPECT_EQ(s.main_colour, 15);
    EXPECT_EQ(s.highlight_colour, 0);
    EXPECT_EQ(s.bar_background, 1);
    EXPECT_EQ(s.graphics_mode, 1);
    EXPECT_EQ(s.screen_rows, 25);
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.time_warning_minutes, 1);
    EXPECT_TRUE(s.time_limit_on);
    EXPECT_TRUE(s.status_bar_on);
    EXPECT_TRUE(s.status_dirty);
    EXPECT_TRUE(s.local_ansi_on);
    EXPECT_TRUE(s.local_colour_on);
    EXPECT_FALSE(s.local_display_off);
    EXPECT_FALSE(s.show_time_exceeded);
    EXPECT_FALSE(s.carrier_was_lost);
    EXPECT_EQ(s.default_foreground, 7);
    EXPECT_EQ(s.default_background, 0);
    EXPECT_EQ(s.banner_text, BANNER);
    EXPECT_EQ(s.start_hour, 12);
    EXPECT_EQ(s.start_minute, 0);
    EXPECT_EQ(s.start_second, 0);
    EXPECT_EQ(s.saved_text_mode, TEXT_MODE_CO80);
    // Nothing was in exit_proc before, as report_at_exit is not used here, so the chain ends after
    // door_exit_handler.
    EXPECT_EQ(door_start_storage.saved_exit_proc, nullptr);
    EXPECT_EQ(exit_proc, &door_exit_handler);
    EXPECT_FALSE(hex_filter_on);
}

TEST_F(DoorStartTest, DefaultPortTableIsTakenAndHandedOn) {
    door_start(false);
    const std::uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    const std::uint8_t irqs[] = {4, 3, 4, 3};
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port + 1);
        // The tables count from 0 and the ports from 1. COM1 and COM3 share IRQ 4, COM2 and COM4
        // share IRQ 3.
        EXPECT_EQ(door_session.port_base[port], bases[port]);
        EXPECT_EQ(door_session.port_irq[port], irqs[port]);
    }
}

TEST_F(DoorStartTest, RemoteModeOpensThePortAtTheLockedSpeed) {
    test_machine::set_command_line({"1", "2400", "SCREEN", "PROMPT"});
    door_start(false);
    EXPECT_EQ(read_file("KARSTOLM.$X$"), "1\r\n2400\r\nSCREEN\r\nPROMPT\r\n\r\n");
    EXPECT_EQ(door_session.com_port, 1);
    EXPECT_EQ(door_session.caller_baud, 2400);
    EXPECT_FALSE(door_session.local_mode);
    EXPECT_EQ(door_session.screen_file_name, "SCREEN");
    EXPECT_EQ(door_session.prompt_file_name, "PROMPT");
    EXPECT_TRUE(door_session.port_is_open);
    EXPECT_TRUE(port_selected_ok);
    EXPECT_TRUE(test_machine::line(1).opened());
    // The line runs at locked_baud, while the caller's 2400 is only kept in caller_baud.
    EXPECT_EQ(test_machine::line(1).speed_bps(), 38400u);
    EXPECT_EQ(uart_port(1).handshake, HS_RTS);  // a fast caller is held back, never cut off
    // From 7 on 0 to 2 on 0 only the foreground changes: a plain foreground code.
    EXPECT_EQ(test_machine::line(1).take_sent(), std::string(1, ESC) + "[32m");
}

TEST_F(DoorStartTest, PortParameterIsCutToItsLowByteAndReadsHexadecimal) {
    struct Case {
        const char* parameter;
        std::uint16_t port_parameter;
        std::uint8_t com_port;
    };
    // The number is first cut to 16 bits and then to 8: 65539 is 0x10003 and leaves 3 both times,
    // 257 is 0x101 and leaves port 1, and -1 leaves 0xFFFF and then 255. A leading "$" marks
    // hexadecimal.
    const Case cases[] = {
        {"1", 1, 1}, {"257", 257, 1}, {"$2", 2, 2}, {"$102", 0x102, 2}, {"65539", 3, 3}, {"-1", 0xFFFF, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Each case needs a fresh machine and session record, since door_start has already filled
        // them in the round before.
        test_machine::bind();
        run_module_start_up();
        test_machine::set_command_line({c.parameter});
        door_start(false);
        EXPECT_EQ(door_start_storage.port_parameter, c.port_parameter);
        EXPECT_EQ(door_session.com_port, c.com_port);
        EXPECT_TRUE(door_session.local_mode);
    }
}

TEST_F(DoorStartTest, AfterStartTwoOnZeroIsInForceOnBothSides) {
    door_start(false);
    EXPECT_EQ(door_session.sent_foreground, 2);
    EXPECT_EQ(door_session.sent_background, 0);
    EXPECT_EQ(door_session.local_foreground, 2);
    EXPECT_EQ(door_session.local_background, 0);
    // The background is in the high half of the attribute and the foreground in the low half, so 2
    // on 0 is 0x02.
    EXPECT_EQ(console_attribute(), 0x02);
}

TEST_F(DoorStartTest, ReportLineFollowsTheMachinesAnswers) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*answer)(MachineAnswers&);
        bool network_present;
        const char* line;
    };
    // Windows NT gives its version as DOS 5.0 and is told apart by the true version: 0x3205 has 5
    // in the low byte and 0x32, or 50, in the high byte, which makes 5.50. DOS 4.01 is below 5 and
    // nothing else answers, so no multiplexer is reported.
    const Case cases[] = {
        {"DOS 6.22", [](MachineAnswers&) {}, false, "Dos 5.0+ Detected"},
        {"DOS 6.22 on a network", [](MachineAnswers&) {}, true, "Dos 5.0 with Network Detected"},
        {"DOS 4.01", [](MachineAnswers& a) { a.dos_major = 4; a.dos_minor = 1; }, false,
         "No Multiplexer Detected"},
        {"DESQview", [](MachineAnswers& a) { a.desqview = true; }, false, "DESQview Detected"},
        {"Windows 3.1", [](MachineAnswers& a) { a.windows_check_al = 3; }, false, "Windows 3.xx Detected"},
        {"OS/2 2.x", [](MachineAnswers& a) { a.dos_major = 20; }, false, "OS/2 Detected"},
        {"Windows NT", [](MachineAnswers& a) { a.dos_major = 5; a.dos_minor = 0; a.true_version_bx = 0x3205; },
         false, "Win/NT Detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_machine::bind();
        // The order matters: bind first, as it resets the machine and the session, then the
        // answers, then the module start-up. The network flag lies in the session record, so it
        // too has to follow bind.
        c.answer(machine_answers());
        run_module_start_up();
        door_session.network_present = c.network_present;
        door_start(false);
        EXPECT_EQ(trimmed_row(1), c.line);
        EXPECT_EQ(test_machine::attr_at(1, 1), 0x02);  // green on black
        // The report line has been ended, so whatever the door writes next begins on row 2.
        EXPECT_EQ(test_machine::cursor_row(), 2);
    }
}

TEST_F(DoorStartTest, DesqviewCheckIsIssuedThroughDos) {
    door_start(false);
    bool asked = false;
    for (const auto& call : test_machine::interrupt_log()) {
        // CX and DX hold the ASCII letters DE and SQ. Function 2Bh sets the date, and these
        // letters make no valid one, so a DOS without DESQview refuses the call and changes
        // nothing.
        if (call.number == intr::DOS && call.in.ax == 0x2B01 && call.in.cx == 0x4445 && call.in.dx == 0x5351) {
            asked = true;
        }
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(dv_present);
}

// Row 24 is chosen first so that the refused move to row 25 can be seen: the cursor has to stay
// where the first move put it.
TEST_F(DoorStartTest, TheWindowIsRowsOneToTwentyFour) {
    door_start(false);
    console_goto(1, 24);
    EXPECT_EQ(console_where_y(), 24);
    console_goto(1, 25);
    EXPECT_EQ(console_where_y(), 24);  // outside the window: ignored
    EXPECT_EQ(test_machine::cursor_row(), 24);
}

TEST_F(DoorStartTest, BiosVideoSwitchTurnsDirectVideoOff) {
    // Set before the call, because door_start acts on the switch while it sets up the console.
    door_session.use_bios_video = true;
    door_start(false);
    EXPECT_FALSE(console_direct_video_on());
}

TEST_F(DoorStartTest, BannerIsStoredScrambledAndUnscrambles) {
    Text banner = stored_banner();
    // Scrambling changes the characters but not their number: BANNER is 49 long as well.
    EXPECT_EQ(banner.length, 49);
    EXPECT_NE(banner, BANNER);
    unscramble_text(banner, BANNER_SEED);
    EXPECT_EQ(banner, BANNER);
}

TEST_F(DoorStartTest, UnscrambleTakesOneRandomDigitPerCharacter) {
    Text text("abc");
    unscramble_text(text, -7);
    // The seed is set again because unscramble_text has drawn from the same generator; the loop
    // below has to meet the same digits in the same order.
    random_seed = -7;
    std::string expected;
    for (char original : std::string("abc")) {
        // Each character is lowered by a digit from 0 to 9; a draw of 3 would turn "c" (99) into a
        // backquote (96).
        expected += static_cast<char>(static_cast<std::uint8_t>(original) - random(10));
    }
    EXPECT_EQ(text, expected);
    Text empty;
    unscramble_text(empty, 1);
    EXPECT_TRUE(empty.empty());
}

TEST_F(DoorStartTest, RemoteAccessFilesFillTheCallerData) {
    RemoteAccessData data;
    data.user_name = "joe caller with a name of 35 chars";
    data.user_name += "!";
    // Guards the test's own data: the text has to be longer than the 30 characters user_name
    // holds, or the cut checked below would prove nothing.
    ASSERT_EQ(data.user_name.size(), 35u);
    write_remote_access_files(data);
    test_machine::set_command_line({"1", "2400"});
    door_start(true);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.user_name, "JOE CALLER WITH A NAME OF 35 C");
    EXPECT_EQ(s.user_location, "Springfield");
    EXPECT_EQ(s.data_phone, "555-0100");
    EXPECT_EQ(s.voice_phone, "555-0199");
    EXPECT_EQ(s.security_level, 100);
    EXPECT_EQ(s.time_limit_minutes, 45);
    EXPECT_EQ(s.config_text, "Zelvoran Test BBS");
    EXPECT_EQ(s.sysop_name, "Jane Sysop");
    EXPECT_EQ(s.locked_baud, 38400);
    EXPECT_FALSE(s.local_mode);
    // The length byte still says 35: the cut to 30 is made in the session's copy and not in the
    // record.
    EXPECT_EQ(door_start_storage.exitinfo_record[241], 35);
    EXPECT_EQ(door_start_storage.config_record[1374], 10);
}

TEST_F(DoorStartTest, RemoteAccessFilesAreReadAlsoInLocalMode) {
    RemoteAccessData data;
    // Each of these texts is longer than its session field, so each is cut: 40 to 30, 80 to 70 and
    // 31 to 30.
    data.sysop_name = std::string(40, 's');
    data.config_text = std::string(80, 'c');
    data.location = std::string(31, 'l');
    write_remote_access_files(data);
    door_start(true);
    EXPECT_TRUE(door_session.local_mode);
    EXPECT_EQ(door_session.user_name, "JOE CALLER");
    EXPECT_EQ(door_session.sysop_name, std::string(30, 's'));
    EXPECT_EQ(door_session.config_text, std::string(70, 'c'));
    EXPECT_EQ(door_session.user_location, std::string(30, 'l'));
}

// Every control character of a text of the records, wherever it stands, is kept as "?"; the
// record itself stays as read.
TEST_F(DoorStartTest, RemoteAccessTextsKeepNoControlCharacters) {
    RemoteAccessData data;
    data.user_name = "\x1b]0;x\x07joe\x1b[2J";
    // The literal is split because "f" is a hexadecimal digit and would otherwise be read as part
    // of the \x08 escape.
    data.location = "Spring\x08" "field\x7f";
    data.data_phone = "555\x0d-0100";
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end. The 9 counts that byte and the eight characters after it.
    data.voice_phone = std::string("\0" "555-0199", 9);
    data.config_text = "Zelvoran\x1b[5m BBS";
    data.sysop_name = "Jane\x9b" "2J\x1f";
    write_remote_access_files(data);
    door_start(true);
    const DoorSession& s = door_session;
    // Only the control byte is replaced, so the rest of each sequence stays as plain text: ESC,
    // BEL and ESC each become "?", and the letters between them are put in upper case.
    EXPECT_EQ(s.user_name, "?]0;X?JOE?[2J");
    EXPECT_EQ(s.user_location, "Spring?field?");
    EXPECT_EQ(s.data_phone, "555?-0100");
    EXPECT_EQ(s.voice_phone, "?555-0199");
    EXPECT_EQ(s.config_text, "Zelvoran?[5m BBS");
    // Byte 0x9B is kept, as it is a printable character in CP437; 0x1F is replaced.
    EXPECT_EQ(s.sysop_name, "Jane\x9b" "2J?");
    // Offset 241 holds the length, so 242 is the first character, still ESC.
    EXPECT_EQ(door_start_storage.exitinfo_record[241 + 1], 0x1b);
}

TEST_F(DoorStartTest, ExactRemoteAccessNamesAreTakenFirst) {
    RemoteAccessData sysop_copy;
    write_remote_access_files(sysop_copy);
    RemoteAccessData exact;
    exact.sysop_name = "Exact Name";
    std::string config(CONFIG_RECORD_SIZE, '\0');
    put_text(config, 1374, exact.sysop_name);
    // On a file system that tells case apart this is a second file beside CONFIG.RA, which holds
    // Jane Sysop, so the name found shows which of the two was opened.
    write_file("Config.Ra", config);
    door_start(true);
    EXPECT_EQ(door_session.sysop_name, "Exact Name");
}

TEST_F(DoorStartTest, TimeLimitAboveTheSignedRangeIsTheLongestLimit) {
    // The record holds an unsigned word and the session a signed one. Copied bit for bit, 0x8000
    // would become -32768 minutes; it is held at 32767 instead.
    const std::pair<std::uint16_t, std::int16_t> cases[] = {
        {0, 0}, {32767, 32767}, {0x8000, 32767}, {0xFFFF, 32767}};
    for (const auto& [stored, minutes] : cases) {
        SCOPED_TRACE(stored);
        test_machine::bind();
        run_module_start_up();
        RemoteAccessData data;
        data.time_limit = stored;
        write_remote_access_files(data);
        door_start(true);
        EXPECT_EQ(door_session.time_limit_minutes, minutes);
    }
}

TEST_F(DoorStartTest, FossilThatAnswersShowsNoMessage) {
    door_session.use_fossil = true;
    test_machine::set_command_line({"1", "2400"});
    door_start(false);
    EXPECT_TRUE(port_selected_ok);
    EXPECT_EQ(trimmed_row(1), "Dos 5.0+ Detected");
    // The pause after a failed FOSSIL start takes at least 1500 ms, so a smaller time shows that
    // there was none.
    EXPECT_LT(test_machine::now_ms(), 1500u);
}

TEST_F(DoorStartTest, ClosingThePortFlushesAndClosesUnlessKeptAsFound) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept as found" : "closed");
        test_machine::bind();
        run_module_start_up();
        const InterruptVector before = get_interrupt_vector(COM1_VECTOR);
        test_machine::set_command_line({"1", "2400"});
        door_start(false);
        // Without this the comparison after closing would mean nothing: the vector must have
        // changed before it can be put back.
        ASSERT_NE(get_interrupt_vector(COM1_VECTOR), before);  // the UART driver's handler
        keep_port_as_found = keep;
        door_write(Text("bye"));
        close_session_port();
        EXPECT_FALSE(door_session.port_is_open);
        EXPECT_EQ(test_machine::line(1).take_sent(), std::string(1, ESC) + "[32mbye");
        // The old vector is back exactly when the port was not to be kept; the bytes sent and
        // port_is_open are the same in both rounds.
        EXPECT_EQ(get_interrupt_vector(COM1_VECTOR) == before, !keep);
        EXPECT_TRUE(test_machine::line(1).dtr());  // closing leaves the modem lines alone
    }
}

TEST_F(DoorStartTest, ClearScreenClearsBothSides) {
    test_machine::set_command_line({"1", "2400"});
    door_start(false);
    // Takes away the colour code sent by door_start, so that only the clear sequence is left to
    // compare.
    test_machine::line(1).take_sent();
    door_session.cursor_row = 7;
    door_clear_screen();
    EXPECT_EQ(test_machine::line(1).take_sent(), std::string(1, ESC) + "[2J");
    EXPECT_EQ(trimmed_row(1), "");
    EXPECT_EQ(door_session.cursor_row, 1);
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);
}

TEST_F(DoorStartTest, ClearScreenWithTheLocalDisplayOffDrawsTheLocalOffScreen) {
    door_start(false);
    door_session.local_display_off = true;
    door_clear_screen();
    EXPECT_EQ(trimmed_row(10), std::string(34, ' ') + ":ZELVORAN:");
    EXPECT_EQ(trimmed_row(12), std::string(25, ' ') + "Local screen mode turned off.");
    // Colour 15 on background 1 gives 1 * 16 + 15 = 31, or 0x1F. The two cells are opposite
    // corners of the 24-row window.
    EXPECT_EQ(test_machine::attr_at(1, 1), 0x1F);  // main colour on the bar background
    EXPECT_EQ(test_machine::attr_at(80, 24), 0x1F);
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);
}

TEST_F(DoorStartDeathTest, ParameterThatIsNotANumberStopsBeforeTheScreenIsCleared) {
    struct Case {
        std::vector<std::string> parameters;
        const char* scratch;
    };
    // A trailing letter, a text that is no number, and a number too large for 32 bits. Each ends
    // with 106, the Pascal run-time error for an invalid numeric format.
    const Case cases[] = {
        {{"1", "2400x"}, "1\r\n2400x\r\n\r\n\r\n\r\n"},
        {{"COM1", "2400"}, "COM1\r\n2400\r\n\r\n\r\n\r\n"},
        {{"1", "99999999999"}, "1\r\n99999999999\r\n\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scratch);
        test_machine::set_command_line(c.parameters);
        console_clear();
        // A mark on the screen: if it is still on row 1 in the report, door_start ended before it
        // cleared the screen.
        console_write("left standing");
        EXPECT_EXIT(
            {
                report_at_exit();
                door_start(false);
            },
            ::testing::ExitedWithCode(106), "");
        auto report = read_exit_report();
        EXPECT_EQ(report["row1"], "left standing");
        EXPECT_EQ(report["cursor_visible"], "0");  // the kit's exit procedure was not yet joined
        // All five lines are there, bad parameter included, so the scratch file is written in full
        // before the numbers are read back from it.
        EXPECT_EQ(read_file("KARSTOLM.$X$"), c.scratch);
    }
}

TEST_F(DoorStartDeathTest, SpeedWithPortZeroIsRemoteModeWithoutAPort) {
    test_machine::set_command_line({"0", "2400"});
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            halt(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The UART driver cannot open port 0, so it reports no carrier: the first output to the
    // caller, the report's colour, ends the session as a lost carrier.
    auto report = read_exit_report();
    EXPECT_EQ(report["row1"], escaped(CARRIER_LOST_LINE));
    EXPECT_EQ(report["carrier_was_lost"], "1");
    EXPECT_EQ(report["port_is_open"], "0");
}

// Without a FOSSIL the carrier that int 14h reports is the BIOS's; whether the session then runs
// on or ends at its first output, the message and the pause came first.
TEST_F(DoorStartDeathTest, FossilThatDoesNotAnswerIsReportedAndWaitedOn) {
    // In time even though the fixture has run the module start-up, because the FOSSIL is not tried
    // until door_start opens the port.
    machine_answers().fossil_present = false;
    door_session.use_fossil = true;
    test_machine::set_command_line({"1", "2400"});
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            halt(0);
        },
        [](int) { return true; }, "");
    auto report = read_exit_report();
    EXPECT_EQ(report["row2"], "Fossil was not initialized properly! You should change to INTERNAL");
    EXPECT_EQ(report["row3"], "communications routines.");
    EXPECT_GE(std::stoul(report["now_ms"]), 1500u);
}

TEST_F(DoorStartDeathTest, RemoteAccessFileProblemsStopWithTheirErrorNumber) {
    struct Case {
        const char* name;
        bool write_files;
        std::size_t config_size;
        std::size_t exitinfo_size;
        int exit_code;
    };
    // The exit codes are Pascal run-time errors: 2 for a file not found and 100 for a read past
    // the end. One byte too few in EXITINFO.BBS is enough, since the record has to be read whole.
    const Case cases[] = {
        {"both missing", false, CONFIG_RECORD_SIZE, EXITINFO_RECORD_SIZE, 2},
        {"short config", true, 100, EXITINFO_RECORD_SIZE, 100},
        {"short exitinfo", true, CONFIG_RECORD_SIZE, EXITINFO_RECORD_SIZE - 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the files of the round before, so that a case starts only with what it
        // writes itself.
        std::remove("CONFIG.RA");
        std::remove("EXITINFO.BBS");
        if (c.write_files) write_remote_access_files(RemoteAccessData{}, c.config_size, c.exitinfo_size);
        test_machine::set_command_line({"1", "2400"});
        EXPECT_EXIT(
            {
                report_at_exit();
                door_start(true);
            },
            ::testing::ExitedWithCode(c.exit_code), "");
        auto report = read_exit_report();
        EXPECT_EQ(report["cursor_visible"], "1");  // door_exit_handler ran and chained on
        EXPECT_EQ(report["port_is_open"], "0");
        // The records are read before anything goes to the caller, so not even the colour code was
        // sent.
        EXPECT_EQ(report["sent"], "");
    }
}

TEST_F(DoorStartDeathTest, CarrierLostAtStartEndsWithTheMessage) {
    test_machine::set_command_line({"1", "2400"});
    // Dropped before the start, so the first output inside door_start ends the session and the
    // child needs no halt of its own.
    test_machine::line(1).set_carrier(false);
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
        },
        ::testing::ExitedWithCode(0), "");
    auto report = read_exit_report();
    EXPECT_EQ(report["row1"], escaped(CARRIER_LOST_LINE));
    expect_carrier_loss_ending(report);
    EXPECT_EQ(report["cursor_visible"], "1");
    // The carrier is checked before the output is queued, so the colour code that discovers the
    // loss is not sent.
    EXPECT_EQ(report["sent"], "");
}

TEST_F(DoorStartDeathTest, CarrierLostMidOutputSendsWhatWasQueuedAndCloses) {
    test_machine::set_command_line({"1", "2400"});
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            door_write(Text(std::string(200, 'a')));
            test_machine::line(1).set_carrier(false);
            door_write(Text("never sent"));
        },
        ::testing::ExitedWithCode(0), "");
    auto report = read_exit_report();
    // What was queued while the carrier was up is delivered in full, colour code first; the write
    // after the loss adds nothing.
    EXPECT_EQ(report["sent"], escaped(std::string(1, ESC) + "[32m" + std::string(200, 'a')));
    EXPECT_EQ(report["row1"], escaped(CARRIER_LOST_LINE));
    expect_carrier_loss_ending(report);
}

// The first wait_key finds the pushed "k", and its echo shows that it came from the caller. The
// second has neither a key nor a carrier, so it must end the session instead of waiting on.
TEST_F(DoorStartDeathTest, CarrierLostWhileWaitingForAKeyEndsWithTheMessage) {
    test_machine::set_command_line({"1", "2400"});
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            test_machine::line(1).push("k");
            char key = 0;
            wait_key(key);  // the caller's key
            door_write(Text(std::string(1, key)));
            test_machine::line(1).set_carrier(false);
            wait_key(key);
        },
        ::testing::ExitedWithCode(0), "");
    auto report = read_exit_report();
    EXPECT_EQ(report["sent"], escaped(std::string(1, ESC) + "[32mk"));
    EXPECT_EQ(report["row1"], escaped(CARRIER_LOST_LINE));
    expect_carrier_loss_ending(report);
}

TEST_F(DoorStartDeathTest, CustomCarrierLostTextReplacesTheMessage) {
    test_machine::set_command_line({"1", "2400"});
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            door_session.carrier_lost_text = "The caller has left us.";
            test_machine::line(1).set_carrier(false);
            door_clear_screen();
        },
        ::testing::ExitedWithCode(0), "");
    auto report = read_exit_report();
    EXPECT_EQ(report["row1"], "The caller has left us.");
    EXPECT_EQ(report["carrier_was_lost"], "1");
}

TEST_F(DoorStartDeathTest, TextModeIsPutBackOnlyWhenItChanged) {
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            console_set_text_mode(TEXT_MODE_BW80);
            halt(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_exit_report()["text_mode"], std::to_string(TEXT_MODE_CO80));

    // The second run leaves the mode alone. The mode number alone could not show whether it was
    // set again, but setting one clears the page, so row 1 can.
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            halt(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto report = read_exit_report();
    EXPECT_EQ(report["text_mode"], std::to_string(TEXT_MODE_CO80));
    EXPECT_EQ(report["row1"], "Dos 5.0+ Detected");  // no mode set: the page was not cleared
}

TEST_F(DoorStartDeathTest, LocalModeExitLeavesThePortAlone) {
    EXPECT_EXIT(
        {
            report_at_exit();
            door_start(false);
            halt(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto report = read_exit_report();
    EXPECT_EQ(report["cursor_visible"], "1");
    EXPECT_EQ(report["sent"], "");
    // A lost carrier also ends with code 0, so this flag is what tells the two endings apart.
    EXPECT_EQ(report["carrier_was_lost"], "0");
}

}  // namespace
