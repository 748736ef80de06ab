// Starting programs: Windows command-line splitting, posix_spawn with only the standard streams,
// the machine and its user always handed on, exit codes, background reaping, and documents
// opened through the machine's file associations.
#include "process/command_line.h"
#include "process/shell_open.h"
#include "process/spawn.h"
#include "registry/registry.h"

#include "ended_processes.h"
#include "recorded_runs.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace bvs;
using test::recordedRuns;

TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\" x \"\"", {"", "x", ""}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"abc\" d e", {"abc", "d", "e"}},
        {"a\\\\b d\"e f\"g h", {"a\\\\b", "de fg", "h"}},
        {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {"C:\\Program Files\\x \"C:\\My Dir\\\\\"", {"C:\\Program", "Files\\x", "C:\\My Dir\\"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(process::splitCommandLine(c.line), c.args) << c.line;

    const auto line = process::splitProgramLine("\"C:\\My Tools\\run.exe\" \"%1\" -x");
    EXPECT_EQ(line.program, "C:\\My Tools\\run.exe");
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"%1", "-x"}));
    EXPECT_EQ(process::splitProgramLine("C:\\a\\b.exe").program, "C:\\a\\b.exe");
}

class Spawn : public ::testing::Test {
  protected:
    void SetUp() override { ::unsetenv("BVS_USER"); }
    test::TempMachine machine_;
};

TEST_F(Spawn, ArgumentsFolderAndEnvironmentReachTheChildAsGiven) {
    const fs::path folder = machine_.root() / "work dir";
    fs::create_directories(folder);
    const fs::path before = fs::current_path();
    // A descriptor the parent leaves open (no close-on-exec) must not reach the child.
    const int leak = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 3);

    process::SpawnOptions o;
    o.arguments = {"a b", "", "c\"d"};
    o.workingFolder = folder;
    o.environment =
        std::vector<std::string>{"A=1", "B=2", "BVS_USER=mallory", "BVS_MACHINE=/elsewhere"};
    EXPECT_EQ(process::spawn(TEST_RECORDER, o).wait(), 0);
    ::close(leak);
    EXPECT_EQ(fs::current_path(), before);

    auto runs = recordedRuns(machine_.root());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, o.arguments);
    EXPECT_EQ(runs[0].cwd, folder.string());
    EXPECT_EQ(runs[0].descriptors, (std::vector<int>{0, 1, 2}));
    // Exactly the given entries, the machine and its user replacing what the entries said.
    const std::map<std::string, std::string> env = {{"A", "1"},
                                                    {"B", "2"},
                                                    {"BVS_MACHINE", machine_.root().string()},
                                                    {"BVS_USER", runs[0].env["BVS_USER"]}};
    EXPECT_EQ(runs[0].env, env);
    EXPECT_NE(runs[0].env["BVS_USER"], "mallory");

    // The parent's environment by default; a hidden child runs offscreen, output to /dev/null;
    // a child started as a machine account carries its name.
    ::setenv("SPAWN_TEST_MARK", "here", 1);
    process::SpawnOptions hidden;
    hidden.hidden = true;
    hidden.user = "bvsweb";
    EXPECT_EQ(process::spawn(TEST_RECORDER, hidden).wait(), 0);
    ::unsetenv("SPAWN_TEST_MARK");
    runs = recordedRuns(machine_.root());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].env["SPAWN_TEST_MARK"], "here");
    EXPECT_EQ(runs[1].env["QT_QPA_PLATFORM"], "offscreen");
    EXPECT_EQ(runs[1].env["BVS_USER"], "bvsweb");
    EXPECT_EQ(runs[1].standardOutput, "/dev/null");
}

TEST_F(Spawn, ExitCodesSignalsAndFailures) {
    process::SpawnOptions o;
    o.arguments = {"0", "7"};
    EXPECT_EQ(process::spawn(TEST_SLEEPER, o).wait(), 7);

    o.arguments = {"60"};
    process::Child sleeper = process::spawn(TEST_SLEEPER, o);
    EXPECT_EQ(sleeper.poll(), std::nullopt);
    ::kill(sleeper.pid(), SIGKILL);
    EXPECT_EQ(sleeper.wait(), 128 + SIGKILL);

    try {
        process::spawn(machine_.root() / "missing.exe", {});
        FAIL() << "a missing program started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST_F(Spawn, AChildNobodyWaitsForIsReaped) {
    process::SpawnOptions o;
    o.arguments = {"0"};
    pid_t pid;
    {
        process::Child child = process::spawn(TEST_SLEEPER, o);
        pid = child.pid();
    } // let go without waiting
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !fs::exists("/proc/" + std::to_string(pid));
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the ended child stayed a zombie";
}

// A child whose group ends with its caller leaves nothing behind: what it started (a sleep that
// ignores SIGTERM) ends once the caller has waited for the child, and the whole group once the
// caller gives up on a child that still runs.
TEST_F(Spawn, AGroupThatEndsWithItsCallerLeavesNothing) {
    const fs::path pids = machine_.root() / "pids";
    for (const bool givenUp : {false, true}) {
        SCOPED_TRACE(givenUp ? "given up" : "waited for");
        fs::remove(pids);
        process::SpawnOptions o;
        o.endsWithCaller = true;
        o.arguments = {"-c",
                       "(trap '' TERM; exec sleep 60) & echo $$ $! > \"$0.part\"; "
                       "mv \"$0.part\" \"$0\"; " +
                           std::string(givenUp ? "wait" : "exit 3"),
                       pids.string()};
        process::Child child = process::spawn("/bin/sh", o);
        if (givenUp) {
            for (int i = 0; i < 1000 && !fs::exists(pids); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            child.detach();
        } else {
            EXPECT_EQ(child.wait(), 3);
        }
        const std::vector<pid_t> started = test::processIds(pids);
        EXPECT_EQ(started.size(), 2u);
        EXPECT_TRUE(test::processesEnd(started));
    }
}

TEST_F(Spawn, DocumentsOpenThroughTheirAssociation) {
    const fs::path tools = machine_.root() / "drive_c/Tools";
    fs::create_directories(tools);
    fs::copy_file(TEST_RECORDER, tools / "Recorder.exe");
    const fs::path docs = machine_.root() / "drive_c/Docs";
    fs::create_directories(docs);
    for (const char* name : {"my notes.txt", "plan.bvsplan", "x.unknown"})
        std::ofstream(docs / name) << "text";
    {
        reg::Registry r;
        r.setValue(reg::Root::HKCR, ".txt", "", reg::Value::sz("txtfile"));
        r.setValue(reg::Root::HKCR, "txtfile\\shell\\open\\command", "",
                   reg::Value::sz("\"C:\\Tools\\recorder.exe\" /view \"%1\" %*"));
        // No "open" verb: the default verb named by the shell key.
        r.setValue(reg::Root::HKCR, ".bvsplan", "", reg::Value::sz("BVS.Plan"));
        r.setValue(reg::Root::HKCR, "BVS.Plan\\shell", "", reg::Value::sz("edit"));
        r.setValue(reg::Root::HKCR, "BVS.Plan\\shell\\edit\\command", "",
                   reg::Value::sz("C:\\Tools\\Recorder.exe --edit"));
    }
    const auto txt = process::shellLaunch("C:\\Docs\\My Notes.txt", "-a \"b c\"", "open");
    ASSERT_TRUE(txt);
    EXPECT_EQ(txt->program, tools / "Recorder.exe");
    EXPECT_EQ(txt->arguments,
              (std::vector<std::string>{"/view", "C:\\Docs\\My Notes.txt", "-a", "b c"}));

    EXPECT_FALSE(process::shellLaunch("C:\\Docs\\plan.bvsplan", "", "open"));
    const auto plan = process::shellLaunch("C:\\Docs\\plan.bvsplan", "", "");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->arguments, (std::vector<std::string>{"--edit", "C:\\Docs\\plan.bvsplan"}));

    // A program runs itself; no association, a folder, a missing file: nothing to start.
    const auto program = process::shellLaunch("C:\\Tools\\Recorder.exe", "x \"y z\"", "open");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->program, tools / "Recorder.exe");
    EXPECT_EQ(program->arguments, (std::vector<std::string>{"x", "y z"}));
    EXPECT_FALSE(process::shellLaunch("C:\\Docs\\x.unknown", "", ""));
    EXPECT_FALSE(process::shellLaunch("C:\\Docs", "", ""));
    EXPECT_FALSE(process::shellLaunch("C:\\Docs\\none.txt", "", "open"));
}
