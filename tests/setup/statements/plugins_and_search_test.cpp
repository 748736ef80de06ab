// Plug-in statements and the file searches as a process: scripts built by kstpack call the test
// plug-in (tests/setup/test_plugin.cpp) from their support folder and search and delete in
// trees of the machine, writing what they saw into C:\out.txt.
#include "setup_fixture.h"

#include <algorithm>
#include <sys/stat.h>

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
    // What the plug-in prints goes to standard error, beside the conversation.
    EXPECT_NE(r.err.find("plug-in output"), std::string::npos);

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
    // Silent: no box, the message on standard error and in the setup log.
    ProcessResult silent = runWithPlugin(script, {"/s", logArg()});
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_EQ(output(), std::vector<std::string>{"went on"});
    EXPECT_EQ(silent.err.find("MessageBox"), std::string::npos) << silent.err;
    EXPECT_NE(silent.err.find("Unable to load plug-in library."), std::string::npos);
    bool logged = false;
    for (const auto& line : readWideLog(logPath()))
        logged = logged || line.find("Unable to load plug-in library.") != std::string::npos;
    EXPECT_TRUE(logged);

    // Interactive: the box.
    ProcessResult shown = runWithPlugin(script, {});
    EXPECT_NE(shown.err.find("MessageBox [BVS - Kestrane Wizard]: Unable to load plug-in library. "
                             "Please rebuild your project and make sure all required plug-ins "
                             "are installed.\r\rAction skipped"),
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
