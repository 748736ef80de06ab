// The product's setup (build/setup/bvsweb) run as a whole on temporary machines: the system
// checks that stop it, and the installation of the board, its upkeep and its removal; and what
// its folder holds.
#include "crypto/password.h"
#include "dao/dao.h"
#include "registry/registry.h"
#include "services/services.h"

#include "board_database.h"
#include "command_line_watch.h"
#include "free_port.h"
#include "http_file_server.h"
#include "http_test_server.h"
#include "test_certificates.h"
#include "msi/installer.h"
#include "shipdb/machine_key.h"
#include "shipdb/shipdb.h"
#include "tasks/tasks.h"
#include "msi/sha256.h"
#include "msi/sql.h"
#include "setup_fixture.h"
#include "machine_snapshot.h"
#include "machine/machine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace bvs::test;
namespace fs = std::filesystem;

const std::string kSetup = BVS_PRODUCT_SETUP;
const std::string kBin = BVS_BIN_DIR;

std::string tool(const std::string& name, const std::vector<std::string>& args) {
    return runProcess(kBin + "/" + name, args).out;
}

class ProductSetup : public SetupMachine {
  protected:
    void TearDown() override {
        // The installed service must not outlive its machine.
        runProcess(kBin + "/bvssc", {"stop", "BVSWebServer"});
        SetupMachine::TearDown();
    }
    ProcessResult setup(const std::vector<std::string>& args) { return runProcess(kSetup, args); }
    /// The setup's files linked (or copied) into C:\Media, for runs that write beside it; then
    /// run() runs that copy.
    void copySetup() {
        const fs::path from = fs::path(kSetup).parent_path();
        for (const char* name : {"bvsweb", "bvsweb.res", "bvsweb.msi", "kst.lib", "kstplug"}) {
            std::error_code ec;
            fs::create_hard_link(from / name, media_ / name, ec);
            if (ec) fs::copy_file(from / name, media_ / name);
        }
        fs::copy(from / "data", media_ / "data", fs::copy_options::recursive);
    }
    /// The setup with its wizard on the offscreen display, answered by `answers` (one line per
    /// page, message boxes answered Yes); the pages it showed are in trace().
    ProcessResult wizard(const std::string& answers, std::vector<std::string> args = {}) {
        writeFile(machine_->root() / "answers.txt", answers);
        writeFile(machine_->root() / "boxes.txt", "Yes\n");
        ::setenv("KST_DIALOG_ANSWERS", (machine_->root() / "answers.txt").c_str(), 1);
        ::setenv("KST_MSGBOX_ANSWERS", (machine_->root() / "boxes.txt").c_str(), 1);
        ::setenv("KST_DIALOG_TRACE", tracePath().c_str(), 1);
        args.push_back(logArg());
        ProcessResult r = setup(args);
        for (const char* name : {"KST_DIALOG_ANSWERS", "KST_MSGBOX_ANSWERS", "KST_DIALOG_TRACE"})
            ::unsetenv(name);
        return r;
    }
    fs::path tracePath() const { return machine_->root() / "trace.txt"; }
    /// Whether the progress page showed, while the package was applied, what the installer
    /// reported: a text neither the script (`scriptText`) nor the engine sets, and a bar at the
    /// installer's ticks (a position other than the engine's own 0 and 100).
    bool showedTheInstallersActions(const std::string& scriptText) const {
        bool inProgress = false, text = false, bar = false;
        for (const std::string& line : lines(readFile(tracePath()))) {
            if (line.rfind("  ", 0) != 0) inProgress = line == "PROGRESS progress";
            if (!inProgress) continue;
            const std::string status = "  Status TStaticText Caption=\"";
            if (line.rfind(status, 0) == 0) {
                const std::string shown =
                    line.substr(status.size(), line.size() - status.size() - 1);
                text =
                    text || (!shown.empty() && shown != scriptText && shown != "Windows Installer");
            }
            const std::string position = "  Bar TProgressBar Position=\"";
            if (line.rfind(position, 0) == 0) {
                const long n = std::stol(line.substr(position.size()));
                bar = bar || (n > 0 && n != 100);
            }
        }
        return text && bar;
    }
    /// The blank status lines the progress page showed from its showing on (none: its status
    /// says what the run does from the first moment, the installer's actions as they come).
    int blankProgressStatuses() const {
        bool onProgress = false;
        int blanks = 0;
        for (const std::string& line : lines(readFile(tracePath()))) {
            if (line.rfind("  ", 0) != 0)
                onProgress = line == "PROGRESS progress" || line == "SHOW progress modeless";
            if (onProgress && line == "  Status TStaticText Caption=\"\"") ++blanks;
        }
        return blanks;
    }
    /// The showings of the trace: "name WORD" each.
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        for (const std::string& line : lines(readFile(tracePath())))
            if (line.rfind("END ", 0) == 0) out.push_back(line.substr(4));
        return out;
    }
    fs::path programFolder() const {
        return machine_->root() / "drive_c" / "Program Files" / "bvsweb";
    }
    /// The command-line assignment of a file (of the owner's alone) whose first line is
    /// `password`.
    std::string passwordFile(const std::string& password) const {
        const fs::path file = machine_->root() / "admin-password.txt";
        writeFile(file, password + "\n");
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        return "ADMINPASSWORD_FILE=" + file.string();
    }
    bool nothingInstalled() {
        return !fs::exists(programFolder()) &&
               tool("bvssc", {"query", "BVSWebServer"}) == "NOT_INSTALLED\n";
    }
};

// ---- the machine root ---------------------------------------------------------------------------

// The machine holds the registry with the database key: whatever program or script makes its root
// first makes it its owner's alone (0700) under the usual umask 022, the key lock and the
// registry in it too (0600), and the folder above it as any folder.
TEST(MachineRoot, EveryProgramThatMakesItMakesItTheOwnersAlone) {
    TempMachine temp;
    const fs::path serverFolder = temp.root() / "server";
    fs::create_directories(serverFolder);
    fs::copy_file(kBin + "/BVSServer", serverFolder / "BVSServer");
    const fs::path dialog = fs::path(BVS_SOURCE_DIR) / "data" / "setup" / "welcome.dfm";
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args; ///< "{}" a folder of the row's own
        bool makes = true;             ///< the program needs the machine
        const char* spelled = "";      ///< what BVS_MACHINE adds to the root's path
    } cases[] = {
        {"layout-board",
         std::string(BVS_SOURCE_DIR) + "/tools/layout-board",
         {"--port", std::to_string(freePort())}},
        {"the product setup", kSetup, {"/s", "REMOVE=TRUE"}},
        {"bvsreg", kBin + "/bvsreg", {"get", "HKLM\\SOFTWARE\\BVS", "Port"}},
        {"bvssc", kBin + "/bvssc", {"query", "BVSWebServer"}},
        {"bvsmkdb", kBin + "/bvsmkdb", {"{}", "--keep"}},
        {"bvsmachine", kBin + "/bvsmachine", {"tasks"}},
        {"kstpkg", kBin + "/kstpkg", {"query", "{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}"}},
        {"kstdlg", kBin + "/kstdlg", {"check", dialog.string()}, false},
        {"BVSServer", (serverFolder / "BVSServer").string(), {}},
        {"layout-board, the root spelled root/.",
         std::string(BVS_SOURCE_DIR) + "/tools/layout-board",
         {"--port", std::to_string(freePort())},
         true,
         "/."},
        {"bvssc, the root spelled root/", kBin + "/bvssc", {"query", "BVSWebServer"}, true, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path row = temp.root() / ("row" + std::to_string(&c - cases));
        const fs::path root = row / "above" / "machine", own = row / "folder";
        fs::create_directories(own);
        std::vector<std::string> args = {"-c", "umask 022; exec \"$@\"", "sh", c.program};
        for (const std::string& a : c.args)
            args.push_back(a == "{}" ? own.string() : a);
        const ProcessResult r = runProcess("/bin/sh", args,
                                           {{"BVS_MACHINE", root.string() + c.spelled},
                                            {"BVS_BIN_DIR", kBin},
                                            {"BVS_ADMIN_PASSWORD", "root Pa55"}});
        struct stat st {};
        if (!c.makes && ::stat(root.c_str(), &st) != 0) continue;
        ASSERT_EQ(::stat(root.c_str(), &st), 0) << r.exitCode << " " << r.err;
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(root.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << "the folder above is made as any folder";
        for (const char* file : {"dbpassword.lock", "registry.db"})
            if (::stat((root / file).c_str(), &st) == 0) {
                EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
            }
    }
}

// ---- the setup's folder ----------------------------------------------------------------------

// The folder the build makes the setup in holds the setup's media and nothing else: no library,
// CMake file or generated source of the build lies beside them.
TEST(ProductSetupFolder, HoldsTheMediaAlone) {
    const fs::path folder = fs::path(kSetup).parent_path();
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(e.path(), folder).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"bvsweb", "bvsweb.msi", "bvsweb.res", "data",
                                               "data/{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}",
                                               "kst.lib", "kstplug"}));
}

// ---- system checks ----------------------------------------------------------------------------

struct Profile {
    const char* name;
    std::vector<std::string> bvsreg; ///< what makes the machine lack it; empty: a fresh machine
    const char* needs = "";          ///< what the error box says the product requires
    friend void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }
};

class SystemCheck : public ProductSetup, public ::testing::WithParamInterface<Profile> {};

// A machine that lacks what the board needs ends the setup before its first page, with exit
// code 1 after an error box that says what is lacking; a fresh one reaches the welcome page
// (cancelled there: the cancel's exit code). A silent run shows no box and ends the same, with
// the reason on standard error and in the setup log; on a fresh machine a silent run stops for
// the missing administrator's password.
TEST_P(SystemCheck, StopsTheSetupBeforeItsFirstPage) {
    const bool fresh = GetParam().bvsreg.empty();
    if (!fresh) {
        ASSERT_EQ(runProcess(kBin + "/bvsreg", GetParam().bvsreg).exitCode, 0);
    }
    ProcessResult r = wizard("welcome: cancel\n");
    EXPECT_EQ(r.exitCode, fresh ? 12 : 1) << r.err;
    if (!fresh) {
        EXPECT_NE(r.err.find(std::string("MessageBox [bvsweb Setup Error]: This product requires "
                                         "at least ") +
                             GetParam().needs + "."),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(pages(),
              fresh ? std::vector<std::string>{"welcome CANCEL"} : std::vector<std::string>{});
    EXPECT_TRUE(nothingInstalled());
    // Silent, the same, with the reason where a silent run's user finds it.
    r = setup(fresh ? std::vector<std::string>{"/s", logArg()}
                    : std::vector<std::string>{"/s", logArg(), passwordFile("first-Pass1")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find("MessageBox"), std::string::npos) << r.err;
    const std::string reason =
        fresh ? "bvsweb Setup Error: A silent installation needs the administrator's first "
                "password: ADMINPASSWORD_FILE=path of a file whose first line holds it"
              : std::string("bvsweb Setup Error: This product requires at least ") +
                    GetParam().needs + ". Setup cannot continue.";
    EXPECT_NE(r.err.find("kststub: " + reason), std::string::npos) << r.err;
    bool logged = false;
    for (const std::string& line : readWideLog(logPath()))
        logged = logged || line.rfind("      " + reason, 0) == 0;
    EXPECT_TRUE(logged) << reason;
    EXPECT_TRUE(nothingInstalled());
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SystemCheck,
    ::testing::Values(Profile{"Fresh", {}},
                      Profile{"NotAnAdministrator",
                              {"set", "HKLM\\SYSTEM\\BVSMachine\\Profile", "Administrators", "0",
                               "--type", "REG_DWORD"},
                              "Administrator Privileges"},
                      Profile{"Memory256MB",
                              {"set", "HKLM\\SYSTEM\\BVSMachine\\Profile", "TotalPhysicalMemory",
                               "268435456", "--type", "REG_QWORD"},
                              "512 MB Physical Memory"},
                      Profile{"OlderBrowser",
                              {"set", "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer", "Version",
                               "5.0.2014.212"},
                              "Internet Explorer 5.01 Service Pack 1"},
                      Profile{"WindowsNT4",
                              {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                               "CurrentVersion", "4.0"},
                              "Windows 2000"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the update schedule ----------------------------------------------------------------------

// "/updatesetup" shows only the schedule's pages; the account page only while the schedule is
// kept, and Back from the last page passes over it then. Finishing with the schedule kept records
// the weekly update task; finishing without it deletes the task; both delete the Run values
// that brought the pages up after the installation. A cancel changes nothing.
TEST_F(ProductSetup, UpdateSchedulePages) {
    const std::string runKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    enum class Task { Kept, Gone, Untouched };
    struct {
        std::string answers;
        std::vector<std::string> pages;
        Task task;
    } cases[] = {
        {"update_setup_welcome: next\nupdate_setup_schedule: select Day Every Friday; next\n"
         "update_setup_account: next\nupdate_setup_finish: back\n"
         "update_setup_account: back\nupdate_setup_schedule: next\n"
         "update_setup_account: next\nupdate_setup_finish: next\n",
         {"update_setup_welcome NEXT", "update_setup_schedule NEXT", "update_setup_account NEXT",
          "update_setup_finish BACK", "update_setup_account BACK", "update_setup_schedule NEXT",
          "update_setup_account NEXT", "update_setup_finish NEXT"},
         Task::Kept},
        {"update_setup_welcome: next\nupdate_setup_schedule: uncheck Keep; next\n"
         "update_setup_finish: back\nupdate_setup_schedule: back\n"
         "update_setup_welcome: cancel\n",
         {"update_setup_welcome NEXT", "update_setup_schedule NEXT", "update_setup_finish BACK",
          "update_setup_schedule BACK", "update_setup_welcome CANCEL"},
         Task::Untouched},
        {"update_setup_welcome: next\nupdate_setup_schedule: uncheck Keep; next\n"
         "update_setup_finish: next\n",
         {"update_setup_welcome NEXT", "update_setup_schedule NEXT", "update_setup_finish NEXT"},
         Task::Gone},
    };
    for (const auto& c : cases) {
        fs::remove(tracePath());
        ASSERT_EQ(runProcess(kBin + "/bvsreg",
                             {"set", "HKCU" + runKey, "bvsweb Update Setup", "bvsweb /updatesetup"})
                      .exitCode,
                  0);
        const bool before = bvs::tasks::findTask("bvsweb Updates").has_value();
        ProcessResult r = wizard(c.answers, {"/updatesetup"});
        EXPECT_EQ(r.exitCode, c.task == Task::Untouched ? 12 : 0) << r.err; // 12: cancelled
        EXPECT_EQ(pages(), c.pages);
        EXPECT_TRUE(nothingInstalled());
        const std::optional<bvs::tasks::Task> task = bvs::tasks::findTask("bvsweb Updates");
        const bool runValue =
            runProcess(kBin + "/bvsreg", {"get", "HKCU" + runKey, "bvsweb Update Setup"})
                .exitCode == 0;
        switch (c.task) {
        case Task::Kept:
            ASSERT_TRUE(task.has_value()) << r.err;
            ASSERT_EQ(task->triggers.size(), 1u);
            EXPECT_EQ(task->triggers[0].type, bvs::tasks::TriggerType::Weekly);
            EXPECT_EQ(task->triggers[0].days, bvs::tasks::Friday);
            EXPECT_EQ(task->triggers[0].startHour, 3);
            EXPECT_NE(task->program.find("bvsweb Updates"), std::string::npos) << task->program;
            EXPECT_FALSE(runValue);
            break;
        case Task::Gone:
            EXPECT_FALSE(task.has_value());
            EXPECT_FALSE(runValue);
            break;
        case Task::Untouched:
            EXPECT_EQ(task.has_value(), before);
            EXPECT_TRUE(runValue);
            break;
        }
    }
}

// ---- updates ----------------------------------------------------------------------------------

std::string sha256(const std::string& text) {
    bvs::msi::Sha256 sha;
    sha.update(text);
    return sha.hex();
}

// "/update" alone: no interview; the update list comes over verified TLS, the updates of this
// version not yet installed are fetched and run, an update whose file does not match its
// SHA-256 is never run (and fails the run), and each one run is noted. A list over plain http is
// refused and nothing on it runs, although its hashes match: whoever changes the list in transit
// chooses them.
TEST_F(ProductSetup, UpdatesRunOnlyWhenTrusted) {
    copySetup();
    HttpFileServer server;
    const auto update = [](const std::string& name) {
        return "#!/bin/sh\necho \"$@\" >> \"$BVS_MACHINE/drive_c/" + name + "-ran.txt\"\n";
    };
    server.put("/fix1.exe", update("fix1"));
    server.put("/fix2.exe", update("fix2"));
    server.put("/fix3.exe", update("fix3"));
    const std::string list =
        "[Update Packs for Versions]\r\n1.3.0=old1\r\n1.3.1=fix1, fix2,fix3\r\n\r\n"
        "[fix1]\r\nDescription=Trusted by its hash\r\nURL=" +
        server.url("/fix1.exe") + "\r\nSHA256=" + sha256(update("fix1")) +
        "\r\nParameters=--from-test\r\nSilent=Yes\r\nReboot=No\r\n\r\n"
        "[fix2]\r\nDescription=Another file than its hash\r\nURL=" +
        server.url("/fix2.exe") + "\r\nSHA256=" + sha256("something else") +
        "\r\n\r\n[fix3]\r\nDescription=Installed before\r\nURL=" + server.url("/fix3.exe") +
        "\r\nSHA256=" + sha256(update("fix3")) + "\r\n";
    server.put("/updates.ini", list);
    // The machine's trusted certificates: those of the test's own authority.
    const bvs::test::TestCertificates certs = bvs::test::makeTestCertificates();
    bvs::test::HttpTestServer tls(certs.serverPem, certs.serverKeyPem);
    tls.serve("/updates.ini", list);
    writeFile(machine_->root() / "authority.pem", certs.authorityPem);
    const std::vector<std::pair<std::string, std::string>> trust = {
        {"SSL_CERT_FILE", (machine_->root() / "authority.pem").string()}};
    writeFile(media_ / "installedupdates.dat", "fix3\r\n");
    const fs::path c = machine_->root() / "drive_c";
    const std::string setupPath = (media_ / "bvsweb").string();

    // The http list: refused, and standard error says why.
    ProcessResult r = runProcess(
        setupPath, {"/s", "/update", "UPDATE_SERVER=" + server.url("/updates.ini")}, trust);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Refused: " + server.url("/updates.ini") + " is not an https address"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(c / "fix1-ran.txt"));

    const std::string updateServer = "UPDATE_SERVER=" + tls.url("/updates.ini");
    r = runProcess(setupPath, {"/s", "/update", updateServer}, trust);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readFile(c / "fix1-ran.txt"),
              "--from-test /s REBOOTCOMPUTER=FALSE RUNAPP=FALSE REBOOTNOW=CANCEL\n");
    EXPECT_FALSE(fs::exists(c / "fix2-ran.txt"));
    EXPECT_FALSE(fs::exists(c / "fix3-ran.txt"));
    EXPECT_EQ(lines(readFile(media_ / "installedupdates.dat")),
              (std::vector<std::string>{"fix3", "fix1"}));
    EXPECT_TRUE(nothingInstalled());

    // The next run finds only the untrusted one, which fails again.
    r = runProcess(setupPath, {"/s", "/update", updateServer}, trust);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(lines(readFile(c / "fix1-ran.txt")).size(), 1u);
    EXPECT_FALSE(fs::exists(c / "fix2-ran.txt"));
}

// Every failure that ends a silent run ends it with a non-zero exit code and says why on
// standard error and in the setup log: an update list that is refused (plain http), served with
// a certificate the machine does not trust, on a server that does not answer, or missing; an
// update refused for its SHA-256, or whose own setup fails, also when another one was
// installed (a failed one is not noted as installed); and a destination that leads outside its
// drive, refused by the installation alone (the board's own check leaves it to that refusal).
TEST_F(ProductSetup, SilentFailuresSayWhy) {
    copySetup();
    HttpFileServer server;
    const std::string good = "#!/bin/sh\necho ran >> \"$BVS_MACHINE/drive_c/good-ran.txt\"\n";
    const std::string failing = "#!/bin/sh\nexit 3\n";
    server.put("/good.exe", good);
    server.put("/other.exe", good);
    server.put("/failing.exe", failing);
    const std::string later = "#!/bin/sh\nexit 0\n";
    server.put("/later.exe", later);
    const auto list = [&](const std::string& names, const std::string& sections) {
        return "[Update Packs for Versions]\r\n1.3.1=" + names + "\r\n\r\n" + sections;
    };
    const auto update = [&](const std::string& name, const std::string& path,
                            const std::string& content) {
        return "[" + name + "]\r\nURL=" + server.url(path) + "\r\nSHA256=" + sha256(content) +
               "\r\n\r\n";
    };
    const std::string tampered =
        list("good,tampered", update("good", "/good.exe", good) +
                                  update("tampered", "/other.exe", "something else"));
    const bvs::test::TestCertificates certs = bvs::test::makeTestCertificates();
    bvs::test::HttpTestServer tls(certs.serverPem, certs.serverKeyPem);
    tls.serve("/tampered.ini", tampered);
    tls.serve("/failing.ini", list("broken", update("broken", "/failing.exe", failing)));
    tls.serve("/restart.ini",
              list("broken,later", update("broken", "/failing.exe", failing) +
                                       "[later]\r\nURL=" + server.url("/later.exe") +
                                       "\r\nSHA256=" + sha256(later) + "\r\nReboot=Yes\r\n\r\n"));
    server.put("/plain.ini", tampered);
    writeFile(machine_->root() / "authority.pem", certs.authorityPem);
    const std::vector<std::pair<std::string, std::string>> trust = {
        {"SSL_CERT_FILE", (machine_->root() / "authority.pem").string()}};
    const auto updates = [](const std::string& address) {
        return std::vector<std::string>{"/update", "UPDATE_SERVER=" + address};
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool trusted; ///< whether the machine trusts the test's authority
        std::string reason;
        bool restarts = false; ///< the run asks for the restart an update needs
    } cases[] = {
        {"a list over plain http", updates(server.url("/plain.ini")), true,
         "Refused: " + server.url("/plain.ini") + " is not an https address"},
        {"a certificate not trusted", updates(tls.url("/tampered.ini")), false,
         "the update list could not be taken. Download failed: SSL certificate problem"},
        {"a server that does not answer", updates("https://127.0.0.1:1/x"), true,
         "the update list could not be taken. Download failed: Failed to connect to 127.0.0.1"},
        {"a missing list", updates(tls.url("/missing.ini")), true,
         "the update list could not be taken. Download failed: HTTP status 404"},
        {"an update refused for its SHA-256", updates(tls.url("/tampered.ini")), true,
         "tampered: Download failed: the file does not match its SHA-256"},
        {"an update whose setup fails", updates(tls.url("/failing.ini")), true,
         "broken: its setup ended with exit code 3"},
        {"an update whose setup fails beside one that needs a restart",
         updates(tls.url("/restart.ini")), true, "broken: its setup ended with exit code 3", true},
        {"a destination outside its drive",
         {passwordFile("first-Pass1"), "TARGETDIR=C:\\..\\..\\..\\outside"},
         true,
         "Apply Changes: the installation failed: TARGETDIR is \"C:\\..\\..\\..\\outside\": The "
         "path \"C:\\..\\..\\..\\outside\" leads outside the folder of its drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"/s", logArg()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto events = bvs::svc::eventLogEnd();
        const ProcessResult r =
            runProcess((media_ / "bvsweb").string(), args, c.trusted ? trust : decltype(trust){});
        EXPECT_NE(r.exitCode, 0);
        // A restart an update needs is asked for all the same (a silent run answers its
        // question with Restart).
        const auto restarts = bvs::svc::readEventLog(events);
        EXPECT_EQ(std::count_if(restarts.begin(), restarts.end(),
                                [](const auto& e) { return e.id == 1074; }),
                  c.restarts ? 1 : 0);
        EXPECT_NE(r.err.find("kststub: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        const std::vector<std::string> log = readWideLog(logPath());
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(c.reason) != std::string::npos;
        }));
    }
    // The update beside the refused one was installed; the failed ones were not noted.
    EXPECT_EQ(lines(readFile(machine_->root() / "drive_c" / "good-ran.txt")),
              std::vector<std::string>{"ran"});
    EXPECT_EQ(lines(readFile(media_ / "installedupdates.dat")),
              (std::vector<std::string>{"good", "later"}));
}

// A command line as the registry holds it: the program between double quotes (or up to the
// first blank), then arguments separated by blanks; the program as a host path.
std::pair<std::string, std::vector<std::string>> registeredCommand(const std::string& text) {
    std::string program, rest;
    if (!text.empty() && text[0] == '"') {
        const size_t close = text.find('"', 1);
        program = text.substr(1, close - 1);
        rest = close == std::string::npos ? "" : text.substr(close + 1);
    } else {
        program = text.substr(0, text.find(' '));
        rest = text.find(' ') == std::string::npos ? "" : text.substr(text.find(' '));
    }
    std::vector<std::string> args;
    std::istringstream in(rest);
    for (std::string a; in >> a;)
        args.push_back(a);
    return {bvs::machine::toHost(program).string(), args};
}

// ---- installation, repair, upgrade and removal ------------------------------------------------

// Of this process alone, so that a command line of another test never holds it.
const std::string kAdminPassword = "first Pa55-" + std::to_string(::getpid());

// The board's answer to `request` (its head up to the Host line, which is added), or empty when
// it does not answer within 15 s.
std::string boardAsk(int port, const std::string& head, const std::string& body = "") {
    for (int attempt = 0; attempt < 150; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = head + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                        "\r\nConnection: close\r\n" +
                                        (body.empty() ? std::string()
                                                      : "Content-Type: application/x-www-form-"
                                                        "urlencoded\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n") +
                                        "\r\n" + body;
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::string answer;
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<size_t>(n));
            ::close(fd);
            return answer;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

std::string boardGet(int port, const std::string& path) {
    return boardAsk(port, "GET " + path + " HTTP/1.1");
}

// The board's answer to the login of `login` with `password` (no "+" or "&" in either).
std::string boardLogin(int port, const std::string& login, std::string password) {
    std::replace(password.begin(), password.end(), ' ', '+');
    return boardAsk(port, "POST / HTTP/1.1",
                    "BVSpage=BVSLogin&ipaddress=x&lname=" + login + "&pword=" + password);
}

std::string setting(const std::string& name) {
    std::string value = tool("bvsreg", {"get", "HKLM\\SOFTWARE\\BVS", name});
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

class Board : public ProductSetup {
  protected:
    void SetUp() override {
        ProductSetup::SetUp();
        port_ = freePort();
    }
    ProcessResult install(std::vector<std::string> extra = {},
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::vector<std::string> args = {"/s", logArg(), passwordFile(kAdminPassword),
                                         "BOARDPORT=" + std::to_string(port_)};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(kSetup, args, env);
    }
    /// A board that works: its service runs, it answers, the administrator logs in with the
    /// password given and the database opens with a key of its own, never the shipped one.
    void expectWorkingBoard(const std::string& when) {
        EXPECT_EQ(serviceState(), "RUNNING\n") << when;
        const std::string key = setting("dbpassword");
        const std::string shipped(bvs::shipdb::kDbPasswordSettingDefault);
        EXPECT_EQ(key.size(), 32u) << when;
        EXPECT_TRUE(bvs::shipdb::opensWith(programFolder() / "bvs2k.mdb", key)) << when;
        EXPECT_FALSE(bvs::shipdb::opensWith(programFolder() / "bvs2k.mdb", shipped)) << when;
        expectAdminLogsIn(kAdminPassword, when);
    }
    /// The board on port_ lets the administrator in with `password`.
    void expectAdminLogsIn(const std::string& password, const std::string& when) {
        const std::string answer = boardLogin(port_, "admin", password);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << when << ": " << answer.substr(0, 200);
        for (const char* refusal : {"Password invalid", "was not found", "Too many"})
            EXPECT_EQ(answer.find(refusal), std::string::npos) << when << ": " << refusal;
    }
    std::shared_ptr<bvs::dao::Database> openMain() {
        return ws_->OpenDatabase(programFolder() / "bvs2k.mdb", false, false,
                                 ";pwd=" + setting("dbpassword"));
    }
    /// The service's state once it has settled (at most 30 s).
    static std::string serviceState() {
        std::string state;
        for (int i = 0; i < 300; ++i) {
            state = tool("bvssc", {"query", "BVSWebServer"});
            if (state.find("PENDING") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return state;
    }
    /// After a removal: the service is gone with its files, the program folder holds only
    /// what the board wrote, its databases and the server's log, and no tasks folder was made
    /// for the update task that was never scheduled.
    void expectRemoved() {
        EXPECT_FALSE(fs::exists(machine_->root() / "drive_c" / "Windows" / "Tasks"));
        EXPECT_EQ(tool("bvssc", {"query", "BVSWebServer"}), "NOT_INSTALLED\n");
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(programFolder()))
            left.push_back(fs::relative(e.path(), programFolder()));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left,
                  (std::vector<std::string>{"BVS.log", "archive.mdb", "bvs2k.mdb", "bvsbak.mdb"}));
        for (const char* file : {"bvswebserver.state", "bvswebserver.out", "bvswebserver.lock"})
            EXPECT_FALSE(fs::exists(machine_->root() / "services" / file)) << file;
    }
    /// After a removal, nothing of the product is registered or cached: the installer no
    /// longer knows it, neither root holds its uninstall entries or the engine's identity key,
    /// and drive C holds neither the engine's cache nor a shortcut.
    void expectUnregistered() {
        EXPECT_EQ(bvs::msi::MsiQueryProductState("{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}"),
                  bvs::msi::INSTALLSTATE_UNKNOWN);
        bvs::reg::Registry registry;
        for (const bvs::reg::Root root : {bvs::reg::Root::HKLM, bvs::reg::Root::HKCU})
            for (const std::string& k :
                 {std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bvsweb"),
                  std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                              "{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}"),
                  std::string("SOFTWARE\\Quedlowbet\\Kestrane\\Ident.Cache\\"
                              "{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}")})
                EXPECT_FALSE(registry.keyExists(root, k)) << k;
        // The keys above the identity key held nothing else: no removal leaves them behind empty.
        for (const bvs::reg::Root root : {bvs::reg::Root::HKLM, bvs::reg::Root::HKCU})
            EXPECT_FALSE(registry.keyExists(root, "SOFTWARE\\Quedlowbet"));
        for (const auto& e : fs::recursive_directory_iterator(machine_->root() / "drive_c")) {
            EXPECT_NE(e.path().filename(), "{99F1AC79-41AE-4939-A683-771873210CED}")
                << "the engine's cache: " << e.path();
            EXPECT_NE(e.path().extension(), ".lnk") << e.path();
        }
    }
    int port_ = 0;
    std::shared_ptr<bvs::dao::Workspace> ws_ = bvs::dao::CreateWorkspace("", "admin", "");
};

// A silent installation, a repair, and what the installation registers, run from the engine's
// cache alone once the setup's own folder is gone: the Run value that schedules the updates,
// "/update" (which reaches the update list and runs what it names), and the uninstall command
// as "remove program" starts it, which removes the board and leaves its data.
TEST_F(Board, SilentInstallRepairAndRemoval) {
    copySetup();
    // The password on the command line, where every user can read it, is refused before
    // anything changes.
    ProcessResult r = run({"/s", logArg(), "ADMINPASSWORD=refused Pa55"}, "bvsweb");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(nothingInstalled());
    for (const std::string& line : readWideLog(logPath()))
        EXPECT_EQ(line.find("refused Pa55"), std::string::npos) << line;

    // Given in its file, it stands in no process's command line while the setup runs.
    std::set<std::string> seen;
    {
        CommandLineWatch watch(kAdminPassword);
        r = run(
            {"/s", logArg(), passwordFile(kAdminPassword), "BOARDPORT=" + std::to_string(port_)},
            "bvsweb");
        seen = watch.seen();
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(seen.empty()) << *seen.begin();
    expectWorkingBoard("installed");
    for (const char* file : {"bvs2k.mdb", "archive.mdb", "bvsbak.mdb"})
        EXPECT_EQ(fs::status(programFolder() / file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
    EXPECT_EQ(serviceState(), "RUNNING\n");
    const std::string login = boardGet(port_, "/");
    EXPECT_EQ(login.rfind("HTTP/1.1 200", 0), 0u) << login.substr(0, 200);
    for (const char* file : {"BVSServer", "BVSAdmin", "bvs2k.mdb", "archive.mdb", "bvsbak.mdb",
                             "graphics/help.PDF", "graphics/favicon.ico"})
        EXPECT_TRUE(fs::exists(programFolder() / file)) << file;
    // The shortcuts, in the start menu's "bvs web" folder.
    std::vector<std::string> shortcuts;
    for (const auto& e : fs::recursive_directory_iterator(machine_->root() / "drive_c"))
        if (e.path().parent_path().filename() == "bvs web")
            shortcuts.push_back(e.path().filename());
    std::sort(shortcuts.begin(), shortcuts.end());
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"BVS Manual (requires Acrobat reader).lnk",
                                                   "bvs web admin.lnk"}));
    // The default settings.
    const std::pair<const char*, std::string> defaults[] = {{"LastFirst", "1"},
                                                            {"Port", std::to_string(port_)},
                                                            {"MainLogo", "DUVuror.gif"},
                                                            {"ReturnReq", "0"},
                                                            {"Stripe", "stripe.gif"},
                                                            {"Logusers", "1"},
                                                            {"MilitaryTime", "1"},
                                                            {"interval", "1"},
                                                            {"logChangeFreq", "single"},
                                                            {"MenuColor", "lightsteelblue"},
                                                            {"ProxyEnabled", "0"},
                                                            {"Proxy", "0.0.0.0"},
                                                            {"LogIP", "1"},
                                                            {"Class", "C"},
                                                            {"Refresh", "60"},
                                                            {"IPaddress", "127.0.0.1"},
                                                            {"mil", "0"},
                                                            {"extendedlogging", "1"}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(setting(name), value) << name;
    // The database opens with its own password only; the administrator has the one given.
    const std::string password = setting("dbpassword");
    EXPECT_EQ(password.size(), 32u);
    EXPECT_THROW(ws_->OpenDatabase(programFolder() / "bvs2k.mdb", false, false,
                                   ";pwd=" + std::string(bvs::shipdb::kDbPasswordSettingDefault)),
                 bvs::dao::Error);
    EXPECT_TRUE(bvs::test::adminPasswordIs(programFolder() / "bvs2k.mdb", setting("dbpassword"),
                                           kAdminPassword));
    for (const std::string& line : readWideLog(logPath()))
        EXPECT_EQ(line.find("Pa55"), std::string::npos) << line;

    // A status change and a changed setting, then a repair: both kept.
    openMain()->Execute("UPDATE status SET iStatus = 2");
    ws_->Close();
    ASSERT_EQ(tool("bvsreg", {"set", "HKLM\\SOFTWARE\\BVS", "Refresh", "30"}), "");
    r = run({"/s", logArg()}, "bvsweb");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(setting("Refresh"), "30");
    EXPECT_EQ(setting("dbpassword"), password);
    EXPECT_EQ(openMain()->OpenRecordset("SELECT iStatus FROM status WHERE iStatus <> 2")->isEOF(),
              true);
    ws_->Close();
    EXPECT_EQ(serviceState(), "RUNNING\n");
    EXPECT_EQ(boardGet(port_, "/").rfind("HTTP/1.1 200", 0), 0u);

    // The setup's own folder goes; the engine's cache is all that is left of it.
    fs::remove_all(media_);
    bvs::reg::Registry registry;
    const auto text = [&](bvs::reg::Root root, const std::string& key, const std::string& name) {
        return registry.getText(root, key, name).value_or("");
    };
    const std::string uninstallKey =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bvsweb";
    const auto [engine, removeArgs] =
        registeredCommand(text(bvs::reg::Root::HKLM, uninstallKey, "UninstallString"));
    EXPECT_EQ(removeArgs, (std::vector<std::string>{"REMOVE=TRUE", "MODIFY=FALSE"}));
    ASSERT_TRUE(fs::exists(fs::path(engine).parent_path() / "kstplug")) << engine;

    // The schedule's pages, from the Run value of the computer's users.
    const auto [scheduler, scheduleArgs] = registeredCommand(
        text(bvs::reg::Root::HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
             "bvsweb Update Setup for All Users"));
    EXPECT_EQ(scheduler, engine);
    EXPECT_EQ(scheduleArgs, std::vector<std::string>{"/updatesetup"});
    writeFile(machine_->root() / "answers.txt", "update_setup_welcome: cancel\n");
    ::setenv("KST_DIALOG_ANSWERS", (machine_->root() / "answers.txt").c_str(), 1);
    ::setenv("KST_DIALOG_TRACE", tracePath().c_str(), 1);
    ProcessResult schedule = runProcess(scheduler, scheduleArgs);
    ::unsetenv("KST_DIALOG_ANSWERS");
    ::unsetenv("KST_DIALOG_TRACE");
    EXPECT_EQ(schedule.exitCode, 12) << schedule.err;
    EXPECT_EQ(pages(), std::vector<std::string>{"update_setup_welcome CANCEL"});

    // The updates: the list is fetched over verified TLS and its update run.
    HttpFileServer server;
    const std::string update = "#!/bin/sh\necho ran >> \"$BVS_MACHINE/drive_c/fix1-ran.txt\"\n";
    server.put("/fix1.exe", update);
    const bvs::test::TestCertificates certs = bvs::test::makeTestCertificates();
    bvs::test::HttpTestServer tls(certs.serverPem, certs.serverKeyPem);
    tls.serve("/updates.ini", "[Update Packs for Versions]\r\n1.3.1=fix1\r\n\r\n[fix1]\r\nURL=" +
                                  server.url("/fix1.exe") + "\r\nSHA256=" + sha256(update) +
                                  "\r\n");
    writeFile(machine_->root() / "authority.pem", certs.authorityPem);
    r = runProcess(engine, {"/s", "/update", "UPDATE_SERVER=" + tls.url("/updates.ini")},
                   {{"SSL_CERT_FILE", (machine_->root() / "authority.pem").string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(machine_->root() / "drive_c/fix1-ran.txt"), "ran\n");

    // The removal, as "remove program" starts it.
    std::vector<std::string> args = removeArgs;
    args.insert(args.end(), {"/s", logArg()});
    r = runProcess(engine, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectRemoved();
    expectUnregistered();
    EXPECT_EQ(setting("dbpassword"), password); // the data and the settings stay
    EXPECT_FALSE(fs::exists(fs::path(engine).parent_path()));
}

// A setup of a newer version (another state GUID) removes the installed one first and installs
// as a first installation, keeping the databases and the changed settings; the older version's
// engine cache goes once the newer engine is registered, so that the uninstall entry names the
// one engine left. An upgrade killed between the two (the newer engine registered, the older
// cache still there) is finished by the newer setup's next run; meanwhile the older engine
// refuses to remove the newer version and changes nothing.
TEST_F(Board, UpgradeKeepsTheData) {
    ASSERT_EQ(install().exitCode, 0);
    const std::string password = setting("dbpassword");
    ASSERT_EQ(tool("bvsreg", {"set", "HKLM\\SOFTWARE\\BVS", "Refresh", "30"}), "");
    openMain()->Execute("UPDATE status SET iStatus = 2");
    ws_->Close();

    // A setup of the script with another state GUID and version, in C:\Media.
    const fs::path work = fs::path(kSetup).parent_path().parent_path() / "data" / "setup";
    const auto buildVersion = [&](const std::string& state, const std::string& version) {
        std::string source = readFile(work / "bvsweb.kst");
        source.replace(source.find("state: {") + 7, 38, state);
        source.replace(source.find("version: 1.3.1"), 14, "version: " + version);
        writeFile(machine_->root() / "newer.kst", source);
        ASSERT_EQ(runProcess(kBin + "/kstpack", {(machine_->root() / "newer.kst").string(),
                                                 (media_ / "bvsweb").string(), "--support",
                                                 (work / "support").string()})
                      .exitCode,
                  0);
        ASSERT_EQ(runProcess(kBin + "/kstpkg", {"build", (machine_->root() / "newer.kst").string(),
                                                (media_ / "bvsweb.msi").string(), "--payload",
                                                (work / "payload").string()})
                      .exitCode,
                  0);
    };
    // The engine caches in C:\ProgramData (by state GUID), and the engine the uninstall entry
    // names, by the state GUID of its folder.
    const fs::path programData = machine_->root() / "drive_c" / "ProgramData";
    const auto caches = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(programData))
            if (e.path().filename().string().front() == '{') found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto registeredEngine = [] {
        return registeredCommand(
                   bvs::reg::Registry()
                       .getText(bvs::reg::Root::HKLM,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bvsweb",
                                "UninstallString")
                       .value_or(""))
            .first;
    };
    const auto engineOf = [&](const std::string& state) {
        return (programData / state / "bvsweb").string();
    };

    const std::string newState = "{99F1AC79-41AE-4939-A683-771873210CEE}";
    buildVersion(newState, "1.3.2");
    ProcessResult r = run({"/s", logArg(), "BOARDPORT=" + std::to_string(port_)}, "bvsweb");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string packageCode;
    bvs::msi::MsiGetProductInfo("{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}", "PackageCode",
                                packageCode);
    EXPECT_EQ(packageCode, newState);
    EXPECT_EQ(setting("Refresh"), "30");
    EXPECT_EQ(setting("dbpassword"), password);
    EXPECT_TRUE(
        openMain()->OpenRecordset("SELECT iStatus FROM status WHERE iStatus <> 2")->isEOF());
    ws_->Close();
    EXPECT_EQ(serviceState(), "RUNNING\n");
    EXPECT_EQ(boardGet(port_, "/").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(caches(), std::vector<std::string>{newState});
    EXPECT_EQ(registeredEngine(), engineOf(newState));

    // The next version's upgrade, killed once its engine is registered.
    const std::string nextState = "{99F1AC79-41AE-4939-A683-771873210CEF}";
    buildVersion(nextState, "1.3.3");
    const ProcessResult killed = runProcess((media_ / "bvsweb").string(),
                                            {"/s", logArg(), "BOARDPORT=" + std::to_string(port_)},
                                            {{"BVS_TEST_DIE_AT", "engine-registered"}});
    ASSERT_TRUE(killed.exitCode == -1 || killed.exitCode == 128 + SIGKILL)
        << "engine-registered was not reached: " << killed.exitCode << " " << killed.err;
    EXPECT_EQ(caches(), (std::vector<std::string>{newState, nextState}));
    EXPECT_EQ(registeredEngine(), engineOf(nextState));
    r = runProcess(engineOf(newState), {"REMOVE=TRUE", "MODIFY=FALSE", "/s", logArg()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Another version of this product is already installed"), std::string::npos)
        << r.err;
    bvs::msi::MsiGetProductInfo("{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}", "PackageCode",
                                packageCode);
    EXPECT_EQ(packageCode, nextState);
    EXPECT_EQ(registeredEngine(), engineOf(nextState));
    EXPECT_TRUE(fs::exists(engineOf(nextState)));

    r = run({"/s", logArg()}, "bvsweb");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(caches(), std::vector<std::string>{nextState});
    EXPECT_EQ(registeredEngine(), engineOf(nextState));
    EXPECT_EQ(setting("Refresh"), "30");
    expectWorkingBoard("after the upgrade's next run");
}

// A board whose database is gone (deleted, or an empty file in its place, which no key opens and
// which is never taken for a database): a repair without the administrator's password says that
// the database is missing and gives the command that mends it, and changes nothing; the repair
// with it makes a new, empty database with the machine's key and says so in its log, and the
// board works, whatever log files the database that is gone left beside it.
TEST_F(Board, ARepairMakesAMissingDatabaseNewWithThePassword) {
    ASSERT_EQ(install().exitCode, 0);
    const std::string key = setting("dbpassword");
    const fs::path main = programFolder() / "bvs2k.mdb";
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty file" : "deleted");
        // The log files of the database that is gone stay beside it, as a server killed while it
        // wrote leaves them: none of them is read into the new database.
        expectAdminLogsIn(kAdminPassword, "before");
        std::map<std::string, std::string> left;
        for (const char* side : {"-wal", "-shm"})
            if (fs::exists(main.string() + side)) left[side] = readFile(main.string() + side);
        EXPECT_TRUE(left.count("-wal")) << "the running board keeps a write-ahead log";
        ASSERT_EQ(tool("bvssc", {"stop", "BVSWebServer"}), "STOPPED\n");
        for (const char* side : {"", "-wal", "-shm"})
            fs::remove(main.string() + side);
        for (const auto& [side, bytes] : left)
            writeFile(main.string() + side, bytes);
        if (empty) writeFile(main, "");
        ProcessResult r = setup({"/s", logArg(), "BOARDPORT=" + std::to_string(port_)});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("The board's database C:\\Program Files\\bvsweb\\bvs2k.mdb is "
                             "missing. Run the setup again with the administrator's password for "
                             "a new, empty database, in a file that only you can read: bvsweb /s "
                             "ADMINPASSWORD_FILE=<path of the file>"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(fs::exists(main), empty);
        fs::remove(logPath());
        r = install();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> log = readWideLog(logPath());
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("bvs2k.mdb was missing: a new, empty one was made") !=
                   std::string::npos;
        }));
        EXPECT_EQ(setting("dbpassword"), key);
        expectWorkingBoard("after the repair");
    }
}

// ---- an installation killed at any step after its package commits ---------------------------

// A kill of the silent installation at one of the engine's crash points, and what follows it.
// The points after the package's commit, in order: package-committed, engine-cached,
// database-stopped, database-recorded, database-replaced, run-ending. Each case costs a full
// installation, so the table holds the points that leave the machine in a different state for
// what follows: for a rerun, no recorded state (package-committed), a recorded state without the
// uninstall entry (engine-cached), the new key recorded beside the shipped one
// (database-recorded), and the own key in place with the service stopped (database-replaced);
// for a removal, nothing registered, only the cache, and all registered with the service
// stopped. database-stopped leaves what engine-cached leaves with the service stopped, and
// run-ending what a finished installation leaves (its repair and removal are tested above).
struct Kill {
    const char* point;
    bool removal;     ///< a removal follows the kill, else a rerun
    bool keyRecorded; ///< the database's own key was recorded before the kill
    friend void PrintTo(const Kill& k, std::ostream* os) {
        *os << k.point << (k.removal ? " then a removal" : " then a rerun");
    }
};

class KilledInstall : public Board, public ::testing::WithParamInterface<Kill> {};

// A silent installation killed (SIGKILL, through the engine's test hook) at a step after its
// package committed. A repair without the administrator's password finishes it when the
// database's own key was recorded, and otherwise stops with exit code 1, asking for the
// password; the installation run again with it makes a working board. A removal instead takes
// the product away with its cache and uninstall entry. No run exits 0 and leaves a broken board.
TEST_P(KilledInstall, IsFinishedByARerunOrTakenAwayByARemoval) {
    const Kill kill = GetParam();
    const ProcessResult killed = install({}, {{"BVS_TEST_DIE_AT", kill.point}});
    ASSERT_TRUE(killed.exitCode == -1 || killed.exitCode == 128 + SIGKILL)
        << kill.point << " was not reached: " << killed.exitCode << " " << killed.err;
    if (!kill.removal) {
        ProcessResult r = setup({"/s", logArg(), "BOARDPORT=" + std::to_string(port_)});
        if (kill.keyRecorded) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 1) << "a repair without the password: " << r.err;
            EXPECT_NE(r.err.find("has no password of its own yet"), std::string::npos) << r.err;
            r = install();
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        expectWorkingBoard(std::string("rerun after ") + kill.point);
        return;
    }
    const ProcessResult r = setup({"/s", logArg(), "REMOVE=TRUE"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tool("bvssc", {"query", "BVSWebServer"}), "NOT_INSTALLED\n");
    for (const char* file : {"BVSServer", "BVSAdmin", "graphics"})
        EXPECT_FALSE(fs::exists(programFolder() / file)) << file;
    expectUnregistered();
    // The database the removal keeps opens with the key the killed run recorded: the removal put
    // its new file in place first.
    if (kill.keyRecorded) {
        EXPECT_TRUE(bvs::shipdb::opensWith(programFolder() / "bvs2k.mdb", setting("dbpassword")));
        EXPECT_FALSE(fs::exists(programFolder() / "bvs2k.mdb.rekey"));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledInstall,
                         ::testing::Values(Kill{"package-committed", false, false},
                                           Kill{"engine-cached", false, false},
                                           Kill{"database-recorded", false, true},
                                           Kill{"database-replaced", false, true},
                                           Kill{"package-committed", true, false},
                                           Kill{"engine-cached", true, false},
                                           Kill{"database-recorded", true, true}),
                         [](const auto& info) {
                             std::string name = info.param.point;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (info.param.removal ? "_Removal" : "_Rerun");
                         });

// ---- a removal or a repair killed at any step -------------------------------------------------

// A kill of a silent removal or repair of the installed board, at one of the engine's crash
// points. Of a removal: package-committed (the installer took the product away, the engine's
// cache and uninstall entry are still there), identity-parent-removed (the uninstall entry and
// the identity key went with the first of its parents, the keys above it are left empty),
// registration-removed (the uninstall entry went, the cache is still there) and run-ending (all
// is done). Of a repair: package-committed, engine-cached and run-ending; the database's own key
// stays, so no step of the board's database is reached.
struct UpkeepKill {
    const char* point;
    bool repair; ///< the killed run is a repair, else a removal
    friend void PrintTo(const UpkeepKill& k, std::ostream* os) {
        *os << (k.repair ? "a repair" : "a removal") << " killed at " << k.point;
    }
};

class KilledUpkeep : public Board, public ::testing::WithParamInterface<UpkeepKill> {};

// After the kill, a removal finishes the work: the registered uninstall command while the
// uninstall entry is there, else the setup itself. Nothing is left but the board's data: its
// databases and log in the program folder, and its settings. Only when the killed removal had
// done everything does the next one find nothing to remove, and say so.
TEST_P(KilledUpkeep, IsFinishedByARemoval) {
    const UpkeepKill kill = GetParam();
    ASSERT_EQ(install().exitCode, 0);
    const std::string key = setting("dbpassword");
    std::vector<std::string> args = {"/s", logArg()};
    if (!kill.repair) args.push_back("REMOVE=TRUE");
    const ProcessResult killed = runProcess(kSetup, args, {{"BVS_TEST_DIE_AT", kill.point}});
    ASSERT_TRUE(killed.exitCode == -1 || killed.exitCode == 128 + SIGKILL)
        << kill.point << " was not reached: " << killed.exitCode << " " << killed.err;

    const std::string uninstallKey =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\bvsweb";
    const std::string registered =
        bvs::reg::Registry()
            .getText(bvs::reg::Root::HKLM, uninstallKey, "UninstallString")
            .value_or("");
    ProcessResult r;
    if (!registered.empty()) {
        auto [engine, removeArgs] = registeredCommand(registered);
        ASSERT_TRUE(fs::exists(engine)) << "the uninstall entry names a missing engine";
        removeArgs.insert(removeArgs.end(), {"/s", logArg()});
        r = runProcess(engine, removeArgs);
    } else {
        r = setup({"/s", logArg(), "REMOVE=TRUE"});
    }
    const bool allDone = !kill.repair && std::string(kill.point) == "run-ending";
    if (allDone) {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("kststub: Apply Changes: bvsweb is not installed, so there is "
                             "nothing to remove"),
                  std::string::npos)
            << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    expectRemoved();
    expectUnregistered();
    EXPECT_EQ(setting("dbpassword"), key); // the settings stay, with the database's key
    EXPECT_TRUE(bvs::shipdb::opensWith(programFolder() / "bvs2k.mdb", key));
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledUpkeep,
                         ::testing::Values(UpkeepKill{"package-committed", false},
                                           UpkeepKill{"identity-parent-removed", false},
                                           UpkeepKill{"registration-removed", false},
                                           UpkeepKill{"run-ending", false},
                                           UpkeepKill{"package-committed", true},
                                           UpkeepKill{"engine-cached", true},
                                           UpkeepKill{"run-ending", true}),
                         [](const auto& info) {
                             std::string name = info.param.point;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (info.param.repair ? "_Repair" : "_Removal");
                         });

// ---- the board laid out by run-board beside the installed one --------------------------------

// A step of a road on one machine: tools/layout-board (as ./run-board runs it), the same while a
// board runs (refused), the same given the shipped key as its database key (refused), the silent
// installation, repair and removal, and a stop of the service.
enum class Step { Layout, LayoutWhileRunning, LayoutWithShippedKey, Install, Repair, Remove, Stop };

// Keys a road's machine may hold before its first step.
const char* const kRealKey = "a-key-of-the-machine's-own";
const char* const kShippedKey = bvs::shipdb::kDbPasswordSettingDefault.data();

struct Road {
    const char* name;
    std::vector<Step> steps;
    const char* setting = nullptr; ///< dbpassword before the first step; null: none
    friend void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }
};

class SharedMachine : public Board, public ::testing::WithParamInterface<Road> {};

// The board that run-board lays out (C:\Program Files\BVS) and the board installed with the
// setup (C:\Program Files\bvsweb) share the machine's settings, its service and its one
// database key, the setting dbpassword: whatever the order, and whether the setting holds a key
// of the machine's own before, is empty or holds the shipped key (no key of a machine), the key
// stays as the first of them made it (or as it was, where it was one) and every board database
// on the machine is encrypted and opens with it; an installation or a repair starts its board
// without a failed start on the way; a layout while a board runs, or given the shipped key,
// changes nothing, --port included; and the laid-out board, registered again after the removal,
// runs on its own databases.
TEST_P(SharedMachine, EveryBoardDatabaseOpensWithTheKey) {
    const std::string layout = std::string(BVS_SOURCE_DIR) + "/tools/layout-board";
    const fs::path laidOut = machine_->root() / "drive_c" / "Program Files" / "BVS";
    const std::string laidOutAdmin = "laid-out Pa55-" + std::to_string(::getpid());
    std::string key;
    // What a layout refused while a board runs must leave: all but what the running board writes.
    const auto still = [&] {
        MachineSnapshot snapshot = machineSnapshot(machine_->root());
        for (auto it = snapshot.begin(); it != snapshot.end();) {
            const bool written = it->first.find("BVS.log") != std::string::npos ||
                                 it->first.find(".mdb") != std::string::npos;
            it = written ? snapshot.erase(it) : std::next(it);
        }
        return snapshot;
    };
    static const char* const kNames[] = {"layout",
                                         "layout while a board runs",
                                         "layout given the shipped key",
                                         "install",
                                         "repair",
                                         "removal",
                                         "stop"};
    const Road& road = GetParam();
    if (road.setting) {
        ASSERT_EQ(tool("bvsreg", {"set", "HKLM\\SOFTWARE\\BVS", "dbpassword", road.setting}), "");
    }
    if (road.setting && bvs::shipdb::isMachineKey(road.setting)) key = road.setting;
    for (const Step step : road.steps) {
        SCOPED_TRACE(kNames[static_cast<int>(step)]);
        fs::remove(logPath());
        ProcessResult r;
        switch (step) {
        case Step::Layout:
            r = runProcess(layout, {"--port", std::to_string(port_)},
                           {{"BVS_ADMIN_PASSWORD", laidOutAdmin}, {"BVS_BIN_DIR", kBin}});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            break;
        case Step::LayoutWhileRunning: {
            const MachineSnapshot before = still();
            r = runProcess(layout, {"--port", std::to_string(freePort())},
                           {{"BVS_ADMIN_PASSWORD", laidOutAdmin}, {"BVS_BIN_DIR", kBin}});
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("The board already runs on this machine (service BVSWebServer: "
                                 "RUNNING)"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(snapshotChanges(before, still()), std::vector<std::string>{});
            break;
        }
        case Step::LayoutWithShippedKey: {
            const std::string keyBefore = setting("dbpassword");
            r = runProcess(
                layout, {"--port", std::to_string(port_)},
                {{"BVS_ADMIN_PASSWORD", laidOutAdmin},
                 {"BVS_DB_PASSWORD", std::string(bvs::shipdb::kDbPasswordSettingDefault)},
                 {"BVS_BIN_DIR", kBin}});
            EXPECT_NE(r.exitCode, 0) << r.err;
            EXPECT_NE(r.err.find("BVS_DB_PASSWORD holds the key the product's databases ship with"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(laidOut / "bvs2k.mdb"));
            EXPECT_EQ(setting("dbpassword"), keyBefore);
            continue;
        }
        case Step::Install:
        case Step::Repair:
            r = step == Step::Install ? install() : setup({"/s", logArg()});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            for (const std::string& line : readWideLog(logPath()))
                EXPECT_EQ(line.find("Error 1920"), std::string::npos) << line;
            EXPECT_EQ(serviceState(), "RUNNING\n");
            expectAdminLogsIn(kAdminPassword, "the installed board");
            EXPECT_FALSE(bvs::shipdb::opensWith(programFolder() / "bvs2k.mdb",
                                                bvs::shipdb::kDbPasswordSettingDefault));
            break;
        case Step::Remove:
            r = setup({"/s", logArg(), "REMOVE=TRUE"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            break;
        case Step::Stop:
            ASSERT_EQ(tool("bvssc", {"stop", "BVSWebServer"}), "STOPPED\n");
            break;
        }
        const std::string now = setting("dbpassword");
        EXPECT_TRUE(bvs::shipdb::isMachineKey(now)) << now;
        if (key.empty()) key = now;
        EXPECT_EQ(now, key);
        for (const fs::path& folder : {laidOut, programFolder()}) {
            if (fs::exists(folder / "bvs2k.mdb")) {
                EXPECT_TRUE(bvs::shipdb::opensWith(folder / "bvs2k.mdb", key)) << folder;
            }
        }
    }
    // The last step laid the board out again: the service runs the laid-out server, which opens
    // its databases and lets its administrator in.
    EXPECT_EQ(bvs::reg::Registry()
                  .getText(bvs::reg::Root::HKLM,
                           "SYSTEM\\CurrentControlSet\\Services\\BVSWebServer", "ImagePath")
                  .value_or(""),
              (laidOut / "BVSServer").string());
    ASSERT_EQ(tool("bvssc", {"start", "BVSWebServer"}), "RUNNING\n");
    expectAdminLogsIn(laidOutAdmin, "the laid-out board");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, SharedMachine,
    ::testing::Values(
        Road{"LaidOutThenInstalledAndRemoved",
             {Step::Layout, Step::Install, Step::LayoutWhileRunning, Step::Remove, Step::Layout}},
        Road{"InstalledThenLaidOutRepairedAndRemoved",
             {Step::Install, Step::LayoutWhileRunning, Step::Stop, Step::Layout, Step::Repair,
              Step::Remove, Step::Layout}},
        Road{"EmptySettingLaidOutFirst",
             {Step::Layout, Step::Install, Step::Repair, Step::Remove, Step::Layout},
             ""},
        Road{"EmptySettingInstalledFirst",
             {Step::Install, Step::Stop, Step::Layout, Step::Remove, Step::Layout},
             ""},
        Road{"ShippedSettingLaidOutFirst",
             {Step::LayoutWithShippedKey, Step::Layout, Step::Install, Step::Remove, Step::Layout},
             kShippedKey},
        Road{"ShippedSettingInstalledFirst",
             {Step::Install, Step::Stop, Step::LayoutWithShippedKey, Step::Layout, Step::Repair,
              Step::Remove, Step::Layout},
             kShippedKey},
        Road{"RealKeyLaidOutFirst",
             {Step::Layout, Step::Install, Step::Repair, Step::Remove, Step::Layout},
             kRealKey},
        Road{"RealKeyInstalledFirst",
             {Step::Install, Step::Stop, Step::Layout, Step::Remove, Step::Layout},
             kRealKey}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures of a silent run -----------------------------------------------------------------

// A silent run that fails ends with exit code 1 and its reason on standard error and in the setup
// log: a package that is no package or whose server's data is damaged with its checksum emptied
// (the installation fails), and a removal on a machine where nothing is installed, also without
// ADMINPASSWORD_FILE, which a removal never needs.
TEST_F(Board, SilentFailuresSayWhy) {
    copySetup();
    struct {
        const char* what;
        bool garbagePackage;
        std::vector<std::string> args;
        std::string reason;
        std::string packageEdit; ///< SQL run on the shipped package
    } cases[] = {
        {"a package that is no package",
         true,
         {passwordFile(kAdminPassword), "BOARDPORT=" + std::to_string(port_)},
         "Apply Changes: the installation failed: This installation package could not be "
         "opened. Contact the application vendor to verify that this is a valid Windows "
         "Installer package (1620)",
         ""},
        {"a damaged server whose checksum is emptied",
         false,
         {passwordFile(kAdminPassword), "BOARDPORT=" + std::to_string(port_)},
         "Apply Changes: the installation failed: Error 1335. The cabinet file 'bvsweb.msi' "
         "required for this installation is corrupt and cannot be used. This could indicate a "
         "network error, an error reading from the CD-ROM, or a problem with this package. The "
         "installer then ended with: Fatal error during installation (1603)",
         "UPDATE _FileData SET Data = x'00' || substr(Data, 2) WHERE File_ = (SELECT File FROM "
         "File WHERE FileName = 'BVSServer'); UPDATE _FileHash SET SHA256 = '' WHERE File_ = "
         "(SELECT File FROM File WHERE FileName = 'BVSServer')"},
        {"a removal of nothing",
         false,
         {"REMOVE=TRUE"},
         "Apply Changes: bvsweb is not installed, so there is nothing to remove: This action is "
         "only valid for products that are currently installed (1605)",
         ""},
    };
    const std::string package = readFile(media_ / "bvsweb.msi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(media_ / "bvsweb.msi");
        writeFile(media_ / "bvsweb.msi", c.garbagePackage ? std::string(4096, 'x') : package);
        if (!c.packageEdit.empty())
            bvs::msi::sql::Connection(media_ / "bvsweb.msi",
                                      bvs::msi::sql::Connection::Mode::ReadWrite)
                .exec(c.packageEdit);
        std::vector<std::string> args = {"/s", logArg()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run(args, "bvsweb");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("kststub: " + c.reason + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("administrator's first password"), std::string::npos) << r.err;
        bool logged = false, damaged = false;
        for (const std::string& line : readWideLog(logPath())) {
            logged = logged || line == "      " + c.reason;
            damaged = damaged || line.find("Error 1335.") != std::string::npos;
        }
        EXPECT_TRUE(logged);
        EXPECT_EQ(damaged, !c.packageEdit.empty());
        EXPECT_TRUE(nothingInstalled());
    }
}

// A folder that is no full path of the machine (a relative one, one on no drive, one that holds
// a variable nothing defined) is refused before anything changes, with the folder, its value and
// why: by the product's setup (exit code 1; also a folder whose path on the host is too long for
// the board's databases, with the limit), by a setup of one's own for its package's folders
// (on standard error when silent, in an error box otherwise, and in the log), and by the package
// engine itself. Each run starts in a host folder of its own, which stays empty: nothing is
// taken below the working folder.
TEST_F(Board, FoldersThatAreNoFullPathsAreRefused) {
    // A setup of one's own: files into $FOLDER$ and a shortcut into $LINKS$.
    writeFile(machine_->root() / "payload" / "bin" / "a.txt", "hello\n");
    writeFile(machine_->root() / "support" / "progress.dfm", "object Progress\nend\n");
    writeFile(machine_->root() / "support" / "progress.dfm.kstf", "");
    writeFile(machine_->root() / "own.kst",
              scriptHeader() +
                  "statement: Install Files\npackage: 00000003\n| bin\n| a.txt\n| $FOLDER$\n|\n\n"
                  "statement: Create Shortcut\npackage: 00000004\n| $FOLDER$\\a.txt\n"
                  "| Tiny Hello\n| $LINKS$\n| Says hello\n|\n|\n\n" +
                  st("Apply Changes", {"progress", "SUCCESS", "TRUE", "FALSE"}));
    const std::string own = (media_ / "own").string(), kstpkg = kBin + "/kstpkg";
    ASSERT_EQ(runProcess(kBin + "/kstpack", {(machine_->root() / "own.kst").string(), own,
                                             "--support", (machine_->root() / "support").string()})
                  .exitCode,
              0);
    ASSERT_EQ(runProcess(kstpkg, {"build", (machine_->root() / "own.kst").string(), own + ".msi",
                                  "--payload", (machine_->root() / "payload").string()})
                  .exitCode,
              0);
    // The machine as a setup first finds it.
    ASSERT_EQ(wizard("welcome: cancel\n").exitCode, 12);

    const std::string failed = "Apply Changes: the installation failed: ";
    const std::string notFull = "not a full path: it begins with no drive";
    const std::string links = "LINKS=C:\\Own\\Links";
    // A full path of 507 characters, too long on the host for a database.
    std::string deep = "C:";
    for (int i = 0; i < 5; ++i)
        deep += "\\" + std::string(100, 'a');
    const size_t deepBytes = (machine_->root() / "drive_c").string().size() + deep.size() - 2;
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        int exitCode;
        std::string reason; ///< on standard error (and in the setup log of a setup)
    } cases[] = {
        {"the product's destination",
         kSetup,
         {"/s", logArg(), passwordFile(kAdminPassword), "TARGETDIR=MyBoard"},
         1,
         "kststub: " + failed + "TARGETDIR is \"MyBoard\": " + notFull},
        {"the product's destination, too long for the board's databases",
         kSetup,
         {"/s", logArg(), passwordFile(kAdminPassword), "TARGETDIR=" + deep},
         1,
         "kststub: bvsweb Setup Error: TARGETDIR is \"" + deep +
             "\": its path on this computer is " + std::to_string(deepBytes) +
             " bytes long, and the board keeps its databases only in a folder whose path is at "
             "most 488 bytes (SQLite opens no database whose path is longer than 504 bytes). "
             "Choose a folder with a shorter path."},
        {"a relative folder of files",
         own,
         {"/s", logArg(), "FOLDER=Rel\\Files", links},
         0,
         "kststub: " + failed +
             "the folder of \"Install Files\" (P00000003_1) is \"Rel\\Files\": " + notFull},
        {"a folder whose variable is empty",
         own,
         {"/s", logArg(), "NOTHING=", "FOLDER=$NOTHING$\\Files", links},
         0,
         "(P00000003_1) is \"\\Files\": " + notFull},
        {"a shortcut folder whose variable nothing defined",
         own,
         {"/s", logArg(), "FOLDER=C:\\Own", "LINKS=$SHORTCUTFILESALL$Tiny"},
         0,
         "kststub: " + failed +
             "the folder of \"Create Shortcut\" (P00000004_1) is \"$SHORTCUTFILESALL$Tiny\": "
             "$SHORTCUTFILESALL$ is no variable the script defined"},
        {"a relative folder, not silent: an error box",
         own,
         {logArg(), "FOLDER=.\\Files", links},
         0,
         "]: the folder of \"Install Files\" (P00000003_1) is \".\\Files\": " + notFull},
        {"the package engine's own refusal",
         kstpkg,
         {"install", "../drive_c/Media/own.msi", "A00000003=TRUE", "P00000003_1=Rel\\Files"},
         1,
         "the folder property P00000003_1 is \"Rel\\Files\": " + notFull},
        {"a folder behind a link out of the machine",
         own,
         {"/s", logArg(), "FOLDER=C:\\Out\\Files", links},
         0,
         "kststub: " + failed +
             "the folder of \"Install Files\" (P00000003_1) is \"C:\\Out\\Files\": The path "
             "\"C:\\Out\\Files\" leads outside the machine's drives: the link \"C:\\Out\" leads to "
             "\""},
        {"a folder named as a device",
         own,
         {"/s", logArg(), "FOLDER=C:\\Own\\CON", links},
         0,
         "(P00000003_1) is \"C:\\Own\\CON\": the name \"CON\" is a device of Windows"},
        {"a long-path name",
         own,
         {"/s", logArg(), "FOLDER=\\\\?\\C:\\Own", links},
         0,
         "(P00000003_1) is \"\\\\?\\C:\\Own\": a device or long-path name"},
        {"the package engine's refusal of a network path without its share",
         kstpkg,
         {"install", "../drive_c/Media/own.msi", "A00000003=TRUE", "P00000003_1=\\\\server"},
         1,
         "the folder property P00000003_1 is \"\\\\server\": a network path names a server and "
         "its share"},
    };
    const fs::path host = machine_->root() / "working-folder";
    fs::create_directories(host);
    // A link from the machine's drive C: to the host's folder.
    fs::create_directory_symlink(host, machine_->root() / "drive_c" / "Out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MachineSnapshot before = machineSnapshot(machine_->root());
        fs::remove(logPath());
        const ProcessResult r = runProcessIn(host.string(), c.program, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        if (c.program != kstpkg) {
            const std::string logged = c.reason.substr(c.reason.find(": ") + 2);
            const std::vector<std::string> log = readWideLog(logPath());
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
                return line.find(logged) != std::string::npos;
            })) << logged;
        }
        for (const auto& e : fs::recursive_directory_iterator(host))
            ADD_FAILURE() << "written below the working folder: " << e.path();
        EXPECT_EQ(snapshotChanges(before, machineSnapshot(machine_->root())),
                  std::vector<std::string>{});
    }
}

// The first line a failed silent run writes on standard error names the first cause of the
// failure (the file, the code, what to do); its consequences may follow, never before it, and the
// setup log holds it too. The cases run one after another on one machine: a package whose data
// is damaged, no plug-in helper, a helper that fails before it runs a plug-in, the board's port
// held by another program (the installation's package commits, the board does not start; the
// log's last word is that, not the package's success), the repair that chooses another port as
// the first one said, a repair given another folder (which a repair keeps, not a database without
// a key of its own), and a repair with the program folder read-only (not that either). Each run's
// standard error holds the engine's own lines alone, on a machine with a runtime folder and on one
// without.
TEST_F(Board, SilentFailuresNameTheirFirstCause) {
    copySetup();
    const fs::path built = fs::path(kSetup).parent_path();
    // A file of the copy replaced, never written through its link to the build's.
    const auto replace = [&](const char* name, const std::string& text) {
        fs::remove(media_ / name);
        writeFile(media_ / name, text);
        fs::permissions(media_ / name, fs::perms::owner_all);
    };
    const auto restore = [&](const char* name) {
        fs::remove(media_ / name);
        fs::copy_file(built / name, media_ / name);
    };
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string heldPort = std::to_string(ntohs(address.sin_port));
    const std::string setupCopy = (media_ / "bvsweb").string();
    const fs::path folder = programFolder();
    // The program folder read-only for the run: by its mode, or, for root, whom no mode stops,
    // by a read-only mount of it that only the run sees.
    const auto readOnly = [&](const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env) {
        if (::geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
            const ProcessResult r = runProcess(setupCopy, args, env);
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
            return r;
        }
        std::vector<std::string> command = {
            "-m",
            "sh",
            "-c",
            "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" && exec \"$@\"",
            folder.string(),
            setupCopy};
        command.insert(command.end(), args.begin(), args.end());
        return runProcess("unshare", command, env);
    };
    const std::string first = passwordFile(kAdminPassword);
    const struct {
        const char* what;
        std::function<void()> before; ///< makes the fault
        std::vector<std::string> args;
        std::vector<std::string> cause; ///< what the first line says; none: the run succeeds
        std::function<void()> after = {};
        bool readOnlyFolder = false;
    } cases[] = {
        {"a package whose data is damaged",
         [&] {
             replace("bvsweb.msi", readFile(built / "bvsweb.msi"));
             bvs::msi::sql::Connection(media_ / "bvsweb.msi",
                                       bvs::msi::sql::Connection::Mode::ReadWrite)
                 .exec("UPDATE File SET FileSize = FileSize + 1 WHERE File = "
                       "(SELECT min(File_) FROM _FileData)");
         },
         {first},
         {"Apply Changes: the installation failed: Error 1335.", "'bvsweb.msi'", "corrupt",
          "(1603)"},
         [&] { restore("bvsweb.msi"); }},
        {"no plug-in helper",
         [&] { fs::remove(media_ / "kstplug"); },
         {first},
         {"kstplug cannot be started: No such file or directory",
          "copy the setup's whole folder again"},
         [&] { restore("kstplug"); }},
        {"a plug-in helper that fails before it runs a plug-in",
         [&] { replace("kstplug", "#!/bin/sh\necho 'kstplug: damaged' >&2\nexit 3\n"); },
         {first},
         {"kstplug ended without an answer (exit code 3): kstplug: damaged",
          "copy the setup's whole folder again"},
         [&] { restore("kstplug"); }},
        {"the board's port held by another program",
         [] {},
         {first, "BOARDPORT=" + heldPort},
         {"The setup ended with exit code 1: The board could not start: port " + heldPort +
              " on 127.0.0.1 is taken by another program.",
          "BOARDPORT=<port>"}},
        {"a repair that chooses another port", [] {}, {"BOARDPORT=" + std::to_string(port_)}, {}},
        // A repair keeps the folder the board is installed in: another one is refused before
        // anything changes, and the board stays whole.
        {"a repair into another folder",
         [] {},
         {"TARGETDIR=C:\\Other"},
         {"bvsweb is installed in C:\\Program Files\\bvsweb, and a repair keeps the folder it is "
          "installed in: it does not move the board to C:\\Other (TARGETDIR).",
          "Run the repair without TARGETDIR."},
         [&] {
             expectWorkingBoard("after the repair into another folder");
             std::string location;
             EXPECT_EQ(bvs::msi::MsiGetProductInfo("{A1FE56BF-5604-4F17-A9E3-C58F9EC781B4}",
                                                   "InstallLocation", location),
                       0u);
             EXPECT_EQ(location, "C:\\Program Files\\bvsweb");
             EXPECT_FALSE(fs::exists(machine_->root() / "drive_c" / "Other"));
         }},
        // With the board stopped, as after a failed start: the database engine then needs to
        // write beside the database to open it at all.
        {"a repair with the program folder read-only",
         [] {
             runProcess(kBin + "/bvssc", {"stop", "BVSWebServer"});
         },
         {},
         {"The folder C:\\Program Files\\bvsweb cannot be written"},
         {},
         true},
    };
    const fs::path runtime = machine_->root() / "runtime";
    bool withRuntime = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        withRuntime = !withRuntime;
        const std::vector<std::pair<std::string, std::string>> env = {
            {"XDG_RUNTIME_DIR", withRuntime ? runtime.string() : ""}};
        std::vector<std::string> args = {"/s", logArg()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r =
            c.readOnlyFolder ? readOnly(args, env) : runProcess(setupCopy, args, env);
        if (c.after) c.after();
        const std::vector<std::string> log = readWideLog(logPath());
        // Qt's own words, such as those about a missing runtime folder, are the log's alone.
        for (const std::string& line : lines(r.err))
            EXPECT_EQ(line.rfind("kststub: ", 0), 0u) << line;
        if (!withRuntime) {
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
                return line.rfind("      Qt: QStandardPaths: XDG_RUNTIME_DIR not set", 0) == 0;
            }));
        }
        if (c.cause.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            expectWorkingBoard(c.what);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::string line = lines(r.err).empty() ? "" : lines(r.err).front();
        for (const std::string& part : c.cause)
            EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << r.err;
        EXPECT_EQ(line.find("password of its own"), std::string::npos) << r.err;
        // The log has it, after the package's own last word.
        const auto reason = std::find(log.begin(), log.end(),
                                      "      " + line.substr(std::min<size_t>(9, line.size())));
        EXPECT_NE(reason, log.end());
        const auto packageEnd = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find("Installation completed successfully") != std::string::npos;
        });
        EXPECT_TRUE(packageEnd == log.end() || packageEnd < reason);
    }
    ::close(held);
}

// ---- the wizard -------------------------------------------------------------------------------

// The pages of a first installation in order, Back included, with the values the command line
// gave: the folders on their pages, the port installed and shown on the last page. The
// administrator's password is typed twice: Next stays off until both boxes hold the same text
// (a page that cannot go on is cancelled, and so is the run), both empty at first also when
// ADMINPASSWORD_FILE names a file, and the password typed is the one the board takes; it reaches
// neither the trace nor the setup log.
TEST_F(Board, WizardOfAFirstInstallation) {
    const std::vector<std::string> values = {"BOARDPORT=" + std::to_string(port_),
                                             "TARGETDIR=C:\\Board", "STARTMENU=Office Board",
                                             passwordFile("Pa55-in-file")};
    const std::string start = "welcome: next\nreadme: next\ndestination: next\n";
    ProcessResult r =
        wizard(start + "startmenu: set AdminPassword Pa55-typed; set AdminConfirm Pa55-typo; "
                       "next\n",
               values);
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_EQ(pages(), (std::vector<std::string>{"welcome NEXT", "readme NEXT", "destination NEXT",
                                                 "startmenu CANCEL"}));
    EXPECT_TRUE(nothingInstalled());

    fs::remove(tracePath());
    r = wizard("welcome: next\n"
               "readme: next\n"
               "destination: back\n"
               "readme: next\n"
               "destination: next\n"
               "startmenu: set AdminPassword Pa55-typed; set AdminConfirm Pa55-typed; next\n"
               "startinstallation: next\n"
               "finish: uncheck RunAdmin; next\n",
               values);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> shown = pages();
    ASSERT_GE(shown.size(), 8u) << readFile(tracePath());
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 8),
              (std::vector<std::string>{"welcome NEXT", "readme NEXT", "destination BACK",
                                        "readme NEXT", "destination NEXT", "startmenu NEXT",
                                        "startinstallation NEXT", "progress NOTMODAL"}));
    EXPECT_EQ(shown.back(), "finish NEXT");
    const std::string trace = readFile(tracePath());
    EXPECT_NE(trace.find("Text=\"C:\\Board\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("Text=\"Office Board\""), std::string::npos) << trace;
    // The start-menu page came up with its password boxes empty (the file's password is not
    // offered there) and Next off.
    const size_t startMenu = trace.find("SHOW startmenu");
    ASSERT_NE(startMenu, std::string::npos);
    const std::string shownPage =
        trace.substr(startMenu, trace.find("END startmenu", startMenu) - startMenu);
    for (const char* box : {"  AdminPassword TEdit Text=\"\"", "  AdminConfirm TEdit Text=\"\""})
        EXPECT_NE(shownPage.find(box), std::string::npos) << box << "\n" << shownPage;
    const size_t next = trace.find("  Next TButton", startMenu);
    ASSERT_NE(next, std::string::npos);
    EXPECT_NE(trace.substr(next, trace.find('\n', next) - next).find("Enabled=False"),
              std::string::npos);
    EXPECT_NE(trace.find("http://127.0.0.1:" + std::to_string(port_) + "/"), std::string::npos)
        << "the last page shows the board's address";
    EXPECT_TRUE(showedTheInstallersActions("Installing bvsweb")) << trace;
    EXPECT_EQ(blankProgressStatuses(), 0) << trace;
    EXPECT_EQ(trace.find("Pa55-typ"), std::string::npos);
    for (const std::string& line : readWideLog(logPath()))
        EXPECT_EQ(line.find("Pa55-typ"), std::string::npos) << line;

    EXPECT_TRUE(fs::exists(machine_->root() / "drive_c/Board/BVSServer"));
    EXPECT_EQ(setting("Port"), std::to_string(port_));
    EXPECT_EQ(serviceState(), "RUNNING\n");
    const std::string login = boardLogin(port_, "admin", "Pa55-typed");
    EXPECT_EQ(login.rfind("HTTP/1.1 200", 0), 0u) << login.substr(0, 200);
    EXPECT_EQ(login.find("Password invalid"), std::string::npos);
    bool shortcut = false;
    for (const auto& e : fs::recursive_directory_iterator(machine_->root() / "drive_c"))
        shortcut = shortcut || (e.path().filename() == "bvs web admin.lnk" &&
                                e.path().parent_path().filename() == "Office Board");
    EXPECT_TRUE(shortcut);
}

// The removal wizard: the page after the maintenance choice speaks of the removal or of the
// repair, Back included; the progress page says what the removal does as the installer reports
// it; a removal cancelled there leaves the board working and says so; the last page after a
// removal offers nothing to start and shows the kept folder on a line of its own.
TEST_F(Board, RemovalWizard) {
    ASSERT_EQ(install().exitCode, 0);
    const auto block = [&](const std::string& heading) {
        const std::string trace = readFile(tracePath());
        const size_t at = trace.find(heading + "\n");
        if (at == std::string::npos) return std::string();
        return trace.substr(at, trace.find("\nEND ", at) - at);
    };

    ProcessResult r = wizard("maintenance: check Remove; next\n"
                             "startremoval: back\n"
                             "maintenance: check Repair; next\n"
                             "startrepair: back\n"
                             "maintenance: check Remove; next\n"
                             "startremoval: next\n"
                             "progress: cancel\n"
                             "finish_without_start: next\n");
    EXPECT_EQ(r.exitCode, 12) << r.err; // the cancel's exit code
    EXPECT_EQ(pages(),
              (std::vector<std::string>{"maintenance NEXT", "startremoval BACK", "maintenance NEXT",
                                        "startrepair BACK", "maintenance NEXT", "startremoval NEXT",
                                        "progress NOTMODAL", "finish_without_start NEXT"}));
    const std::string removal = block("SHOW startremoval modal");
    for (const char* shown :
         {"Title TLabel Caption=\"Ready to Remove\"", "Setup is ready to remove bvsweb",
          "Next TButton Caption=\"&Remove\""})
        EXPECT_NE(removal.find(shown), std::string::npos) << shown << "\n" << removal;
    EXPECT_EQ(removal.find("nstall"), std::string::npos) << removal;
    const std::string repair = block("SHOW startrepair modal");
    for (const char* shown :
         {"Title TLabel Caption=\"Ready to Repair\"", "Setup is ready to repair bvsweb",
          "Next TButton Caption=\"&Repair\""})
        EXPECT_NE(repair.find(shown), std::string::npos) << shown << "\n" << repair;
    EXPECT_NE(block("SHOW progress modeless").find("Title TLabel Caption=\"Removing bvsweb\""),
              std::string::npos);
    EXPECT_NE(block("SHOW finish_without_start modal")
                  .find("Caption=\"The removal of bvsweb was cancelled. Nothing was changed.\""),
              std::string::npos)
        << readFile(tracePath());
    expectWorkingBoard("after the cancelled removal");

    fs::remove(tracePath());
    r = wizard("maintenance: check Remove; next\n"
               "startremoval: next\n"
               "finish_without_start: next\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pages(),
              (std::vector<std::string>{"maintenance NEXT", "startremoval NEXT",
                                        "progress NOTMODAL", "finish_without_start NEXT"}));
    EXPECT_TRUE(showedTheInstallersActions("Removing bvsweb")) << readFile(tracePath());
    EXPECT_EQ(blankProgressStatuses(), 0) << readFile(tracePath());
    const std::string last = block("SHOW finish_without_start modal");
    EXPECT_NE(last.find("Summary TLabel Caption=\"bvsweb has been removed from your computer.\\n"
                        "\\nThe board's databases and its log stay in this folder until you "
                        "delete them:\\n      C:\\Program Files\\bvsweb\""),
              std::string::npos)
        << last;
    EXPECT_EQ(last.find("RunAdmin"), std::string::npos) << last;
    expectRemoved();
}

// ---- cancels ----------------------------------------------------------------------------------

// SIGTERM while the package is being installed: the install rolls back, and the machine is as
// it was before the run, which ends with the cancel's exit code.
TEST_F(Board, ASignalDuringTheInstallLeavesTheMachineAsItWas) {
    // The machine as the setup first finds it (a run cancelled at its first page).
    ASSERT_EQ(wizard("welcome: cancel\n").exitCode, 12);
    const MachineSnapshot before = machineSnapshot(machine_->root());

    const std::vector<std::string> args = {kSetup, "/s", logArg(), passwordFile(kAdminPassword),
                                           "BOARDPORT=" + std::to_string(port_)};
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kSetup.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // The installer thread's heading in the log: the package install is under way. Waited for
    // as long as the setup runs (the test's timeout bounds a setup that hangs).
    std::string heading;
    for (char c : std::string("Applying Changes"))
        heading += std::string(1, c) + '\0';
    bool installing = false;
    int status = 0;
    pid_t ended = 0;
    while (!installing && ended == 0) {
        installing = readFile(logPath()).find(heading) != std::string::npos;
        if (!installing) ended = ::waitpid(pid, &status, WNOHANG);
        if (!installing && ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(installing) << "the setup ended before its install began: " << status;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 12);
    MachineSnapshot after = machineSnapshot(machine_->root());
    EXPECT_EQ(snapshotChanges(before, after), std::vector<std::string>{});
    EXPECT_TRUE(nothingInstalled());
}

// A signal once the package has committed cancels nothing: the installation finishes its steps
// (the board's database gets its own key, the service runs), exits 0 and says that the signal
// came after the commit. The signal comes from the installer itself just after its commit, and
// from the board's own setup step, while the engine waits for a plug-in.
class SignalledInstall : public Board, public ::testing::WithParamInterface<const char*> {};

TEST_P(SignalledInstall, FinishesAfterTheCommit) {
    const ProcessResult r = install({}, {{"BVS_TEST_SIGNAL_AT", GetParam()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string note = "a signal came after the package was committed: the run finishes "
                             "its remaining steps instead of cancelling";
    EXPECT_NE(r.err.find("kststub: " + note + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cancelled"), std::string::npos) << r.err;
    bool logged = false;
    for (const std::string& line : readWideLog(logPath()))
        logged = logged || line == "      " + note;
    EXPECT_TRUE(logged);
    expectWorkingBoard(std::string("signalled at ") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Points, SignalledInstall,
                         ::testing::Values("package-committed", "database-stopped"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
