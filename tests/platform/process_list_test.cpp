// The machine's processes: programs started from the machine's drives, found by file name
// without regard to case; host programs and programs of other machines are not among them.
#include "process/process_list.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace bvs;

namespace {

// A sleeping child process, ended and reaped when the object goes.
class Sleeper {
  public:
    explicit Sleeper(const fs::path& program) {
        std::string path = program.string(), seconds = "60";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~Sleeper() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
};

// Waits until the child runs its program (a spawned child shows the parent's program until
// then); false when it does not within a few seconds.
bool runsProgram(pid_t pid, const fs::path& program) {
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

fs::path hostSleep() {
    return fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
}

} // namespace

TEST(ProcessList, SeesProgramsOfItsOwnMachineOnly) {
    test::TempMachine m;
    const fs::path tools = m.root() / "drive_c/Tools";
    fs::create_directories(tools);
    const fs::path copy = fs::weakly_canonical(tools) / "Sleeper.exe";
    fs::copy_file(hostSleep(), copy);

    Sleeper host(hostSleep());
    Sleeper mine(copy);
    ASSERT_GT(mine.pid(), 0);
    ASSERT_TRUE(runsProgram(mine.pid(), copy));
    ASSERT_TRUE(runsProgram(host.pid(), fs::canonical(hostSleep())));

    EXPECT_TRUE(process::isMachineProcessRunning("SLEEPER.EXE"));
    EXPECT_TRUE(process::isMachineProcessRunning("sleeper.exe"));
    EXPECT_FALSE(
        process::isMachineProcessRunning("C:\\Tools\\Sleeper.exe")); // a folder never matches
    EXPECT_FALSE(process::isMachineProcessRunning("sleep"));         // the host's program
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
