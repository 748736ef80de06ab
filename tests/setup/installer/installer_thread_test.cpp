// The installer job's pieces in the engine's own process: the user-interface handler (its
// answers, the progress feed, the user's cancel), the error texts, the command lines and the
// property handoff file.
#include "installer/installer_thread.h"
#include "state/cancel_state.h"
#include "state/progress.h"

#include "msi/installer.h"
#include "temp_machine.h"
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kst;
namespace msi = bvs::msi;
namespace fs = std::filesystem;

namespace {

// A job that shows no boxes, as in a silent run.
MsiJob& quietJob() {
    static MsiJob job;
    job.quiet = true;
    job.cancel = false;
    job.lastErrorText.clear();
    return job;
}

int send(MsiJob& job, unsigned type, std::string_view text) {
    return MsiExternalUiHandler(&job, type, text);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(InstallerThread, ProgressFields) {
    using F = std::array<std::int64_t, 4>;
    const std::pair<const char*, F> cases[] = {
        {"1: 0 2: 100 3: 0 4: 1", {0, 100, 0, 1}},
        {"1: 0 2: -40 3: 1", {0, -40, 1, 0}},
        {"1: 2 2: 10", {2, 10, 0, 0}},
        {"1: 2", {2, 0, 0, 0}},
        {"1: x 2: 5", {0, 0, 0, 0}},
        {"1: 3 2: 5y", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& [text, fields] : cases)
        EXPECT_EQ(ParseProgressFields(text), fields) << text;
    EXPECT_EQ(ActionStartText("Action 10:00:00: InstallFiles. Copying new files"),
              "Copying new files");
    EXPECT_EQ(ActionStartText("No dot here"), "No dot here");
}

TEST(InstallerThread, TheFeedDrivesTheProgressRecordAndNeverGoesBelowZero) {
    SetUserCancelled(false);
    ResetProgressFeed();
    MsiJob& job = quietJob();
    const unsigned progress = msi::INSTALLMESSAGE_PROGRESS;
    send(job, progress, "1: 0 2: 100 3: 0 4: 0");
    send(job, msi::INSTALLMESSAGE_ACTIONSTART, "Action 10:00:00: WriteRegistryValues. Writing");
    send(job, progress, "1: 1 2: 25 3: 1");
    send(job, msi::INSTALLMESSAGE_ACTIONDATA, "Key: a");
    send(job, msi::INSTALLMESSAGE_ACTIONDATA, "Key: b");
    send(job, progress, "1: 2 2: 10");
    EXPECT_EQ(ReadProgress().Text, "Key: b");
    EXPECT_EQ(ReadProgress().Position, 60);
    EXPECT_EQ(ReadProgress().Maximum, 100);
    send(job, progress, "1: 3 2: -50");
    EXPECT_EQ(ReadProgress().Maximum, 150);

    // A rollback counts down from its total and stops at zero.
    send(job, msi::INSTALLMESSAGE_ACTIONSTART, "Action 10:00:01: Rollback. Rolling back action:");
    send(job, progress, "1: 1 2: 0 3: 0");
    send(job, progress, "1: 0 2: 40 3: 1 4: 0");
    EXPECT_EQ(ReadProgress().Text, "Rolling back action:");
    EXPECT_EQ(ReadProgress().Position, 40);
    send(job, progress, "1: 2 2: 30");
    EXPECT_EQ(ReadProgress().Position, 10);
    send(job, progress, "1: 2 2: 30");
    EXPECT_EQ(ReadProgress().Position, 0);
    EXPECT_EQ(ReadProgress().Maximum, 40);
}

// Until the installer names its first action and counts its ticks, the record keeps the job's
// own report: the messages before them (initialising, common data) and an empty action text
// never blank the status or leave the bar without a measure.
TEST(InstallerThread, TheRecordKeepsTheJobsReportUntilTheInstallerHasItsOwn) {
    SetUserCancelled(false);
    ResetProgressFeed();
    UpdateProgress("Windows Installer", 100, 100, 0);
    MsiJob& job = quietJob();
    const auto shows = [](const char* text, std::int64_t position, std::int64_t maximum) {
        const ProgressRecord now = ReadProgress();
        EXPECT_EQ(now.Text, text);
        EXPECT_EQ(now.Position, position);
        EXPECT_EQ(now.Maximum, maximum);
    };
    send(job, msi::INSTALLMESSAGE_INITIALIZE, "");
    send(job, msi::INSTALLMESSAGE_COMMONDATA, "1: 0 2: 1033 3: 1252");
    shows("Windows Installer", 100, 100);
    send(job, msi::INSTALLMESSAGE_ACTIONSTART, "Action 10:00:00: InstallValidate. Validating");
    shows("Validating", 100, 100);
    send(job, msi::INSTALLMESSAGE_PROGRESS, "1: 0 2: 50 3: 0 4: 0");
    shows("Validating", 0, 50);
    send(job, msi::INSTALLMESSAGE_ACTIONDATA, "");
    shows("Validating", 0, 50);
}

TEST(InstallerThread, QuietAnswersAndTheUsersCancel) {
    SetUserCancelled(false);
    MsiJob& job = quietJob();
    const std::pair<unsigned, int> answers[] = {
        {msi::INSTALLMESSAGE_FATALEXIT, 0},     {msi::INSTALLMESSAGE_ERROR, 1},
        {msi::INSTALLMESSAGE_WARNING, 1},       {msi::INSTALLMESSAGE_USER, 1},
        {msi::INSTALLMESSAGE_INFO, 1},          {msi::INSTALLMESSAGE_FILESINUSE, 0},
        {msi::INSTALLMESSAGE_RESOLVESOURCE, 0}, {msi::INSTALLMESSAGE_OUTOFDISKSPACE, 1},
        {msi::INSTALLMESSAGE_ACTIONSTART, 1},   {msi::INSTALLMESSAGE_PROGRESS, 1},
        {msi::INSTALLMESSAGE_TERMINATE, 1},     {0x0F000000u, 0},
    };
    for (const auto& [kind, answer] : answers)
        EXPECT_EQ(send(job, kind | msi::MB_RETRYCANCEL, "Error 1310. x"), answer)
            << std::hex << kind;
    EXPECT_EQ(job.lastErrorText, "Error 1310. x");
    EXPECT_FALSE(job.cancel);

    // After the user's cancel every message is answered Cancel, and the job knows it.
    SetUserCancelled(true);
    EXPECT_EQ(send(job, msi::INSTALLMESSAGE_PROGRESS, "1: 2 2: 1"), msi::IDCANCEL);
    EXPECT_EQ(send(job, msi::INSTALLMESSAGE_INITIALIZE, ""), msi::IDCANCEL);
    EXPECT_TRUE(job.cancel);
    SetUserCancelled(false);
}

TEST(InstallerThread, BoxesTakeTheirTextsButtonsAndDefaultFromTheMessage) {
    SetUserCancelled(false);
    MsiJob& job = quietJob();
    job.quiet = false;
    job.caption = "BVS";
    std::vector<bvs::ui::MessageBoxRequest> shown;
    bvs::ui::SetMessageBoxAnswerer([&](const bvs::ui::MessageBoxRequest& r) {
        shown.push_back(r);
        return bvs::ui::IDIGNORE;
    });
    EXPECT_EQ(send(job,
                   msi::INSTALLMESSAGE_ERROR | msi::MB_ABORTRETRYIGNORE | msi::MB_ICONERROR | 0x200,
                   "Error 1920. Service failed to start"),
              bvs::ui::IDIGNORE);
    send(job, msi::INSTALLMESSAGE_USER | msi::MB_YESNO, "Go on?");
    send(job, msi::INSTALLMESSAGE_WARNING, "Careful");
    bvs::ui::SetMessageBoxAnswerer({});
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Error\r\rError 1920. Service failed to start");
    EXPECT_EQ(shown[0].caption, "BVS");
    EXPECT_EQ(shown[0].buttons, bvs::ui::MsgButtons::AbortRetryIgnore);
    EXPECT_EQ(shown[0].icon, bvs::ui::MsgIcon::Stop);
    EXPECT_EQ(shown[0].defaultButton, 2);
    EXPECT_EQ(shown[1].text, "Go on?");
    EXPECT_EQ(shown[1].buttons, bvs::ui::MsgButtons::YesNo);
    EXPECT_EQ(shown[1].icon, bvs::ui::MsgIcon::Question);
    EXPECT_EQ(shown[2].text, "Warning\r\rCareful");
    EXPECT_EQ(shown[2].icon, bvs::ui::MsgIcon::Warning);
}

TEST(InstallerThread, ErrorTextsLoseOnlyALoneFinalDot) {
    EXPECT_EQ(InstallerErrorText(1603), "Fatal error during installation");
    EXPECT_EQ(InstallerErrorText(1620), "This installation package could not be opened. Contact "
                                        "the application vendor to verify that this is a valid "
                                        "Windows Installer package");
    EXPECT_EQ(InstallerErrorText(424242), "");
    EXPECT_EQ(CutLoneFinalDot("Fatal error."), "Fatal error");
    EXPECT_EQ(CutLoneFinalDot("A. B."), "A. B.");
    EXPECT_EQ(CutLoneFinalDot("No dot"), "No dot");
}

TEST(InstallerThread, CommandLines) {
    MsiCommandInputs base;
    base.install = true;
    base.allUsers = true;
    base.targetFolder = "C:\\Program Files\\BVS\\";
    base.dataFolder = "C:\\Media\\data\\";
    base.sourceFolder = "C:\\Cache\\";
    base.mediaPath = "\\Media\\";
    base.packageFolder = "/tmp/kst1\\";
    const std::string arp = "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
                            "ARPINSTALLLOCATION=\"C:\\Program Files\\BVS\\\" ";
    const std::string sources = "SRCDIR=C:\\Media\\data\\ SOURCELIST=/tmp/kst1\\;C:\\Media\\data\\ "
                                "MEDIAPACKAGEPATH=\\Media\\ REBOOT=R ";
    struct Case {
        const char* what;
        void (*change)(MsiCommandInputs&);
        std::string line;
    };
    const Case cases[] = {
        {"fresh", [](MsiCommandInputs&) {}, "ADDLOCAL=ALL ALLUSERS=1 " + arp + sources},
        {"installed", [](MsiCommandInputs& in) { in.installed = true; },
         "REINSTALL=ALL REINSTALLMODE=vomus ALLUSERS=1 " + arp + sources},
        {"advertised before", [](MsiCommandInputs& in) { in.installed = in.advertisedOnly = true; },
         "ADDLOCAL=ALL ADVERTISE=\"\" ALLUSERS=1 " + arp + sources},
        {"advertise", [](MsiCommandInputs& in) { in.advertise = true; },
         "ADVERTISE=ALL ALLUSERS=1 " + arp + sources},
        {"per user", [](MsiCommandInputs& in) { in.allUsers = false; },
         "ADDLOCAL=ALL ALLUSERS=\"\" " + arp + sources},
        {"removal", [](MsiCommandInputs& in) { in.install = false; },
         "ALLUSERS=1 REMOVE=ALL " + sources},
        {"patch", [](MsiCommandInputs& in) { in.patch = true; },
         "ADDLOCAL=ALL ALLUSERS=1 SRCDIR=C:\\Cache\\ SRCDIREX=C:\\Cache\\ "},
        {"quoted folders",
         [](MsiCommandInputs& in) {
             in.install = false;
             in.folderQuote = true;
         },
         "ALLUSERS=1 REMOVE=ALL SRCDIR=\"C:\\Media\\data\\\" "
         "SOURCELIST=\"/tmp/kst1\\;C:\\Media\\data\\\" MEDIAPACKAGEPATH=\"\\Media\\\" REBOOT=R "},
        {"quoted package folder",
         [](MsiCommandInputs& in) {
             in.install = false;
             in.packageQuote = true;
         },
         "ALLUSERS=1 REMOVE=ALL SRCDIR=C:\\Media\\data\\ "
         "SOURCELIST=\"/tmp/kst1\\;C:\\Media\\data\\\" MEDIAPACKAGEPATH=\\Media\\ REBOOT=R "},
    };
    for (const Case& c : cases) {
        MsiCommandInputs in = base;
        c.change(in);
        EXPECT_EQ(MsiCommandLine(in), c.line) << c.what;
    }
    EXPECT_EQ(MediaPathOf("C:\\Setup\\data\\"), "\\Setup\\");
}

TEST(InstallerThread, HandoffFile) {
    bvs::test::TempMachine machine;
    const fs::path folder = machine.root() / "support";
    fs::create_directories(folder);
    MsiJobRequest job;
    job.dataFolder = "C:\\Media\\data\\";
    job.propertiesText = "A0000002A,TRUE,P0000002A_1,\"C:\\\\x\"";
    job.variablesText = "INSTALLLEVEL,3,installlevel,4,TARGETDIR,C:\\BVS\\,UPDATE_PASS,**********";
    const std::string path = folder.string() + "/{GUID}";
    std::string error;

    // A link planted at the name is replaced, never written through.
    const fs::path victim = machine.root() / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, path);
    ASSERT_TRUE(WritePropertyHandoffFile(path, job, "\\Media\\", error)) << error;
    EXPECT_EQ(readAll(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readAll(path), "SourceDir\r\nC:\\Media\\data\\\r\n$ex\r\n"
                             "MEDIAPACKAGEPATH\r\n\\Media\\\r\n$ex\r\n"
                             "A0000002A\r\nTRUE\r\n$ex\r\n"
                             "P0000002A_1\r\nC:\\x\r\n$ex\r\n"
                             "TARGETDIR\r\nC:\\BVS\\\r\n$ex\r\n"
                             "UPDATE_PASS\r\n**********\r\n$ex\r\n");

    job.patch = true;
    job.sourceFolder = "C:\\Cache\\";
    job.propertiesText.clear();
    job.variablesText.clear();
    ASSERT_TRUE(WritePropertyHandoffFile(path, job, "", error)) << error;
    EXPECT_EQ(readAll(path),
              "SourceDir\r\nC:\\Cache\\\r\n$ex\r\nSRCDIREX\r\nC:\\Cache\\\r\n$ex\r\n");

    EXPECT_FALSE(
        WritePropertyHandoffFile((machine.root() / "missing" / "x").string(), job, "", error));
    EXPECT_NE(error.find("Cannot create"), std::string::npos);
}

TEST(InstallerThread, ReservedPropertiesAnyCase) {
    for (const char* name : {"INSTALLLEVEL", "installlevel", "SourceDir", "SOURCEDIR",
                             "MediaSourceDir", "PRODUCTCODE", "AllUsers"})
        EXPECT_TRUE(IsMsiReservedProperty(name)) << name;
    for (const char* name : {"TARGETDIR", "SUCCESS", "INSTALL", "SOURCELIST"})
        EXPECT_FALSE(IsMsiReservedProperty(name)) << name;
}
