// SPDX-License-Identifier: MIT
// The sysop's console for a headless door, seen from outside: the demonstration door runs
// headless with a TCP caller, and zelvoran-console runs in a pane of a private tmux server. The
// pane must hold what the caller's screen holds, the sysop's keys must reach the door, and the
// terminal must be given back as found whichever way the client ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_sockets.h"
#include "screen_cells.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/tcp_caller.h"
#include "support/tmux_session.h"

using namespace zelvoran;

namespace {

namespace cp = console_protocol;

// The tmux panes are made in exactly this size, so a cell of the page and a cell of a pane have
// the same row and column.
constexpr int PAGE_COLUMNS = 80;
constexpr int PAGE_ROWS = 25;
constexpr int CALLER_ROWS = 24;  // the caller's part of the page: the bar is the sysop's own
// Counted from 0, so this is the page's 25th row, the one just after the rows that are compared
// with the caller's screen.
constexpr std::size_t BAR_ROW = 24;
// The customary number of the user nobody, used as a group number too when a child gives up root.
constexpr uid_t NOBODY = 65534;

// Colours, bright text and code page 437 glyphs (a double-lined box) for the caller.
const std::string SCREEN = "\x1b[1;33mZelvoran screen\x1b[0m\r\n"
                           "\x1b[37;44m\xC9\xCD\xCD\xCD\xBB blue \x1b[0m plain \x1b[31mred\x1b[0m\r\n";
const std::string PROMPT = "frame A\r\n";  // one frame: the page stays as it is
// What the caller receives for each prompt frame: a move to row 3, column 1, below the two lines
// of SCREEN, then the text. It is 13 bytes long and leaves the page unchanged when repeated, which
// lets the tests count and compare the caller's stream.
const std::string FRAME = "\x1b[3;1fframe A";

// Drops spaces and line ends from the end only. A blank row becomes empty, and a status file
// holding "0" and a line end compares equal to "0".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

// A cell as it looks: the terminal's default colours are the PC's light grey on black, and bold
// text in one of the eight colours is its bright colour.
struct Look {
    std::string glyph;
    int foreground;
    int background;
    bool operator==(const Look&) const = default;
};

// Brings different ways of asking for one colour to the same numbers, 0 to 15. Bold in colour 3
// gives 3 + 8 = 11, equal to a cell drawn in 11 outright; a negative colour is the default, 7 in
// front and 0 behind.
Look look_of(const PaneCell& cell) {
    int foreground = cell.foreground < 0 ? 7 : cell.foreground;
    if (cell.bold && foreground < 8) foreground += 8;
    return {cell.glyph.empty() ? " " : cell.glyph, foreground, cell.background < 0 ? 0 : cell.background};
}

Look cell_look(const std::vector<std::vector<PaneCell>>& rows, std::size_t row, std::size_t column) {
    // A captured row may be shorter than the page. Whatever lies past its end counts as a blank in
    // the default colours, so it equals a written space of that look.
    if (row >= rows.size() || column >= rows[row].size()) return {" ", 7, 0};
    return look_of(rows[row][column]);
}

// The first difference between the two panes' first `row_count` rows, cell for cell; empty when
// they are the same.
std::string difference(TmuxSession& expected, TmuxSession& shown, int row_count) {
    // Both panes are captured once, before the comparison, so the answer describes one moment and
    // callers have to poll for a match.
    std::vector<std::vector<PaneCell>> want = pane_cells(expected.rows(true));
    std::vector<std::vector<PaneCell>> got = pane_cells(shown.rows(true));
    for (int row = 0; row < row_count; ++row) {
        for (int column = 0; column < PAGE_COLUMNS; ++column) {
            Look a = cell_look(want, row, column);
            Look b = cell_look(got, row, column);
            if (a == b) continue;
            // Rows and columns are counted from 1 in the message, and the shown cell comes before
            // the wanted one, each as glyph and foreground/background.
            return "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) + ": '" + b.glyph +
                   "' " + std::to_string(b.foreground) + "/" + std::to_string(b.background) + ", not '" + a.glyph +
                   "' " + std::to_string(a.foreground) + "/" + std::to_string(a.background);
        }
    }
    // The cursor is looked at only after the cells agree, so two pages with the same text still
    // differ if their cursors stand apart.
    std::string cursor_want = expected.display("#{cursor_x},#{cursor_y}");
    std::string cursor_got = shown.display("#{cursor_x},#{cursor_y}");
    if (cursor_want != cursor_got) return "cursor at " + cursor_got + ", not " + cursor_want;
    return "";
}

const std::string WITHOUT_RUNTIME_DIRECTORY = "(none)";

class ConsoleClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so no test goes on without its
        // folder and port.
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        folder_.write("SCREEN", SCREEN);
        folder_.write("PROMPT", PROMPT);
        runtime_ = folder_.file("run");
        // Closed to other users, as a runtime directory is expected to be. The tests that need a
        // second user open it up themselves before the door starts.
        ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
        port_ = free_tcp_port();
        ASSERT_GT(port_, 0);
    }

    // The names in the console directory, as they are (a listing would remove stale ones).
    std::string socket_files() const {
        // Each name is followed by a space, so one socket reads as its name and a space. A
        // directory that does not exist gives the same empty string as one without entries.
        std::string names;
        if (DIR* listing = ::opendir(console_directory_path().c_str())) {
            while (dirent* entry = ::readdir(listing))
                if (entry->d_name[0] != '.') names += std::string(entry->d_name) + " ";
            ::closedir(listing);
        }
        return names;
    }

    std::string runtime_entry() const { return "XDG_RUNTIME_DIR=" + runtime_; }
    std::string console_directory_path() const { return runtime_ + "/zelvoran"; }

    // The door headless, with its caller on line and the prompt on the caller's screen; its
    // console directory is under `runtime` (the test's own unless given; no XDG_RUNTIME_DIR at
    // all for WITHOUT_RUNTIME_DIRECTORY).
    void start_door(bool unprivileged = false, TcpCaller* other_caller = nullptr,
                    const std::vector<std::string>& extra_environment = {}, const std::string& runtime = "") {
        TcpCaller& caller = other_caller != nullptr ? *other_caller : caller_;
        ChildOptions options;
        options.arguments = {demo_binary(), "1", "2400", "SCREEN", "PROMPT"};
        options.environment = {"ZELVORAN_HEADLESS=1",
                               "ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port_)};
        if (runtime != WITHOUT_RUNTIME_DIRECTORY) {
            std::string directory = runtime.empty() ? runtime_ : runtime;
            options.environment.push_back("XDG_RUNTIME_DIR=" + directory);
        }
        options.environment.insert(options.environment.end(), extra_environment.begin(), extra_environment.end());
        options.unset = {"COMSPEC", "XDG_RUNTIME_DIR"};
        options.clean_environment = true;
        options.directory = folder_.path();
        options.unprivileged = unprivileged;
        door_ = std::make_unique<ChildProcess>(options);
        ASSERT_TRUE(caller.connect(port_)) << door_->stderr_text();
        ASSERT_TRUE(caller.receive_until([](const std::string& got) { return got.find(FRAME) != std::string::npos; }))
            << caller.received();
    }

    // A pane of its own running `zelvoran-console ARGUMENT`: the terminal's modes before and
    // after, and the client's exit status, in files named after the pane.
    std::unique_ptr<TmuxSession> client_pane(const std::string& name, const std::string& argument,
                                             const std::string& extra_environment = "") {
        std::string directory = folder_.file(name);
        ::mkdir(directory.c_str(), 0700);
        // The script runs in the pane's own directory, so the three files land there. The status
        // is written before "after": once "after" has text, the status can be read too. The
        // closing sleep keeps the pane alive, so what the client left on the terminal can still be
        // read.
        std::string script = "stty -a > before; env " + runtime_entry() + " " + extra_environment + " " +
                             binary_path("zelvoran-console") + " " + argument +
                             "; echo $? > status; stty -a > after; exec sleep 600";
        return std::make_unique<TmuxSession>(script, PAGE_COLUMNS, PAGE_ROWS, "tmux-256color", directory);
    }
    std::string pane_file(const std::string& name, const std::string& file) const {
        return read_text(folder_.file(name) + "/" + file);
    }
    static std::string read_text(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        // A file that is not there yet reads as empty, which lets the tests poll for one that the
        // pane's script has still to write.
        if (file == nullptr) return "";
        std::string text;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
        std::fclose(file);
        return text;
    }

    // What the caller has been sent, drawn on a terminal of the caller's own: the door's bytes
    // are code page 437.
    std::unique_ptr<TmuxSession> caller_screen(const std::string& name) {
        std::string directory = folder_.file(name);
        ::mkdir(directory.c_str(), 0700);
        // The condition never holds, so this reads for the full 100 ms and gathers whatever the
        // door has sent up to now.
        caller_.receive_until([](const std::string&) { return false; }, std::chrono::milliseconds(100));
        folder_.write(name + "/caller.ans", caller_.received());
        // The conversion changes the box glyphs to UTF-8 and leaves the escape sequences as they
        // are, so tmux draws the caller's colours and cursor moves itself.
        return std::make_unique<TmuxSession>("iconv -f CP437 -t UTF-8 caller.ans; exec sleep 600", PAGE_COLUMNS,
                                             PAGE_ROWS, "tmux-256color", directory);
    }

    // The client pane shows the door's page: the prompt, and the status bar on row 25.
    static bool shows_the_door(TmuxSession& pane) {
        // The prompt is looked for in rows[2], the third row, where FRAME puts it. The size is
        // tested first because a pane that has just started may have fewer rows than the indexes
        // need.
        return wait_until([&] {
            std::vector<std::string> rows = pane.rows();
            return rows.size() > BAR_ROW && rows[2].find("frame A") != std::string::npos &&
                   !trimmed(rows[BAR_ROW]).empty();
        });
    }

    // The pane's rows run together hold `text` (a long line wraps).
    static bool pane_says(TmuxSession& pane, const std::string& text) {
        std::string all;
        for (const std::string& row : pane.rows()) all += row;
        return all.find(text) != std::string::npos;
    }

    static std::string bar(TmuxSession& pane) {
        std::vector<std::string> rows = pane.rows();
        return rows.size() > BAR_ROW ? rows[BAR_ROW] : "";
    }

    // The caller's side is a snapshot replayed in a new pane, with a number in its name to keep
    // the directories apart. The client is polled against it until they agree; the last difference
    // found becomes the failure message.
    void expect_same_as_caller(TmuxSession& client) {
        std::unique_ptr<TmuxSession> caller = caller_screen("caller" + std::to_string(++caller_screens_));
        std::string mismatch;
        bool same = wait_until([&] {
            mismatch = difference(*caller, client, CALLER_ROWS);
            return mismatch.empty();
        });
        EXPECT_TRUE(same) << mismatch;
    }

    void expect_terminal_given_back(const std::string& name) {
        // Text in "after" is the sign that the client has ended, as the script runs stty again
        // only then. The modes must match what stty read before the client started.
        ASSERT_TRUE(wait_until([&] { return !trimmed(pane_file(name, "after")).empty(); })) << name << " did not end";
        EXPECT_FALSE(pane_file(name, "before").empty());
        EXPECT_EQ(pane_file(name, "after"), pane_file(name, "before")) << "stty -a reads differently";
    }

    // Declared first and so destroyed last: the door and the caller are gone before the folder
    // they work in.
    ScratchDirectory folder_;
    std::string runtime_;
    int port_ = -1;
    std::unique_ptr<ChildProcess> door_;
    TcpCaller caller_;
    int caller_screens_ = 0;
};

TEST_F(ConsoleClientTest, ListsTheRunningDoorWithItsNodeUserAndCaller) {
    start_door();
    // Without an argument the client lists the running doors and ends, so it needs no pane.
    CommandResult listing = run_command({binary_path("zelvoran-console")}, {runtime_entry()});
    ASSERT_TRUE(WIFEXITED(listing.status) && WEXITSTATUS(listing.status) == 0) << listing.output;
    std::string pid = std::to_string(door_->pid());
    // Skips the heading line. Without any line end, find gives npos, and npos + 1 is 0, so the
    // whole output is examined.
    std::string line = listing.output.substr(listing.output.find('\n') + 1);
    EXPECT_EQ(line.rfind("1 ", 0), 0u) << listing.output;  // node 1
    // The spaces on both sides keep a pid such as 123 from being found inside 1234.
    EXPECT_NE(line.find(" " + pid + " "), std::string::npos) << listing.output;
    EXPECT_NE(line.find("UNKNOWN"), std::string::npos) << listing.output;  // the user name of a plain start
    EXPECT_NE(line.find("zelvoran-demo"), std::string::npos) << listing.output;
    EXPECT_NE(line.find("127.0.0.1:"), std::string::npos) << listing.output;

    struct stat directory {};
    ASSERT_EQ(::stat(console_directory_path().c_str(), &directory), 0);
    // The mask takes in the set-id and sticky bits as well, so the mode has to be exactly 0700
    // with nothing added.
    EXPECT_EQ(directory.st_mode & 07777, 0700u);
    EXPECT_EQ(directory.st_uid, ::geteuid());
}

// A BBS that gives its doors an environment of its own (ENiGMA½'s `env`) leaves out
// XDG_RUNTIME_DIR: the door's socket goes to /tmp/zelvoran-UID, and the sysop's client, whose
// login shell names $XDG_RUNTIME_DIR, finds it there. Root sees every user's doors anyway, so a
// test run as root runs both as another user.
TEST_F(ConsoleClientTest, ADoorStartedWithoutXdgRuntimeDirIsListedFromALoginShell) {
    const bool as_nobody = ::geteuid() == 0;
    if (as_nobody) {
        ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    }
    start_door(as_nobody, nullptr, {}, WITHOUT_RUNTIME_DIRECTORY);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ChildOptions options;
    options.arguments = {binary_path("zelvoran-console")};
    options.environment = {runtime_entry()};
    options.clean_environment = true;
    options.stdout_fd = out[1];
    options.unprivileged = as_nobody;
    std::string listing;
    {
        ChildProcess client(options);
        ::close(out[1]);
        client.gather(out[0], &listing);
        ASSERT_TRUE(client.wait_exit());
        client.take_output();
        EXPECT_TRUE(WIFEXITED(client.status()) && WEXITSTATUS(client.status()) == 0)
            << client.stderr_text();
    }
    ::close(out[0]);
    EXPECT_NE(listing.find(" " + std::to_string(door_->pid()) + " "), std::string::npos) << listing;
}

TEST_F(ConsoleClientTest, ShowsTheCallersScreenTakesTheSysopsKeysAndEndsWithTheDoor) {
    start_door();
    std::unique_ptr<TmuxSession> client = client_pane("client", "1");
    ASSERT_TRUE(shows_the_door(*client)) << trimmed(client->rows().back());
    expect_same_as_caller(*client);

    // The bar is read before the key is sent, as a change from this text is the only sign that F1
    // has reached the door.
    std::string first_bar = bar(*client);
    client->send_keys("F1");
    EXPECT_TRUE(wait_until([&] { return bar(*client) != first_bar; })) << "the bar still reads: " << first_bar;
    EXPECT_TRUE(door_->running());

    // F10 ends the door from the console. The client is sent nothing more: it has to notice the
    // end, restore the terminal and leave with status 0 by itself.
    client->send_keys("F10");
    EXPECT_TRUE(caller_.wait_closed());
    ASSERT_TRUE(door_->wait_exit());
    EXPECT_TRUE(WIFEXITED(door_->status()) && WEXITSTATUS(door_->status()) == 0) << describe_status(door_->status());
    expect_terminal_given_back("client");
    EXPECT_EQ(trimmed(pane_file("client", "status")), "0");
    EXPECT_TRUE(pane_says(*client, "zelvoran-console: the door on node 1 has ended (exit code 0)"));
    // A door that ends normally removes its socket; the tests with a killed door cover the other
    // case.
    EXPECT_EQ(socket_files(), "") << "the socket outlived the door";
}

TEST_F(ConsoleClientTest, LeavingKeepsTheDoorGoingAndAttachingAgainShowsThePage) {
    start_door();
    {
        // The door can be named by its pid as well as by its node number, which the second
        // attachment below uses.
        std::unique_ptr<TmuxSession> client = client_pane("first", std::to_string(door_->pid()));
        ASSERT_TRUE(shows_the_door(*client));
        // Ctrl-] and then d leaves the console without ending the door.
        client->send_keys("C-] d");
        expect_terminal_given_back("first");
        EXPECT_EQ(trimmed(pane_file("first", "status")), "0");
        EXPECT_TRUE(pane_says(*client, "zelvoran-console: left the door on node 1 running"));
    }
    EXPECT_TRUE(door_->running());
    // The caller has had nothing but the prompt's frames meanwhile.
    std::size_t before = caller_.received().size();
    // Waits for three more frames, 39 bytes, to show that the door is still serving the caller
    // after the client has left.
    ASSERT_TRUE(caller_.receive_until([&](const std::string& got) { return got.size() >= before + 3 * FRAME.size(); }));
    std::string since_opening = caller_.received().substr(caller_.received().find(FRAME));
    // From the first frame on, the stream has to be that same 13-byte frame over and over, so a
    // single byte sent to the caller because of the attaching or leaving would fail here. A last
    // frame that is not yet complete is left out.
    for (std::size_t at = 0; at + FRAME.size() <= since_opening.size(); at += FRAME.size())
        ASSERT_EQ(since_opening.substr(at, FRAME.size()), FRAME) << "at byte " << at;

    std::unique_ptr<TmuxSession> again = client_pane("again", "1");
    ASSERT_TRUE(shows_the_door(*again));
    expect_same_as_caller(*again);
    again->send_keys("C-] d");
    expect_terminal_given_back("again");
    EXPECT_TRUE(door_->running());
}

TEST_F(ConsoleClientTest, ASecondClientWatchesButOnlyTheFirstTypes) {
    start_door();
    std::unique_ptr<TmuxSession> keyboard = client_pane("keyboard", "1");
    ASSERT_TRUE(shows_the_door(*keyboard));
    std::unique_ptr<TmuxSession> watcher = client_pane("watcher", "1");
    ASSERT_TRUE(shows_the_door(*watcher));
    std::string first_bar = bar(*keyboard);

    // The watcher's F1 first: had it reached the door, the keyboard's would show the third style.
    watcher->send_keys("F1");
    keyboard->send_keys("F1");
    // The change is awaited in the watcher's pane, which also shows that a watcher sees what the
    // keyboard's client does.
    ASSERT_TRUE(wait_until([&] { return bar(*watcher) != first_bar; }));
    std::string second_bar = bar(*keyboard);
    keyboard->send_keys("F1");
    ASSERT_TRUE(wait_until([&] { return bar(*keyboard) != second_bar; }));
    std::string third_bar = bar(*keyboard);
    // Gives a late key press time to show. A third change now would mean that the watcher's F1 had
    // counted after all.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(bar(*keyboard), third_bar);
    // Five presses from the keyboard in all bring the bar round to its first style.
    keyboard->send_keys("F1");
    ASSERT_TRUE(wait_until([&] { return bar(*keyboard) != third_bar; }));
    std::string fourth_bar = bar(*keyboard);
    keyboard->send_keys("F1");
    ASSERT_TRUE(wait_until([&] { return bar(*keyboard) != fourth_bar; }));
    // The fifth press from this client. Each earlier one was seen to take effect before the next
    // was sent, so the count is sure; a sixth from the watcher would have carried the bar past its
    // first style.
    keyboard->send_keys("F1");
    EXPECT_TRUE(wait_until([&] { return bar(*keyboard) == first_bar; })) << "the bar reads: " << bar(*keyboard);
    watcher->send_keys("C-] d");
    expect_terminal_given_back("watcher");
    EXPECT_TRUE(pane_says(*watcher, "left the door on node 1 running (watched only)"));
    keyboard->send_keys("F9");
    ASSERT_TRUE(door_->wait_exit());
    expect_terminal_given_back("keyboard");
}

TEST_F(ConsoleClientTest, TheSysopsShellRunsInTheClientsTerminal) {
    start_door();
    // SHELL is set for the client alone, so the shell that opens is a known one and its setting
    // does not come from the door's environment.
    std::unique_ptr<TmuxSession> client = client_pane("client", "1", "SHELL=/bin/sh");
    ASSERT_TRUE(shows_the_door(*client));
    client->send_keys("F3");
    EXPECT_TRUE(wait_until([&] {
        // The text looked for is the shell's prompt, and it may stand on any row of the pane.
        for (const std::string& row : client->rows())
            if (row.find("[ZELVORAN] ") != std::string::npos) return true;
        return false;
    })) << trimmed(client->rows().front());
    EXPECT_TRUE(caller_.receive_until(
        [](const std::string& got) { return got.find("*** Sysop is in Dos... ***") != std::string::npos; }));
    // The shell writes its own pid to a relative path. The file turns up in the pane's directory,
    // where the client was started, and not in the folder the door runs in.
    client->send_text("echo $$ > shell-pid; exit");
    client->send_keys("Enter");
    // After the shell's exit the client has to draw the whole page again, prompt and bar included.
    ASSERT_TRUE(shows_the_door(*client));
    // The shell was the client's child, not the door's.
    std::string shell_pid = trimmed(pane_file("client", "shell-pid"));
    ASSERT_FALSE(shell_pid.empty());
    EXPECT_NE(shell_pid, std::to_string(door_->pid()));
    client->send_keys("F9");
    ASSERT_TRUE(door_->wait_exit());
    EXPECT_TRUE(WIFEXITED(door_->status()) && WEXITSTATUS(door_->status()) == 0);
    expect_terminal_given_back("client");
}

// A raw connection to the door's socket, made as `uid` after the directory and the socket have
// been opened to everyone: what a hello gets back before the door closes the connection.
struct Answer {
    // Tells a refused hello from a failed attempt: true with no bytes means that the connection
    // was made and the door said nothing.
    bool connected = false;
    std::string bytes;
};
Answer hello_as(const std::string& socket_path, uid_t uid) {
    int report[2];
    if (::pipe(report) != 0) return {};
    // The user is changed in a child, because a process that has given up root cannot take it back
    // and the test still needs it.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // The group goes first, since setgid is no longer allowed once the user is changed. The
        // child leaves by _exit, so it does not run the test program's own exit work, and any
        // status but 0 reads as not connected.
        if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
        int fd = console_connect(socket_path);
        if (fd < 0) ::_exit(3);
        // A frame is one type byte, the payload's length in two bytes with the low one first, and
        // the payload. Here the length is 2: the version and the mode.
        const char hello[] = {static_cast<char>(cp::HELLO), 2, 0, static_cast<char>(cp::VERSION),
                              static_cast<char>(cp::MODE_DESCRIBE)};
        ::send(fd, hello, sizeof hello, MSG_NOSIGNAL);
        char buffer[512];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            if (::write(report[1], buffer, static_cast<std::size_t>(n)) != n) break;
        ::_exit(0);
    }
    ::close(report[1]);
    Answer answer;
    char buffer[512];
    // Reads until the child has ended and with it the pipe's last writing end. This comes before
    // waitpid, as a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) answer.bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    answer.connected = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return answer;
}

TEST_F(ConsoleClientTest, OnlyTheDoorsOwnUserAndRootAreAnswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    // Nobody must be able to reach the socket for the door's own check to be what refuses it.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
    // Has to be open before the door starts, whereas the console directory and the socket can be
    // opened only afterwards, when the door has made them.
    ASSERT_EQ(::chmod(runtime_.c_str(), 0777), 0);
    start_door();
    std::vector<ConsoleSocket> sockets = console_sockets(console_directory_path());
    ASSERT_EQ(sockets.size(), 1u);
    ASSERT_EQ(::chmod(console_directory_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sockets[0].path.c_str(), 0777), 0);

    Answer stranger = hello_as(sockets[0].path, NOBODY);
    // The connection itself must succeed, otherwise the empty answer would only show that file
    // permissions kept the stranger out.
    EXPECT_TRUE(stranger.connected);
    EXPECT_EQ(stranger.bytes, "") << "another user was answered";
    Answer owner = hello_as(sockets[0].path, ::geteuid());
    ASSERT_FALSE(owner.bytes.empty());
    // The first byte of an answer is its frame type.
    EXPECT_EQ(static_cast<std::uint8_t>(owner.bytes[0]), cp::WELCOME);
    EXPECT_TRUE(door_->running());
}

TEST_F(ConsoleClientTest, RootIsAnsweredByAnotherUsersDoorAndOthersCannotReachIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    // The door runs as another user here and has to make its console directory inside the runtime
    // directory, so both levels are opened to everyone.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(runtime_.c_str(), 0777), 0);
    start_door(true);
    struct stat directory {};
    ASSERT_EQ(::stat(console_directory_path().c_str(), &directory), 0);
    // The door made the directory itself, under its own user, and with mode 0700 the other
    // ordinary users are kept out.
    EXPECT_EQ(directory.st_uid, NOBODY);
    EXPECT_EQ(directory.st_mode & 07777, 0700u);
    // Root lists another user's directory by its path; the door answers root.
    std::vector<ConsoleSocket> sockets = console_sockets(console_directory_path());
    ASSERT_EQ(sockets.size(), 1u);
    Answer root = hello_as(sockets[0].path, 0);
    ASSERT_FALSE(root.bytes.empty());
    EXPECT_EQ(static_cast<std::uint8_t>(root.bytes[0]), cp::WELCOME);
}

TEST_F(ConsoleClientTest, ClientStreamsThatBreakTheRulesNeverStopTheDoor) {
    start_door();
    std::vector<ConsoleSocket> sockets = console_sockets(console_directory_path());
    ASSERT_EQ(sockets.size(), 1u);
    // A correct hello that asks to attach, where hello_as asks only for a description. The cases
    // that break the rules later in the stream start with it.
    const std::string hello = {static_cast<char>(cp::HELLO), 2, 0, static_cast<char>(cp::VERSION),
                               static_cast<char>(cp::MODE_ATTACH)};
    struct Case {
        const char* name;
        std::string bytes;
        bool endless;
    };
    // The byte counts are given because the frames hold zero bytes, at which a plain literal would
    // end. The overlong frame claims 0xffff = 65535 bytes and is followed by 70000, more than it
    // asks for.
    const Case cases[] = {
        {"keys before the hello", std::string("\x02\x01\x00x", 4), false},
        {"another version", std::string("\x01\x02\x00\x09\x01", 5), false},
        {"a frame longer than any", std::string("\x01\xff\xff", 3) + std::string(70000, 'x'), false},
        {"an unknown frame", hello + std::string("\x7f\x00\x00", 3), false},
        {"a hello and then silence", hello, false},
        {"nothing at all", "", false},
        {"keys without end", hello, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = console_connect(sockets[0].path);
        ASSERT_GE(fd, 0);
        std::string keys;
        // A key frame filled to the largest payload a client may send, repeated in the endless
        // case.
        cp::append_frame(keys, cp::KEYS, std::string(cp::CLIENT_PAYLOAD_MAX, 'x'));
        ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        std::int64_t until = ChildProcess::now_ms() + 400;
        std::size_t before = caller_.received().size();
        while (ChildProcess::now_ms() < until) {
            // The door may have closed the connection or stopped reading by now. MSG_NOSIGNAL
            // keeps the first from killing the test with SIGPIPE, and MSG_DONTWAIT keeps the
            // second from blocking it.
            if (c.endless) ::send(fd, keys.data(), keys.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // Reads the caller's stream for 5 ms a turn, which paces the sending as well as
            // gathering the frames counted below.
            caller_.receive_until([](const std::string&) { return false; }, std::chrono::milliseconds(5));
        }
        // The caller was served all the while, and the door still answers a listing.
        EXPECT_GT(caller_.received().size(), before + FRAME.size());
        // The listing runs while the bad connection is still open, so the door has to answer a
        // second client beside it.
        CommandResult listing = run_command({binary_path("zelvoran-console")}, {runtime_entry()});
        EXPECT_NE(listing.output.find(std::to_string(door_->pid())), std::string::npos) << listing.output;
        EXPECT_TRUE(door_->running());
        ::close(fd);
    }
}

TEST_F(ConsoleClientTest, ASocketLeftByAKilledDoorGoesAtTheNextListing) {
    start_door();
    std::vector<ConsoleSocket> sockets = console_sockets(console_directory_path());
    ASSERT_EQ(sockets.size(), 1u);
    door_->signal(SIGKILL);
    ASSERT_TRUE(door_->wait_exit());
    ASSERT_EQ(::access(sockets[0].path.c_str(), F_OK), 0) << "a killed door cannot remove its socket";

    CommandResult listing = run_command({binary_path("zelvoran-console")}, {runtime_entry()});
    EXPECT_EQ(listing.output.find(" " + std::to_string(door_->pid()) + " "), std::string::npos) << listing.output;
    EXPECT_NE(::access(sockets[0].path.c_str(), F_OK), 0) << "the stale socket is still there";
}

TEST_F(ConsoleClientTest, ASocketLeftByAKilledDoorGoesWhenTheNextDoorStarts) {
    start_door();
    std::vector<ConsoleSocket> sockets = console_sockets(console_directory_path());
    ASSERT_EQ(sockets.size(), 1u);
    door_->signal(SIGKILL);
    ASSERT_TRUE(door_->wait_exit());
    ASSERT_EQ(::access(sockets[0].path.c_str(), F_OK), 0);

    // A new port, so the second door's start does not depend on the first one's port being free
    // again.
    port_ = free_tcp_port();
    TcpCaller next_caller;
    start_door(false, &next_caller);
    EXPECT_NE(::access(sockets[0].path.c_str(), F_OK), 0) << "the stale socket is still there";
    // Exactly one socket is left, the new door's. Both doors are node 1, so the pid is what tells
    // the two names apart; the added space is the one socket_files puts after each name.
    EXPECT_EQ(socket_files(), console_socket_name(1, door_->pid()) + " ");
}

// Bytes below 32 in `text` other than line ends.
std::string control_bytes_in(const std::string& text) {
    std::string found;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\n') found += "\\x" + std::to_string(static_cast<unsigned char>(ch)) + " ";
    return found;
}

const std::string RETITLE_AND_CLEAR = "EVE\x1b]0;owned\x07\x1b[2J";

// A door of this kit takes the name from its drop file without the control characters.
TEST_F(ConsoleClientTest, ACallersNameFromTheDropFileIsListedWithoutItsControlBytes) {
    folder_.write("DORINFO1.DEF", "Zelvoran BBS\r\nSue\r\nSysop\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\n" +
                                      RETITLE_AND_CLEAR + "\r\nX\r\nSpringfield\r\n1\r\n30\r\n20\r\n-1\r\n");
    start_door(false, nullptr, {"ZELVORAN_DROP_FILE=" + folder_.file("DORINFO1.DEF")});
    CommandResult listing = run_command({binary_path("zelvoran-console")}, {runtime_entry()});
    EXPECT_EQ(control_bytes_in(listing.output), "") << listing.output;
    EXPECT_NE(listing.output.find("EVE?]0;OWNED??[2J X"), std::string::npos) << listing.output;
}

// A door that sends its texts raw, as a door of an older kit may: the client escapes them.
TEST_F(ConsoleClientTest, TextsADoorSendsRawAreListedEscaped) {
    std::string directory = console_directory_path();
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    std::string path = directory + "/" + console_socket_name(7, ::getpid());
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    cp::DoorDescription door;
    door.role = cp::ROLE_DESCRIBED;
    door.node = 7;
    door.pid = static_cast<std::uint32_t>(::getpid());
    door.user_name = RETITLE_AND_CLEAR;
    door.door_name = "old\x1b[5m\x9b" "2J";
    door.caller_address = "10.0.0.1\r\n\x7f";
    std::string welcome;
    cp::append_frame(welcome, cp::WELCOME, cp::welcome_payload(door));
    // Every connection (a look for a stale socket, the listing's hello) gets the welcome, however
    // many the listing makes, until the test shuts the listener down.
    std::thread old_door([&] {
        for (;;) {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            ::send(fd, welcome.data(), welcome.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    });
    CommandResult listing = run_command({binary_path("zelvoran-console")}, {runtime_entry()});
    ::shutdown(listener, SHUT_RDWR);
    old_door.join();
    ::close(listener);
    EXPECT_EQ(control_bytes_in(listing.output), "") << listing.output;
    EXPECT_NE(listing.output.find("EVE^[]0;owned^G^[[2J"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("old^[[5m\\x9B2J"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("10.0.0.1^M^J^?"), std::string::npos) << listing.output;
}

// A raw client that attaches: its connection and the role the welcome gave, -1 when none came.
struct RawClient {
    int fd = -1;
    int role = -1;
};
RawClient attach_raw(const std::string& socket_path) {
    RawClient client;
    client.fd = console_connect(socket_path);
    if (client.fd < 0) return client;
    const char hello[] = {static_cast<char>(cp::HELLO), 2, 0, static_cast<char>(cp::VERSION),
                          static_cast<char>(cp::MODE_ATTACH)};
    ::send(client.fd, hello, sizeof hello, MSG_NOSIGNAL);
    cp::DoorMessages messages;
    std::int64_t until = ChildProcess::now_ms() + 3000;
    while (ChildProcess::now_ms() < until && messages.room() > 0) {
        pollfd wanted{client.fd, POLLIN, 0};
        if (::poll(&wanted, 1, 50) <= 0) continue;
        ssize_t got = ::recv(client.fd, messages.space(), messages.room(), 0);
        if (got <= 0) break;
        messages.filled(static_cast<std::size_t>(got));
        cp::DoorMessages::Message message = messages.next();
        if (message.kind == cp::DoorMessages::Kind::welcome) {
            client.role = message.door.role;
            break;
        }
    }
    return client;
}

// True once the door has closed `fd` (what it sent meanwhile is read and dropped).
bool closed_by_door(int fd) {
    std::int64_t until = ChildProcess::now_ms() + 3000;
    char chunk[8192];
    while (ChildProcess::now_ms() < until) {
        pollfd wanted{fd, POLLIN, 0};
        if (::poll(&wanted, 1, 50) <= 0) continue;
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) return true;
    }
    return false;
}

TEST_F(ConsoleClientTest, WatchersLeftOpenNeverKeepTheSysopOut) {
    start_door();
    std::vector<ConsoleSocket> sockets = console_sockets(console_directory_path());
    ASSERT_EQ(sockets.size(), 1u);
    std::vector<RawClient> clients;
    for (int place = 0; place < 8; ++place) {
        clients.push_back(attach_raw(sockets[0].path));
        EXPECT_EQ(clients.back().role, place == 0 ? cp::ROLE_KEYBOARD : cp::ROLE_WATCHER) << "client " << place;
    }
    // Every place is taken: the first watcher goes for the one that comes now.
    RawClient latest = attach_raw(sockets[0].path);
    EXPECT_EQ(latest.role, cp::ROLE_WATCHER) << "the new client was turned away";
    EXPECT_TRUE(closed_by_door(clients[1].fd)) << "the oldest watcher was kept";
    // With the keyboard gone, the next client types.
    ::close(clients[0].fd);
    clients[0].fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawClient typist = attach_raw(sockets[0].path);
    EXPECT_EQ(typist.role, cp::ROLE_KEYBOARD);
    for (RawClient& client : clients)
        if (client.fd >= 0) ::close(client.fd);
    ::close(latest.fd);
    ::close(typist.fd);
    EXPECT_TRUE(door_->running());
}

// Root's client reaches the doors of every user, each in its own runtime directory (as
// /run/user/UID), and says which are there when the one asked for is not.
TEST_F(ConsoleClientTest, RootListsAndAttachesToTheDoorsOfEveryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    std::string users = folder_.file("users");
    std::string root_runtime = users + "/0", nobody_runtime = users + "/" + std::to_string(NOBODY);
    ASSERT_EQ(::mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root_runtime.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(nobody_runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(nobody_runtime.c_str(), NOBODY, NOBODY), 0);
    start_door(true, nullptr, {}, nobody_runtime);
    std::string pid = std::to_string(door_->pid());
    std::string root_entry = "XDG_RUNTIME_DIR=" + root_runtime;

    CommandResult listing = run_command({binary_path("zelvoran-console")}, {root_entry});
    std::size_t at = listing.output.find("\n1     " + pid + " ");
    ASSERT_NE(at, std::string::npos) << listing.output;
    std::string line = listing.output.substr(at + 1, listing.output.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" nobody "), std::string::npos) << line;
    EXPECT_NE(line.find("UNKNOWN"), std::string::npos) << line;

    CommandResult missing = run_command({"sh", "-c", binary_path("zelvoran-console") + " 200 2>&1"}, {root_entry});
    EXPECT_NE(missing.output.find("no door of any user runs on node 200"), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find("node 1 (process " + pid + ", user nobody)"), std::string::npos) << missing.output;

    std::unique_ptr<TmuxSession> client = client_pane("client", pid, root_entry);
    ASSERT_TRUE(shows_the_door(*client));
    client->send_keys("F9");
    ASSERT_TRUE(door_->wait_exit());
    expect_terminal_given_back("client");
}

}  // namespace

namespace {

// A Unix socket at `path`, listening when `listen` is set; its descriptor (closed by the test).
int socket_file(const std::string& path, bool listen) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    if (listen) ::listen(fd, 1);
    return fd;
}

// The id of a process that has ended and been reaped.
pid_t gone_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

// A start looks at the process ids alone; the listing also finds a socket nobody listens on
// whose id another process has taken since.
TEST(ConsoleSocketsTest, AStartRemovesTheSocketsOfGoneDoorsAndTheListingAlsoTheUnanswered) {
    struct Case {
        const char* name;
        bool door_gone;
        bool listening;
        bool kept_by_start;
        bool kept_by_listing;
    };
    const Case cases[] = {
        {"a gone door's, listened on by another", true, true, false, false},
        {"a gone door's, silent", true, false, false, false},
        {"a running process's id, silent", false, false, true, false},
        {"a running door's", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory folder;
        const pid_t pid = c.door_gone ? gone_pid() : ::getpid();
        const std::string path = folder.file(console_socket_name(3, pid));
        int fd = socket_file(path, c.listening);
        ASSERT_GE(fd, 0);
        console_sockets_remove_gone(folder.path());
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.kept_by_start);
        std::vector<ConsoleSocket> listed = console_sockets(folder.path());
        EXPECT_EQ(listed.size(), c.kept_by_listing ? 1u : 0u);
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.kept_by_listing);
        ::close(fd);
    }
}
