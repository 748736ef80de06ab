// "Apply Changes" and "Apply Patch" end to end: a setup that kstpack builds, with the package
// kstpkg builds from the same script source, run by kststub on a machine of its own. A small
// product (a program that runs as a service, a data file, a registry value, a shortcut) is
// installed, repaired from the engine cache, removed; a cancelled or failing run leaves the
// machine as it was; the setup log's section hides every secret; a patch finds its product.
#include "http_test_server.h"
#include "machine_snapshot.h"
#include "setup_fixture.h"

#include "registry/registry.h"
#include "services/services.h"

#include <csignal>

using namespace bvs::test;
using bvs::reg::Root;

namespace {

const std::string kProduct = "{11111111-2222-3333-4444-555555555555}";
const std::string kState = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kInstallText = "Install text\n";

/// A package-described statement with its package id.
std::string pst(const std::string& name, const std::string& id,
                const std::vector<std::string>& args) {
    std::string s = "statement: " + name + "\npackage: " + id + "\n";
    for (const auto& a : args)
        s += a.empty() ? "|\n" : "| " + a + "\n";
    return s + "\n";
}

std::string header() {
    return "product: " + kProduct + "\nstate: " + kState +
           "\ntitle: BVS\nversion: 1.3.1\npublisher: Quedlowbet\ncontact: Desk\n"
           "help-link: http://help.example\nupdate-info: http://updates.example\n"
           "comments: In and out\n\n";
}

const std::string kProductFiles = "bvssvc;board.mdb;readme.txt";

/// What the product installs (before "Apply Changes"); `secret` is a service password, `files`
/// the files of the payload's bin folder that it installs.
std::string productChanges(const std::string& secret = "",
                           const std::string& files = kProductFiles) {
    return pst("Install Files", "00000031", {"bin", files, "$TARGETDIR$"}) +
           pst("Write Registry", "00000032",
               {"0", "2", "SOFTWARE\\BVS", "Port", "8080", "FALSE", "FALSE"}) +
           pst("Install Service", "00000033",
               {"C:\\src\\bvssvc", "$TARGETDIR$", "", "TestSvc", "BVS Test Service", "Records",
                "FALSE", "TRUE", "LocalSystem", secret, "1", "1", "", "", ""}) +
           pst("Control Service", "00000034", {"TestSvc", "", "161", "", "TRUE"}) +
           pst("Create Shortcut", "00000035",
               {"$TARGETDIR$\\bvssvc", "BVS Board", "$TARGETDIR$", "The \"board\"", "", ""});
}

/// The product's script: REMOVE=NOOP does nothing, REMOVE=TRUE removes, anything else installs
/// (with `beforeApply` just before "Apply Changes").
std::string productScript(const std::string& beforeApply = "",
                          const std::string& files = kProductFiles) {
    return header() + st("If", {"REMOVE", "4", "NOOP", "FALSE"}) + st("Terminate Install") +
           st("End") + st("If", {"REMOVE", "4", "TRUE", "FALSE"}) +
           st("Apply Changes", {"progress", "SUCCESS", "FALSE", "TRUE"}) +
           out("removal $SUCCESS$|$LASTERROR$") + st("Else") + productChanges("", files) +
           st("Display Dialog", {"progress", "", "FALSE", "", "", ""}) + beforeApply +
           st("Apply Changes", {"progress", "SUCCESS", "TRUE", "FALSE"}) +
           out("install $SUCCESS$|$LASTERROR$|$MAINTENANCE$") + st("End");
}

std::string regText(Root root, const std::string& key, const std::string& name) {
    bvs::reg::Registry registry;
    return registry.getText(root, key, name).value_or("(none)");
}

} // namespace

class ApplyChanges : public ScriptMachine {
  protected:
    void SetUp() override {
        ScriptMachine::SetUp();
        // A machine has its hives and its uninstall list before anything is installed.
        for (const char* key : {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                "HKCU\\Software\\Seed"})
            ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", {"set", key, "Seed", "1"})
                          .exitCode,
                      0);
        const fs::path bin = machine_->root() / "payload" / "bin";
        fs::create_directories(bin);
        fs::copy_file(TEST_SERVICE, bin / "bvssvc");
        writeFile(bin / "board.mdb", "board data");
        writeFile(bin / "readme.txt", kInstallText);
    }
    void TearDown() override {
        // Never leave the service running behind a removed machine root.
        if (bvs::svc::queryState("TestSvc") == bvs::svc::State::Running) {
            bvs::svc::stopService("TestSvc");
            bvs::svc::waitSettled("TestSvc", 10000);
        }
        ::unsetenv("KST_DIALOG_ANSWERS");
        ScriptMachine::TearDown();
    }

    /// Builds the setup of `script` into `folder` and its package from the same source; with
    /// `media`, the web media archives of that folder too.
    void buildSetup(const std::string& script, const fs::path& folder, const fs::path& media = {}) {
        const fs::path source = machine_->root() / "script.kst";
        writeFile(source, script);
        const fs::path support = machine_->root() / "support";
        writeFile(support / "progress.dfm", "object Progress\nend\n");
        writeFile(support / "progress.dfm.kstf", "");
        writeFile(support / "login.dfm.kstf", "");
        writeFile(support / "login.dfm", "object Login\n  object Pin: TEdit\n"
                                         "    PasswordChar = '*'\n    Hint = 'DB_PIN'\n"
                                         "  end\nend\n");
        std::vector<std::string> args = {source.string(), (folder / "setup").string(), "--support",
                                         support.string()};
        if (!media.empty()) args.insert(args.end(), {"--media", media.string()});
        ProcessResult r = runProcess(std::string(BVS_BIN_DIR) + "/kstpack", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = runProcess(std::string(BVS_BIN_DIR) + "/kstpkg",
                       {"build", source.string(), (folder / "setup.msi").string(), "--payload",
                        (machine_->root() / "payload").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    /// Runs a setup (the one in C:\Media unless another is named) with a fresh C:\out.txt.
    ProcessResult runSetup(const std::vector<std::string>& args, const fs::path& setup = {}) {
        std::error_code ec;
        fs::remove(outPath(), ec);
        return runProcess((setup.empty() ? media_ / "setup" : setup).string(), args);
    }
    /// Runs a setup that is not silent, its dialogs answered by `answers`.
    ProcessResult runAnswered(const std::string& answers, const fs::path& setup,
                              std::vector<std::string> args = {}) {
        const fs::path file = machine_->root() / "answers.txt";
        writeFile(file, answers);
        ::setenv("KST_DIALOG_ANSWERS", file.c_str(), 1);
        ProcessResult r = runSetup(args, setup);
        ::unsetenv("KST_DIALOG_ANSWERS");
        return r;
    }
    /// What changed on the machine since `before`, but for the script's C:\out.txt.
    std::vector<std::string> changes(MachineSnapshot before) const {
        MachineSnapshot after = machineSnapshot(machine_->root());
        before.erase("drive_c/out.txt");
        after.erase("drive_c/out.txt");
        return snapshotChanges(before, after);
    }
    /// The machine as it is before the product: seeded by a run that does nothing.
    MachineSnapshot machineBefore() {
        EXPECT_EQ(runSetup({"/s", "REMOVE=NOOP"}).exitCode, 0);
        return machineSnapshot(machine_->root());
    }
    /// Builds a setup built for the web: the payload's "bin" folder is its web media block,
    /// fetched from `server`, and its files are installed from the fetched block.
    void buildWebSetup(const HttpTestServer& server) {
        const std::string script =
            "build-mode: 2\n" + header() + st("Web Media Block", {"bin", server.url("/bin.7zip")}) +
            "statement: Install Files\npackage: 00000031\nmedia: bin\\\n| bin\n"
            "| board.mdb;readme.txt\n| $TARGETDIR$\n| external\n\n" +
            st("Apply Changes", {"progress", "SUCCESS", "TRUE", "FALSE"}) +
            out("install $SUCCESS$|$LASTERROR$");
        buildSetup(script, media_, machine_->root() / "payload");
    }
    fs::path onC(const std::string& rest) const { return machine_->root() / "drive_c" / rest; }
    fs::path cache() const { return onC("ProgramData/" + kState); }
    std::string outLine() {
        const auto l = output();
        return l.empty() ? "(nothing)" : l.front();
    }
};

TEST_F(ApplyChanges, InstallRepairFromTheCacheAndRemoval) {
    buildSetup(productScript(), media_);
    const auto before = machineBefore();

    // A silent first install.
    ProcessResult r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install COMPLETE||FALSE");
    const fs::path target = onC("Program Files/BVS");
    EXPECT_EQ(readFile(target / "readme.txt"), kInstallText);
    EXPECT_EQ(regText(Root::HKLM, "SOFTWARE\\BVS", "Port"), "8080");
    EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::Running);
    EXPECT_NE(readFile(target / "BVS Board.lnk").find("Description=The \"board\""),
              std::string::npos);
    for (const char* file : {"setup", "setup.msi", "setup.res", "kst.lib", "kstplug", "setup.dat",
                             "setup.par", "instance.dat"})
        EXPECT_TRUE(fs::exists(cache() / file)) << file;
    EXPECT_EQ(lines(readFile(cache() / "instance.dat")),
              (std::vector<std::string>{kProduct, kState, "BVS"}));
    const auto recorded = lines(readFile(cache() / "setup.par"));
    ASSERT_GE(recorded.size(), 4u);
    EXPECT_EQ(recorded[0], "A00000031");
    EXPECT_EQ(recorded[1], "FALSE");
    const std::string program = "C:\\ProgramData\\" + kState + "\\setup";
    EXPECT_EQ(regText(Root::HKLM, kUninstall + "BVS", "UninstallString"),
              "\"" + program + "\" REMOVE=TRUE MODIFY=FALSE");
    EXPECT_EQ(regText(Root::HKLM, kUninstall + "BVS", "DisplayIcon"), program);
    EXPECT_EQ(regText(Root::HKLM, kUninstall + "BVS", "Publisher"), "Quedlowbet");
    EXPECT_EQ(regText(Root::HKLM, kUninstall + "BVS", "URLUpdateInfo"), "http://updates.example");
    EXPECT_EQ(regText(Root::HKLM, kUninstall + "BVS", "InstallLocation"),
              "C:\\Program Files\\BVS\\");
    EXPECT_EQ(regText(Root::HKLM, kUninstall + kProduct, "UninstallString"), program);
    EXPECT_EQ(regText(Root::HKLM, "SOFTWARE\\Quedlowbet\\Kestrane\\Ident.Cache\\" + kProduct, ""),
              "C:\\ProgramData\\" + kState + "\\");

    // The user changes the data file and deletes the read-me. A silent repair from the cache
    // cannot find the setup sources, and changes nothing.
    writeFile(target / "board.mdb", "the user's data");
    fs::remove(target / "readme.txt");
    r = runSetup({"/s"}, cache() / "setup");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install CANCEL|Original setup sources required to complete operation, "
                         "sources not found|TRUE");
    EXPECT_FALSE(fs::exists(target / "readme.txt"));

    // Shown where the sources are, the repair restores the read-me and keeps the user's data.
    r = runAnswered("progress: browse C:\\Media\n", cache() / "setup");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install COMPLETE||TRUE");
    EXPECT_EQ(readFile(target / "readme.txt"), kInstallText);
    EXPECT_EQ(readFile(target / "board.mdb"), "the user's data");

    // The cache that another version of the product left (another state GUID), and folders
    // that are no such cache: another product's, one whose name is not the GUID its
    // instance.dat gives, a link to a cache folder outside, one not named by a GUID.
    const fs::path programData = onC("ProgramData");
    const auto plant = [&](const fs::path& folder, const std::string& product,
                           const std::string& state) {
        fs::create_directories(folder);
        writeFile(folder / "setup", "engine");
        writeFile(folder / "instance.dat", product + "\r\n" + state + "\r\nBVS\r\n");
    };
    const std::string oldState = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE0}";
    plant(programData / oldState, kProduct, oldState);
    const std::vector<std::string> foreign = {"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE1}",
                                              "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE2}",
                                              "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE3}", "Stale"};
    plant(programData / foreign[0], "{11111111-2222-3333-4444-000000000000}", foreign[0]);
    plant(programData / foreign[1], kProduct, oldState);
    plant(onC("Elsewhere"), kProduct, foreign[2]);
    fs::create_directory_symlink(onC("Elsewhere"), programData / foreign[2]);
    plant(programData / foreign[3], kProduct, foreign[3]);

    // The uninstall entry's command removes everything, the cache and the entry too, and the
    // other version's cache with them; nothing else.
    r = runSetup({"/s", "REMOVE=TRUE", "MODIFY=FALSE"}, cache() / "setup");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "removal COMPLETE|");
    EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::NotInstalled);
    EXPECT_FALSE(fs::exists(programData / oldState));
    for (const std::string& name : foreign) {
        EXPECT_EQ(readFile(programData / name / "setup"), "engine") << name;
        fs::remove_all(programData / name);
    }
    EXPECT_EQ(readFile(onC("Elsewhere/setup")), "engine");
    fs::remove_all(onC("Elsewhere"));
    EXPECT_EQ(changes(before), std::vector<std::string>{});
}

TEST_F(ApplyChanges, ACancelledRunLeavesNothing) {
    // The user's cancel (here the script's) reaches the installer at its first message.
    buildSetup(productScript(set("ABORT", "TRUE")), media_);
    const auto before = machineBefore();
    ProcessResult r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install CANCEL|User cancelled installation|FALSE");
    EXPECT_EQ(changes(before), std::vector<std::string>{});
}

TEST_F(ApplyChanges, FailuresGiveErrorWithTheInstallersTextAndLeaveNothing) {
    buildSetup(productScript(), media_);
    const auto before = machineBefore();
    const std::string fatal = "install ERROR|Fatal error during installation|FALSE";

    // A file the installer cannot write (a folder stands at its name): the run rolls back.
    fs::create_directories(onC("Program Files/BVS/board.mdb"));
    const auto blocked = machineSnapshot(machine_->root());
    ProcessResult r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), fatal);
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err; // silent: no boxes
    EXPECT_EQ(changes(blocked), std::vector<std::string>{});

    // Not silent, the installer's error is shown (and retried as its box's default says).
    r = runAnswered("", media_ / "setup");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), fatal);
    EXPECT_NE(r.err.find("MessageBox [BVS]: Error\r\rError 1310. Error writing to file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(changes(blocked), std::vector<std::string>{});
    fs::remove_all(onC("Program Files/BVS"));

    // A package that is no package.
    writeFile(media_ / "setup.msi", "package");
    r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install ERROR|This installation package could not be opened. Contact "
                         "the application vendor to verify that this is a valid Windows "
                         "Installer package|FALSE");
    // A silent run's user finds the reason on standard error.
    EXPECT_NE(r.err.find("kststub: Apply Changes: the installation failed: This installation "
                         "package could not be opened."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Installer package (1620)\n"), std::string::npos) << r.err;
    EXPECT_EQ(changes(before), std::vector<std::string>{"~ drive_c/Media/setup.msi"});
}

// A removal stopped (SIGKILL) at a step after the installer took the product away is finished
// by the next removal: the uninstall entry's command while the entry is there, else the setup
// itself; nothing of the product is left. A removal with nothing left fails, and says why.
TEST_F(ApplyChanges, AStoppedRemovalIsFinishedByTheNextOne) {
    buildSetup(productScript(), media_);
    const auto before = machineBefore();
    for (const char* point : {"package-committed", "registration-removed"}) {
        SCOPED_TRACE(point);
        ASSERT_EQ(runSetup({"/s"}).exitCode, 0);
        ProcessResult r = runProcess((cache() / "setup").string(), {"/s", "REMOVE=TRUE"},
                                     {{"BVS_TEST_DIE_AT", point}});
        ASSERT_TRUE(r.exitCode == -1 || r.exitCode == 128 + SIGKILL) << r.exitCode << r.err;
        EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::NotInstalled);
        const std::string entry = regText(Root::HKLM, kUninstall + "BVS", "UninstallString");
        // An entry never names an engine that is gone.
        if (entry != "(none)") {
            EXPECT_TRUE(fs::exists(cache() / "setup")) << entry;
        }
        r = runSetup({"/s", "REMOVE=TRUE"}, entry != "(none)" ? cache() / "setup" : fs::path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(outLine(), "removal COMPLETE|");
        EXPECT_EQ(changes(before), std::vector<std::string>{});
    }
    ProcessResult r = runSetup({"/s", "REMOVE=TRUE"});
    EXPECT_EQ(outLine(), "removal ERROR|This action is only valid for products that are "
                         "currently installed");
    EXPECT_NE(r.err.find("kststub: Apply Changes: BVS is not installed, so there is nothing to "
                         "remove: This action is only valid for products that are currently "
                         "installed (1605)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(changes(before), std::vector<std::string>{});

    // A product whose registration alone went, not by a removal (which takes the installer's
    // record of it too), is removed from that record: service, files, shortcut and all.
    ASSERT_EQ(runSetup({"/s"}).exitCode, 0);
    {
        bvs::reg::Registry registry;
        const std::string products = "SOFTWARE\\Classes\\Installer\\Products";
        std::vector<std::string> keys;
        registry.enumKeys(Root::HKLM, products, keys);
        ASSERT_EQ(keys.size(), 1u);
        registry.deleteTree(Root::HKLM, products + "\\" + keys[0]);
    }
    ASSERT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::Running);
    r = runSetup({"/s", "REMOVE=TRUE"}, cache() / "setup");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "removal COMPLETE|");
    EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::NotInstalled);
    EXPECT_EQ(changes(before), std::vector<std::string>{});
}

TEST_F(ApplyChanges, TheLogSectionHidesEverySecret) {
    const std::string script =
        header() + set("UPDATE_PASS", "s3cretA") + set("DB_PIN", "s3cretB") +
        set("RUNAS_KEY", "s3cretD") + st("If", {"TITLE", "0", "never", "FALSE"}) +
        st("Display Dialog", {"login", "", "FALSE", "", "", ""}) +
        st("Run Program As",
           {"C:\\x.exe", "", "", "0", "admin", "$RUNAS_KEY$", "", "R", "TRUE", ""}) +
        st("End") + productChanges("s3cretC") +
        pst("Write Registry", "00000036",
            {"0", "2", "SOFTWARE\\BVS", "Pin", "$DB_PIN$", "FALSE", "FALSE"}) +
        st("Apply Changes", {"progress", "SUCCESS", "TRUE", "FALSE"}) + out("$SUCCESS$");
    buildSetup(script, media_);
    ProcessResult r = runSetup({"/s", logArg()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "COMPLETE");

    const auto log = readWideLog(logPath());
    std::vector<std::string> headings;
    for (const std::string& line : log) {
        if (line.rfind("=== BVS - Kestrane Wizard: Applying Changes @", 0) == 0 ||
            line.rfind("*** ", 0) == 0)
            headings.push_back(line.substr(0, line.find('@')));
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{
                  "=== BVS - Kestrane Wizard: Applying Changes ", "*** Variables ***",
                  "*** Properties ***", "*** MSI Database ***", "*** GUID ***",
                  "*** Data Directory ***", "*** Media Directory ***", "*** MSI Directory ***"}));
    std::string all;
    for (const std::string& line : log)
        all += line + "\n";
    EXPECT_NE(all.find("UPDATE_PASS,**********"), std::string::npos);
    EXPECT_NE(all.find("P00000033_5,**********"), std::string::npos);
    EXPECT_NE(all.find("P00000036_3,**********"), std::string::npos);
    EXPECT_NE(all.find("Property(S): P00000036_3 = **********"), std::string::npos);
    EXPECT_NE(all.find("*** GUID ***\n" + kProduct + "\n"), std::string::npos);
    // Not in the log, not in the engine cache's records; the registry value is what the script
    // wrote.
    for (const char* secret : {"s3cretA", "s3cretB", "s3cretC", "s3cretD"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        for (const char* file : {"setup.par", "setup.dat", "instance.dat"})
            EXPECT_EQ(readFile(cache() / file).find(secret), std::string::npos) << secret << file;
    }
    EXPECT_EQ(regText(Root::HKLM, "SOFTWARE\\BVS", "Pin"), "s3cretB");
}

TEST_F(ApplyChanges, AdvertisingWithoutAResultVariable) {
    buildSetup(header() + out("$REBOOTCOMPUTER$") +
                   st("Apply Changes", {"progress", "", "FALSE", "FALSE"}) +
                   st("Is MSI Setup Installed", {kProduct, "INSTALLED"}) +
                   out("$REBOOTCOMPUTER$ $INSTALLED$ $LASTERROR$"),
               media_);
    ProcessResult r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto l = output();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1], l[0] + " FALSE ");
    EXPECT_TRUE(fs::is_directory(cache() / "__ad"));
    EXPECT_EQ(
        runProcess(std::string(BVS_BIN_DIR) + "/kstpkg", {"query", kProduct}).out.substr(0, 9),
        "State: 1\n");
}

TEST_F(ApplyChanges, APatchNeedsItsProduct) {
    // Version 2 brings a new read-me and a new file; the patch holds the difference.
    buildSetup(productScript(), media_);
    const fs::path work = machine_->root() / "work";
    fs::create_directories(work);
    fs::copy_file(media_ / "setup.msi", work / "v1.msi");
    writeFile(machine_->root() / "payload" / "bin" / "readme.txt", "Patched text\n");
    writeFile(machine_->root() / "payload" / "bin" / "news.txt", "News\n");
    buildSetup(productScript("", kProductFiles + ";news.txt"), work);
    const std::string kstpkg = std::string(BVS_BIN_DIR) + "/kstpkg";
    ASSERT_EQ(runProcess(kstpkg, {"patch", (work / "v1.msi").string(),
                                  (work / "setup.msi").string(), (work / "setup.msp").string()})
                  .exitCode,
              0);
    const fs::path patchFolder = onC("Patch");
    fs::create_directories(patchFolder);
    const fs::path source = machine_->root() / "patch.kst";
    writeFile(source,
              header() + st("Apply Patch", {"$SUCCESS$"}) + out("patch $SUCCESS$|$LASTERROR$"));
    ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/kstpack",
                         {source.string(), (patchFolder / "setup").string()})
                  .exitCode,
              0);
    fs::copy_file(work / "setup.msp", patchFolder / "setup.msp");

    ProcessResult r = runSetup({"/s"}, patchFolder / "setup");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(),
              "patch ERROR|The upgrade cannot be installed by the Windows Installer service "
              "because the program to be upgraded may be missing, or the upgrade may update a "
              "different version of the program. Verify that the program to be upgraded exists "
              "on your computer and that you have the correct upgrade");

    ASSERT_EQ(runSetup({"/s"}).exitCode, 0);
    ASSERT_EQ(outLine(), "install COMPLETE||FALSE");
    r = runSetup({"/s"}, patchFolder / "setup");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "patch COMPLETE|");
    EXPECT_EQ(readFile(onC("Program Files/BVS/readme.txt")), "Patched text\n");
    EXPECT_EQ(readFile(onC("Program Files/BVS/news.txt")), "News\n");
    EXPECT_NE(runProcess(kstpkg, {"query", kProduct}).out.find("PackageCode: " + kState),
              std::string::npos);

    // A repair by the product's setup, from the package it was installed from, keeps what the
    // patch brought and restores it.
    fs::remove(onC("Program Files/BVS/news.txt"));
    ASSERT_EQ(runSetup({"/s"}).exitCode, 0);
    EXPECT_EQ(outLine(), "install COMPLETE||TRUE");
    EXPECT_EQ(readFile(onC("Program Files/BVS/readme.txt")), "Patched text\n");
    EXPECT_EQ(readFile(onC("Program Files/BVS/news.txt")), "News\n");

    // Without the patch's cached copy the repair asks for it as for a missing source, and a
    // silent run, which cannot answer, fails before anything changes: the patched file stays,
    // and the deleted one is not restored from the build the patch replaced.
    fs::path cachedPatch;
    for (const auto& e : fs::directory_iterator(onC("Windows/Installer")))
        if (e.path().extension() == ".msp") cachedPatch = e.path();
    ASSERT_FALSE(cachedPatch.empty());
    fs::remove(cachedPatch);
    fs::remove(onC("Program Files/BVS/news.txt"));
    r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install ERROR|Fatal error during installation|TRUE");
    EXPECT_NE(r.err.find("Error 1311. Source file not found: C:\\Windows\\Installer\\" +
                         cachedPatch.filename().string() + " (there is no such file)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(onC("Program Files/BVS/readme.txt")), "Patched text\n");
    EXPECT_FALSE(fs::exists(onC("Program Files/BVS/news.txt")));
}

TEST_F(ApplyChanges, AWebBuildFetchesChecksAndInstallsItsMedia) {
    HttpTestServer server;
    buildWebSetup(server);
    // kstpack built the block's archive beside the setup, for the web server.
    server.serve("/bin.7zip", readFile(media_ / "web/bin.7zip"));
    ProcessResult r = runSetup({"/s"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outLine(), "install COMPLETE|");
    EXPECT_EQ(readFile(onC("Program Files/BVS/readme.txt")), kInstallText);
    EXPECT_EQ(readFile(onC("Program Files/BVS/board.mdb")), "board data");
    EXPECT_EQ(server.count("GET"), 1u);
    EXPECT_TRUE(fs::exists(cache() / "bin" / kState)); // the block's marker, beside the cache

    // The block is there: a second run asks the server for nothing.
    server.clearLog();
    ASSERT_EQ(runSetup({"/s"}).exitCode, 0);
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(ApplyChanges, AWebBuildWithoutItsServerEndsWithTheDownloadFailure) {
    HttpTestServer server;
    buildWebSetup(server);
    server.stop();
    ProcessResult r = runSetup({"/s"});
    EXPECT_EQ(r.exitCode, 11) << r.err;
    EXPECT_NE(r.err.find("kststub: " + server.url("/bin.7zip") + ": the download failed\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kststub: Unable to download installation data from the web"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(outLine(), "(nothing)"); // the script ended at "Install Files"
    EXPECT_FALSE(fs::exists(onC("Program Files/BVS")));
}
