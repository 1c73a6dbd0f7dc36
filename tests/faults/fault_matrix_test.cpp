// SPDX-License-Identifier: MIT
// The fault matrix: the demonstration door (and, for the paging prompt, the fault door) with a
// TCP caller on 127.0.0.1, and at each point of a session the caller hangs up, resets the
// connection, the BBS sends SIGHUP, or the door is told to stop with SIGTERM or SIGINT. Every
// case ends through the exit chain with exit code 0, the caller's connection closed by the door,
// and no process left behind; at the paging prompt the fault door also tells that a lost carrier
// (and only that) put the carrier-lost message on the local screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "demo_process.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

enum class Fault { hang_up, reset, sighup, sigterm, sigint };
enum class Point { start_up, screen_file, prompt, paging };

struct FaultCase {
    const char* name;
    Fault fault;
};
constexpr FaultCase FAULTS[] = {
    {"caller hangs up", Fault::hang_up},
    {"connection reset", Fault::reset},
    {"SIGHUP", Fault::sighup},
    {"SIGTERM", Fault::sigterm},
    {"SIGINT", Fault::sigint},
};

struct PointCase {
    const char* name;
    Point point;
};
constexpr PointCase POINTS[] = {
    {"at start-up", Point::start_up},
    {"during the screen file", Point::screen_file},
    {"during the prompt", Point::prompt},
    {"during the paging prompt", Point::paging},
};

constexpr const char* CARRIER_LOST_ROW = "row1=\xFE Carrier's Carried Away... Returning To BBS";
constexpr const char* PROMPT_LINE = "Press Enter to go on";
constexpr const char* PAGING_PROMPT = "Continue, Stop, NonStop?";
constexpr std::size_t BIG_SCREEN_BYTES = 32 * 1024 * 1024;  // more than the sockets can hold

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

class FaultMatrixTest : public KitTest {};

bool start(DemoRun& run, const std::string& here, Point point) {
    if (point == Point::paging) {
        ChildOptions options;
        options.arguments = {FAULT_DOOR_PATH, "1", "2400", "PAGED.TXT", "PROMPT.TXT"};
        options.environment = {"ZELVORAN_COM1=listen:127.0.0.1:0", "ZELVORAN_HEADLESS=1", "FAULT_DOOR=paged"};
        options.unset = {"ZELVORAN_COM2", "ZELVORAN_COM3", "ZELVORAN_COM4"};
        options.directory = here;
        run.door = std::make_unique<ChildProcess>(options);
        if (!run.door->wait_for([&] {
                const std::string& text = run.door->stderr_text();
                std::size_t at = text.find(WAITING_NOTICE);
                return at != std::string::npos && text.find('\n', at) != std::string::npos;
            }))
            return false;
        return run.caller.dial(*run.door, waiting_port(run.door->stderr_text()));
    }
    return start_demo(run, here, {"1", "2400", point == Point::screen_file ? "BIG" : "SCREEN", "PROMPT.TXT"});
}

// Waits until the session has reached the point.
bool reach(DemoRun& run, Point point) {
    switch (point) {
        case Point::start_up: return true;
        case Point::screen_file:
            // The caller takes a little, then stops reading: the door is held sending the file.
            if (!caller_sees(run, "screen-start")) return false;
            run.caller.stop_reading(*run.door);
            return true;
        case Point::prompt: return caller_sees(run, PROMPT_LINE);
        case Point::paging: return caller_sees(run, PAGING_PROMPT);
    }
    return false;
}

void inflict(DemoRun& run, Fault fault) {
    switch (fault) {
        case Fault::hang_up: run.caller.hang_up(); break;
        case Fault::reset: run.caller.reset(); break;
        case Fault::sighup: run.door->signal(SIGHUP); break;
        case Fault::sigterm: run.door->signal(SIGTERM); break;
        case Fault::sigint: run.door->signal(SIGINT); break;
    }
}

TEST_F(FaultMatrixTest, EveryFaultAtEveryPointEndsThroughTheExitChain) {
    write_file("SCREEN", "screen-start\r\n" + numbered_lines(5));
    write_file("BIG", "screen-start\r\n" + std::string(BIG_SCREEN_BYTES, 'x'));
    write_file("PAGED.TXT", numbered_lines(60));
    write_file("PROMPT.TXT", std::string(PROMPT_LINE) + "\r\n");
    for (const PointCase& point : POINTS) {
        for (const FaultCase& fault : FAULTS) {
            SCOPED_TRACE(std::string(fault.name) + " " + point.name);
            DemoRun run;
            ASSERT_TRUE(start(run, dir(), point.point)) << run.door->stderr_text();
            ASSERT_TRUE(reach(run, point.point)) << run.caller.received().substr(0, 2000);
            std::int64_t inflicted_ms = ChildProcess::now_ms();
            inflict(run, fault.fault);
            ASSERT_TRUE(run.door->wait_exit(20'000)) << run.door->stderr_text();
            EXPECT_TRUE(WIFEXITED(run.door->status()) && WEXITSTATUS(run.door->status()) == 0)
                << describe_status(run.door->status()) << " after "
                << ChildProcess::now_ms() - inflicted_ms << " ms\n" << run.door->stderr_text();
            EXPECT_TRUE(run.caller.door_closed()) << "the port was not closed";
            if (point.point == Point::paging) {
                // The fault door tells what the local screen showed at the end.
                bool carrier = fault.fault == Fault::hang_up || fault.fault == Fault::reset ||
                               fault.fault == Fault::sighup;
                const std::string& told = run.door->stderr_text();
                EXPECT_NE(told.find(carrier ? "carrier_was_lost=1" : "carrier_was_lost=0"), std::string::npos) << told;
                EXPECT_EQ(told.find(CARRIER_LOST_ROW) != std::string::npos, carrier) << told;
            }
            EXPECT_TRUE(run.door->group_gone());
        }
    }
}

}  // namespace
