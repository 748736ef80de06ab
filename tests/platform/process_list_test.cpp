// The machine's processes: programs started from the machine's drives, found by file name
// without regard to case; host programs and programs of other machines are not among them.
#include "process/process_list.h"
#include "sleeping_program.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace bvs;

TEST(ProcessList, SeesProgramsOfItsOwnMachineOnly) {
    test::TempMachine m;
    const fs::path tools = m.root() / "drive_c/Tools";
    fs::create_directories(tools);
    const fs::path copy = fs::weakly_canonical(tools) / "Sleeper.exe";
    fs::copy_file(test::hostSleep(), copy);

    test::SleepingProgram host(test::hostSleep());
    test::SleepingProgram mine(copy);
    ASSERT_TRUE(mine.running());
    ASSERT_TRUE(host.running());

    EXPECT_TRUE(process::isMachineProcessRunning("SLEEPER.EXE"));
    EXPECT_TRUE(process::isMachineProcessRunning("sleeper.exe"));
    // A name with a folder never matches; the host's own program is not the machine's.
    EXPECT_FALSE(process::isMachineProcessRunning("C:\\Tools\\Sleeper.exe"));
    EXPECT_FALSE(process::isMachineProcessRunning("sleep"));
    bool listed = false;
    for (const auto& p : process::machineProcesses()) {
        EXPECT_NE(p.pid, host.pid());
        listed = listed || p.pid == mine.pid();
    }
    EXPECT_TRUE(listed);

    // Another machine does not see it.
    test::TempMachine other;
    EXPECT_FALSE(process::isMachineProcessRunning("Sleeper.exe"));
}
