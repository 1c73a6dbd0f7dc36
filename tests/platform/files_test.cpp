// SPDX-License-Identifier: MIT
// The runtime's text and record files: disk files, standard input and output, devices of the
// program's own through the four hooks, and I/O checking.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace tmach = test_machine;

namespace {

class FilesTest : public KitTest {
protected:
    // A text file on `content`, open for reading.
    void open_on(const std::string& content) {
        write_file("input.txt", content);
        assign(file_, "input.txt");
        reset(file_);
    }
    TextFile file_;
};

TEST_F(FilesTest, IntegerRule) {
    struct Case {
        const char* name;
        std::string content;
        std::int32_t value;
        std::uint16_t error;
    } cases[] = {
        {"plain", "2400\r\n", 2400, 0},
        {"plus sign", "+5", 5, 0},
        {"minus sign", "-5\r\n", -5, 0},
        {"hexadecimal", "$1F", 31, 0},
        {"hexadecimal lower case", "$ff", 255, 0},
        {"one hex digit", "$2", 2, 0},
        {"signed hexadecimal", "-$10", -16, 0},
        {"leading blanks and empty lines", " \t\r\n\r\n  42", 42, 0},
        {"control bytes before it", std::string("\x01\x02 7", 4), 7, 0},
        {"stops at the run's end", "12 34", 12, 0},
        {"largest", "2147483647", 2147483647, 0},
        {"smallest", "-2147483648", -2147483647 - 1, 0},
        {"trailing letter", "2400x", 0, 106},
        {"bad hex digit", "$G", 0, 106},
        {"too large", "99999999999", 0, 106},
        {"one past the largest", "2147483648", 0, 106},
        {"hex past 32 bits signed", "$80000000", 0, 106},
        {"sign alone", "-", 0, 106},
        {"dollar alone", "$", 0, 106},
        {"two signs", "+-5", 0, 106},
        {"letters", "COM1", 0, 106},
        {"empty file", "", 0, 0},
        {"only blanks and line ends", "  \r\n\r\n ", 0, 0},
        {"byte 26 before the number", "\r\n\x1A" "5", 0, 0},
    };
    set_io_checking(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_on(c.content);
        EXPECT_EQ(read_integer(file_), c.value);
        EXPECT_EQ(io_result(), c.error);
        close(file_);
        EXPECT_EQ(io_result(), 0);
    }
}

TEST_F(FilesTest, IntegerRunIsAtMostThirtyTwoCharacters) {
    set_io_checking(false);
    open_on(std::string(32, '0') + "7");  // the run is 32 zeros: value 0; "7" stays
    EXPECT_EQ(read_integer(file_), 0);
    EXPECT_EQ(io_result(), 0);
    EXPECT_EQ(read_integer(file_), 7);
    EXPECT_EQ(io_result(), 0);
}

TEST_F(FilesTest, ReadingIntegersLineByLine) {
    open_on("1\r\n2400\r\nname\r\n");
    EXPECT_EQ(read_integer(file_), 1);
    read_ln(file_);
    EXPECT_EQ(read_integer(file_), 2400);
    read_ln(file_);
    Text line;
    read_line(file_, line);
    EXPECT_EQ(line, "name");
}

TEST_F(FilesTest, BadIntegerEndsTheProgramWithCode106) {
    open_on("2400x\r\n");
    EXPECT_EXIT(read_integer(file_), ::testing::ExitedWithCode(106),
                "runtime error 106 \\(invalid numeric format\\).*input.txt");
}

TEST_F(FilesTest, LineEndsOfEveryKind) {
    open_on("dos\r\nunix\nmac\rlast");
    std::vector<std::string> lines;
    while (!eof(file_)) {
        Text line;
        read_line(file_, line);
        read_ln(file_);
        lines.emplace_back(line.view());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"dos", "unix", "mac", "last"}));
}

TEST_F(FilesTest, EmptyLinesAreRead) {
    open_on("\r\n\n\r\nx");
    int empty = 0;
    Text line;
    for (int i = 0; i < 3; ++i) {
        read_line(file_, line);
        read_ln(file_);
        if (line.empty()) ++empty;
    }
    EXPECT_EQ(empty, 3);
    read_line(file_, line);
    EXPECT_EQ(line, "x");
}

TEST_F(FilesTest, LongLineIsCutAndTheNextLineKept) {
    std::string long_line(300, 'L');
    long_line[254] = 'E';
    long_line[255] = 'X';
    open_on(long_line + "\r\nnext\r\n");
    Text line;
    read_line(file_, line);
    EXPECT_EQ(line.length, 255);
    EXPECT_EQ(line[254], 'E');
    read_ln(file_);
    read_line(file_, line);
    EXPECT_EQ(line, "next");
}

// A named file that is not a regular file never holds a read for ever: /dev/zero, which never
// ends a line, has its skips cut short; a FIFO with nothing in it gives an empty line (and the
// end of the file) after a short wait, and what its writer writes later is read. A regular file
// skips a line of any length whole.
TEST_F(FilesTest, AFileThatIsNotARegularFileNeverHoldsAReadForEver) {
    assign(file_, "/dev/zero");
    reset(file_);
    Text line;
    read_line(file_, line);
    EXPECT_EQ(line.length, 255);
    read_ln(file_);
    EXPECT_EQ(read_integer(file_), 0);
    EXPECT_FALSE(eof(file_));
    EXPECT_EQ(io_result(), 0);
    close(file_);

    ASSERT_EQ(::mkfifo("prompt.fifo", 0600), 0);
    int writer = ::open("prompt.fifo", O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    assign(file_, "prompt.fifo");
    reset(file_);
    read_line(file_, line);
    EXPECT_EQ(line, "");
    read_ln(file_);
    EXPECT_TRUE(eof(file_));
    ASSERT_EQ(::write(writer, "frame\r\n", 7), 7);
    read_line(file_, line);
    EXPECT_EQ(line, "frame");
    close(file_);
    ::close(writer);

    open_on(std::string(10'000, 'L') + "\r\nnext\r\n");
    read_ln(file_);
    read_line(file_, line);
    EXPECT_EQ(line, "next");
}

TEST_F(FilesTest, ReadIntoSmallTextLeavesTheRestForTheNextRead) {
    open_on("abcdefgh\r\n");
    ShortText<3> part;
    read_line(file_, part);
    EXPECT_EQ(part, "abc");
    read_line(file_, part);
    EXPECT_EQ(part, "def");
}

TEST_F(FilesTest, ByteTwentySixEndsTheFile) {
    open_on("one\r\ntwo\x1Athree\r\n");
    Text line;
    read_line(file_, line);
    read_ln(file_);
    EXPECT_FALSE(eof(file_));
    read_line(file_, line);
    EXPECT_EQ(line, "two");
    EXPECT_TRUE(eof(file_));
    read_ln(file_);
    EXPECT_TRUE(eof(file_));
    EXPECT_EQ(read_char(file_), CTRL_Z);
    read_line(file_, line);
    EXPECT_TRUE(line.empty());
}

TEST_F(FilesTest, ReadCharGivesEveryByteThenTheEnd) {
    open_on("a\r\n");
    EXPECT_EQ(read_char(file_), 'a');
    EXPECT_EQ(read_char(file_), '\r');
    EXPECT_EQ(read_char(file_), '\n');
    EXPECT_TRUE(eof(file_));
    EXPECT_EQ(read_char(file_), CTRL_Z);
}

TEST_F(FilesTest, ReadsAcrossManyBuffers) {
    std::string content;
    for (int i = 0; i < 500; ++i) content += "line " + std::to_string(i) + "\r\n";
    open_on(content);
    int count = 0;
    Text line;
    while (!eof(file_)) {
        read_line(file_, line);
        read_ln(file_);
        EXPECT_EQ(line, "line " + std::to_string(count));
        ++count;
    }
    EXPECT_EQ(count, 500);
}

TEST_F(FilesTest, WriteAndReadBack) {
    assign(file_, "out.txt");
    rewrite(file_);
    write_text(file_, Text("port"));
    write_char(file_, ' ');
    write_int(file_, -42);
    write_line(file_);
    write_line(file_, Text("second"));
    close(file_);
    EXPECT_EQ(read_file("out.txt"), "port -42\r\nsecond\r\n");
    append(file_);
    write_text(file_, "more", 4);
    close(file_);
    EXPECT_EQ(read_file("out.txt"), "port -42\r\nsecond\r\nmore");
}

// Literals and std::strings are written whole, whatever their length; a Text is still a Text.
TEST_F(FilesTest, TextsOfAnyLengthAreWrittenWhole) {
    const std::string long_line(300, 'x');
    assign(file_, "out.txt");
    rewrite(file_);
    write_text(file_, "literal ");
    write_text(file_, std::string("string"));
    write_line(file_, "");
    write_line(file_, long_line);
    write_line(file_, Text(long_line));
    close(file_);
    EXPECT_EQ(read_file("out.txt"),
              "literal string\r\n" + long_line + "\r\n" + long_line.substr(0, 255) + "\r\n");
}

TEST_F(FilesTest, EveryWriteStatementReachesTheDisk) {
    assign(file_, "log.txt");
    rewrite(file_);
    write_text(file_, "abc", 3);
    EXPECT_EQ(read_file("log.txt"), "abc");  // not held back until the close
}

TEST_F(FilesTest, RewriteEmptiesTheFile) {
    write_file("x.txt", "old content");
    assign(file_, "x.txt");
    rewrite(file_);
    close(file_);
    EXPECT_EQ(read_file("x.txt"), "");
}

TEST_F(FilesTest, NamesAreMatchedWithoutRegardToCase) {
    write_file("EXITINFO.BBS", "x");
    assign(file_, "Exitinfo.bbs");
    reset(file_);
    EXPECT_EQ(read_char(file_), 'x');
}

TEST_F(FilesTest, EmptyNameReadsStandardInput) {
    tmach::set_standard_input("typed line\nsecond\n");
    assign(file_, "");
    reset(file_);
    Text line;
    read_line(file_, line);
    read_ln(file_);
    EXPECT_EQ(line, "typed line");
    read_line(file_, line);
    EXPECT_EQ(line, "second");
    read_ln(file_);
    EXPECT_TRUE(eof(file_));
}

TEST_F(FilesTest, EmptyNameWritesToTheConsole) {
    assign(file_, "");
    rewrite(file_);
    write_text(file_, Text("shown"));
    write_line(file_);
    EXPECT_EQ(tmach::row_text(1).substr(0, 6), "shown ");
    EXPECT_EQ(console_where_y(), 2);
    write_text(standard_output, Text("std"));
    EXPECT_EQ(tmach::row_text(2).substr(0, 3), "std");
}

TEST_F(FilesTest, ErrorsWithCheckingOff) {
    set_io_checking(false);
    struct Case {
        const char* name;
        void (*operation)(TextFile&);
        std::uint16_t error;
    } cases[] = {
        {"missing file", [](TextFile& f) { assign(f, "missing.txt"); reset(f); }, 2},
        {"missing folder", [](TextFile& f) { assign(f, "no/such/dir/file.txt"); reset(f); }, 3},
        {"folder as file", [](TextFile& f) { assign(f, "."); reset(f); }, 5},
        {"append to missing file", [](TextFile& f) { assign(f, "missing.txt"); append(f); }, 2},
        {"not assigned", [](TextFile& f) { f = TextFile{}; f.mode = static_cast<FileMode>(0); reset(f); }, 102},
        {"read closed", [](TextFile& f) { assign(f, "x"); read_char(f); }, 103},
        {"close closed", [](TextFile& f) { assign(f, "x"); close(f); }, 103},
        {"read output", [](TextFile& f) { assign(f, "w.txt"); rewrite(f); read_char(f); }, 104},
        {"write input", [](TextFile& f) { write_file("r.txt", "r"); assign(f, "r.txt"); reset(f); write_char(f, 'x'); }, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile file;
        c.operation(file);
        EXPECT_EQ(io_result(), c.error);
        EXPECT_EQ(io_result(), 0);  // reading the result clears it
    }
}

TEST_F(FilesTest, AfterAnUnreadErrorOperationsDoNothing) {
    set_io_checking(false);
    assign(file_, "missing.txt");
    reset(file_);
    write_file("there.txt", "5");
    TextFile other;
    assign(other, "there.txt");
    reset(other);  // skipped: the error was not read yet
    EXPECT_EQ(io_result(), 2);
    EXPECT_EQ(other.mode, FileMode::closed);
}

TEST_F(FilesTest, FailureWithCheckingOnEndsTheProgramWithTheError) {
    assign(file_, "PROMPT.TXT");
    EXPECT_EXIT(reset(file_), ::testing::ExitedWithCode(2),
                "runtime error 2 \\(file not found\\).*PROMPT.TXT");
}

TEST_F(FilesTest, FailureRunsTheExitChain) {
    static TextFile file;
    exit_proc = [] { std::fprintf(stderr, "exit procedure ran\n"); };
    assign(file, "missing");
    EXPECT_EXIT(reset(file), ::testing::ExitedWithCode(2), "exit procedure ran");
}

// --- devices of the program's own ---

struct DeviceLog {
    std::vector<std::string> inout;  // buffer contents at each in-out call
    int flushes = 0;
    int closes = 0;
    std::vector<std::string> fills;  // what each read fill brings, in order
    std::size_t next_fill = 0;
    int fill_calls = 0;
};
DeviceLog device;

std::uint16_t device_write(TextFile& f) {
    device.inout.emplace_back(f.buffer, f.buffer_pos);
    f.buffer_pos = 0;
    return 0;
}
std::uint16_t device_flush(TextFile& f) {
    ++device.flushes;
    return device_write(f);
}
std::uint16_t device_read(TextFile& f) {
    ++device.fill_calls;
    std::string fill = device.next_fill < device.fills.size() ? device.fills[device.next_fill++] : "";
    fill.copy(f.buffer, fill.size());
    f.buffer_pos = 0;
    f.buffer_end = static_cast<std::uint16_t>(fill.size());
    return 0;
}
std::uint16_t device_close(TextFile&) {
    ++device.closes;
    return 0;
}
std::uint16_t device_open(TextFile& f) {
    if (f.mode == FileMode::input) {
        f.inout_hook = device_read;
        f.flush_hook = nullptr;
    } else {
        f.mode = FileMode::output;
        f.inout_hook = device_write;
        f.flush_hook = device_flush;
    }
    return 0;
}

class DeviceTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        device = DeviceLog{};
        file_ = TextFile{};
        file_.handle = NO_HANDLE;
        file_.mode = FileMode::closed;
        file_.buffer_size = TEXT_BUFFER_SIZE;
        file_.buffer = file_.own_buffer;
        file_.open_hook = device_open;
        file_.close_hook = device_close;
    }
    TextFile file_;
};

TEST_F(DeviceTest, WriteStatementFlushesAtItsEndAndHandsOverEveryFullBuffer) {
    rewrite(file_);
    std::string text(300, 'w');
    write_text(file_, text.data(), text.size());
    ASSERT_EQ(device.inout.size(), 3u);
    EXPECT_EQ(device.inout[0].size(), 128u);
    EXPECT_EQ(device.inout[1].size(), 128u);
    EXPECT_EQ(device.inout[2].size(), 44u);
    EXPECT_EQ(device.flushes, 1);
}

TEST_F(DeviceTest, EachWriteIsOneStatement) {
    rewrite(file_);
    write_text(file_, "ab", 2);
    write_int(file_, 12);
    write_line(file_);
    write_line(file_, Text("end"));
    EXPECT_EQ(device.flushes, 4);
    EXPECT_EQ(device.inout, (std::vector<std::string>{"ab", "12", "\r\n", "end\r\n"}));
}

TEST_F(DeviceTest, AppendOpensForOutput) {
    append(file_);
    EXPECT_EQ(file_.mode, FileMode::output);
    write_char(file_, 'a');
    EXPECT_EQ(device.inout, (std::vector<std::string>{"a"}));
}

TEST_F(DeviceTest, CloseHandsOverOnceMoreThenCloses) {
    rewrite(file_);
    close(file_);
    EXPECT_EQ(device.inout.size(), 1u);
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(file_.mode, FileMode::closed);
}

TEST_F(DeviceTest, ReopeningClosesFirst) {
    rewrite(file_);
    reset(file_);
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(file_.mode, FileMode::input);
}

TEST_F(DeviceTest, ReadingFillsWhenTheBufferIsUsedUpAndAnEmptyFillEndsTheRead) {
    device.fills = {"hel", "lo\r", "", "next\r", ""};
    reset(file_);
    EXPECT_EQ(device.fill_calls, 0);
    Text line;
    read_line(file_, line);
    EXPECT_EQ(line, "hello");
    EXPECT_EQ(device.fill_calls, 2);
    read_ln(file_);  // past the CR; the empty fill ends the look for an LF
    EXPECT_EQ(device.fill_calls, 3);
    read_line(file_, line);
    EXPECT_EQ(line, "next");
    read_ln(file_);
    EXPECT_EQ(device.fill_calls, 5);
}

TEST_F(DeviceTest, ReadWithNothingComingIsEmpty) {
    reset(file_);
    Text line = "stale";
    read_line(file_, line);
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(eof(file_));
}

// --- record files ---

class RecordFileTest : public KitTest {};

TEST_F(RecordFileTest, ReadsARecordAtASeek) {
    write_file("DATA.BIN", "0123456789");
    RecordFile file;
    assign(file, "data.bin");
    reset(file, 4);
    char record[4];
    read_record(file, record);
    EXPECT_EQ(std::string(record, 4), "0123");
    seek(file, 1);
    read_record(file, record);
    EXPECT_EQ(std::string(record, 4), "4567");
    close(file);
}

TEST_F(RecordFileTest, ShortRecordIsError100) {
    write_file("short.bin", "12345");
    RecordFile file;
    assign(file, "short.bin");
    reset(file, 8);
    char record[8];
    set_io_checking(false);
    read_record(file, record);
    EXPECT_EQ(io_result(), 100);
    set_io_checking(true);
    seek(file, 0);
    EXPECT_EXIT(read_record(file, record), ::testing::ExitedWithCode(100), "runtime error 100");
}

TEST_F(RecordFileTest, FileModeChoosesTheAccess) {
    EXPECT_EQ(file_mode, 2);
    write_file("ro.bin", "abcd");
    RecordFile file;
    assign(file, "ro.bin");
    file_mode = 0;
    reset(file, 4);
    char record[4];
    read_record(file, record);
    EXPECT_EQ(io_result(), 0);
    close(file);
    set_io_checking(false);
    assign(file, "missing.bin");
    reset(file, 4);
    EXPECT_EQ(io_result(), 2);
    RecordFile unassigned;
    unassigned.mode = static_cast<FileMode>(0);
    reset(unassigned, 4);
    EXPECT_EQ(io_result(), 102);
    close(file);
    EXPECT_EQ(io_result(), 103);
}

TEST_F(RecordFileTest, BindPutsFileModeBack) {
    file_mode = 0;
    tmach::bind();
    EXPECT_EQ(file_mode, 2);
}

}  // namespace
