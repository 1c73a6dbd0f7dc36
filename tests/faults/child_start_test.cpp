// SPDX-License-Identifier: MIT
// The tests' child processes: a child that cannot be started says why on its standard error, and
// one run as "nobody" starts even when its program lies where only root may enter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace {

struct StartCase {
    const char* name;
    std::string program;
    std::string directory;
    int exit_code;
    std::string says;
};

TEST(ChildStart, AChildThatCannotBeStartedSaysWhy) {
    const StartCase cases[] = {
        {"no such program", "/nonexistent/zelvoran-program", "", 127,
         "cannot run /nonexistent/zelvoran-program: No such file or directory"},
        {"no such directory", "/bin/true", "/nonexistent/zelvoran-folder", 126,
         "cannot enter /nonexistent/zelvoran-folder: No such file or directory"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions options;
        options.arguments = {c.program};
        options.directory = c.directory;
        ChildProcess child(options);
        ASSERT_TRUE(child.wait_exit());
        ASSERT_TRUE(WIFEXITED(child.status())) << describe_status(child.status());
        EXPECT_EQ(WEXITSTATUS(child.status()), c.exit_code);
        EXPECT_NE(child.stderr_text().find(c.says), std::string::npos) << child.stderr_text();
    }
}

// As root the child becomes "nobody", who cannot enter a folder of mode 0700 (a clone in /root);
// as any other user it runs as that user. Either way it runs.
TEST(ChildStart, AnUnprivilegedChildRunsAProgramInAFolderOnlyItsOwnerMayEnter) {
    ScratchDirectory scratch;  // mode 0700
    const std::string program = scratch.file("true");
    std::filesystem::copy_file("/bin/true", program);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0700), 0);
    ChildOptions options;
    options.arguments = {program};
    options.directory = "/";
    options.unprivileged = true;
    ChildProcess child(options);
    ASSERT_TRUE(child.wait_exit());
    EXPECT_EQ(describe_status(child.status()), "exit 0") << child.stderr_text();
}

}  // namespace
