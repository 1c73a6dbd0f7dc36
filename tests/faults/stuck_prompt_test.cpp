// SPDX-License-Identifier: MIT
// Prompt files that never give the door a line: /dev/zero, which never ends one, and a FIFO
// whose writer never writes. The demonstration door, as a process with a TCP caller on
// 127.0.0.1, still serves its caller while it plays such a prompt: the caller's Enter ends the
// session, and so does the caller's hang-up, each with exit code 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "demo_process.h"
#include "support/kit_test.h"

namespace {

constexpr const char* FIFO_NAME = "PROMPT.FIFO";
// Long enough for the door to be inside its prompt's reads.
constexpr auto INTO_THE_PROMPT = std::chrono::milliseconds(500);

// A FIFO with a writer (the test) that never writes: a read of it waits for ever.
class IdleFifo {
public:
    explicit IdleFifo(const std::string& path) {
        if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~IdleFifo() {
        if (fd_ >= 0) ::close(fd_);
    }
    IdleFifo(const IdleFifo&) = delete;
    IdleFifo& operator=(const IdleFifo&) = delete;
    bool ready() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class StuckPromptTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        write_file("SCREEN", "screen-start\r\n");
    }
};

TEST_F(StuckPromptTest, APromptThatNeverGivesALineLeavesTheDoorServingItsCaller) {
    struct Prompt {
        const char* name;
        const char* file;
    };
    const Prompt prompts[] = {{"/dev/zero", "/dev/zero"}, {"an idle FIFO", FIFO_NAME}};
    struct Ending {
        const char* name;
        bool hang_up;  // else the caller's Enter
    };
    const Ending endings[] = {{"the caller's Enter", false}, {"the caller hangs up", true}};
    for (const Prompt& prompt : prompts) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(prompt.name) + ", " + ending.name);
            IdleFifo fifo(dir() + "/" + FIFO_NAME);
            ASSERT_TRUE(fifo.ready());
            DemoRun run;
            ASSERT_TRUE(start_demo(run, dir(), {"1", "2400", "SCREEN", prompt.file}))
                << run.door->stderr_text();
            ASSERT_TRUE(caller_sees(run, "screen-start")) << run.door->stderr_text();
            std::this_thread::sleep_for(INTO_THE_PROMPT);
            if (ending.hang_up)
                run.caller.hang_up();
            else
                ASSERT_TRUE(run.caller.send("\r"));
            ASSERT_TRUE(run.door->wait_exit(10'000)) << run.door->stderr_text();
            EXPECT_TRUE(WIFEXITED(run.door->status()) && WEXITSTATUS(run.door->status()) == 0)
                << describe_status(run.door->status()) << "\n" << run.door->stderr_text();
            ::unlink((dir() + "/" + FIFO_NAME).c_str());
        }
    }
}

}  // namespace
