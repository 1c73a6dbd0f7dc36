// SPDX-License-Identifier: MIT
// The text helpers: hexadecimal conversion of numbers in output, upper-casing, and the file probe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "env/text.h"
#include "platform/files.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

std::string filtered(const std::string& input) {
    Text text(input);
    numbers_to_hex(text);
    return std::string(text.view());
}

TEST(ByteToHex, TwoUpperCaseDigitsHighFirst) {
    EXPECT_EQ(byte_to_hex(0), "00");
    EXPECT_EQ(byte_to_hex(9), "09");
    EXPECT_EQ(byte_to_hex(16), "10");
    EXPECT_EQ(byte_to_hex(171), "AB");
    EXPECT_EQ(byte_to_hex(255), "FF");
    EXPECT_EQ(hex_digits, "0123456789ABCDEF");
}

struct HexCase {
    const char* input;
    const char* expected;
};

TEST(NumbersToHex, TableOfTexts) {
    const HexCase cases[] = {
        {"Time: 10 minutes", "Time: 0Ah minutes"},
        {"255", "0FFh"},
        {"16", "10h"},
        {"0, and also 000", "0h, and also 0h"},
        {"007", "7h"},
        {"5th", "5th"},
        {"12h", "12h"},
        {"12,34h", "12,34h"},
        {"12 34h", "0Ch 34h"},
        {"100 hours", "64h hours"},
        {"12:30", "0Ch:1Eh"},
        {"3.5", "3h.5h"},
        {"COM2", "COM2h"},
        {"1999999999", "773593FFh"},
        {"2000000000", "2000000000"},
        // Beyond the examples: the edges of the rule.
        {"", ""},
        {"no digits at all", "no digits at all"},
        {"12H", "12H"},
        {"-5", "-5h"},
        {"5\nhours", "5h\nhours"},
        {"5\rhours", "5h\rhours"},
        {"5 h", "5h h"},
        {"0001999999999", "773593FFh"},
        {"02000000000", "02000000000"},
        {"4294967295", "4294967295"},
        {"4294967296", "4294967296"},
        {"99999999999999999999999999", "99999999999999999999999999"},
        {"2147483648 x", "2147483648 x"},
        {"1 2", "1h 2h"},
        {"\x1b[1;31m", "\x1b[1h;1Fhm"},
        {"\x1b[2J\x1b[10;20H", "\x1b[2J\x1b[10;20H"},  // the word after 2 holds the H of the next sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(filtered(c.input), c.expected);
    }
}

TEST(NumbersToHex, LongTextIsCutTo255WithNothingBeforeLost) {
    // 252 dots and 255: the rewritten number runs one past the capacity.
    std::string dots(252, '.');
    EXPECT_EQ(filtered(dots + "255"), dots + "0FF");

    // 255 characters ending in digits, rewritten number fits.
    std::string spaces(250, ' ');
    EXPECT_EQ(filtered(spaces + "12345"), spaces + "3039h");

    // Many numbers, each growing by one character: the result is the whole conversion cut.
    std::string ones, expected;
    while (ones.size() + 2 <= 255) ones += "1 ";
    ones += "1";
    ASSERT_EQ(ones.size(), 255u);
    for (std::size_t i = 0; i < 128; ++i) expected += i == 0 ? "1h" : " 1h";
    EXPECT_EQ(filtered(ones), expected.substr(0, 255));

    // A 255-character text with no numbers comes back whole.
    std::string letters(255, 'x');
    EXPECT_EQ(filtered(letters), letters);
    // Nor is a 255-digit number at the limit changed.
    std::string digits(255, '9');
    EXPECT_EQ(filtered(digits), digits);
}

TEST(UpperCaseText, LettersOnlyAndTheArgumentIsKept) {
    Text name("Joe Smith-3");
    EXPECT_EQ(upper_case_text(name), "JOE SMITH-3");
    EXPECT_EQ(name, "Joe Smith-3");
    EXPECT_EQ(upper_case_text(Text("az AZ @[`{ 09")), "AZ AZ @[`{ 09");
    // National letters (CP437 a-umlaut, e-acute) stay as they are.
    EXPECT_EQ(upper_case_text(Text("\x84\x82x")), "\x84\x82X");
    EXPECT_EQ(upper_case_text(Text("")), "");
}

class FileExists : public testing::Test {
protected:
    void SetUp() override {
        test_machine::bind();
        char pattern[] = "/tmp/zelvoran-env-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);  // so that another user can look inside
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string make_file(const std::string& name, const std::string& contents) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << contents;
        return path;
    }
    std::string dir_;
};

TEST_F(FileExists, AnExistingFileIsFoundAndClosedAgain) {
    Text path(make_file("HELLO.ANS", "hello\r\n"));
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(io_result(), 0);
    EXPECT_TRUE(io_checking());
}

TEST_F(FileExists, FailuresAreFalseAndLeaveNoErrorBehind) {
    std::string missing = dir_ + "/MISSING.ANS";
    std::string no_path = dir_ + "/nowhere/MISSING.ANS";
    std::string regular = make_file("PLAIN", "x");
    std::string under_file = regular + "/MISSING.ANS";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"no such file", missing},
        {"no such path", no_path},
        {"a directory", dir_},
        {"a file as a directory", under_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(file_exists(Text(c.path)));
        EXPECT_TRUE(io_checking());
        EXPECT_EQ(io_result(), 0);
    }

    // A later file operation of the program is not disturbed.
    TextFile file;
    assign(file, Text(make_file("NEXT.TXT", "first line\r\n")));
    reset(file);
    Text line;
    read_line(file, line);
    EXPECT_EQ(line, "first line");
    close(file);
}

// An empty name is the runtime's standard input, which opens for reading like any file.
TEST_F(FileExists, AnEmptyNameIsStandardInput) {
    EXPECT_TRUE(file_exists(Text("")));
    EXPECT_EQ(io_result(), 0);
}

TEST_F(FileExists, KeepsTheCallersIoCheckingOff) {
    set_io_checking(false);
    EXPECT_FALSE(file_exists(Text(dir_ + "/MISSING.ANS")));
    EXPECT_FALSE(io_checking());
    EXPECT_EQ(io_result(), 0);
    EXPECT_TRUE(file_exists(Text(make_file("THERE", "x"))));
    EXPECT_FALSE(io_checking());
    set_io_checking(true);
}

// A file its owner may not read. Root reads every file, so as root the probe runs in a child
// process that has given up root for the unprivileged "nobody".
TEST_F(FileExists, AnUnreadableFileIsFalse) {
    std::string path = make_file("SECRET.ANS", "secret\r\n");
    std::string readable = make_file("PUBLIC.ANS", "public\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    EXPECT_EXIT(
        {
            constexpr uid_t NOBODY = 65534;
            if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) std::_Exit(2);
            // The folder is open to this user: its readable neighbour is found.
            if (!file_exists(Text(readable))) std::_Exit(3);
            bool found = file_exists(Text(path));
            std::_Exit(!found && io_result() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
