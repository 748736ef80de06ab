// Waiting for a program that the engine means to wait for: how it came to its end, and that
// nothing of its group runs once the wait returns, also when it was asked to stop or ran out of
// time.
#include "system/run_program.h"

#include "ended_processes.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <csignal>

namespace fs = std::filesystem;
using namespace kst;
using namespace std::chrono_literals;

TEST(WaitForProgram, LeavesNothingOfTheProgramsGroupHoweverItEnds) {
    bvs::test::TempMachine machine;
    const fs::path pids = machine.root() / "pids";
    struct Case {
        const char* name;
        bool ignoresTerm;                ///< the program ignores SIGTERM
        bool exits;                      ///< it exits by itself, else it waits for its child
        bool stop;                       ///< the caller asks it to stop once it runs
        std::chrono::milliseconds limit; ///< the time it has
        ProgramEnd end;
        int exitCode;
    };
    const Case cases[] = {
        {"ends by itself", false, true, false, 60s, ProgramEnd::Ended, 3},
        {"stops when asked", false, false, true, 60s, ProgramEnd::Stopped, 128 + SIGTERM},
        {"ignores the request", true, false, true, 60s, ProgramEnd::Killed, 128 + SIGKILL},
        {"runs out of time", true, false, false, 1s, ProgramEnd::TimedOut, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(pids);
        // Every program starts a child that ignores SIGTERM and names both in `pids`.
        bvs::process::SpawnOptions options;
        options.endsWithCaller = true;
        options.arguments = {"-c",
                             std::string(c.ignoresTerm ? "trap '' TERM; " : "") +
                                 "(trap '' TERM; exec sleep 60) & echo $$ $! > \"$0.part\"; "
                                 "mv \"$0.part\" \"$0\"; " +
                                 (c.exits ? "exit 3" : "wait"),
                             pids.string()};
        bvs::process::Child program = bvs::process::spawn("/bin/sh", options);
        const ProgramWait waited = WaitForProgram(
            program, c.limit, [&] { return c.stop && fs::exists(pids); }, 200ms);
        EXPECT_EQ(waited.end, c.end);
        EXPECT_EQ(waited.exitCode, c.exitCode);
        const std::vector<pid_t> started = bvs::test::processIds(pids);
        EXPECT_EQ(started.size(), 2u);
        EXPECT_TRUE(bvs::test::processesEnd(started));
    }
}
