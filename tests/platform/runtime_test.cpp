// SPDX-License-Identifier: MIT
// The runtime: exit chain and halt, heap, command line, random generator, DOS services, module
// state, the test machine's clock and the real one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host/host.h"
#include "platform/module_state.h"
#include "platform/runtime.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace tmach = test_machine;

namespace {

class RuntimeTest : public KitTest {};

// Three modules joining the chain as the kit's modules do: save, install, put back when run.
ExitProc saved_a, saved_b, saved_c;
void exit_a() {
    std::fprintf(stderr, "A%u;", exit_code);
    exit_proc = saved_a;
}
void exit_b() {
    std::fprintf(stderr, "B;");
    exit_proc = saved_b;
}
void exit_c() {
    std::fprintf(stderr, "C;");
    exit_proc = saved_c;
}
void join_all() {
    saved_a = exit_proc;
    exit_proc = exit_a;
    saved_b = exit_proc;
    exit_proc = exit_b;
    saved_c = exit_proc;
    exit_proc = exit_c;
}

TEST_F(RuntimeTest, ExitChainRunsEachProcedureOnceInOrder) {
    join_all();
    EXPECT_EXIT(halt(7), ::testing::ExitedWithCode(7), "^C;B;A7;$");
}

void exit_halting_again() {
    std::fprintf(stderr, "H;");
    exit_proc = saved_a;
    halt(3);
}

TEST_F(RuntimeTest, HaltInsideAnExitProcedureGoesOnWithTheChainAndTakesTheNewCode) {
    saved_b = nullptr;
    exit_proc = exit_b;
    saved_a = exit_proc;
    exit_proc = exit_halting_again;
    EXPECT_EXIT(halt(9), ::testing::ExitedWithCode(3), "^H;B;$");
}

void exit_changing_code() { exit_code = 42; }

TEST_F(RuntimeTest, ExitProcedureMayChangeTheExitCode) {
    exit_proc = exit_changing_code;
    EXPECT_EXIT(halt(0), ::testing::ExitedWithCode(42), "");
}

TEST_F(RuntimeTest, HaltWithAnEmptyChain) {
    EXPECT_EXIT(halt(0), ::testing::ExitedWithCode(0), "");
}

TEST_F(RuntimeTest, HeapCountsBlocksAndGivesThemBack) {
    void* a = allocate(100);
    void* b = allocate(4000);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(tmach::heap_in_use(), 4100u);
    release(a, 100);
    EXPECT_EQ(tmach::heap_in_use(), 4000u);
    release(b, 4000);
    EXPECT_EQ(tmach::heap_in_use(), 0u);
}

TEST_F(RuntimeTest, SpentHeapEndsWith203ThroughTheExitChain) {
    tmach::set_heap_limit(5000);
    allocate(4000);
    exit_proc = [] { std::fprintf(stderr, "chain ran;"); };
    EXPECT_EXIT(allocate(1001), ::testing::ExitedWithCode(203), "chain ran;.*runtime error 203");
}

TEST_F(RuntimeTest, HeapUpToTheLimitIsFine) {
    tmach::set_heap_limit(5000);
    allocate(4000);
    allocate(1000);
    EXPECT_EQ(tmach::heap_in_use(), 5000u);
}

TEST_F(RuntimeTest, BindGivesTheHeapBack) {
    allocate(1000);
    tmach::bind();
    EXPECT_EQ(tmach::heap_in_use(), 0u);
}

TEST_F(RuntimeTest, Parameters) {
    tmach::set_command_line({"1", "2400", "ZELVORAN.ANS", "PROMPT.TXT"});
    EXPECT_EQ(param_count(), 4);
    EXPECT_EQ(param_text(1), "1");
    EXPECT_EQ(param_text(2), "2400");
    EXPECT_EQ(param_text(4), "PROMPT.TXT");
    EXPECT_EQ(param_text(5), "");
    EXPECT_EQ(param_text(200), "");
}

TEST_F(RuntimeTest, ParametersAreRunsOfBytesAboveBlank) {
    tmach::set_command_line({"  a\tb", "", "c\x01" "d  "});
    EXPECT_EQ(param_count(), 4);
    EXPECT_EQ(param_text(1), "a");
    EXPECT_EQ(param_text(2), "b");
    EXPECT_EQ(param_text(3), "c");
    EXPECT_EQ(param_text(4), "d");
}

TEST_F(RuntimeTest, NoParameters) {
    EXPECT_EQ(param_count(), 0);
    EXPECT_EQ(param_text(1), "");
}

TEST_F(RuntimeTest, PlatformStartOnTheTestMachineTakesArgumentsWhenGiven) {
    char program[] = "door";
    char one[] = "3";
    char two[] = "19200";
    char* argv[] = {program, one, two, nullptr};
    platform_start(3, argv);
    EXPECT_EQ(param_count(), 2);
    EXPECT_EQ(param_text(2), "19200");
    // The test machine stays bound: its clock and its keyboard.
    const std::uint64_t before = test_machine::now_ms();
    console_delay(30);
    EXPECT_EQ(test_machine::now_ms(), before + 30);
    test_machine::push_key('k');
    EXPECT_TRUE(console_key_pressed());
}

TEST_F(RuntimeTest, RandomDependsOnlyOnTheSeed) {
    random_seed = 0;
    // seed*134775813+1 from 0: 1, then 134775814, ...
    EXPECT_EQ(random(10), 0);
    EXPECT_EQ(random_seed, 1);
    EXPECT_EQ(random(10), static_cast<std::uint16_t>((134775814ull * 10) >> 32));
    random_seed = 1234;
    std::uint16_t first[20];
    for (auto& v : first) v = random(100);
    random_seed = 1234;
    for (std::uint16_t v : first) EXPECT_EQ(random(100), v);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(random(7), 7);
    EXPECT_EQ(random(0), 0);
}

// On Linux, without the test machine: the time of day is the system's local time, and it turns
// with the seconds (it is worked out once a second; one that never turned would stop the time
// left).
TEST(HostClockTest, TimeOfDayIsTheLocalTimeAndTurnsWithTheSeconds) {
    constexpr int SECONDS_PER_DAY = 24 * 60 * 60;
    std::uint16_t h, m, s, hs;
    dos_get_time(h, m, s, hs);
    const std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const int apart = ((h * 60 + m) * 60 + s - ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) +
                       SECONDS_PER_DAY) % SECONDS_PER_DAY;
    EXPECT_TRUE(apart <= 1 || apart >= SECONDS_PER_DAY - 1) << h << ":" << m << ":" << s;

    const std::uint16_t first = s;
    std::uint16_t later = s;
    for (int look = 0; look < 300 && later == first; ++look) {
        usleep(10'000);
        dos_get_time(h, m, later, hs);
    }
    EXPECT_NE(later, first);
}

TEST_F(RuntimeTest, TimeOfDayFollowsTheTestClock) {
    std::uint16_t h, m, s, hs;
    dos_get_time(h, m, s, hs);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(hs, 0);
    tmach::advance_ms(61 * 1000 + 230);
    dos_get_time(h, m, s, hs);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(hs, 23);
    tmach::set_time_of_day(23, 59, 59, 50);
    tmach::advance_ms(600);
    dos_get_time(h, m, s, hs);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(hs, 10);
}

TEST_F(RuntimeTest, EnvironmentVariables) {
    setenv("ZELVORAN_TEST_VALUE", "C:\\COMMAND.COM", 1);
    EXPECT_EQ(dos_get_env(Text("ZELVORAN_TEST_VALUE")), "C:\\COMMAND.COM");
    unsetenv("ZELVORAN_TEST_VALUE");
    EXPECT_EQ(dos_get_env(Text("ZELVORAN_TEST_VALUE")), "");
    EXPECT_EQ(dos_get_env(Text("")), "");
}

TEST_F(RuntimeTest, ExecRunsTheProgramWithTheTailSplitIntoWords) {
    // The script's exit status is its number of arguments: the tail reaches no shell.
    write_file("count.sh", "#!/bin/sh\nexit $#\n");
    chmod("count.sh", 0755);
    std::string program = dir() + "/count.sh";
    dos_exec(Text(std::string_view(program)), Text(" /KPrompt [ZELVORAN] $P$G;rm -rf x"));
    EXPECT_EQ(dos_error(), 0);
    EXPECT_EQ(dos_exit_status(), 5);
}

TEST_F(RuntimeTest, ExecOfAMissingProgramIsADosError) {
    dos_exec(Text("/no/such/program"), Text(""));
    EXPECT_EQ(dos_error(), 2);
    dos_exec(Text(""), Text(""));
    EXPECT_EQ(dos_error(), 2);
    dos_swap_vectors();
}

TEST_F(RuntimeTest, ExecOfAFailingProgramGivesItsExitStatus) {
    dos_exec(Text("false"), Text(""));
    EXPECT_EQ(dos_error(), 0);
    EXPECT_EQ(dos_exit_status(), 1);
}

struct SampleState {
    int counter = 5;
    char name[8] = "load";
};
constinit SampleState sample;
ZELVORAN_MODULE_STATE(sample);

TEST_F(RuntimeTest, ModuleStateGoesBackToItsLoadImage) {
    sample.counter = 99;
    sample.name[0] = 'X';
    exit_proc = exit_a;
    random_seed = 77;
    module_state_restore_all();
    EXPECT_EQ(sample.counter, 5);
    EXPECT_STREQ(sample.name, "load");
    EXPECT_EQ(exit_proc, nullptr);
    EXPECT_EQ(random_seed, 0);
}

TEST_F(RuntimeTest, BindPutsTheConsoleBack) {
    console_window(5, 5, 10, 10);
    console_foreground(30);
    console_write("x");
    console_set_text_mode(TEXT_MODE_MONO);
    tmach::push_key('k');
    tmach::advance_ms(5000);
    tmach::bind();
    EXPECT_EQ(console_attribute(), 0x07);
    EXPECT_EQ(console_text_mode(), TEXT_MODE_CO80);
    EXPECT_EQ(tmach::cursor_column(), 1);
    EXPECT_EQ(tmach::cursor_row(), 1);
    EXPECT_EQ(tmach::keys_pending(), 0u);
    EXPECT_EQ(tmach::now_ms(), 0u);
    console_goto(80, 25);
    EXPECT_EQ(tmach::cursor_column(), 80);
    EXPECT_TRUE(io_checking());
}

}  // namespace
