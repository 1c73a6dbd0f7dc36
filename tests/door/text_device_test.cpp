// SPDX-License-Identifier: MIT
// The door text device on the test machine: writes through the runtime's text-file operations
// reach the caller one door_write per character; reads take an edited line from the keyboard.
#include "door/text_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session.h"
#include "door/start.h"
#include "env/text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/test_machine.h"
#include "door_test_support.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

// Checks the device that lets the runtime's text-file calls drive the door. Output collects in the
// file's buffer and a write hook passes it to the caller on COM1 and to the local window; input
// comes from the local keyboard, edited into the same buffer up to Enter. Each test starts a
// remote session through start_session, and the reading tests then reopen the session's file for
// input with reset. Some tests use the runtime's calls, while others call the read hook directly
// to see the buffer positions it leaves.
constexpr char ESC = 27;

// The fills the runtime hands the device, seen on the way to the device's own write hook.
std::vector<std::uint16_t> fills;

// Notes the count before handing the file on, while it is still what the runtime passed. Calls
// with an empty buffer are not recorded.
std::uint16_t counting_write(TextFile& file) {
    if (file.buffer_pos > 0) fills.push_back(file.buffer_pos);
    return door_text_write(file);
}

// Drops the blanks that pad the row to the page's width, so blanks at the end of a written text
// cannot be seen through this.
std::string trimmed_row(std::uint8_t row) {
    std::string text = test_machine::row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class DoorTextTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        start_session();
    }

    // A remote session on COM1, its start-up output taken off the line and the local window clear.
    void start_session() {
        // The order matters: the command line must be in place before door_start reads it, and the
        // start-up output can be thrown away only after it was sent. Clearing the console puts the
        // cursor back at the top left, so tests can expect their text on row 1.
        test_machine::bind();
        run_module_start_up();
        test_machine::set_command_line({"1", "2400"});
        door_start(false);
        test_machine::line(1).take_sent();
        console_clear();
        fills.clear();
    }

    // Counts what the runtime hands the write hook.
    void count_fills() {
        // Replaces both hooks so that a fill is counted whichever of them the runtime calls. It
        // must follow start_session, since door_start leaves the device's own hooks in place.
        door_session.door_text.inout_hook = counting_write;
        door_session.door_text.flush_hook = counting_write;
    }

    std::string sent() { return test_machine::line(1).take_sent(); }
};

TEST_F(DoorTextTest, AssignBindsTheFileToTheDoor) {
    TextFile file;
    // Stale values, so the checks below prove that assign_door_text overwrites them.
    file.handle = 5;
    file.name = "something";
    assign_door_text(file);
    EXPECT_EQ(file.handle, NO_HANDLE);
    EXPECT_EQ(file.mode, FileMode::closed);
    EXPECT_EQ(file.buffer_size, 128);
    EXPECT_EQ(file.buffer, file.own_buffer);
    EXPECT_EQ(file.open_hook, &door_text_open);
    EXPECT_EQ(file.close_hook, &door_text_nothing);
    EXPECT_TRUE(file.name.empty());
}

TEST_F(DoorTextTest, StartLeavesTheDoorTextOpenForOutput) {
    const TextFile& file = door_session.door_text;
    EXPECT_EQ(file.mode, FileMode::output);
    EXPECT_EQ(file.inout_hook, &door_text_write);
    EXPECT_EQ(file.flush_hook, &door_text_write);
}

TEST_F(DoorTextTest, WriteReachesBothSidesAtTheEndOfTheStatement) {
    // No flush is asked for: the text must have reached both sides by the time write_text returns.
    write_text(door_session.door_text, Text("Hello"));
    EXPECT_EQ(sent(), "Hello");
    EXPECT_EQ(trimmed_row(1), "Hello");
}

TEST_F(DoorTextTest, LongWriteGoesOutInFillsOf128) {
    count_fills();
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + i % 26);
    write_text(door_session.door_text, text.data(), text.size());
    // The buffer holds 128 characters, so 300 go out as two full buffers and the remaining 44.
    EXPECT_EQ(fills, (std::vector<std::uint16_t>{128, 128, 44}));
    EXPECT_EQ(sent(), text);
}

TEST_F(DoorTextTest, EachCharacterIsADoorWriteOfItsOwn) {
    // The hex filter sees one character at a time, so each digit is a number of its own.
    hex_filter_on = true;
    write_text(door_session.door_text, Text("16"));
    EXPECT_EQ(sent(), "1h6h");
    EXPECT_EQ(trimmed_row(1), "1h6h");
}

TEST_F(DoorTextTest, WriteLineOfAnEmptyTextSendsCrThenLf) {
    count_fills();
    write_line(door_session.door_text);
    // The CR and the LF share one fill, so the line end needs no second call of the hook.
    EXPECT_EQ(fills, (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(sent(), "\r\n");
    EXPECT_EQ(console_where_y(), 2);
}

TEST_F(DoorTextTest, EscapeSequencesPassTheLocalInterpreter) {
    // The caller gets the sequence byte for byte, while the local window acts on it: 1;31 is
    // bright red, attribute 0x0C, and the text starts in column 1.
    write_text(door_session.door_text, Text(std::string(1, ESC) + "[1;31mRed"));
    EXPECT_EQ(sent(), std::string(1, ESC) + "[1;31mRed");
    EXPECT_EQ(trimmed_row(1), "Red");
    EXPECT_EQ(test_machine::attr_at(1, 1), 0x0C);
}

TEST_F(DoorTextTest, ReopeningForAppendWritesThroughTheDoor) {
    TextFile& file = door_session.door_text;
    close(file);
    append(file);
    // Append leaves the door in plain output mode, and writing goes on as after the start.
    EXPECT_EQ(file.mode, FileMode::output);
    write_int(file, 42);
    EXPECT_EQ(sent(), "42");
}

TEST_F(DoorTextTest, CloseOfOutputHandsOnWhatIsLeft) {
    count_fills();
    TextFile& file = door_session.door_text;
    // Nothing was written since the start, so the close finds an empty buffer and sends no bytes.
    // An empty call of the hook would not show in the fills.
    close(file);
    EXPECT_EQ(file.mode, FileMode::closed);
    EXPECT_TRUE(fills.empty());
    EXPECT_EQ(sent(), "");
}

class DoorTextReadTest : public DoorTextTest {
protected:
    void SetUp() override {
        DoorTextTest::SetUp();
        reset(door_session.door_text);
    }

    // Gives each table row a fresh machine. The reset has to come second because door_start leaves
    // the file open for output.
    void start_reading() {
        start_session();
        reset(door_session.door_text);
    }

    // Reads as a whole line is read from a text file: read_line takes the characters before the
    // CR, and read_ln then moves past the line end so that the next call starts on the following
    // line.
    Text read_one_line() {
        Text line;
        read_line(door_session.door_text, line);
        read_ln(door_session.door_text);
        return line;
    }
};

TEST_F(DoorTextReadTest, OpeningForInputPicksTheReadHooks) {
    const TextFile& file = door_session.door_text;
    EXPECT_EQ(file.mode, FileMode::input);
    EXPECT_EQ(file.inout_hook, &door_text_read);
    EXPECT_EQ(file.flush_hook, &door_text_nothing);
}

TEST_F(DoorTextReadTest, EditedLinesAsTheReaderGetsThem) {
    struct Case {
        const char* name;
        std::string keys;
        std::string line;
        std::string row1;
    };
    // Erasing stops at the start of the line: after "a" and three backspaces the count is 0, and
    // "z" becomes the whole line. The literals with 127 are split because c and d are hex digits
    // and would otherwise be taken into the \x escape.
    const Case cases[] = {
        {"plain", "hello\r", "hello", "hello"},
        {"empty", "\r", "", ""},
        {"backspace erases", "ab\bc\r", "ac", "ac"},
        {"backspace first", "\bx\r", "x", "x"},
        {"two backspaces", "abc\b\bd\r", "ad", "ad"},
        {"more backspaces than characters", "a\b\b\bz\r", "z", "z"},
        {"127 erases as backspace does", "ab\x7f" "c\x7f\x7f\x7f" "d\r", "d", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_reading();
        test_machine::push_keys(c.keys);
        EXPECT_EQ(read_one_line(), c.line);
        EXPECT_EQ(trimmed_row(1), c.row1);
        EXPECT_EQ(console_where_x(), 1);  // the CR's echo ends the line
        EXPECT_EQ(console_where_y(), 2);
        EXPECT_EQ(test_machine::keys_pending(), 0u);
        EXPECT_EQ(sent(), "");  // the caller sees nothing of what is typed
    }
}

TEST_F(DoorTextReadTest, BackspaceAsTheFirstKeyKeepsTheCountAtZero) {
    TextFile& file = door_session.door_text;
    test_machine::push_keys("\b\r");
    // Called directly, since read_one_line would hide the positions: the line holds only the CR,
    // so the end is 1.
    door_text_read(file);
    EXPECT_EQ(file.buffer_pos, 0);
    EXPECT_EQ(file.buffer_end, 1);
    EXPECT_EQ(file.buffer[0], '\r');
    // The console still shows the erase: backspace, blank, backspace at column 1.
    EXPECT_EQ(test_machine::char_at(1, 1), ' ');
    EXPECT_EQ(console_where_y(), 2);
}

TEST_F(DoorTextReadTest, TheLineEndsInCrAloneAndTheNextFillIsEmpty) {
    TextFile& file = door_session.door_text;
    test_machine::push_keys("ok\r");
    door_text_read(file);
    EXPECT_EQ(std::string(file.buffer, file.buffer_end), "ok\r");
    EXPECT_EQ(door_session.door_text_last_char, '\r');
    // After a fill that ended in CR the next one returns empty without waiting for a key. The
    // runtime's search past the line end would otherwise block or take keys of the next line. The
    // remembered character turns to a blank, so the fill after that reads the keyboard again.
    door_text_read(file);
    EXPECT_EQ(file.buffer_pos, 0);
    EXPECT_EQ(file.buffer_end, 0);
    EXPECT_EQ(door_session.door_text_last_char, ' ');
}

TEST_F(DoorTextReadTest, A127KeyLineWithoutEnterEndsTheFill) {
    TextFile& file = door_session.door_text;
    test_machine::push_keys(std::string(130, 'k') + "\r");
    door_text_read(file);
    EXPECT_EQ(file.buffer_end, 127);
    EXPECT_EQ(file.buffer[126], 'k');
    // One fill takes at most 127 keys. Of the 131 pushed, 130 letters and the CR, 4 stay waiting.
    EXPECT_EQ(test_machine::keys_pending(), 4u);
    // The last fill did not end in CR, so this one reads at once and does not come back empty.
    door_text_read(file);  // goes on with the following keys
    EXPECT_EQ(std::string(file.buffer, file.buffer_end), "kkk\r");
}

TEST_F(DoorTextReadTest, ALineLongerThanOneFillIsReadWhole) {
    // The line spans two fills, 127 letters and then 3 with the CR, and the reader must join them
    // without a break.
    test_machine::push_keys(std::string(130, 'k') + "\r");
    EXPECT_EQ(read_one_line(), std::string(130, 'k'));
    EXPECT_EQ(test_machine::keys_pending(), 0u);
}

TEST_F(DoorTextReadTest, ASecondLineReadAfterAFirst) {
    test_machine::push_keys("first\rsecond\r");
    EXPECT_EQ(read_one_line(), "first");
    EXPECT_EQ(test_machine::keys_pending(), 7u);  // the line-end search took no key
    EXPECT_EQ(read_one_line(), "second");
    EXPECT_EQ(trimmed_row(1), "first");
    EXPECT_EQ(trimmed_row(2), "second");
}

TEST_F(DoorTextReadTest, ExtendedKeysArriveAsTwoCharacters) {
    TextFile& file = door_session.door_text;
    // A key with no character of its own arrives as a zero and then its scan code, so with Enter
    // the fill holds three characters.
    test_machine::push_extended(scan::F1);
    test_machine::push_keys("\r");
    door_text_read(file);
    EXPECT_EQ(file.buffer_end, 3);
    EXPECT_EQ(file.buffer[0], 0);
    // The buffer holds plain char, which may be signed, so the cast keeps the comparison right for
    // scan codes above 127 as well.
    EXPECT_EQ(static_cast<std::uint8_t>(file.buffer[1]), scan::F1);
}

}  // namespace
