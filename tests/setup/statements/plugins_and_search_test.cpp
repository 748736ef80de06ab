// Plug-in statements and the file searches as a process: scripts built by kstpack call the test
// plug-in (tests/setup/test_plugin.cpp) from their support folder and search and delete in
// trees of the machine, writing what they saw into C:\out.txt.
#include "background_run.h"
#include "setup_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

using namespace bvs::test;

namespace {

// A plug-in statement of the test plug-in with its parameter text.
std::string plugin(const std::string& name, const std::string& parameters,
                   const std::string& library = "Test.dll\\TestExec.dll") {
    return st(name, {parameters, library});
}

} // namespace

class Plugins : public ScriptMachine {
  protected:
    /// Runs the statements with the test plug-in in the support folder; `plugins` are the
    /// script's plug-in statement names.
    ProcessResult runWithPlugin(const std::string& statements,
                                const std::vector<std::string>& args = {"/s"},
                                const std::vector<std::string>& plugins = {"Test Plugin"}) {
        std::string header = scriptHeader();
        for (const auto& name : plugins)
            header = "plugin: " + name + "\n" + header;
        return runScript(statements, args, header, {{"TestExec.dll", readFile(TEST_PLUGIN)}});
    }
    /// Builds the setup `name` of the statements with the test plug-in (and `support`), without
    /// running it.
    void packWithPlugin(const std::string& statements, const std::string& name = "setup",
                        std::vector<std::pair<std::string, std::string>> support = {}) {
        support.insert(support.end(), {{"TestExec.dll", readFile(TEST_PLUGIN)},
                                       {"Welcome.dfm", kNextPage},
                                       {"Welcome.dfm.kstf", ""}});
        const ProcessResult packed =
            pack("plugin: Test Plugin\n" + scriptHeader() + statements, support, true, name);
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        writeFile(media_ / (name + ".msi"), "package");
    }
    /// Starts the setup whose plug-in call hangs and waits until the plug-in runs; the process
    /// ids of its helper and of the child that the plug-in started, which the plug-in wrote, or
    /// none.
    std::vector<pid_t>
    startHanging(std::unique_ptr<BackgroundRun>& engine, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& support = {}) {
        const fs::path pids = machine_->root() / "helper.pid";
        packWithPlugin(out("before") + plugin("Test Plugin", "hang " + pids.string()) +
                           out("after ABORT=$ABORT$"),
                       "setup", support);
        engine = std::make_unique<BackgroundRun>(media_ / "setup", args,
                                                 machine_->root() / "errors.txt");
        if (!waitUntil([&] { return fs::exists(pids); })) return {};
        return processIds(pids);
    }
};

TEST_F(Plugins, AnswersReplaceTheVariablesAndFailuresLeaveThemAlone) {
    // The plug-in names "set variable" (any case): it shadows the built-in statement. Each
    // failure leaves the variables as they were, and its reason in the log and, silent, on
    // standard error.
    const struct {
        const char* mode;
        const char* reason;
    } failures[] = {
        {"crash", "the plug-in crashed (signal 11)"},
        {"overrun", "the plug-in crashed (signal 11)"},
        {"fail", "the plug-in gave no answer (its first call answered -1)"},
        {"refuse no room left", "the plug-in failed: no room left"},
        {"odd", "the plug-in's answer is malformed (a name without its value)"},
    };
    std::string script = plugin("Set Variable", "add X=1") + out("X=$X$");
    for (const auto& f : failures)
        script += plugin("Set Variable", f.mode) + out(std::string("after ") + f.mode + " X=$X$");
    script += plugin("Set Variable", "echo") + out("after echo X=$X$");
    ProcessResult r = runWithPlugin(script, {"/s", logArg()}, {"set variable"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = {"X=1"};
    for (const auto& f : failures)
        expected.push_back(std::string("after ") + f.mode + " X=1");
    expected.push_back("after echo X=1");
    EXPECT_EQ(output(), expected);
    const std::vector<std::string> log = readWideLog(logPath());
    for (const auto& f : failures) {
        const std::string line = std::string("Set Variable (TestExec.dll): ") + f.reason;
        EXPECT_NE(r.err.find("kststub: " + line + "\n"), std::string::npos) << f.mode << r.err;
        EXPECT_NE(std::find(log.begin(), log.end(), "      " + line), log.end()) << f.mode;
    }
    EXPECT_EQ(r.err.find("LONELY"), std::string::npos);
    // What the plug-in prints never reaches the conversation, nor a silent run's standard
    // error: the setup log has it, after the library's name.
    EXPECT_EQ(r.err.find("plug-in output"), std::string::npos) << r.err;
    EXPECT_NE(std::find(log.begin(), log.end(), "      TestExec.dll: plug-in output"), log.end());

    // Without its helper program no plug-in can run; the run says why.
    fs::remove(media_ / "kstplug");
    r = run({"/s"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("kststub: Set Variable (TestExec.dll): the plug-in helper "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kstplug cannot be started: No such file or directory"), std::string::npos)
        << r.err;
}

TEST_F(Plugins, AnEmptyAnswerEndsTheScriptWithAGeneralFailure) {
    ProcessResult r =
        runWithPlugin(out("before") + plugin("Test Plugin", "empty") + out("after"), {});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_EQ(output(), std::vector<std::string>{"before"});
    EXPECT_NE(r.err.find("Runtime error in setup script:\r\rLine 2: General setup failure"),
              std::string::npos)
        << r.err;
}

TEST_F(Plugins, AMissingLibrarySkipsTheStatement) {
    const std::string script = plugin("Test Plugin", "add X=1", "Other.dll\\OtherExec.dll") +
                               out("went on") + st("Get Environment", {"X", "X"});
    // Silent: no box, the message on standard error and in the setup log, naming the library
    // (in the support folder, a host folder: its path with slashes alone) and why.
    const std::string skipped = "Action skipped: " + (tmp_ / "kst1/OtherExec.dll").string() +
                                " cannot be used: there is no such file";
    ProcessResult silent = runWithPlugin(script, {"/s", logArg()});
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_EQ(output(), std::vector<std::string>{"went on"});
    EXPECT_EQ(silent.err.find("MessageBox"), std::string::npos) << silent.err;
    EXPECT_NE(silent.err.find("Unable to load plug-in library. Please rebuild your project and "
                              "make sure all required plug-ins are installed. " +
                              skipped + "\n"),
              std::string::npos)
        << silent.err;
    bool logged = false;
    for (const auto& line : readWideLog(logPath()))
        logged = logged || line.find("Unable to load plug-in library.") != std::string::npos;
    EXPECT_TRUE(logged);

    // Interactive: the box.
    ProcessResult shown = runWithPlugin(script, {});
    EXPECT_NE(shown.err.find("MessageBox [BVS - Kestrane Wizard]: Unable to load plug-in library. "
                             "Please rebuild your project and make sure all required plug-ins "
                             "are installed.\r\r" +
                             skipped),
              std::string::npos)
        << shown.err;
    EXPECT_EQ(output(), std::vector<std::string>{"went on"});
}

TEST_F(Plugins, TheUsersCancelReachesTheProgressCallback) {
    const std::string script = plugin("Test Plugin", "progress BEFORE") + out("$BEFORE$") +
                               set("ABORT", "TRUE") + plugin("Test Plugin", "progress AFTER") +
                               out("$AFTER$");
    // Interactive, so that the wait serves events while the plug-in runs.
    ProcessResult r = runWithPlugin(script, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"1", "0"}));
}

// The first SIGTERM ends a plug-in call that never answers: the plug-in's grace time runs out,
// its helper is ended with the child the plug-in started (which ignores SIGTERM), the script
// goes on seeing the cancel, and the run ends with the cancel's exit code, the reasons in the
// log (and on standard error when silent). Silent, the wait blocks; with windows it serves
// events.
class HangingPlugin : public Plugins, public ::testing::WithParamInterface<bool> {};

TEST_P(HangingPlugin, IsEndedByTheFirstSignal) {
    const bool silent = GetParam();
    std::vector<std::string> args = {logArg()};
    if (silent) args.push_back("/s");
    std::unique_ptr<BackgroundRun> engine;
    const std::vector<pid_t> started = startHanging(engine, args);
    ASSERT_EQ(started.size(), 2u);
    engine->signal(SIGTERM);
    const std::optional<int> status = engine->wait();
    EXPECT_TRUE(processesEnd(started));
    ASSERT_TRUE(status && WIFEXITED(*status)) << "the engine did not end";
    EXPECT_EQ(WEXITSTATUS(*status), 12);
    EXPECT_EQ(output(), (std::vector<std::string>{"before", "after ABORT=TRUE"}));
    const std::vector<std::string> reasons = {
        "Test Plugin (TestExec.dll): the plug-in did not stop within 5 seconds of the cancel, so "
        "it was ended",
        "cancelled by a signal"};
    const std::vector<std::string> log = readWideLog(logPath());
    for (const std::string& reason : reasons) {
        EXPECT_NE(std::find(log.begin(), log.end(), "      " + reason), log.end()) << reason;
        if (silent) {
            EXPECT_NE(engine->errors().find("kststub: " + reason + "\n"), std::string::npos)
                << engine->errors();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, HangingPlugin, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Silent" : "WithWindows"; });

// An engine killed while its plug-in hangs takes the helper with it, and the child the plug-in
// started. Its support folder stays while it runs, even when another run starts beside it (and
// although a support file of its own names a run long gone as the folder's owner), and the next
// run after its death removes it.
TEST_F(Plugins, AKilledEngineLeavesNoHelperAndTheNextRunRemovesItsFolder) {
    packWithPlugin(out("quick"), "quick");
    std::unique_ptr<BackgroundRun> engine;
    const std::vector<pid_t> started =
        startHanging(engine, {"/s"}, {{".owner", "1 1 an-earlier-boot\n"}});
    ASSERT_EQ(started.size(), 2u);
    ASSERT_TRUE(fs::is_directory(tmp_ / "kst1"));
    EXPECT_EQ(run({"/s"}, "quick").exitCode, 0);
    EXPECT_TRUE(fs::is_directory(tmp_ / "kst1"));
    EXPECT_FALSE(fs::exists(tmp_ / "kst2"));

    engine->signal(SIGKILL);
    const std::optional<int> status = engine->wait();
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_TRUE(processesEnd(started));
    EXPECT_TRUE(fs::is_directory(tmp_ / "kst1"));
    EXPECT_EQ(run({"/s"}, "quick").exitCode, 0);
    EXPECT_FALSE(fs::exists(tmp_ / "kst1"));
}

// A second SIGTERM ends the engine at once, while its plug-in hangs: the helper and the child the
// plug-in started (which ignores SIGTERM) end with it.
TEST_F(Plugins, ASecondSignalLeavesNothingThePluginStarted) {
    std::unique_ptr<BackgroundRun> engine;
    const std::vector<pid_t> started = startHanging(engine, {"/s"});
    ASSERT_EQ(started.size(), 2u);
    engine->signal(SIGTERM);
    ASSERT_TRUE(engine->stoppedCatching(SIGTERM));
    engine->signal(SIGTERM);
    const std::optional<int> status = engine->wait();
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    EXPECT_TRUE(processesEnd(started));
}

class FileSearch : public ScriptMachine {
  protected:
    fs::path c(const std::string& path) const { return machine_->root() / "drive_c" / path; }
    void file(const std::string& path) { writeFile(c(path), "x"); }
};

TEST_F(FileSearch, FindAllFilesListsEachSubfolderAfterItsFilesWithQuoting) {
    for (const char* f : {"T/sub/a.txt", "T/b.txt", "T/My Files/c.txt", "T/skip.dat"})
        file(f);
    const std::string script =
        st("Find All Files", {"C:\\T\\*.txt", "TRUE", "TRUE", "$R$"}) + out("$R$") +
        st("Find All Files", {"C:\\T\\*.TXT", "FALSE", "FALSE", "R"}) + out("$R$") +
        st("Find All Files", {"C:\\T\\*.none", "TRUE", "FALSE", "R"}) + out("[$R$]");
    ProcessResult r = runScript(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{
                            "\"C:\\T\\My Files\\c.txt\"|\"C:\\T\\My Files\"|C:\\T\\sub\\a.txt|"
                            "C:\\T\\sub|C:\\T\\b.txt",
                            "C:\\T\\b.txt", "[]"}));
}

TEST_F(FileSearch, DeleteFilesRecursiveKeepsTheFolderAndNeverFollowsALink) {
    // D: a mask; E: everything; F: one file name.
    for (const char* f :
         {"D/a.txt", "D/sub/b.txt", "D/sub/keep.dat", "D/sub/deep/c.txt", "E/x.txt", "E/sub/y.dat",
          "F/x.log", "F/y.log", "F/one/x.log", "F/two/z.dat", "Outside/precious.txt"})
        file(f);
    fs::create_directories(c("D/empty"));
    ::chmod(c("D/a.txt").c_str(), 0444);
    ::chmod(c("E/x.txt").c_str(), 0444);
    fs::create_directory_symlink(c("Outside"), c("D/link.txt"));
    fs::create_directory_symlink(c("Outside"), c("E/link"));
    fs::create_directories(c("F/empty"));

    const std::string script = st("Delete Files Recursive", {"C:\\D\\*.txt"}) +
                               st("Delete Files Recursive", {"C:\\E\\*.*"}) +
                               st("Delete Files Recursive", {"C:\\F\\x.log"});
    ProcessResult r = runScript(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const auto tree = [&](const std::string& folder) {
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(c(folder)); it != fs::end(it); ++it)
            found.push_back(fs::relative(it->path(), c(folder)).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(tree("D"), (std::vector<std::string>{"sub", "sub/keep.dat"}));
    EXPECT_TRUE(fs::is_directory(c("E")));
    EXPECT_EQ(tree("E"), std::vector<std::string>{});
    EXPECT_EQ(tree("F"), (std::vector<std::string>{"two", "two/z.dat", "y.log"}));
    EXPECT_EQ(tree("Outside"), std::vector<std::string>{"precious.txt"});
}
