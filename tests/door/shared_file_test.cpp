// SPDX-License-Identifier: MIT
// Files shared by nodes: the lock shuts out a second holder, in this program and in another, until
// it is given up; a replaced file is the old one or the new one whole, never a part.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "door/shared_file.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"
#include "support/kit_test.h"
#include "testing/program_end.h"

using namespace zelvoran;

namespace {

const Text LOCK_NAME("SCORES.LCK");

using SharedFileTest = KitTest;

TEST_F(SharedFileTest, TheLockShutsOutASecondHolderUntilGivenUp) {
    FileLock first(LOCK_NAME);
    ASSERT_TRUE(first.held());

    std::uint64_t before = test_machine::now_ms();
    FileLock second(LOCK_NAME, 200);
    EXPECT_FALSE(second.held());
    EXPECT_GE(test_machine::now_ms() - before, 200u) << "the second waits its time in the console's delay";

    // Another node's program, holding nothing yet, cannot have it either.
    auto other_node = [] { halt(FileLock(LOCK_NAME, 0).held() ? 1 : 0); };
    EXPECT_EQ(test_machine::run_to_end(other_node).exit_code, 0);

    first.release();
    EXPECT_EQ(test_machine::run_to_end(other_node).exit_code, 1);
    FileLock third(LOCK_NAME, 0);
    EXPECT_TRUE(third.held());
}

TEST_F(SharedFileTest, AReplacementTakesThePlaceWholeOnCommitAndLeavesTheOldOtherwise) {
    write_file("SCORES.DAT", "old\r\n");
    {
        FileReplacement dropped(Text("SCORES.DAT"));
        write_line(dropped.file(), "half");
        EXPECT_TRUE(file_exists("SCORES.$$$"));
    }
    EXPECT_EQ(read_file("SCORES.DAT"), "old\r\n");
    EXPECT_FALSE(file_exists("SCORES.$$$"));

    FileReplacement replacement(Text("SCORES.DAT"));
    write_line(replacement.file(), "new");
    EXPECT_EQ(read_file("SCORES.DAT"), "old\r\n") << "unchanged until the commit";
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ(read_file("SCORES.DAT"), "new\r\n");
    EXPECT_FALSE(file_exists("SCORES.$$$"));
    EXPECT_FALSE(replacement.commit()) << "once only";
}

TEST_F(SharedFileTest, ACommitThatCannotRenameKeepsTheOld) {
    ASSERT_EQ(mkdir("SCORES", 0755), 0);  // a folder cannot be replaced by a file
    write_file("SCORES/keep", "kept");
    FileReplacement replacement(Text("SCORES"));
    write_line(replacement.file(), "new");
    EXPECT_FALSE(replacement.commit());
    EXPECT_EQ(read_file("SCORES/keep"), "kept");
    EXPECT_FALSE(file_exists("SCORES.$$$"));
}

TEST(ReplacementName, TheExtensionBecomesDollarsOrDollarsAreAdded) {
    struct Case {
        const char* name;
        const char* temporary;
    };
    const Case cases[] = {
        {"SCORES.DAT", "SCORES.$$$"},       {"scores", "scores.$$$"},
        {"data.d/scores", "data.d/scores.$$$"}, {".hidden", ".hidden.$$$"},
        {"C:\\BBS\\TOP.TXT", "C:\\BBS\\TOP.$$$"}, {"a.b.c", "a.b.$$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacement_name(Text(c.name)).view(), c.temporary);
    }
}

}  // namespace
