// SPDX-License-Identifier: MIT
// The terminal console seen from outside: the probe program runs on the real platform in a pane
// of a private tmux server; the pane is read back and keys are sent to it, and after every way
// out the terminal must be as it was found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cp437_rows.h"
#include "screen_cells.h"
#include "support/sanitized.h"
#include "support/tmux_session.h"

namespace {

const std::string PROBE = TERMINAL_PROBE_PATH;
constexpr int PAGE_COLUMNS = 80;
constexpr int PAGE_ROWS = 25;
constexpr std::size_t STATUS_ROW = 19;  // 0-based: the probe's row 20

// The pane reads the terminal's modes, runs the probe (its pid in "pid"), reads them again, writes
// the probe's exit status to "status" and stays open. The pane's shell outlives a Ctrl-C.
std::string probe_script(const std::string& mode, const std::string& environment = "") {
    // The inner sh writes its own pid and then execs, so the probe keeps that pid and signals sent
    // to it arrive directly. The trap runs a command instead of ignoring the signals, so they are
    // back at their defaults in the child. The exit status is saved in rc before stty can replace
    // it, and "status" is written last: once it has text, "after" is complete.
    return "trap : INT QUIT; stty -a > before; sh -c 'echo $$ > pid; exec env " + environment + " " + PROBE + " " +
           mode + "'; rc=$?; stty -a > after; echo $rc > status; exec sleep 600";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

// Captures the pane anew on each call, and gives an empty string for a row the pane does not have,
// so it can be polled while the screen is still being set up.
std::string row(TmuxSession& pane, std::size_t index) {
    std::vector<std::string> rows = pane.rows();
    return index < rows.size() ? trimmed(rows[index]) : std::string();
}

class TerminalConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so no test needs its own check
        // for tmux.
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
};

// Empty until the shell has written the status; probe_ended relies on that to tell "still running"
// from any exit code, 0 included.
std::string exit_status(const ScratchDirectory& files) { return trimmed(files.read("status")); }

bool probe_ended(const ScratchDirectory& files) {
    return wait_until([&] { return !exit_status(files).empty(); });
}

// The shell creates "pid" before it fills it, so the wait is for text and not for the file;
// std::stol throws on an empty string.
pid_t probe_pid(const ScratchDirectory& files) {
    wait_until([&] { return !trimmed(files.read("pid")).empty(); });
    return static_cast<pid_t>(std::stol(trimmed(files.read("pid"))));
}

// The probe has the terminal: ncurses has switched to the alternate screen.
bool probe_has_terminal(TmuxSession& pane) {
    return wait_until([&] { return pane.display("#{alternate_on}") == "1"; });
}

// Call it only after probe_ended, when the shell has finished writing "after". The first check
// matters because two missing or empty mode files would otherwise compare equal.
void expect_terminal_given_back(TmuxSession& pane, const ScratchDirectory& files) {
    EXPECT_FALSE(files.read("before").empty());
    EXPECT_EQ(files.read("after"), files.read("before")) << "stty -a reads differently";
    EXPECT_EQ(pane.display("#{cursor_flag}"), "1") << "cursor hidden";
    EXPECT_EQ(pane.display("#{alternate_on}"), "0") << "still on the alternate screen";
    EXPECT_EQ(pane.display("#{keypad_cursor_flag}"), "0") << "cursor keys left in application mode";
}

// The ANSI colour a PC colour is drawn in: blue is 1 on the PC, 4 in ANSI.
int ansi_colour(int pc_colour) {
    constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The table swaps the red and blue bits and the bright bit is carried over unchanged: PC 1
    // becomes 4, and PC 9 becomes 4 + 8 = 12.
    return ANSI_OF_PC[pc_colour & 7] + (pc_colour & 8);
}

// Colours here are ANSI indices, as in PaneCell, so the two compare directly.
struct Look {
    int foreground;
    int background;
    bool bold;
    bool blink;
};

// What the probe's glyph page for `foreground` should look like on a terminal of so many colours.
Look page_look(int foreground, bool sixteen_colours) {
    Look look{};
    // Mirrors the probe's own background and blink rules, which must change together with these.
    // Foreground 1 has PC background 6, which is ANSI 3; pages 3, 7, 11 and 15 blink.
    look.background = ansi_colour(7 - foreground % 8);
    look.blink = foreground % 4 == 3;
    // A bright colour is an index of its own with sixteen colours, but bold plus the normal colour
    // with eight. PC 12 is expected as foreground 9 without bold in the first case, and as
    // foreground 1 with bold in the second.
    if (sixteen_colours) {
        look.foreground = ansi_colour(foreground);
        look.bold = false;
    } else {
        look.foreground = ansi_colour(foreground & 7);
        look.bold = (foreground & 8) != 0;
    }
    return look;
}

// Compares the first 16 cells of the 16 glyph rows with the code page and the page's look.
std::string page_mismatch(const std::vector<std::string>& captured, const Look& look) {
    if (captured.size() < 16) return "pane has only " + std::to_string(captured.size()) + " rows";
    // The whole capture is parsed at once because a row may start with attributes set on the row
    // above it.
    std::vector<std::vector<PaneCell>> rows = pane_cells(captured);
    for (std::size_t r = 0; r < 16; ++r) {
        const std::vector<PaneCell>& cells = rows[r];
        std::vector<std::string> glyphs = utf8_glyphs(CP437_ROWS[r]);
        if (cells.size() < 16) return "row " + std::to_string(r) + " is short: " + captured[r];
        for (std::size_t c = 0; c < 16; ++c) {
            const PaneCell& cell = cells[c];
            // Sixteen bytes to a row, so row 4, column 1 is byte 65.
            std::string where = "byte " + std::to_string(r * 16 + c) + ": ";
            if (cell.glyph != glyphs[c]) return where + "glyph '" + cell.glyph + "', not '" + glyphs[c] + "'";
            if (cell.foreground != look.foreground)
                return where + "foreground " + std::to_string(cell.foreground) + ", not " + std::to_string(look.foreground);
            if (cell.background != look.background)
                return where + "background " + std::to_string(cell.background) + ", not " + std::to_string(look.background);
            if (cell.bold != look.bold) return where + (cell.bold ? "bold" : "not bold");
            if (cell.blink != look.blink) return where + (cell.blink ? "blinks" : "does not blink");
        }
    }
    return "";
}

// Walks the probe's sixteen pages in step with it, once per terminal type: the probe holds each
// page until a key comes, so a page can be polled until it is right before Space asks for the
// next.
TEST_F(TerminalConsoleTest, EveryGlyphInEveryColourAndTheCursorAsTheVideoBiosSetsIt) {
    struct Terminal {
        const char* type;
        bool sixteen_colours;
    };
    // The second type's description offers eight colours, which makes the console show bright
    // foregrounds as bold.
    const Terminal terminals[] = {{"tmux-256color", true}, {"screen", false}};
    for (const Terminal& terminal : terminals) {
        SCOPED_TRACE(terminal.type);
        ScratchDirectory scratch;
        TmuxSession pane(probe_script("glyphs"), PAGE_COLUMNS, PAGE_ROWS, terminal.type, scratch.path());
        for (int foreground = 0; foreground < 16; ++foreground) {
            SCOPED_TRACE("foreground " + std::to_string(foreground));
            Look look = page_look(foreground, terminal.sixteen_colours);
            std::string label = "page " + std::to_string(foreground);
            bool cursor_shown = foreground % 2 == 0;
            std::string mismatch;
            // Glyphs, colours and cursor are checked together and retried, since a capture can
            // catch a page half drawn. The lambda leaves its latest reason in mismatch, so a
            // timeout reports what was still wrong.
            bool ready = wait_until([&] {
                std::vector<std::string> rows = pane.rows(true);
                std::vector<std::string> plain = pane.rows();
                // The label comes first: until it names this page, the screen may still show the
                // previous one.
                if (plain.size() <= STATUS_ROW || trimmed(plain[STATUS_ROW]) != label) {
                    mismatch = "status row reads '" + (plain.size() > STATUS_ROW ? plain[STATUS_ROW] : "") + "'";
                    return false;
                }
                mismatch = page_mismatch(rows, look);
                if (!mismatch.empty()) return false;
                if (pane.display("#{cursor_flag}") != (cursor_shown ? "1" : "0")) {
                    mismatch = "cursor not " + std::string(cursor_shown ? "shown" : "hidden");
                    return false;
                }
                return true;
            });
            ASSERT_TRUE(ready) << mismatch;
            if (cursor_shown) {
                // tmux counts from 0, so the cursor right after "page 10" is at column 7, row 19.
                // Pages with a hidden cursor are not checked for its place.
                EXPECT_EQ(pane.display("#{cursor_x},#{cursor_y}"),
                          std::to_string(label.size()) + "," + std::to_string(STATUS_ROW));
            }
            // Ends the probe's key read. After page 15 this lets it leave the loop and halt, which
            // the checks below wait for.
            pane.send_keys("Space");
        }
        ASSERT_TRUE(probe_ended(scratch));
        EXPECT_EQ(exit_status(scratch), "0");
        expect_terminal_given_back(pane, scratch);
    }
}

// The bytes are what the probe prints: keys without a character give 0 and then a scan code,
// others a single byte. The accented letter and the shade block are sent as UTF-8 and must arrive
// as their code page 437 bytes, 130 and 176.
TEST_F(TerminalConsoleTest, TerminalKeysArriveAsPcKeys) {
    struct Case {
        const char* key;
        bool literal;
        const char* bytes;
    };
    const Case cases[] = {
        {"F1", false, "0 59"},      {"Up", false, "0 72"},      {"Escape", false, "27"},
        {"F10", false, "0 68"},     {"Down", false, "0 80"},    {"Left", false, "0 75"},
        {"Right", false, "0 77"},   {"Home", false, "0 71"},    {"End", false, "0 79"},
        {"PPage", false, "0 73"},   {"NPage", false, "0 81"},   {"IC", false, "0 82"},
        {"DC", false, "0 83"},      {"Enter", false, "13"},     {"BSpace", false, "8"},
        {"Tab", false, "9"},        {"C-a", false, "1"},        {"Escape", false, "27"},
        {"A", true, "65"},          {"\u00E9", true, "130"},    {"\u2591", true, "176"},
        {"F5", false, "0 63"},
    };
    ScratchDirectory scratch;
    TmuxSession pane(probe_script("keys"), PAGE_COLUMNS, PAGE_ROWS, "tmux-256color", scratch.path());
    ASSERT_TRUE(probe_has_terminal(pane));
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A literal is typed as text; the others are tmux key names, which send_text would type
        // out letter by letter.
        if (c.literal) pane.send_text(c.key);
        else pane.send_keys(c.key);
        // The number must match the probe's own count, so a lost or doubled key shows up at once.
        // Waiting for each answer before sending the next key also keeps Escape from running
        // together with the sequence of the key after it.
        std::string expected = "key " + std::to_string(++count) + ": " + c.bytes;
        ASSERT_TRUE(wait_until([&] { return row(pane, 0) == expected; }))
            << "row 1 reads '" << row(pane, 0) << "', not '" << expected << "'";
    }
    pane.send_keys("q");
    ASSERT_TRUE(probe_ended(scratch));
    EXPECT_EQ(exit_status(scratch), "0");
    expect_terminal_given_back(pane, scratch);
}

// Each way out gets a fresh session and the same final check, so a new one needs an enumerator, a
// row in the table and a case in the switch.
TEST_F(TerminalConsoleTest, EveryWayOutGivesTheTerminalBack) {
    enum class Way { halt, terminate, interrupt, fault, abort, terminate_while_busy, hang_up, broken_pipe };
    struct Case {
        const char* name;
        Way way;
        int exit_status;  // what the shell sees: 128 + a signal the program died of
    };
    // The same SIGTERM appears twice: while the probe waits for a key it ends in order with 0, but
    // while it spins it dies of the signal and the shell reports 128 + 15 = 143.
    const Case cases[] = {
        {"halt", Way::halt, 0},
        {"SIGTERM ends through the exit chain", Way::terminate, 0},
        {"Ctrl-C ends through the exit chain", Way::interrupt, 0},
        {"a segmentation fault", Way::fault, 128 + SIGSEGV},
        {"abort", Way::abort, 128 + SIGABRT},
        {"SIGTERM with no window to end at", Way::terminate_while_busy, 128 + SIGTERM},
        {"SIGHUP with no line wired", Way::hang_up, 128 + SIGHUP},
        {"SIGPIPE with no line wired is survived", Way::broken_pipe, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        TmuxSession pane(probe_script("keys"), PAGE_COLUMNS, PAGE_ROWS, "tmux-256color", scratch.path());
        // Signals and keys must wait until the console is set up, or there would be no changed
        // terminal state to give back.
        ASSERT_TRUE(probe_has_terminal(pane));
        pid_t pid = probe_pid(scratch);
        switch (c.way) {
        case Way::halt: pane.send_keys("q"); break;
        case Way::terminate: kill(pid, SIGTERM); break;
        case Way::interrupt: pane.send_keys("C-c"); break;
        case Way::fault: pane.send_keys("s"); break;
        case Way::abort: pane.send_keys("a"); break;
        case Way::terminate_while_busy:
            pane.send_keys("b");
            // The probe makes this file just before its endless loop. A signal sent earlier could
            // find it still at a point where it can end normally, with status 0.
            ASSERT_TRUE(wait_until([&] { return scratch.exists("spinning"); }));
            kill(pid, SIGTERM);
            break;
        case Way::hang_up: kill(pid, SIGHUP); break;
        case Way::broken_pipe:
            // The probe has to outlive the signal and still answer "q"; a death from SIGPIPE would
            // show as a status other than 0.
            kill(pid, SIGPIPE);
            pane.send_keys("q");
            break;
        }
        ASSERT_TRUE(probe_ended(scratch));
        // A sanitizer catches the fault and exits with a code of its own, so there only a failure
        // can be required, not 128 + SIGSEGV.
        if (SANITIZED && c.way == Way::fault) EXPECT_NE(exit_status(scratch), "0");  // the sanitizer's report
        else EXPECT_EQ(exit_status(scratch), std::to_string(c.exit_status));
        expect_terminal_given_back(pane, scratch);
    }
}

// Asking the terminal costs system calls: a door that polls after every byte it sends must not
// ask it every time. (Keys still come at once: the tests above wait on them.)
TEST_F(TerminalConsoleTest, BusyKeyboardPollsAskTheTerminalOnlyNowAndThen) {
    ScratchDirectory scratch;
    TmuxSession pane(probe_script("polls"), PAGE_COLUMNS, PAGE_ROWS, "tmux-256color", scratch.path());
    ASSERT_TRUE(probe_ended(scratch));
    EXPECT_EQ(exit_status(scratch), "0");
    std::istringstream report(scratch.read("looks"));
    unsigned long long polls = 0, looks = 0;
    // The probe writes the number of polls and then the number of looks, so the limit below
    // follows the probe's own loop count.
    ASSERT_TRUE(report >> polls >> looks) << "no report from the probe";
    // Zero looks would pass the upper limit too, yet would mean the keyboard was never asked at
    // all.
    EXPECT_GT(looks, 0u);
    // At most one look a millisecond: this many would take the loop ten seconds.
    EXPECT_LT(looks, polls / 20) << looks << " looks for " << polls << " polls";
}

// Follows the terminal through the loan and back: the child script stops at its read, which leaves
// time to examine the modes and the screen while it has the terminal.
TEST_F(TerminalConsoleTest, AChildProgramGetsTheTerminalAsFoundAndGivesItBack) {
    ScratchDirectory scratch;
    {
        // The inner scope closes the stream, so the script is complete on disk before the probe
        // can run it.
        std::ofstream child(scratch.file("child.sh"));
        child << "stty -a > during\n"
                 "echo child running\n"
                 "read answer\n"
                 "echo \"$answer\" > answer\n";
    }
    TmuxSession pane(probe_script("keys"), PAGE_COLUMNS, PAGE_ROWS, "tmux-256color", scratch.path());
    ASSERT_TRUE(probe_has_terminal(pane));
    pane.send_keys("x");
    ASSERT_TRUE(wait_until([&] { return !scratch.read("during").empty(); }));
    // "before" was taken by the pane's shell ahead of the probe, so equality means the child got
    // the terminal as found.
    EXPECT_EQ(scratch.read("during"), scratch.read("before")) << "the child got the program's modes";
    ASSERT_TRUE(wait_until([&] { return pane.display("#{alternate_on}") == "0"; }));
    EXPECT_EQ(pane.display("#{cursor_flag}"), "1");
    EXPECT_EQ(pane.display("#{keypad_cursor_flag}"), "0");
    ASSERT_TRUE(wait_until([&] {
        for (const std::string& line : pane.rows())
            if (trimmed(line) == "child running") return true;
        return false;
    }));

    // The line goes to the child's read; its return in "answer" shows that the child, and not the
    // probe, received the typing.
    pane.send_text("typed to the child");
    pane.send_keys("Enter");
    ASSERT_TRUE(wait_until([&] { return trimmed(scratch.read("answer")) == "typed to the child"; }));
    // Taken back: the page is drawn again whole and the keys are the program's.
    ASSERT_TRUE(wait_until([&] { return row(pane, 0) == "key 1: 120"; }))
        << "row 1 reads '" << row(pane, 0) << "'";
    // Row 1 holds the 'x' (120) drawn before the child ran, so its return on the alternate screen
    // is a redraw and not new output.
    EXPECT_EQ(pane.display("#{alternate_on}"), "1");
    pane.send_keys("F1");
    // The count goes on at 2: nothing typed to the child was taken as a key by the probe.
    ASSERT_TRUE(wait_until([&] { return row(pane, 0) == "key 2: 0 59"; }))
        << "row 1 reads '" << row(pane, 0) << "'";
    pane.send_keys("q");
    ASSERT_TRUE(probe_ended(scratch));
    EXPECT_EQ(exit_status(scratch), "0");
    expect_terminal_given_back(pane, scratch);
}

// Standard input piped in (the program reads it as a file): the console is still the terminal.
TEST_F(TerminalConsoleTest, WithStandardInputPipedTheTerminalIsStillTheConsole) {
    ScratchDirectory scratch;
    // A pipeline's status is that of its last command, so rc is the probe's. This script writes no
    // "pid" file, so probe_pid cannot be used with it.
    TmuxSession pane("trap : INT QUIT; stty -a > before; printf 'a\\nb\\n' | " + PROBE +
                         " lines; rc=$?; stty -a > after; echo $rc > status; exec sleep 600",
                     PAGE_COLUMNS, PAGE_ROWS, "tmux-256color", scratch.path());
    ASSERT_TRUE(probe_has_terminal(pane));
    // The probe starts its lines at row 3, which is index 2 here. After the end of input it goes
    // on to read keys, which have to come from the terminal because the pipe is used up.
    ASSERT_TRUE(wait_until([&] { return row(pane, 2) == "line: a" && row(pane, 3) == "line: b"; }))
        << "rows 3 and 4 read '" << row(pane, 2) << "', '" << row(pane, 3) << "'";
    pane.send_keys("F1");
    ASSERT_TRUE(wait_until([&] { return row(pane, 0) == "key 1: 0 59"; }))
        << "row 1 reads '" << row(pane, 0) << "'";
    pane.send_keys("q");
    ASSERT_TRUE(probe_ended(scratch));
    EXPECT_EQ(exit_status(scratch), "0");
    expect_terminal_given_back(pane, scratch);
}

TEST_F(TerminalConsoleTest, HeadlessUnderAPipeWritesOnlyTheProgramsOwnOutput) {
    // Run without a pane. The probe also writes a line to the console, so an exact match of the
    // output shows that this line did not leak into it.
    CommandResult result = run_command({PROBE, "headless"});
    // The exit code has a meaning only if the program exited by itself, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(result.output, "probe-done\n");
}

TEST_F(TerminalConsoleTest, HeadlessOnATerminalWhenAskedOrWhenTheLineIsOnStandardIo) {
    struct Case {
        const char* name;
        const char* environment;
        bool console_only;  // the stdio line owns the terminal's modes: only the console's part
    };
    const Case cases[] = {
        {"asked for", "ZELVORAN_HEADLESS=1", false},
        {"line on standard I/O", "ZELVORAN_COM1=stdio", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        // The setting is passed through env in the script, so it reaches the probe alone and not
        // the pane's shell.
        TmuxSession pane(probe_script("headless", c.environment), PAGE_COLUMNS, PAGE_ROWS,
                         "tmux-256color", scratch.path());
        ASSERT_TRUE(probe_ended(scratch));
        EXPECT_EQ(exit_status(scratch), "0");
        std::string shown;
        // Gathers all the non-blank rows. The script sends its own output to files, so anything
        // beyond "probe-done" would have come from the console.
        for (const std::string& line : pane.rows())
            if (!trimmed(line).empty()) shown += trimmed(line) + "\n";
        EXPECT_EQ(shown, "probe-done\n");
        // Here the terminal modes are left out of the comparison; the cursor and the screen must
        // still be untouched.
        if (c.console_only) {
            EXPECT_EQ(pane.display("#{cursor_flag}"), "1");
            EXPECT_EQ(pane.display("#{alternate_on}"), "0");
        } else {
            expect_terminal_given_back(pane, scratch);
        }
    }
}

// The pane is smaller than the page in both directions, and its last row is the very row where the
// page has its "page 0" label. The note covers that label, which can be seen only after the
// resize.
TEST_F(TerminalConsoleTest, ASmallTerminalShowsTheTopLeftAndSaysSoUntilResized) {
    constexpr int SMALL_COLUMNS = 60;
    constexpr int SMALL_ROWS = 20;
    ScratchDirectory scratch;
    TmuxSession pane(probe_script("glyphs"), SMALL_COLUMNS, SMALL_ROWS, "tmux-256color", scratch.path());
    const std::string note = "Terminal is 60x20";
    // Trimmed because row() strips trailing blanks from what it is compared with.
    const std::string first_row = trimmed(std::string(CP437_ROWS[0]));
    ASSERT_TRUE(wait_until([&] {
        // Only the start of the note is compared, so text after the size does not matter.
        return row(pane, SMALL_ROWS - 1).rfind(note, 0) == 0 && row(pane, 0) == first_row;
    })) << "last row reads '" << row(pane, SMALL_ROWS - 1) << "'";
    EXPECT_EQ(row(pane, 15), trimmed(std::string(CP437_ROWS[15])));
    EXPECT_EQ(row(pane, SMALL_ROWS - 2), "");  // row 19 of the page is blank

    // Larger than the page in both directions, 90 by 30, so the whole page fits with room to
    // spare.
    pane.resize(PAGE_COLUMNS + 10, PAGE_ROWS + 5);
    ASSERT_TRUE(wait_until([&] {
        std::vector<std::string> rows = pane.rows();
        // The note must be gone from every row, not just from the one it was on, before the label
        // counts as restored.
        for (const std::string& line : rows)
            if (line.find("Terminal is") != std::string::npos) return false;
        return rows.size() > STATUS_ROW && trimmed(rows[STATUS_ROW]) == "page 0";
    })) << "row 20 reads '" << row(pane, STATUS_ROW) << "'";
    EXPECT_EQ(row(pane, 15), trimmed(std::string(CP437_ROWS[15])));
}

}  // namespace
