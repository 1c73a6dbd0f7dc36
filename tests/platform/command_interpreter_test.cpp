// SPDX-License-Identifier: MIT
// The DOS command interpreter on the host: COMSPEC's default, prompts in the shell's own form,
// and "/C" and "/K" tails carried out by the shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/kit_test.h"
#include "platform/host/command_interpreter.h"
#include "platform/runtime.h"

using namespace zelvoran;

namespace {

// Checks how a DOS command tail is turned into a POSIX shell call, first as plain translation and
// then by running real shells. The first two tests look only at the prompt text and at the
// InterpreterRun they get back. The fixture tests go through dos_exec and then read dos_error or
// dos_exit_status. For interactive runs the test process swaps its own descriptors 0 and 2 for
// files, since the shell inherits them.
TEST(CommandInterpreter, DosPromptsInTheShellsForm) {
    struct Case {
        const char* dos;
        const char* posix;
    };
    const Case cases[] = {
        {"[ZELVORAN] $P$G", "[ZELVORAN] $PWD> "},
        {"$p$g", "$PWD> "},
        {"$L$B$Q", "<|="},
        {"cost $$5", "cost \\$5"},
        {"two$_lines", "two\nlines"},
        {"$N$T$D$V", ""},
        {"plain", "plain"},
        {"ends in $", "ends in $"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(posix_prompt_from_dos(c.dos), c.posix);
    }
}

TEST(CommandInterpreter, TailsForTheInterpreterAndForOtherPrograms) {
    InterpreterRun run;
    // False means the tail is not one for the interpreter: no /C or /K in it, or a program that is
    // not a shell even though its tail starts with /C.
    EXPECT_FALSE(command_interpreter_run("/bin/sh", " one two", run));
    EXPECT_FALSE(command_interpreter_run("/bin/sh", "", run));
    EXPECT_FALSE(command_interpreter_run("/usr/bin/editor", " /C notes", run));

    ASSERT_TRUE(command_interpreter_run("/bin/sh", " /c echo hi there", run));
    EXPECT_EQ(run.argv, (std::vector<std::string>{"/bin/sh", "-c", "echo hi there"}));

    run = InterpreterRun();
    ASSERT_TRUE(command_interpreter_run("/bin/bash", " /KPrompt [ZELVORAN] $P$G", run));
    EXPECT_EQ(run.argv, (std::vector<std::string>{"/bin/bash", "--rcfile", "", "-i"}));
    EXPECT_NE(run.startup_file_text.find("PS1='[ZELVORAN] $PWD> '"), std::string::npos);
    // Bash is given its startup file by --rcfile, so the environment is not needed; for dash below
    // the flag is true.
    EXPECT_FALSE(run.startup_through_env);

    run = InterpreterRun();
    ASSERT_TRUE(command_interpreter_run("/bin/dash", " /K PROMPT it's", run));
    EXPECT_TRUE(run.startup_through_env);
    // A single quote cannot stand inside single quotes, so it's becomes 'it', an escaped quote,
    // then 's'.
    EXPECT_NE(run.startup_file_text.find("PS1='it'\\''s'"), std::string::npos);
}

class CommandInterpreterRunTest : public KitTest {};

TEST_F(CommandInterpreterRunTest, ComspecDefaultsToTheHostShell) {
    const char* saved = std::getenv("COMSPEC");
    // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer from
    // getenv.
    std::string keep = saved ? saved : "";
    unsetenv("COMSPEC");
    setenv("SHELL", "/bin/sh", 1);
    EXPECT_EQ(dos_get_env("COMSPEC"), "/bin/sh");
    setenv("COMSPEC", "/bin/dash", 1);
    EXPECT_EQ(dos_get_env("COMSPEC"), "/bin/dash");
    if (saved) setenv("COMSPEC", keep.c_str(), 1); else unsetenv("COMSPEC");
}

TEST_F(CommandInterpreterRunTest, SlashCRunsTheCommand) {
    dos_exec("/bin/sh", " /C exit 7");
    EXPECT_EQ(dos_error(), 0);
    EXPECT_EQ(dos_exit_status(), 7);
}

// Runs an interactive shell with the sysop's typing taken from `input`; gives what it printed on
// its standard error, where a shell writes its prompts.
std::string run_interactive(const Text& shell, const Text& tail, const std::string& input) {
    write_file("typed", input);
    int saved_in = dup(0), saved_err = dup(2);
    int in = open("typed", O_RDONLY);
    int err = open("prompts", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(err, 2);
    dos_exec(shell, tail);
    // Put back before returning, so that later test messages reach the real standard error and not
    // the prompts file.
    dup2(saved_in, 0);
    dup2(saved_err, 2);
    close(in);
    close(err);
    close(saved_in);
    close(saved_err);
    return read_file("prompts");
}

TEST_F(CommandInterpreterRunTest, SlashKPromptStaysWithTheZelvoranPrompt) {
    std::string prompts = run_interactive("/bin/sh", " /KPrompt [ZELVORAN] $P$G", "exit 4\n");
    // The shell expands $PWD itself, so the prompt shows the test's folder.
    EXPECT_NE(prompts.find("[ZELVORAN] " + dir() + "> "), std::string::npos) << prompts;
    EXPECT_EQ(dos_exit_status(), 4);
}

TEST_F(CommandInterpreterRunTest, BashKeepsThePromptOverItsStartupFile) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    std::string prompts = run_interactive("/bin/bash", " /KPrompt [ZELVORAN] $P$G", "exit\n");
    EXPECT_NE(prompts.find("[ZELVORAN] " + dir() + "> "), std::string::npos) << prompts;
}

}  // namespace
