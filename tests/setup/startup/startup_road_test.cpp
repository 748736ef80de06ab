// The engine as a process: built by kstpack from small script sources, run on a machine root
// and temporary folder of its own, judged by its exit code, its log and what it leaves behind.
#include "background_run.h"
#include "crashing_child.h"
#include "process/folder_owner.h"
#include "setup_fixture.h"
#include "system/image_size.h"

#include <QImage>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>

using namespace bvs::test;

namespace {

const std::vector<std::string> kFullLog = {
    "<Kestrane>",
    "  <SetupSplash>",
    "    <StubSize>",
    "    </StubSize>",
    "    <StubData>",
    "    </StubData>",
    "    <GlobalLists>",
    "    </GlobalLists>",
    "    <SupportDir>",
    "    </SupportDir>",
    "    <ExtractArchive>",
    "    </ExtractArchive>",
    "    <ExtractResource>",
    "    </ExtractResource>",
    "    <ResourcePath>",
    "    </ResourcePath>",
    "    <Dialogs>",
    "    </Dialogs>",
    "  </SetupSplash>",
    "  <RunScript>",
    "    <Variables>",
    "    </Variables>",
    "    <CompileScript>",
    "    </CompileScript>",
    "    <BootStrap>",
    "    </BootStrap>",
    "    <qzeh>",
    "    </qzeh>",
    "    <ExitScript>",
    "    </ExitScript>",
    "  </RunScript>",
    "  <Free>",
    "  </Free>",
    "  <CachedSupportDir>",
    "  </CachedSupportDir>",
    "</Kestrane>",
};

std::vector<std::string> firstLines(size_t n) {
    return {kFullLog.begin(), kFullLog.begin() + n};
}

const std::string kDialogScript =
    scriptHeader() + "statement: Display Dialog\n| Welcome\n| WIZRESULT\n| TRUE\n|\n|\n|\n\n"
                     "statement: Display Dialog\nflag: C\n| Missing\n\n"
                     "statement: Comment\n| $\n";

} // namespace

class StartupRoad : public SetupMachine {};

TEST_F(StartupRoad, EngineWithoutScriptEndsWith13) {
    // The bare engine: nothing appended behind its image.
    fs::copy_file(std::string(BVS_BIN_DIR) + "/kststub", media_ / "setup");
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 13);
    std::vector<std::string> expected = firstLines(3);
    expected.push_back("      For internal use only");
    EXPECT_EQ(readWideLog(logPath()), expected);
    EXPECT_NE(r.err.find("MessageBox [Kestrane Wizard]: For internal use only"), std::string::npos)
        << r.err;

    // Silent: no box; the reason on standard error.
    ProcessResult silent = run({"-QN", logArg()});
    EXPECT_EQ(silent.exitCode, 13);
    EXPECT_EQ(silent.err.find("MessageBox"), std::string::npos) << silent.err;
    EXPECT_NE(silent.err.find("kststub: For internal use only"), std::string::npos) << silent.err;
}

TEST_F(StartupRoad, DamagedScriptEndsWith13BeforeItsFirstStatement) {
    ASSERT_EQ(pack(scriptHeader() + st("Read from Text File", {"C:\\in.txt", "GREETING", ""}) +
                       out("$GREETING$") + st("Terminate with Exit Code", {"5"}),
                   {})
                  .exitCode,
              0);
    writeFile(media_ / "setup.msi", "package");
    writeFile(machine_->root() / "drive_c/in.txt", "Hello\r\n");
    const fs::path setup = media_ / "setup";
    const std::string intact = readFile(setup);
    const size_t image = kst::ModuleImageSize(setup.string());
    const std::string appended = intact.substr(image); // the script and its checksum line
    ASSERT_GT(appended.size(), 100u);
    const fs::path outFile = machine_->root() / "drive_c/out.txt";
    ASSERT_EQ(run({"/s"}).exitCode, 5);
    ASSERT_EQ(readFile(outFile), "Hello\r\n");
    fs::remove(outFile);

    // Bytes changed in a statement's id (the first run shows a box), in the checksum line, and
    // eight bytes at places drawn from two seeds; every byte is covered by the block's own test.
    struct Damage {
        std::string what;
        std::string bytes;
    };
    const auto flipped = [&](size_t at, unsigned char mask) {
        std::string b = appended;
        b[at] = static_cast<char>(b[at] ^ mask);
        return b;
    };
    const size_t id = appended.find("\r\n{") + 3;
    std::vector<Damage> damages = {
        {"a statement id", flipped(id + 5, 0x08)},
        {"the checksum line", flipped(appended.size() - 20, 0x01)},
    };
    for (unsigned seed = 1; seed <= 2; ++seed) {
        std::mt19937 random(seed);
        std::string b = appended;
        for (int n = 0; n < 8; ++n) {
            const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(random);
            b[at] = static_cast<char>(b[at] ^ std::uniform_int_distribution<int>(1, 255)(random));
        }
        damages.push_back({"seed " + std::to_string(seed), b});
    }
    for (const Damage& d : damages) {
        ASSERT_NE(d.bytes, appended) << d.what;
        writeFile(setup, intact.substr(0, image) + d.bytes);
        const bool silent = &d != &damages.front();
        ProcessResult r = silent ? run({"/s", logArg()}) : run({logArg()});
        EXPECT_EQ(r.exitCode, 13) << d.what << ": " << r.err;
        EXPECT_NE(r.err.find(silent ? "kststub: The setup is damaged"
                                    : "MessageBox [Kestrane Wizard]: The setup is damaged"),
                  std::string::npos)
            << d.what << ": " << r.err;
        std::vector<std::string> log = firstLines(7);
        log.push_back("      The setup is damaged: its script does not match the checksum "
                      "stored with it. Get a new copy of the setup.");
        EXPECT_EQ(readWideLog(logPath()), log) << d.what;
        EXPECT_FALSE(fs::exists(outFile)) << d.what;
        EXPECT_FALSE(fs::exists(tmp_ / "kst.tmp")) << d.what;
        EXPECT_FALSE(fs::exists(tmp_ / "kst1")) << d.what;
    }
}

TEST_F(StartupRoad, EmptyScriptRunsWholeRoadAndRemovesSupportFolder) {
    ASSERT_EQ(
        pack(kDialogScript,
             {{"Welcome.dfm", kNextPage}, {"Welcome.dfm.kstf", ""}, {"graphics/logo.gif", "GIF"}})
            .exitCode,
        0);
    writeFile(media_ / "setup.msi", "package");
    // An old log is truncated by the first line of the new run.
    writeFile(logPath(), std::string(5000, 'x'));
    ProcessResult r = run({"/S", logArg(), "TARGETDIR=C:\\My App"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readWideLog(logPath()), kFullLog);
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos);
    // The support folder and the cut-out script are gone; nothing else was left behind.
    EXPECT_FALSE(fs::exists(tmp_ / "kst1"));
    EXPECT_FALSE(fs::exists(tmp_ / "kst.tmp"));
}

TEST_F(StartupRoad, InteractiveRunWithoutLogWritesNoLogFile) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    ProcessResult r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos);
    EXPECT_FALSE(fs::exists(logPath()));
    EXPECT_FALSE(fs::exists(tmp_ / "kst1"));
}

TEST_F(StartupRoad, SetupPackedWithoutSupportFolderRuns) {
    const std::string script =
        scriptHeader() + "statement: Write to Text File\n| C:\\out.txt\n| hello\n| FALSE\n";
    ASSERT_EQ(pack(script, {}, /*withSupport=*/false).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    ProcessResult r = run({"/s"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(machine_->root() / "drive_c/out.txt").find("hello"), std::string::npos);
    // kstpack appends its script to the engine without debug information (the sections'
    // names would stand in the file).
    EXPECT_EQ(readFile(media_ / "setup").find(".debug_info"), std::string::npos);
}

TEST_F(StartupRoad, MissingArchiveEndsWith14AndKeepsSupportFolder) {
    packWithoutArchive();
    writeFile(media_ / "setup.msi", "package");
    fs::create_directories(tmp_ / "kst1"); // left by an earlier run
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_NE(r.err.find("Setup resource not found"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(tmp_ / "kst2"));
    std::vector<std::string> expected = firstLines(11);
    expected.push_back("      Setup resource not found. The support archive C:\\Media\\setup.res "
                       "cannot be used: there is no such file");
    EXPECT_EQ(readWideLog(logPath()), expected);
}

TEST_F(StartupRoad, PlantedSupportFolderNameIsPassedOver) {
    packWithoutArchive();
    writeFile(media_ / "setup.msi", "package");
    // A link named kst1 (pointing elsewhere) and a file named kst2: neither is used.
    fs::create_directories(machine_->root() / "elsewhere");
    fs::create_directory_symlink(machine_->root() / "elsewhere", tmp_ / "kst1");
    writeFile(tmp_ / "kst2", "planted");
    EXPECT_EQ(run({"/s"}).exitCode, 14);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp_ / "kst3")));
    EXPECT_TRUE(fs::is_empty(machine_->root() / "elsewhere"));
}

// A run removes the support folders that runs which no longer live left behind (killed, or
// ended at once), and nothing else: not the folder of a run that lives, not one whose owner it
// cannot tell, not what a link named like a support folder points to.
TEST_F(StartupRoad, LeftoverSupportFoldersOfEndedRunsAreRemoved) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    const auto folder = [](const fs::path& path) {
        writeFile(path / "dialog.dfm", "left behind");
        return path;
    };
    const auto markedByEndedRun = [&](const fs::path& path) {
        inCrashingChild([&] {
            bvs::process::FolderOwnerMark mark(folder(path));
            ::_exit(0);
        });
    };
    markedByEndedRun(tmp_ / "kst1");
    bvs::process::FolderOwnerMark living(folder(tmp_ / "kst2")); // this test's run
    folder(tmp_ / "kst3");                                       // no mark: owner unknown
    // The mark names this test's process id with another start time: its run ended and the id
    // went to another process.
    std::string boot = readFile("/proc/sys/kernel/random/boot_id");
    boot.erase(boot.find_last_not_of('\n') + 1);
    writeFile(folder(tmp_ / "kst4") / ".owner", std::to_string(::getpid()) + " 1 " + boot + "\n");
    markedByEndedRun(machine_->root() / "elsewhere");
    fs::create_directory_symlink(machine_->root() / "elsewhere", tmp_ / "kst5");
    writeFile(tmp_ / "kst6", "a file");
    // A run killed while it removed its folder: emptied all but its mark, which goes last.
    inCrashingChild([&] {
        bvs::process::FolderOwnerMark mark(folder(tmp_ / "kst7"));
        fs::create_directory(tmp_ / "kst7" / "sub");
        bvs::process::removeAllButMark(tmp_ / "kst7");
        ::_exit(0);
    });
    ASSERT_EQ(std::distance(fs::directory_iterator(tmp_ / "kst7"), fs::directory_iterator()), 1);
    ASSERT_TRUE(fs::exists(tmp_ / "kst7" / ".owner"));

    EXPECT_EQ(run({"/s"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(tmp_ / "kst1"));
    EXPECT_TRUE(fs::exists(tmp_ / "kst2" / "dialog.dfm"));
    EXPECT_TRUE(fs::exists(tmp_ / "kst3" / "dialog.dfm"));
    EXPECT_FALSE(fs::exists(tmp_ / "kst4"));
    EXPECT_TRUE(fs::is_symlink(tmp_ / "kst5"));
    EXPECT_TRUE(fs::exists(machine_->root() / "elsewhere" / "dialog.dfm"));
    EXPECT_EQ(readFile(tmp_ / "kst6"), "a file");
    EXPECT_FALSE(fs::exists(tmp_ / "kst7"));
}

TEST_F(StartupRoad, DamagedArchiveEndsWith15) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    writeFile(media_ / "setup.res", "this is no archive");
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 15);
    EXPECT_NE(r.err.find("Setup resource decompression failure"), std::string::npos) << r.err;
    std::vector<std::string> expected = firstLines(11);
    expected.push_back("      Setup resource decompression failure");
    EXPECT_EQ(readWideLog(logPath()), expected);
    // Silent: the reason on standard error instead of the box.
    r = run({"/s"});
    EXPECT_EQ(r.exitCode, 15);
    EXPECT_NE(r.err.find("kststub: Setup resource decompression failure\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err;
}

TEST_F(StartupRoad, HostileArchiveEndsWith15AndWritesNothingOutside) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    writeArchive(media_ / "setup.res", {{"ok.txt", "fine"}, {"../escaped.txt", "evil"}});
    EXPECT_EQ(run({"/s"}).exitCode, 15);
    EXPECT_FALSE(fs::exists(tmp_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(tmp_ / "kst1" / ".." / "escaped.txt"));
}

TEST_F(StartupRoad, MissingPackageEndsWith16) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    ProcessResult r = run({"/update", logArg()});
    EXPECT_EQ(r.exitCode, 16);
    // The update switch hides the start-up forms, not the message.
    EXPECT_NE(r.err.find("Setup database not found"), std::string::npos) << r.err;
    std::vector<std::string> expected = firstLines(13);
    expected.push_back("      Setup database not found. The package C:\\Media\\setup.msi cannot be "
                       "used: there is no such file, nor is there a patch C:\\Media\\setup.msp");
    EXPECT_EQ(readWideLog(logPath()), expected);
    EXPECT_TRUE(fs::exists(tmp_ / "kst1"));
}

TEST_F(StartupRoad, PatchPackageAloneIsEnough) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msp", "patch");
    EXPECT_EQ(run({"/s"}).exitCode, 0);
}

TEST_F(StartupRoad, MissingDialogFileIsRuntimeFailureWithCleanUp) {
    // The rule file of the dialog is missing (kstpack would refuse it; the archive is replaced
    // after packing): the preload fails inside the protected block.
    ASSERT_EQ(pack(kDialogScript, {{"Welcome.dfm", kNextPage}, {"Welcome.dfm.kstf", ""}}).exitCode,
              0);
    writeArchive(media_ / "setup.res", {{"Welcome.dfm", kNextPage}});
    writeFile(media_ / "setup.msi", "package");
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_NE(r.err.find("Runtime error in install: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Welcome.dfm.kstf"), std::string::npos) << r.err;
    const std::vector<std::string> log = readWideLog(logPath());
    std::vector<std::string> expected = firstLines(17);
    ASSERT_EQ(log.size(), expected.size() + 4);
    EXPECT_EQ(log[17].rfind("      Runtime error in install: ", 0), 0u) << log[17];
    EXPECT_NE(log[17].find("Welcome.dfm.kstf"), std::string::npos) << log[17];
    expected.insert(expected.end(),
                    {log[17], "  <CachedSupportDir>", "  </CachedSupportDir>", "</Kestrane>"});
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(fs::exists(tmp_ / "kst1"));
}

TEST_F(StartupRoad, EngineBuiltUnderHostFolderWithBlanks) {
    // An engine outside the machine's drives, in a folder whose name holds blanks and capitals.
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    const fs::path other = machine_->root() / "My Setup Folder";
    fs::create_directories(other);
    for (const char* f : {"setup", "setup.res", "kst.lib"})
        fs::copy_file(media_ / f, other / f);
    writeFile(other / "setup.msi", "package");
    ProcessResult r = runProcess((other / "setup").string(), {"/s", logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readWideLog(logPath()).size(), kFullLog.size());
}

TEST_F(StartupRoad, TemporaryFilesNeverWriteThroughPlantedLinks) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    // A language file behind the archive library, and links planted under the fixed names.
    std::ofstream(media_ / "kst.lib", std::ios::binary | std::ios::app) << "Setup text\r\n";
    writeFile(machine_->root() / "victim.txt", "keep");
    fs::create_symlink(machine_->root() / "victim.txt", tmp_ / "lang.loc");
    fs::create_symlink(machine_->root() / "victim.txt", tmp_ / "kst.tmp");
    ProcessResult r = run({"/s", logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readWideLog(logPath()), kFullLog);
    EXPECT_EQ(readFile(machine_->root() / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_ / "lang.loc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_ / "kst.tmp")));
}

TEST_F(StartupRoad, StartUpFormsWithSplashPictureDoNotBlock) {
    // Under the offscreen platform the splash and progress forms are created, placed and
    // removed again without anybody looking at them.
    ASSERT_EQ(pack(kDialogScript, {{"Welcome.dfm", kNextPage}, {"Welcome.dfm.kstf", ""}}).exitCode,
              0);
    writeFile(media_ / "setup.msi", "package");
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(QString::fromStdString((media_ / "setup.bmp").string()), "BMP"));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ProcessResult r = run({logArg()});
    // Nobody answers the script's page there: the run is cancelled at it.
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err;
    std::vector<std::string> expected = kFullLog;
    expected.insert(std::find(expected.begin(), expected.end(), "    <qzeh>") + 1,
                    "      no display: run with /s for an unattended setup");
    EXPECT_EQ(readWideLog(logPath()), expected);
}

// A support file that is damaged ends the run with its code and its reason, never by a signal
// and never by waiting without end. Cut at any length: the archive library (which the loader
// would map past the end of a cut file), the support archive, the package the script applies
// (which SQLite would read with a page of zeros), the plug-in library (which would kill its
// helper) and the script behind the engine. No regular file under the name (a FIFO, a device, a
// folder, a link to a FIFO): each is refused at once, unopened, as the file's kind refuses a
// missing one. The run is silent, so the reason is on standard error.
struct SupportFile {
    const char* label;
    const char* path;                    ///< below the setup's folder
    int cutCode;                         ///< what a run with the file cut ends with
    std::vector<std::string> cutReasons; ///< what its standard error says, in parts
    int notRegularCode;                  ///< with no regular file there; 0: not tried
    std::string notRegularReason;        ///< what standard error says then, before the path
    friend void PrintTo(const SupportFile& f, std::ostream* os) { *os << f.label; }
};

class DamagedSupportFile : public StartupRoad, public ::testing::WithParamInterface<SupportFile> {
  protected:
    /// Runs the setup silently; one that has not ended within 30 seconds is killed, and fails.
    ProcessResult runSilently() {
        BackgroundRun engine(media_ / "setup", {"/s"}, machine_->root() / "errors.txt");
        const std::optional<int> status = engine.wait(3000);
        EXPECT_TRUE(status) << "the setup still runs after 30 seconds";
        ProcessResult r;
        r.exitCode = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        r.err = engine.errors();
        return r;
    }
};

TEST_P(DamagedSupportFile, EndsTheRunAtOnceWithItsCodeAndReason) {
    // A script that calls a plug-in from its media folder and applies its package, and ends with
    // 1 when either fails. X is defined for the script's check in a branch that never runs: only
    // the plug-in's answer defines it.
    const std::string script =
        "plugin: Test Plugin\n" + scriptHeader() + st("If", {"TITLE", "0", "never", "FALSE"}) +
        set("X", "0") + st("End") +
        "statement: Test Plugin\nmedia: plugins\\\n| add X=1\n| Test.dll\\TestExec.dll\n\n" +
        st("If", {"X", "5", "", "TRUE"}) + st("Terminate with Exit Code", {"1"}) + st("End") +
        "statement: Install Files\npackage: 00000031\n| bin\n| readme.txt\n| $TARGETDIR$\n\n" +
        st("Apply Changes", {"progress", "SUCCESS", "TRUE", "FALSE"}) +
        st("If", {"SUCCESS", "0", "COMPLETE", "TRUE"}) + st("Terminate with Exit Code", {"1"}) +
        st("End");
    ASSERT_EQ(pack(script, {{"progress.dfm", "object Progress\nend\n"}, {"progress.dfm.kstf", ""}})
                  .exitCode,
              0);
    writeFile(media_ / "data/plugins/Test.dll/TestExec.dll", readFile(TEST_PLUGIN));
    writeFile(machine_->root() / "payload/bin/readme.txt", "read me\n");
    const ProcessResult built = runProcess(std::string(BVS_BIN_DIR) + "/kstpkg",
                                           {"build", (machine_->root() / "script.kst").string(),
                                            (media_ / "setup.msi").string(), "--payload",
                                            (machine_->root() / "payload").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // What is cut: the engine's script behind its image, kst.lib's image before the language
    // file behind it, the other files whole.
    const SupportFile& f = GetParam();
    const fs::path path = media_ / f.path;
    const std::string whole = readFile(path);
    const size_t image = static_cast<size_t>(kst::ModuleImageSize(path.string()));
    const std::string_view name = f.path;
    const size_t from = name == "setup" ? image : 0;
    const size_t to = name == "kst.lib" ? image : whole.size();
    ASSERT_LT(from + 100, to);
    std::set<size_t> cuts = {0, 1, 100, 20000, (to - from) / 2, to - from - 1};
    cuts.erase(cuts.lower_bound(to - from), cuts.end());

    const fs::path installed = machine_->root() / "drive_c/Program Files/BVS/readme.txt";
    const auto endsWith = [&](int code, const std::vector<std::string>& reasons) {
        const ProcessResult r = runSilently();
        EXPECT_EQ(r.exitCode, code) << r.err; // -1: ended by a signal, or killed
        for (const std::string& reason : reasons)
            EXPECT_NE(r.err.find(reason), std::string::npos) << reason << "\n" << r.err;
        EXPECT_FALSE(fs::exists(installed));
    };
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(to - from));
        writeFile(path, whole.substr(0, from + cut));
        fs::permissions(path, fs::perms::owner_all);
        endsWith(f.cutCode, from > 0 && cut == 0
                                ? std::vector<std::string>{"kststub: For internal use only\n"}
                                : f.cutReasons);
    }

    if (f.notRegularCode != 0) {
        // A link is followed within the machine's drives; one that leads out of them (to a
        // device of the host) is refused for that before anything else is asked of it.
        const fs::path fifo = machine_->root() / "drive_c/fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The file is named as the engine names it, a Windows path where it lies in a drive.
        std::string windows = std::string("C:\\Media\\") + f.path;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        const auto notRegular = [&](std::string kind) {
            return std::vector<std::string>{f.notRegularReason + windows + " cannot be ",
                                            ": it is " + kind + ", not a regular file\n"};
        };
        const auto outside = [&](std::string target) {
            return std::vector<std::string>{f.notRegularReason + "C:\\Media\\",
                                            " leads outside the machine's drives: the link ",
                                            " leads to \"" + target + "\"\n"};
        };
        const struct {
            const char* what;
            std::function<void()> make;
            std::vector<std::string> reasons;
        } kinds[] = {
            {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, notRegular("a FIFO")},
            {"a folder", [&] { fs::create_directories(path / "inside"); }, notRegular("a folder")},
            {"a link to a FIFO", [&] { fs::create_symlink(fifo, path); }, notRegular("a FIFO")},
            {"/dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, outside("/dev/zero")},
            {"/dev/urandom", [&] { fs::create_symlink("/dev/urandom", path); },
             outside("/dev/urandom")},
            {"a link to nothing",
             [&] { fs::create_symlink(fifo.string() + ".gone", path); },
             {f.notRegularReason + windows + " cannot be ",
              ": it is a link to \"" + fifo.string() + ".gone\", which leads to no file\n"}},
        };
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.what);
            fs::remove_all(path);
            kind.make();
            endsWith(f.notRegularCode, kind.reasons);
        }
        fs::remove_all(path);
    }

    // Whole again, the setup installs.
    writeFile(path, whole);
    const ProcessResult r = runSilently();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(installed), "read me\n");
}

const std::string kDecompression = "kststub: Setup resource decompression failure";

INSTANTIATE_TEST_SUITE_P(
    StartupRoad, DamagedSupportFile,
    ::testing::Values(
        SupportFile{
            "kst_lib",
            "kst.lib",
            15,
            {kDecompression + ". The archive library C:\\Media\\kst.lib cannot be loaded: it is "},
            15,
            kDecompression + ". The archive library "},
        SupportFile{"setup_res",
                    "setup.res",
                    15,
                    {kDecompression + "\n"},
                    14,
                    "kststub: Setup resource not found. The support archive "},
        SupportFile{"setup_msi",
                    "setup.msi",
                    1,
                    {"kststub: Apply Changes: the installation failed: "},
                    16,
                    "kststub: Setup database not found. The package "},
        SupportFile{"plugin_library",
                    "data/plugins/Test.dll/TestExec.dll",
                    1,
                    {"kststub: Test Plugin (TestExec.dll): the plug-in library /",
                     "/TestExec.dll is damaged: it is "},
                    1,
                    "kststub: Unable to load plug-in library. Please rebuild your project and make "
                    "sure all required plug-ins are installed. Action skipped: "},
        SupportFile{"setup", "setup", 13, {"kststub: The setup is damaged"}, 0, ""}),
    [](const ::testing::TestParamInfo<SupportFile>& info) { return info.param.label; });
