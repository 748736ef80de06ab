// The installer functions in-process, as the setup engine calls them: the handler with its
// filter and context, the log with hidden properties masked, the product queries, a malformed
// command line, and a second run while one holds the machine's install lock.
#include "msi/command_line.h"
#include "msi/database.h"
#include "msi/installer.h"
#include "package_fixture.h"
#include "registry/registry.h"
#include "services/services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

using namespace bvs::test;
using namespace bvs::msi;

namespace {

// Joins name=value items with single spaces, each formatted by commandLineItem. The split is at
// the first '=', so a value may itself contain '=', as a P00000071_8 argument could.
std::string commandLine(std::vector<std::string> items) {
    std::string out;
    for (const auto& item : items) {
        const size_t eq = item.find('=');
        out += (out.empty() ? "" : " ") + commandLineItem(item.substr(0, eq), item.substr(eq + 1));
    }
    return out;
}

} // namespace

// Each test starts from a freshly built sample package. TearDown clears the handler and the log
// after every test.
class MsiInstall : public PackageMachine {
  protected:
    void SetUp() override {
        PackageMachine::SetUp();
        ASSERT_EQ(build(sampleSource()).exitCode, 0);
    }
    // The handler and log callbacks capture the finished test's locals by reference. Clearing them
    // here keeps a later run from calling into a dead stack frame.
    void TearDown() override {
        MsiSetExternalUI({}, 0, nullptr);
        MsiEnableLog(0, {});
    }
    // The sample properties come first and the extra items last on the line.
    std::string sampleLine(std::vector<std::string> extra) {
        std::vector<std::string> items = sampleProperties();
        items.insert(items.end(), extra.begin(), extra.end());
        return commandLine(items);
    }
};

// The filter selects action starts and the terminate message only. Every message the handler
// receives must be one of those two kinds, and the last one must be the terminate message.
TEST_F(MsiInstall, HandlerGetsTheFilteredKindsWithItsContext) {
    std::vector<std::pair<unsigned, std::string>> seen;
    int context = 0;
    MsiSetExternalUI(
        [&](void* ctx, unsigned type, std::string_view text) {
            // The context pointer given to MsiSetExternalUI comes back unchanged on each call.
            EXPECT_EQ(ctx, &context);
            seen.emplace_back(type, std::string(text));
            return 1;
        },
        INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_TERMINATE, &context);
    ASSERT_EQ(MsiInstallProduct(package().string(), sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"})),
              ERROR_SUCCESS);
    ASSERT_FALSE(seen.empty());
    for (const auto& [type, text] : seen)
        EXPECT_TRUE(type == INSTALLMESSAGE_ACTIONSTART || type == INSTALLMESSAGE_TERMINATE) << text;
    EXPECT_EQ(seen.back().first, INSTALLMESSAGE_TERMINATE);

    // After the install, the product reports DEFAULT. A well-formed but unknown code gives
    // UNKNOWN, and a string that is no GUID gives INVALIDARG.
    EXPECT_EQ(MsiQueryProductState(kSampleProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductState("{11111111-2222-3333-4444-555555555556}"), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductState("not a guid"), INSTALLSTATE_INVALIDARG);
    std::string value;
    // Each property is read for the installed product. LocalPackage is the cached copy under
    // C:\Windows\Installer, named after the product code.
    const struct {
        const char* property;
        const char* value;
    } infos[] = {
        {"PackageCode", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"},
        {"ProductName", "Sample"},
        {"VersionString", "1.2.3"},
        {"Publisher", "Quedlowbet"},
        {"Version", "16908291"},
        {"LocalPackage", "C:\\Windows\\Installer\\{11111111-2222-3333-4444-555555555555}.msi"},
        {"PackageName", "sample.msi"}};
    for (const auto& i : infos) {
        EXPECT_EQ(MsiGetProductInfo(kSampleProduct, i.property, value), ERROR_SUCCESS)
            << i.property;
        EXPECT_EQ(value, i.value) << i.property;
    }
    // An unknown property and an unknown product give different error codes.
    EXPECT_EQ(MsiGetProductInfo(kSampleProduct, "Colour", value), ERROR_UNKNOWN_PROPERTY);
    EXPECT_EQ(MsiGetProductInfo("{11111111-2222-3333-4444-555555555556}", "PackageCode", value),
              ERROR_UNKNOWN_PRODUCT);

    // One source is added with an empty user and one with a user name. Both land as values under
    // the product's SourceList\Net key, whose name is the product code without braces and dashes.
    ASSERT_EQ(MsiSourceListAddSource(kSampleProduct, "", 0, "C:\\Media\\data\\"), ERROR_SUCCESS);
    ASSERT_EQ(MsiSourceListAddSource(kSampleProduct, "MACHINE\\user", 0, "C:\\Media\\data\\"),
              ERROR_SUCCESS);
    bvs::reg::Registry registry;
    std::vector<bvs::reg::Value> sources;
    registry.enumValues(
        bvs::reg::Root::HKLM,
        "SOFTWARE\\Classes\\Installer\\Products\\11111111222233334444555555555555\\SourceList\\Net",
        sources);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].text, "C:\\Media\\data\\");
}

// MsiHiddenProperties names SECRET and P0000002D_3, so both are shown as stars in the property
// dump, and the secret's text appears nowhere in the collected log.
TEST_F(MsiInstall, LogMasksHiddenPropertiesAndTheRecordLeavesThemOut) {
    std::vector<std::string> log;
    MsiEnableLog(0x3fdf, [&](std::string_view line) { log.emplace_back(line); });
    ASSERT_EQ(MsiInstallProduct(
                  package().string(),
                  sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1",
                              "MsiHiddenProperties=SECRET;P0000002D_3", "SECRET=pa55word"})),
              ERROR_SUCCESS);
    std::string all;
    for (const auto& line : log)
        all += line + "\n";
    EXPECT_NE(all.find("=== Logging started: "), std::string::npos);
    EXPECT_NE(all.find("Property(S): SECRET = **********\n"), std::string::npos);
    EXPECT_NE(all.find("Property(S): P0000002D_3 = **********\n"), std::string::npos);
    EXPECT_NE(all.find("Property(S): ProductName = Sample\n"), std::string::npos);
    EXPECT_NE(all.find("Action "), std::string::npos);
    EXPECT_EQ(all.find("pa55word"), std::string::npos);
    EXPECT_EQ(all.find("--fast"), std::string::npos);
    EXPECT_NE(all.find("Result 0: The operation completed successfully."), std::string::npos);

    // The cached package keeps the run's properties in _ProductProperty. The hidden ones must be
    // missing from it while ProductCode stays.
    Database cached;
    ASSERT_EQ(MsiOpenDatabase("C:\\Windows\\Installer\\" + kSampleProduct + ".msi",
                              OpenMode::ReadOnly, cached),
              ERROR_SUCCESS);
    View view;
    ASSERT_EQ(
        MsiDatabaseOpenView(cached,
                            "SELECT Property FROM _ProductProperty WHERE Property IN ('SECRET', "
                            "'P0000002D_3', 'ProductCode')",
                            view),
        ERROR_SUCCESS);
    ASSERT_EQ(MsiViewExecute(view, nullptr), ERROR_SUCCESS);
    Record row;
    std::vector<std::string> kept;
    while (MsiViewFetch(view, row) == ERROR_SUCCESS) {
        std::string name;
        MsiRecordGetString(row, 1, name);
        kept.push_back(name);
    }
    EXPECT_EQ(kept, std::vector<std::string>{"ProductCode"});
}

// The three lines are a name without a value, an unclosed quote and an empty name. Each is
// refused, and the unchanged snapshot shows the refusal comes before any change to the machine.
TEST_F(MsiInstall, MalformedCommandLineChangesNothing) {
    const auto before = snapshot();
    for (const char* line : {"ADDLOCAL", "ADDLOCAL=ALL TARGETDIR=\"C:\\x", "=ALL"})
        EXPECT_EQ(MsiInstallProduct(package().string(), line), ERROR_INVALID_COMMAND_LINE) << line;
    EXPECT_EQ(MsiQueryProductState(kSampleProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(snapshot(), before);
}

// At the first action start, while the first run holds the install lock, the handler starts a
// second install in another process. That one must exit with 1 and an output beginning with the
// 1618 text.
TEST_F(MsiInstall, SecondRunWhileOneRunsGets1618) {
    ProcessResult second;
    bool asked = false;
    MsiSetExternalUI(
        [&](void*, unsigned type, std::string_view) {
            if (type == INSTALLMESSAGE_ACTIONSTART && !asked) {
                asked = true;
                // kstpkg returns a finished result, so the handler waits for the second run, and
                // the first run stays in progress the whole time.
                second = kstpkg({"install", package().string(), "ADDLOCAL=ALL"});
            }
            return 1;
        },
        INSTALLLOGMODE_ACTIONSTART, nullptr);
    ASSERT_EQ(MsiInstallProduct(package().string(), sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"})),
              ERROR_SUCCESS);
    ASSERT_TRUE(asked);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out.rfind("1618: Another installation is already in progress.", 0), 0u)
        << second.out;
    // Once the first run is over, the lock is free again.
    MsiSetExternalUI({}, 0, nullptr);
    // The removal has to get the lock, which shows the first run released it when it ended.
    EXPECT_EQ(MsiInstallProduct(package().string(), "REMOVE=ALL"), ERROR_SUCCESS);
}

namespace {

// Where to stop a run: the `nth` message of a kind whose text begins with `text` (counted
// from the start of the rollback with `inRollback`).
struct Point {
    unsigned type;
    std::string text;
    int nth = 1;
    bool inRollback = false;
};

// State shared by both points in one child. rollingBack is set when the rollback's action start is
// seen and is never reset.
struct Seen {
    std::map<std::string, int> counts;
    bool rollingBack = false;
};

// The rollback flag is updated first, on every message, so the rollback start is noticed even when
// no point matches it. An empty prefix matches any text. The counter key adds "R" for rollback
// points. For example, {ACTIONDATA, "", 4, true} fires on the fourth action data message after the
// rollback began.
bool at(const Point& p, unsigned type, std::string_view text, Seen& seen) {
    if (type == INSTALLMESSAGE_ACTIONSTART && text.find(": Rollback. ") != std::string_view::npos)
        seen.rollingBack = true;
    if (type != p.type || text.substr(0, p.text.size()) != p.text) return false;
    if (p.inRollback && !seen.rollingBack) return false;
    return ++seen.counts[std::to_string(type) + p.text + (p.inRollback ? "R" : "")] == p.nth;
}

// Runs the package in a child process that is killed (SIGKILL) at `kill`, after answering
// Cancel at `cancel` when given. True when the child died of the kill.
bool runKilled(const std::string& package, const std::string& line, const Point& kill,
               const std::optional<Point>& cancel = {}) {
    // The child kills itself with SIGKILL, so no destructors or exit handlers run, and the disk is
    // left as an abrupt death leaves it. If the kill point is never met, _exit(0) ends the child
    // normally.
    const pid_t child = ::fork();
    if (child == 0) {
        Seen seen;
        MsiSetExternalUI(
            [&](void*, unsigned type, std::string_view text) {
                if (at(kill, type, text, seen)) ::raise(SIGKILL);
                // The kill point is checked before the cancel point on each message, so a message
                // matching both kills the run.
                return cancel && at(*cancel, type, text, seen) ? IDCANCEL : IDOK;
            },
            0x7fff, nullptr);
        MsiInstallProduct(package, line);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit, which means the kill point was never reached, returns false and fails the
    // caller's ASSERT.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

// The cases run in turn on one machine. Each must end at the `before` snapshot so the next starts
// clean. The rollback case cancels at the first "Key: " message, then kills the fourth action data
// message of the rollback, so a half-done rollback must itself be finished later.
TEST_F(MsiInstall, KilledRunIsRolledBackByTheNextRunOrByRecover) {
    const auto before = snapshot();
    const std::string line = sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"});
    const struct {
        const char* name;
        Point kill;
        std::optional<Point> cancel;
        bool byRecover;
    } cases[] = {
        {"in the middle of a file", {INSTALLMESSAGE_PROGRESS, "1: 2 2: 65536", 2}, {}, true},
        {"before the registry value", {INSTALLMESSAGE_ACTIONDATA, "Key: "}, {}, false},
        {"during the registration", {INSTALLMESSAGE_ACTIONDATA, "Sample"}, {}, true},
        {"during a rollback",
         {INSTALLMESSAGE_ACTIONDATA, "", 4, true},
         Point{INSTALLMESSAGE_ACTIONDATA, "Key: "},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runKilled(package().string(), line, c.kill, c.cancel));
        // The dead run left its changes and its journal, in a private folder.
        EXPECT_NE(snapshot(), before);
        const fs::path config = onC("Config.Msi");
        ASSERT_TRUE(fs::is_directory(config));
        for (const auto& run : fs::directory_iterator(config)) {
            // Masked to the permission bits, each journal folder must grant everything to its
            // owner and nothing to group or others.
            EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);
            EXPECT_TRUE(fs::exists(run.path() / "rollback.rbs"));
        }
        if (c.byRecover) {
            const ProcessResult r = kstpkg({"recover"});
            EXPECT_EQ(r.out, "Rolled back: 1\n") << r.err;
        } else {
            // The next run rolls the dead one back before anything else: here the product
            // it would remove is then not installed at all.
            EXPECT_EQ(MsiInstallProduct(package().string(), "REMOVE=ALL"), ERROR_UNKNOWN_PRODUCT);
        }
        EXPECT_EQ(snapshot(), before);
    }
    // A run killed after deleting its own journal folder leaves C:\Config.Msi empty; a recovery
    // takes it away too.
    ASSERT_TRUE(fs::create_directory(onC("Config.Msi")));
    EXPECT_EQ(kstpkg({"recover"}).out, "Rolled back: 0\n");
    EXPECT_EQ(snapshot(), before);

    // A removal killed half way is rolled back to the installed product.
    ASSERT_EQ(MsiInstallProduct(package().string(), line), ERROR_SUCCESS);
    const auto installed = snapshot();
    ASSERT_TRUE(
        runKilled(package().string(), "REMOVE=ALL", {INSTALLMESSAGE_ACTIONDATA, "File: big.dat"}));
    EXPECT_NE(snapshot(), installed);
    EXPECT_EQ(kstpkg({"recover"}).out, "Rolled back: 1\n");
    EXPECT_EQ(snapshot(), installed);
    EXPECT_EQ(MsiInstallProduct(package().string(), "REMOVE=ALL"), ERROR_SUCCESS);
    EXPECT_EQ(snapshot(), before);
}

// From the first "Key: " message on, the handler answers Cancel to every message, including those
// sent during the rollback. The run still ends as a user exit with the machine at its starting
// state.
TEST_F(MsiInstall, CancelsDuringTheRollbackAreIgnored) {
    const auto before = snapshot();
    bool cancelling = false;
    MsiSetExternalUI(
        [&](void*, unsigned, std::string_view text) {
            cancelling = cancelling || text.rfind("Key: ", 0) == 0;
            return cancelling ? IDCANCEL : IDOK;
        },
        0x7fff, nullptr);
    EXPECT_EQ(MsiInstallProduct(package().string(), sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"})),
              ERROR_INSTALL_USEREXIT);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(MsiInstall, RecoveryUndoesWholeRecordsOnly) {
    // A journal whose last record was cut short by a kill: the file record is undone, the
    // torn one (which would delete a value) is not. A new file the run found made by someone
    // else when it came to write it (its F record followed by an N record) is not deleted.
    writeFile(onC("Temp/made.txt"), "made by the dead run");
    writeFile(onC("Temp/found.txt"), "made by someone else");
    // The journal lives in a folder under C:\Config.Msi, as a dead run's would. The records are
    // tab-separated, one per line, and the V record is the only one without a closing newline.
    writeFile(onC("Config.Msi/AbCdEf/rollback.rbs"),
              "F\t" + onC("Temp/found.txt").string() + "\t\t\nN\t" +
                  onC("Temp/found.txt").string() + "\nF\t" + onC("Temp/made.txt").string() +
                  "\t\t\nV\t0\tSOFTWARE\\Seed\tValue\t0");
    int rolledBack = 0;
    ASSERT_EQ(recoverInterruptedInstalls(rolledBack), ERROR_SUCCESS);
    // One journal folder counts once, though it held several records.
    EXPECT_EQ(rolledBack, 1);
    EXPECT_FALSE(fs::exists(onC("Temp/made.txt")));
    EXPECT_EQ(readFile(onC("Temp/found.txt")), "made by someone else");
    // Recovery also removes C:\Config.Msi once its only journal is done.
    EXPECT_FALSE(fs::exists(onC("Config.Msi")));
    bvs::reg::Registry registry;
    // The value the torn record names still reads "1".
    EXPECT_EQ(registry.getText(bvs::reg::Root::HKLM, "SOFTWARE\\Seed", "Value"), "1");
}

// Each case gives one answer to the write error for big.dat and expects a result and a count of
// ERROR messages. Successful cases are removed and the blocker rebuilt, so every case starts from
// `before`.
TEST_F(MsiInstall, FailedItemsFollowTheHandlersAnswer) {
    // A folder where big.dat goes: writing it fails until the folder is gone.
    const fs::path blocker = onC("Program Files/Sample/big.dat");
    fs::create_directories(blocker / "inside");
    const auto before = snapshot();
    const std::string error =
        "Error 1310. Error writing to file: C:\\Program Files\\Sample\\big.dat. "
        "Verify that you have access to that directory.";
    const struct {
        const char* name;
        int answer;
        unsigned result;
        size_t errors; ///< ERROR messages sent
    } cases[] = {
        {"retry, and the way is clear", IDRETRY, ERROR_SUCCESS, 1},
        {"retry without end", IDRETRY, ERROR_INSTALL_FAILURE, 4},
        {"ignore", IDIGNORE, ERROR_SUCCESS, 1},
        {"abort", IDABORT, ERROR_INSTALL_FAILURE, 1},
        {"cancel", IDCANCEL, ERROR_INSTALL_USEREXIT, 1},
        {"ok: the default of an error that cannot be ignored", IDOK, ERROR_INSTALL_FAILURE, 1},
        {"no answer", 0, ERROR_INSTALL_FAILURE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first case clears the blocker, at the first error, so its retry succeeds. In
        // "retry without end" the folder stays, and the run gives up after 4 errors.
        const bool clearOnRetry = c.result == ERROR_SUCCESS && c.answer == IDRETRY;
        size_t errors = 0;
        MsiSetExternalUI(
            [&](void*, unsigned type, std::string_view text) {
                // The mask keeps the top byte of the type, the message kind. The button and icon
                // flags checked below sit in the rest. Other kinds are answered OK and are not
                // counted.
                if ((type & 0xFF000000) != INSTALLMESSAGE_ERROR) return IDOK;
                ++errors;
                EXPECT_EQ(type, INSTALLMESSAGE_ERROR | MB_RETRYCANCEL | MB_ICONERROR);
                EXPECT_EQ(text, error);
                // The blocker is removed inside the handler, before Retry is returned, so the
                // retried write finds the way clear.
                if (clearOnRetry) fs::remove_all(blocker);
                return c.answer;
            },
            INSTALLLOGMODE_ERROR, nullptr);
        EXPECT_EQ(MsiInstallProduct(package().string(), sampleLine({"ADDLOCAL=ALL", "ALLUSERS=1"})),
                  c.result);
        EXPECT_EQ(errors, c.errors);
        // On success the small file is installed. big.dat becomes a regular file only when the
        // blocker was cleared; with Ignore it is skipped and the folder stays.
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(readFile(onC("Program Files/Sample/a.txt")), "hello\n");
            EXPECT_EQ(fs::is_regular_file(blocker), clearOnRetry);
            // The handler is cleared first so this case's answer does not steer the removal. The
            // blocker is then rebuilt for the next case.
            MsiSetExternalUI({}, 0, nullptr);
            ASSERT_EQ(MsiInstallProduct(package().string(), "REMOVE=ALL"), ERROR_SUCCESS);
            fs::create_directories(blocker / "inside");
        }
        EXPECT_EQ(snapshot(), before);
    }
}

namespace {

// A product that installs the test service from the build folder, starts it on install, and
// stops and deletes it on removal (events 1 + 32 + 128).
std::string serviceSource() {
    // Uses the same product code and state as the sample package. The $...$ entries are left in
    // the source text as they stand.
    return "product: " + kSampleProduct + "\nstate: " + kSampleState +
           "\ntitle: Service\nversion: 1.0\n\n"
           "statement: Install Service\npackage: 00000071\n| C:\\dev\\bvs_test_service\n"
           "| $FOLDER$\n|\n| TestSvc\n| Test Service\n| Records its events\n| FALSE\n| TRUE\n"
           "| LocalSystem\n| $PASSWORD$\n| 1\n| 1\n|\n|\n| $ARGUMENTS$\n\n"
           "statement: Control Service\npackage: 00000072\n| TestSvc\n|\n| 161\n|\n| TRUE\n";
}

// The folder property is the directory of the test service binary. `arguments` comes from the
// caller, and "fail-start" is used to make the start fail.
std::string serviceLine(const std::string& arguments) {
    return commandLine(
        {"A00000071=TRUE", "P00000071_1=" + fs::path(TEST_SERVICE).parent_path().string(),
         "P00000071_2=TestSvc", "P00000071_3=Test Service", "P00000071_4=LocalSystem",
         "P00000071_5=pa55word", "P00000071_8=" + arguments, "P00000071_9=Records its events",
         "A00000072=TRUE", "P00000072_1=TestSvc", "ALLUSERS=1"});
}

} // namespace

// Builds the service package under the name "service". TearDown stops a service that is still
// running and waits a bounded time for it to settle.
class MsiService : public PackageMachine {
  protected:
    void SetUp() override {
        PackageMachine::SetUp();
        ASSERT_EQ(build(serviceSource(), "service").exitCode, 0);
    }
    void TearDown() override {
        MsiSetExternalUI({}, 0, nullptr);
        // Never leave the service running behind a removed machine root.
        if (bvs::svc::queryState("TestSvc") == bvs::svc::State::Running) {
            bvs::svc::stopService("TestSvc");
            bvs::svc::waitSettled("TestSvc", 10000);
        }
    }
    unsigned run(const std::string& line) {
        return MsiInstallProduct(package("service").string(), line);
    }
    std::string events() { return readFile(machine_.root() / "events.txt"); }
    // An absent value comes back as "(none)", so a failed comparison shows it as that text.
    std::string value(const std::string& name) {
        bvs::reg::Registry registry;
        return registry
            .getText(bvs::reg::Root::HKLM, "SYSTEM\\CurrentControlSet\\Services\\TestSvc", name)
            .value_or("(none)");
    }
};

TEST_F(MsiService, InstalledStartedStoppedAndRemoved) {
    const auto before = snapshot();
    ASSERT_EQ(run(serviceLine("")), ERROR_SUCCESS);
    EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::Running);
    EXPECT_EQ(value("ImagePath"), "\"" + std::string(TEST_SERVICE) + "\"");
    EXPECT_EQ(value("DisplayName"), "Test Service");
    EXPECT_EQ(value("Description"), "Records its events");
    EXPECT_EQ(value("Start"), "2");
    EXPECT_EQ(value("ObjectName"), "LocalSystem");
    // The account's password is kept nowhere on the machine: not in the registry, not in the
    // install record.
    for (const auto& e : fs::recursive_directory_iterator(machine_.root())) {
        // Every regular file under the machine root is scanned for the password text, except files
        // directly in work_.
        if (e.is_regular_file() && e.path().parent_path() != work_) {
            EXPECT_EQ(readFile(e.path()).find("pa55word"), std::string::npos) << e.path();
        }
    }

    ASSERT_EQ(run("REMOVE=ALL"), ERROR_SUCCESS);
    // The install's start, then the removal's stop, give the three recorded events.
    EXPECT_EQ(events(), "start\nstop\nended\n");
    EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::NotInstalled);
    EXPECT_EQ(snapshot(), before);
}

// Cancelling at the RegisterProduct action start, after the service has started, must roll back
// the run. The service records start, stop and ended and ends up not installed.
TEST_F(MsiService, CancelAfterTheStartStopsAndUnregistersTheService) {
    const auto before = snapshot();
    MsiSetExternalUI(
        [](void*, unsigned, std::string_view text) {
            return text.find(": RegisterProduct.") != std::string_view::npos ? IDCANCEL : IDOK;
        },
        INSTALLLOGMODE_ACTIONSTART, nullptr);
    ASSERT_EQ(run(serviceLine("")), ERROR_INSTALL_USEREXIT);
    EXPECT_EQ(events(), "start\nstop\nended\n");
    EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::NotInstalled);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(MsiService, AServiceThatFailsToStartIsAnErrorTheRunMayIgnore) {
    const auto before = snapshot();
    for (const int answer : {IDOK, IDABORT}) {
        SCOPED_TRACE(answer);
        std::vector<std::pair<unsigned, std::string>> errors;
        MsiSetExternalUI(
            [&](void*, unsigned type, std::string_view text) {
                errors.emplace_back(type, std::string(text));
                return answer;
            },
            INSTALLLOGMODE_ERROR, nullptr);
        // "fail-start" makes the start fail. Exactly one ERROR message must offer abort, retry and
        // ignore.
        const unsigned result = run(serviceLine("fail-start"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first, INSTALLMESSAGE_ERROR | MB_ABORTRETRYIGNORE | MB_ICONERROR);
        EXPECT_EQ(errors[0].second,
                  "Error 1920. Service 'TestSvc' (Test Service) failed to start. Verify that you "
                  "have sufficient privileges to start system services.");
        if (answer == IDOK) {
            // The default of an ignorable error: the product is installed without it.
            EXPECT_EQ(result, ERROR_SUCCESS);
            EXPECT_EQ(bvs::svc::queryState("TestSvc"), bvs::svc::State::Stopped);
            MsiSetExternalUI({}, 0, nullptr);
            ASSERT_EQ(run("REMOVE=ALL"), ERROR_SUCCESS);
        } else {
            // Abort fails the whole run, and the machine must still end at `before`.
            EXPECT_EQ(result, ERROR_INSTALL_FAILURE);
        }
        EXPECT_EQ(snapshot(), before);
    }
}
