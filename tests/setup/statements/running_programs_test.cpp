// The statements that run programs, as a process: scripts built by kstpack start the test
// recorder and sleeper (tests/platform) copied onto the machine, and light-mode setups, and
// write the result codes into C:\out.txt; the recorder tells what each program received.
#include "setup_fixture.h"

#include "accounts/accounts.h"
#include "machine/machine.h"
#include "registry/registry.h"
#include "system/image_size.h"

#include "recorded_runs.h"

#include <csignal>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace bvs::test;

// Fixture for every test below: each test gets a fresh script machine, with the recorder and the
// sleeper already copied to C:\Tools, and any sleeper a test leaves behind is ended in TearDown.
class RunningPrograms : public ScriptMachine {
  protected:
    // The base SetUp runs first because machine_ is used here through c(); the copies fail if the
    // files already exist, so this relies on each test starting from a new machine root.
    void SetUp() override {
        ScriptMachine::SetUp();
        // Programs the engine leaves running become this process's children when it ends, so
        // that the test can end and reap them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        fs::create_directories(c("Tools"));
        fs::copy_file(TEST_RECORDER, c("Tools/Recorder.exe"));
        fs::copy_file(TEST_SLEEPER, c("Tools/Sleeper.exe"));
    }
    // Runs before the base TearDown, while machine_ and its root still exist and sleeper.pid can
    // still be read.
    void TearDown() override {
        // Every sleeper still running is ended and reaped.
        std::ifstream pids(machine_->root() / "sleeper.pid");
        // Reads every whitespace-separated pid from sleeper.pid under the machine root; a missing
        // file leaves the stream failed, so the loop does nothing.
        for (pid_t pid; pids >> pid;) {
            std::error_code ec;
            // A pid is killed only if /proc shows it still runs Sleeper.exe. A pid that has ended
            // or been reused fails this check: read_symlink then reports through ec and returns an
            // empty path, which never equals the canonical path.
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) ==
                fs::canonical(c("Tools/Sleeper.exe"))) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        ScriptMachine::TearDown();
    }
    // Maps a path on the machine's C: drive to the host, e.g. c("Tools/Recorder.exe") gives
    // <root>/drive_c/Tools/Recorder.exe, which scripts name C:\Tools\Recorder.exe.
    fs::path c(const std::string& path) const { return machine_->root() / "drive_c" / path; }
};

// Runs seven "Run Program" statements and checks both the result code each one stores in R and
// what the recorder saw for the three runs that reach it.
TEST_F(RunningPrograms, RunProgramStartsProgramsAndDocumentsAndReadsTheirCodes) {
    fs::create_directories(media_ / "bin");
    // This copy sits in the media folder, not on C:, so the later relative "bin\rec.exe" can only
    // succeed if relative programs are looked up there.
    fs::copy_file(TEST_RECORDER, media_ / "bin" / "rec.exe");
    writeFile(c("Docs/read me.txt"), "notes");
    {
        // The Registry object is scoped so it is gone before the script runs. The .txt association
        // opens documents with the recorder and "%1" as its argument, which is how the document
        // run reaches the recorder.
        bvs::reg::Registry r;
        r.setValue(bvs::reg::Root::HKCR, ".txt", "", bvs::reg::Value::sz("txtfile"));
        r.setValue(bvs::reg::Root::HKCR, "txtfile\\shell\\open\\command", "",
                   bvs::reg::Value::sz("\"C:\\Tools\\Recorder.exe\" \"%1\""));
    }
    // Argument order is program, hidden flag, parameters, wait flag and the variable R that gets
    // the code; each call appends a line "label=<code>" to the output file.
    const auto run = [](const std::string& program, const char* hidden,
                        const std::string& parameters, const char* wait, const std::string& label) {
        return st("Run Program", {program, hidden, parameters, wait, "R"}) + out(label + "=$R$");
    };
    // The recorder's parameters are, unescaped, "a b" c\d "" "e\"f", which runs[0] expects split
    // into a b, c\d, an empty argument and e"f. Sleeper.exe with "0 7" is expected to answer 7,
    // and the not-waited sleeper 259.
    const std::string script = run("C:\\Tools\\Missing.exe", "FALSE", "", "TRUE", "missing") +
                               run("C:\\Tools\\Recorder.exe", "FALSE",
                                   "\"a b\" c\\d \"\" \"e\\\"f\"", "TRUE", "recorder") +
                               run("C:\\Tools\\Sleeper.exe", "TRUE", "0 7", "TRUE", "exit") +
                               run("C:\\Tools\\Sleeper.exe", "TRUE", "60", "FALSE", "nowait") +
                               run("C:\\Docs\\read me.txt", "TRUE", "", "TRUE", "document") +
                               run("bin\\rec.exe", "TRUE", "relative", "TRUE", "relative") +
                               run("$SUPPORTDIR$\\sleeper.exe", "TRUE", "0 7", "TRUE", "support");
    // A program among the support files keeps its execute bit through the support archive.
    fs::create_directories(machine_->root() / "support");
    fs::copy_file(TEST_SLEEPER, machine_->root() / "support" / "sleeper.exe");
    // Runs the packed script with the fixture's default arguments; exit code 0 means that none of
    // the seven failures stopped the script.
    ProcessResult r = runScript(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"missing=-1", "recorder=0", "exit=7", "nowait=259",
                                        "document=0", "relative=0", "support=7"}));

    // Only three runs reach the recorder, in script order: the direct run, the document opened
    // through the association, and the relative bin\rec.exe. The missing program and both sleepers
    // record nothing.
    const auto runs = recordedRuns(machine_->root());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"a b", "c\\d", "", "e\"f"}));
    // The direct run is not hidden, so its standard output goes somewhere other than /dev/null;
    // the hidden document run gets /dev/null and the offscreen Qt platform.
    EXPECT_NE(runs[0].standardOutput, "/dev/null");
    // The document's path arrives as a single argument, space included, because "%1" is quoted in
    // the command.
    EXPECT_EQ(runs[1].args, std::vector<std::string>{"C:\\Docs\\read me.txt"});
    EXPECT_EQ(runs[1].standardOutput, "/dev/null");
    EXPECT_EQ(runs[1].env.at("QT_QPA_PLATFORM"), "offscreen");
    EXPECT_EQ(runs[2].args, std::vector<std::string>{"relative"});
    // Every recorded run, hidden or not, carries BVS_MACHINE set to this machine's root.
    for (const auto& run : runs)
        EXPECT_EQ(run.env.at("BVS_MACHINE"), machine_->root().string());
}

// Runs "Run Program As" without a user, as an added account, with a wrong password and for a
// missing program, and checks codes, the environment passed on and that the password never shows.
TEST_F(RunningPrograms, RunProgramAsLogsOnAgainstTheMachinesAccounts) {
    // As C++ literals these hold se\\cret, so the account's password has two backslashes; the
    // "wrong" case below passes se\cret, one backslash fewer.
    bvs::accounts::addAccount("bvsweb", "se\\\\cret");
    fs::create_directories(c("Work"));
    // The ten statement arguments are program, folder, parameters, show mode, user, password, an
    // empty argument, the variable R, TRUE and the environment lines joined by $NEWLINE$.
    const auto runAs = [](const std::string& program, const std::string& folder,
                          const std::string& parameters, const std::string& show,
                          const std::string& user, const std::string& password,
                          const std::string& environment, const std::string& label) {
        return st("Run Program As", {program, folder, parameters, show, user, password, "", "R",
                                     "TRUE", environment}) +
               out(label + "=$R$");
    };
    const std::string recorder = "C:\\Tools\\Recorder.exe";
    const std::string script =
        runAs(recorder, "C:\\Work", "env", "7", "", "", "A=1$NEWLINE$B=2", "plain") +
        runAs(recorder, "", "as user", "1", "bvsweb", "se\\\\cret", "", "user") +
        runAs(recorder, "", "", "1", "bvsweb", "se\\cret", "", "wrong") +
        runAs("C:\\Tools\\None.exe", "", "", "1", "bvsweb", "se\\\\cret", "", "missing as user") +
        runAs("C:\\Tools\\None.exe", "", "", "1", "", "", "", "missing");
    ProcessResult r = runScript(script, {"/s", logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The expected codes fix each failure apart: a wrong password gives -3, a missing program run
    // as the user -9, and a missing program without a user -11.
    EXPECT_EQ(output(), (std::vector<std::string>{"plain=0", "user=0", "wrong=-3",
                                                  "missing as user=-9", "missing=-11"}));

    const auto runs = recordedRuns(machine_->root());
    // Only "plain" and "user" start the recorder; the wrong password and the missing programs run
    // nothing.
    ASSERT_EQ(runs.size(), 2u);
    // The given lines are the whole environment, apart from the machine, its user and the
    // hidden window (show mode 7 is hidden).
    const std::map<std::string, std::string> env = {{"A", "1"},
                                                    {"B", "2"},
                                                    {"BVS_MACHINE", machine_->root().string()},
                                                    {"BVS_USER", bvs::machine::userName()},
                                                    {"QT_QPA_PLATFORM", "offscreen"}};
    EXPECT_EQ(runs[0].env, env);
    // The folder argument C:\Work becomes the working directory, compared canonically because the
    // machine root may be reached through a link.
    EXPECT_EQ(runs[0].cwd, fs::canonical(c("Work")).string());
    EXPECT_EQ(runs[0].standardOutput, "/dev/null");
    // The parameters "as user" are split at the space into two arguments.
    EXPECT_EQ(runs[1].args, (std::vector<std::string>{"as", "user"}));
    EXPECT_EQ(runs[1].env.at("BVS_USER"), "bvsweb");

    // The password is nowhere: not in the log, not in what the programs received.
    for (const auto& line : readWideLog(logPath()))
        EXPECT_EQ(line.find("cret"), std::string::npos) << line;
    // The substring "cret" occurs in both password forms, so this check covers the right and the
    // wrong password alike.
    EXPECT_EQ(readFile(machine_->root() / "recorded.txt").find("cret"), std::string::npos);
}

// Builds a light-mode setup that ends with code 5, then runs it from three folders and checks its
// result and that each folder keeps exactly the files it had before.
TEST_F(RunningPrograms, LightModeSetupsRunAndLeaveTheirFolderAsItWas) {
    // A light-mode setup file: the script block of a built setup, without the engine.
    ASSERT_EQ(
        pack(scriptHeader() + st("Terminate with Exit Code", {"5"}), {}, true, "light").exitCode,
        0);
    // ModuleImageSize gives the size of the engine image at the front of the built file; whatever
    // follows it is the script block, which becomes light.kst on its own.
    const std::string built = readFile(media_ / "light");
    const std::string block = built.substr(kst::ModuleImageSize((media_ / "light").string()));
    const std::string archive = readFile(media_ / "light.res");
    // The built files are removed from the media folder so the runs below can only use the copies
    // on C:.
    fs::remove(media_ / "light");
    fs::remove(media_ / "light.res");
    // Each folder gets the same three files; Busy and Foreign then each get one extra file that
    // the run must leave untouched.
    for (const char* folder : {"Light", "Busy", "Foreign"}) {
        writeFile(c(folder) / "light.kst", block);
        writeFile(c(folder) / "light.res", archive);
        writeFile(c(folder) / "light.msi", "package");
    }
    writeFile(c("Busy/light.kst.nox"), "an older copy");
    writeFile(c("Foreign/kst.lib"), "another setup's library");

    // Argument order is the .kst path, the variable R, the command line /s and TRUE; each run
    // appends "Folder=<code>" to the output.
    std::string script;
    for (const char* folder : {"Light", "Busy", "Foreign"})
        script += st("Run Light Mode Setup",
                     {std::string("C:\\") + folder + "\\light.kst", "R", "/s", "TRUE"}) +
                  out(std::string(folder) + "=$R$");
    ProcessResult r = runScript(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto results = output();
    ASSERT_EQ(results.size(), 3u);
    // Light returns the 5 of its own "Terminate with Exit Code". Busy, which holds a light.kst.nox
    // already, is expected to answer -1. Foreign is only required not to answer -1.
    EXPECT_EQ(results[0], "Light=5");
    EXPECT_EQ(results[1], "Busy=-1");
    EXPECT_NE(results[2], "Foreign=-1");

    // Lists the file names directly in a folder, so any file a run leaves behind shows up as an
    // extra name in the comparisons.
    const auto names = [&](const std::string& folder) {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(c(folder)))
            found.insert(e.path().filename().string());
        return found;
    };
    EXPECT_EQ(names("Light"), (std::set<std::string>{"light.kst", "light.msi", "light.res"}));
    EXPECT_EQ(names("Busy"),
              (std::set<std::string>{"light.kst", "light.kst.nox", "light.msi", "light.res"}));
    EXPECT_EQ(names("Foreign"),
              (std::set<std::string>{"kst.lib", "light.kst", "light.msi", "light.res"}));
    // The script block must still be byte for byte what was copied in, so running it changes
    // neither the file nor its name.
    for (const char* folder : {"Light", "Busy", "Foreign"})
        EXPECT_EQ(readFile(c(folder) / "light.kst"), block) << folder;
    EXPECT_EQ(readFile(c("Busy/light.kst.nox")), "an older copy");
    EXPECT_EQ(readFile(c("Foreign/kst.lib")), "another setup's library");
}
