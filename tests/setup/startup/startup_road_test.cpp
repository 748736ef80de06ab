// The engine as a process: built by kstpack from small script sources, run on a machine root
// and temporary folder of its own, judged by its exit code, its log and what it leaves behind.
#include "setup_fixture.h"

#include <QImage>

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

const std::string kDialogScript = scriptHeader() +
                                  "statement: Display Dialog\n| Welcome\n| WIZRESULT\n| TRUE\n|\n|\n\n"
                                  "statement: Display Dialog\nflag: C\n| Missing\n\n"
                                  "statement: Comment\n| $\n";

} // namespace

class StartupRoad : public SetupMachine {};

TEST_F(StartupRoad, EngineWithoutScriptEndsWith13) {
    // The bare engine: nothing appended behind its image.
    fs::copy_file(std::string(BVS_BIN_DIR) + "/kststub", media_ / "setup");
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 13);
    EXPECT_EQ(readWideLog(logPath()), firstLines(3));
    EXPECT_NE(r.err.find("MessageBox [Kestrane Wizard]: For internal use only"), std::string::npos)
        << r.err;

    ProcessResult silent = run({"-QN", logArg()});
    EXPECT_EQ(silent.exitCode, 13);
    EXPECT_EQ(silent.err.find("MessageBox"), std::string::npos) << silent.err;
}

TEST_F(StartupRoad, EmptyScriptRunsWholeRoadAndRemovesSupportFolder) {
    ASSERT_EQ(pack(kDialogScript, {{"Welcome.dfm", kNextPage},
                                   {"Welcome.dfm.kstf", ""},
                                   {"graphics/logo.gif", "GIF"}})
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
    EXPECT_EQ(readWideLog(logPath()), firstLines(11));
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

TEST_F(StartupRoad, DamagedArchiveEndsWith15) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    writeFile(media_ / "setup.res", "this is no archive");
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 15);
    EXPECT_NE(r.err.find("Setup resource decompression failure"), std::string::npos) << r.err;
    EXPECT_EQ(readWideLog(logPath()), firstLines(11));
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
    EXPECT_EQ(readWideLog(logPath()), firstLines(13));
    EXPECT_TRUE(fs::exists(tmp_ / "kst1"));
}

TEST_F(StartupRoad, PatchPackageAloneIsEnough) {
    ASSERT_EQ(pack(scriptHeader(), {}).exitCode, 0);
    writeFile(media_ / "setup.msp", "patch");
    EXPECT_EQ(run({"/s"}).exitCode, 0);
}

TEST_F(StartupRoad, MissingDialogFileIsRuntimeFailureWithCleanUp) {
    // The rule file of the dialog is missing: the preload fails inside the protected block.
    ASSERT_EQ(pack(kDialogScript, {{"Welcome.dfm", kNextPage}}).exitCode, 0);
    writeFile(media_ / "setup.msi", "package");
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 11);
    EXPECT_NE(r.err.find("Runtime error in install: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Welcome.dfm.kstf"), std::string::npos) << r.err;
    std::vector<std::string> expected = firstLines(17);
    expected.insert(expected.end(),
                    {"  <CachedSupportDir>", "  </CachedSupportDir>", "</Kestrane>"});
    EXPECT_EQ(readWideLog(logPath()), expected);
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
    ASSERT_EQ(pack(kDialogScript, {{"Welcome.dfm", kNextPage}, {"Welcome.dfm.kstf", ""}})
                  .exitCode,
              0);
    writeFile(media_ / "setup.msi", "package");
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(QString::fromStdString((media_ / "setup.bmp").string()), "BMP"));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ProcessResult r = run({logArg()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err;
    EXPECT_EQ(readWideLog(logPath()), kFullLog);
}
