// The product state file and the maintenance detection. Most cases run setups built by
// kstpack on a machine root of their own: the installed product is registered where the
// package engine registers it (seeded here as the package engine writes it, or installed with
// kstpkg), state files are seeded as files, and the scripts write what they see into
// C:\out.txt. A test engine whose runs count as caching runs shows the whole-file write that
// "Apply Changes" will trigger. The file's own rules (line breaks in values, updates of odd
// files, merging on load) are also checked in the process.
#include "setup_fixture.h"

#include "machine/profile.h"
#include "msi/guid.h"
#include "product/components.h"
#include "product/product_state.h"
#include "registry/registry.h"
#include "state/variables.h"
#include "system/startup_values.h"
#include "system/system_info.h"

#include <cstdlib>

using namespace bvs::test;
using bvs::reg::Root;
using bvs::reg::Value;

namespace {

const std::string kProduct = "{11111111-2222-3333-4444-555555555555}";
const std::string kState = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const std::string kUserData =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\";

/// How a product is registered, as the package engine leaves it.
enum class Registration { None, Installed, Advertised };

/// Registers `product` per machine as the package engine does; `packageCode` is stored as given
/// (packed when it is a GUID).
void registerProduct(Registration kind, const std::string& packageCode,
                     const std::string& product = kProduct) {
    if (kind == Registration::None) return;
    bvs::reg::Registry registry;
    const std::string packed = bvs::msi::packGuid(product);
    const std::string key = "SOFTWARE\\Classes\\Installer\\Products\\" + packed;
    registry.setValue(Root::HKLM, key, "ProductName", Value::sz("BVS"));
    if (!packageCode.empty()) {
        const std::string code = bvs::msi::packGuid(packageCode);
        registry.setValue(Root::HKLM, key, "PackageCode",
                          Value::sz(code.empty() ? packageCode : code));
    }
    if (kind == Registration::Installed)
        registry.setValue(Root::HKLM, kUserData + packed + "\\InstallProperties", "DisplayName",
                          Value::sz("BVS"));
}

/// CR LF lines.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

/// A state file as an earlier run left it: Core selected, Docs not (2048 bytes, hidden), Old
/// deleted, a persisted value with a line break, and a 64-bit platform.
const std::vector<std::string> kSeededLines = {"QZEH-PREDEF-COMPONENT",
                                               "Core",
                                               "Docs",
                                               "Old",
                                               "$", // names
                                               "TRUE",
                                               "TRUE",
                                               "FALSE",
                                               "TRUE",
                                               "$", // states
                                               "Old",
                                               "$", // deleted
                                               "Docs",
                                               "$", // hidden
                                               "$", // fixed
                                               "QZEH-PREDEF-COMPONENT",
                                               "0",
                                               "Core",
                                               "500",
                                               "Docs",
                                               "2048", // sizes
                                               "Old",
                                               "100",
                                               "$", //
                                               "D:\\BVS\\",
                                               "TRUE",
                                               "BVS Board",
                                               "C:\\Media\\data\\", // the four lines
                                               "DB",
                                               "first$NEWLINE$second", // persisted
                                               "QZEH64WOW",
                                               "x64"};

/// The script's view of the detection, one line.
std::string detection() {
    return out("MAINTENANCE=$MAINTENANCE$ NEEDSUPGRADE=$NEEDSUPGRADE$ NEWINSTANCE=$NEWINSTANCE$");
}

std::string components(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& name : names)
        s += st("Get Component State", {name, "S"}) + st("Get Component Space", {name, "B"}) +
             out(name + " $S$ $B$");
    return s + st("Get Component Space", {"", "B"}) + out("required $B$");
}

} // namespace

class ProductState : public ScriptMachine {
  protected:
    fs::path drive() const { return machine_->root() / "drive_c"; }
    /// The all-users state file of the script's state GUID.
    fs::path stateFile(const std::string& state = kState) const {
        return drive() / "ProgramData" / state / "setup.dat";
    }
    std::string header(const std::string& more = "") const {
        return scriptHeader() + "component-size: Core=500\n" + more + "\n";
    }
};

TEST_F(ProductState, FirstRunWithoutPersistedVariablesWritesNoFile) {
    engine_ = CACHING_ENGINE; // even a run that cached the engine
    ProcessResult r = runScript(detection() + out("$TARGETDIR$|$STARTMENU$|$ALLUSERS$|$DATADIR$") +
                                    st("Define Component", {"Core", "TRUE", ""}),
                                {"/s"}, header());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"MAINTENANCE=FALSE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE",
                                        "C:\\Program Files\\BVS\\|BVS|TRUE|C:\\Media\\data\\"}));
    EXPECT_FALSE(fs::exists(stateFile().parent_path()));
}

TEST_F(ProductState, FirstRunThatCachedTheEngineWritesTheWholeFile) {
    engine_ = CACHING_ENGINE;
    const std::string script =
        st("Define Component", {"Core", "TRUE", "The board"}) +
        st("Define Component", {"Docs", "FALSE", ""}) +
        st("Define Component", {"Old", "TRUE", ""}) + st("Delete Component", {"Old"}) +
        st("Set Component Space", {"Docs", "2048"}) +
        st("Set Component Visibility", {"Docs", "FALSE"}) +
        st("Set Component Choice", {"Core", "FALSE"}) + set("TARGETDIR", "D:\\BVS\\") +
        set("DB$QZEH$QZEH$TRUE", "first$NEWLINE$second") +
        // A value with lone line feeds stays one value: it cannot plant TARGETDIR.
        set("NOTE$QZEH$QZEH$TRUE", "$RAW$") + set("PORT$QZEH$QZEH$TRUE", "$BASE$0") +
        set("BASE", "8");
    // (PORT refers to a variable that is not defined yet: its value keeps the reference.)
    ProcessResult r = runScript(script, {"/s", "RAW=x\nTARGETDIR\nE:\\Planted\\\r"}, header());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // clang-format off
    const std::vector<std::string> expected = {
        "QZEH-PREDEF-COMPONENT", "Core", "Docs", "Old", "$",         // names
        "TRUE", "TRUE", "FALSE", "TRUE", "$",                        // states
        "Old", "$",                                                  // deleted
        "Docs", "$",                                                 // hidden
        "Core", "$",                                                 // fixed
        "Core", "500", "QZEH-PREDEF-COMPONENT", "0",                 // the script's sizes first,
        "Docs", "2048", "Old", "0", "$",                             // then the defined ones
        "D:\\BVS\\", "TRUE", "BVS", "C:\\Media\\data\\",             // the four lines
        "DB", "first$NEWLINE$second",                                // persisted
        "NOTE", "x$QZEHLF$TARGETDIR$QZEHLF$E:\\Planted\\$QZEHCR$",
        "PORT", "$BASE$0",                                           // kept raw
        "QZEH64WOW", "Win32"};
    // clang-format on
    EXPECT_EQ(readFile(stateFile()), crlf(expected));
}

TEST_F(ProductState, MaintenanceRestoresTheStoredStateAndUpdatesItsValues) {
    registerProduct(Registration::Installed, kState);
    writeFile(stateFile(), crlf(kSeededLines));
    const std::string script =
        detection() + out("$TARGETDIR$|$STARTMENU$|$ALLUSERS$") + out("[$DB$]") +
        st("Define Component", {"Core", "FALSE", ""}) + components({"Core", "Docs", "Old"}) +
        st("Set Component State", {"Docs", "TRUE"}) + components({}) + set("DB", "changed");
    ProcessResult r = runScript(script, {"/s"}, header());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"MAINTENANCE=TRUE NEEDSUPGRADE=FALSE NEWINSTANCE=TRUE",
                                        "D:\\BVS\\|BVS Board|TRUE", "[first", "second]",
                                        // The stored selection is installed: nothing more is
                                        // required until Docs is chosen too.
                                        "Core TRUE 500", "Docs FALSE 2048", "Old FALSE 100",
                                        "required 0", "required 2048"}));
    // The lists and the four lines stay as they were, the pair is updated, the platform kept.
    std::vector<std::string> expected = kSeededLines;
    expected[expected.size() - 3] = "changed";
    EXPECT_EQ(readFile(stateFile()), crlf(expected));

    // A run that ends by a runtime error still stores its values.
    r = runScript(set("DB", "before the error") + st("Get System Settings", {"S", "no number"}) +
                      out("not reached"),
                  {"/s"}, header());
    ASSERT_EQ(r.exitCode, 11) << r.err;
    EXPECT_FALSE(fs::exists(outPath()));
    expected[expected.size() - 3] = "before the error";
    EXPECT_EQ(readFile(stateFile()), crlf(expected));
}

TEST_F(ProductState, RegistrationsDecideMaintenanceAndUpgrade) {
    const std::string other = "{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    const struct {
        Registration kind;
        std::string packageCode;
        std::string expected;
    } cases[] = {
        {Registration::None, "", "MAINTENANCE=FALSE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE"},
        {Registration::Installed, kState, "MAINTENANCE=TRUE NEEDSUPGRADE=FALSE NEWINSTANCE=TRUE"},
        {Registration::Installed, other, "MAINTENANCE=FALSE NEEDSUPGRADE=TRUE NEWINSTANCE=TRUE"},
        {Registration::Advertised, kState,
         "MAINTENANCE=FALSE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE"},
        // A registration whose package code cannot be read is no installed product.
        {Registration::Installed, "", "MAINTENANCE=FALSE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE"},
        {Registration::Installed, "not a code",
         "MAINTENANCE=FALSE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE"},
    };
    for (const auto& c : cases) {
        renewMachine();
        registerProduct(c.kind, c.packageCode);
        ProcessResult r = runScript(detection() + out("$TARGETDIR$"), {"/s"}, header());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string target = c.expected.rfind("MAINTENANCE=TRUE", 0) == 0
                                       ? "" // no state file: the target stays empty
                                       : "C:\\Program Files\\BVS\\";
        EXPECT_EQ(output(), (std::vector<std::string>{c.expected, target})) << c.packageCode;
    }
}

TEST_F(ProductState, UpgradeLoadsTheOldCachesStateButNotItsSizes) {
    const std::string oldState = "{CCCCCCCC-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    registerProduct(Registration::Installed, oldState);
    // The old engine cache: its state file beside its engine, package, archive and properties,
    // a second state file without them, and an instance file that is never taken.
    const fs::path cache = drive() / "ProgramData" / oldState;
    for (const char* file : {"setup.exe", "setup.res", "setup.msi", "setup.par"})
        writeFile(cache / file, "");
    std::vector<std::string> old = kSeededLines;
    old[old.size() - 8] = "C:\\Old\\";
    writeFile(cache / "setup.dat", crlf(old));
    writeFile(cache / "another.dat", crlf({"Stray", "$", "$", "$", "$", "$", "$", "E:\\Stray\\"}));
    writeFile(cache / "instance.dat", crlf({"x", "y", "z"}));
    bvs::reg::Registry().setValue(Root::HKLM,
                                  "SOFTWARE\\Quedlowbet\\Kestrane\\Ident.Cache\\" + kProduct, "",
                                  Value::sz("C:\\ProgramData\\" + oldState + "\\"));
    const std::string script = detection() + out("$TARGETDIR$|$DB$") +
                               st("Define Component", {"Docs", "TRUE", ""}) +
                               components({"Core", "Docs"});
    ProcessResult r = runScript(script, {"/s"}, header());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without LOADOLDDATA an upgrade starts afresh.
    EXPECT_EQ(output(),
              (std::vector<std::string>{"MAINTENANCE=FALSE NEEDSUPGRADE=TRUE NEWINSTANCE=TRUE",
                                        "C:\\Program Files\\BVS\\|$DB$", "Core FALSE 500",
                                        "Docs TRUE 0", "required 0"}));

    r = runScript(script, {"/s"}, header("compiler-variable: LOADOLDDATA=TRUE\n"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"MAINTENANCE=FALSE NEEDSUPGRADE=TRUE NEWINSTANCE=TRUE",
                                        "C:\\Old\\|first", "second",
                                        // the old selection, the script's sizes
                                        "Core TRUE 500", "Docs FALSE 0", "required 500"}));
}

TEST_F(ProductState, InstanceFileNamesTheProduct) {
    const std::string product = "{22222222-2222-3333-4444-555555555555}";
    const std::string state = "{DDDDDDDD-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    writeFile(media_ / "instance.dat", crlf({product, state, "BVS Second"}));
    registerProduct(Registration::Installed, state, product);
    std::vector<std::string> lines = kSeededLines;
    lines[lines.size() - 8] = "E:\\Second\\";
    writeFile(stateFile(state), crlf(lines));
    ProcessResult r =
        runScript(detection() + out("$PRODUCTCODE$|$REVISIONCODE$|$TITLE$|$TARGETDIR$"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"MAINTENANCE=TRUE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE",
                                        product + "|" + state + "|BVS Second|E:\\Second\\"}));
}

TEST_F(ProductState, UsersOwnStateFileWinsAndNonAdministratorsInstallForThemselves) {
    ::setenv("BVS_USER", "alice", 1);
    registerProduct(Registration::Installed, kState);
    writeFile(stateFile(), crlf(kSeededLines));
    std::vector<std::string> mine = kSeededLines;
    mine[mine.size() - 8] = "C:\\Users\\alice\\BVS\\";
    writeFile(drive() / "Users/alice/AppData/Local" / kState / "setup.dat", crlf(mine));
    ProcessResult r = runScript(out("$TARGETDIR$"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"C:\\Users\\alice\\BVS\\"}));

    renewMachine();
    bvs::reg::Registry().setValue(Root::HKLM, bvs::machine::kProfileKey, "Administrators",
                                  Value::dword(0));
    r = runScript(out("$TARGETDIR$|$ALLUSERS$|$ENGINECACHE$"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"C:\\Users\\alice\\BVS\\|FALSE|C:\\Users\\alice\\AppData\\"
                                        "Local\\" +
                                        kState + "\\"}));
    ::unsetenv("BVS_USER");
}

TEST_F(ProductState, PatchCountsTheInstalledSelectionAndUpdatesItsState) {
    // The patched product's uninstall program lies in its engine cache, named by its state GUID.
    const std::string target = "{EEEEEEEE-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    bvs::reg::Registry().setValue(
        Root::HKCU, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BVS",
        "UninstallString", Value::sz("\"C:\\ProgramData\\" + target + "\\setup.exe\" /x"));
    writeFile(stateFile(target), crlf(kSeededLines));
    const std::string script = components({}) + st("Set Component State", {"Docs", "TRUE"}) +
                               components({}) + set("DB", "patched");
    ProcessResult r =
        runScript(script, {"/s"}, header("build-mode: 3\n"), {{"setup.msp", "patch"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"required 0", "required 2048"}));
    std::vector<std::string> expected = kSeededLines;
    expected[expected.size() - 3] = "patched";
    EXPECT_EQ(readFile(stateFile(target)), crlf(expected));
    EXPECT_FALSE(fs::exists(stateFile()));
}

TEST_F(ProductState, TenRunsOfAnInstalledProductLeaveTheSameFile) {
    // The first run installs (the test engine counts it as a caching run), the package engine
    // registers the product, and every later run is a maintenance run that writes the whole
    // file again.
    engine_ = CACHING_ENGINE;
    const std::string statements =
        st("If", {"MAINTENANCE", "0", "FALSE", "FALSE"}) + set("TARGETDIR", "D:\\Board\\") +
        set("DB$QZEH$QZEH$TRUE", "C:\\Data\\bvs.mdb") + st("End") +
        st("Define Component", {"Core", "TRUE", ""}) +
        st("Define Component", {"Docs", "FALSE", ""}) + st("Set Component Space", {"Docs", "700"}) +
        detection() + out("$TARGETDIR$|$DB$") + components({"Core", "Docs"});
    ProcessResult r = runScript(statements, {"/s"}, header());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(),
              (std::vector<std::string>{"MAINTENANCE=FALSE NEEDSUPGRADE=FALSE NEWINSTANCE=FALSE",
                                        "D:\\Board\\|C:\\Data\\bvs.mdb", "Core TRUE 500",
                                        "Docs FALSE 700", "required 500"}));
    const fs::path script = machine_->root() / "package.kst";
    writeFile(script, header() + statements);
    const fs::path package = machine_->root() / "setup.msi";
    fs::create_directories(machine_->root() / "payload");
    const std::string kstpkg = std::string(BVS_BIN_DIR) + "/kstpkg";
    ASSERT_EQ(runProcess(kstpkg, {"build", script.string(), package.string(), "--payload",
                                  (machine_->root() / "payload").string()})
                  .exitCode,
              0);
    ASSERT_EQ(runProcess(kstpkg, {"install", package.string()}).exitCode, 0);

    std::string second;
    for (int n = 2; n <= 10; ++n) {
        fs::remove(outPath());
        r = run({"/s"});
        ASSERT_EQ(r.exitCode, 0) << n << r.err;
        EXPECT_EQ(output(),
                  (std::vector<std::string>{"MAINTENANCE=TRUE NEEDSUPGRADE=FALSE NEWINSTANCE=TRUE",
                                            "D:\\Board\\|C:\\Data\\bvs.mdb", "Core TRUE 500",
                                            "Docs FALSE 700", "required 0"}))
            << n;
        if (n == 2) second = readFile(stateFile());
    }
    EXPECT_EQ(readFile(stateFile()), second);
}

TEST_F(ProductState, CrashBeforeTheRenameLeavesTheOldFileWhole) {
    registerProduct(Registration::Installed, kState);
    writeFile(stateFile(), crlf(kSeededLines));
    ::setenv("LD_PRELOAD", CRASH_ON_RENAME, 1);
    ::setenv("CRASH_ON_RENAME_TO", "/setup.dat", 1);
    ProcessResult r = runScript(set("DB", "new"));
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("CRASH_ON_RENAME_TO");
    EXPECT_EQ(r.exitCode, 70) << r.err;
    EXPECT_EQ(readFile(stateFile()), crlf(kSeededLines));
    // The new content was complete when the run ended.
    std::vector<std::string> updated = kSeededLines;
    updated[updated.size() - 3] = "new";
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(stateFile().parent_path()))
        if (entry.path() != stateFile()) {
            ++temporaries;
            EXPECT_EQ(readFile(entry.path()), crlf(updated));
        }
    EXPECT_EQ(temporaries, 1);
    // The next run finds the old file and updates it.
    r = runScript(set("DB", "new"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(stateFile()), crlf(updated));
}

// --- the file in the process ------------------------------------------------------------------

class StateFile : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_ = std::make_unique<TempMachine>();
        fs::create_directories(machine_->root() / "drive_c");
        reset();
        kst::DataFolder = "C:\\Media\\data\\";
    }
    void TearDown() override {
        reset();
        machine_.reset();
    }
    static void reset() {
        kst::ClearVariables();
        kst::ClearComponents();
        kst::ComponentSizes.clear();
        kst::PackagePlatform = "Win32";
    }
    fs::path host(const std::string& name) const { return machine_->root() / "drive_c" / name; }
    std::unique_ptr<TempMachine> machine_;
};

TEST_F(StateFile, LineBreaksInValuesRoundTripAsOneValue) {
    const std::string values[] = {"a\nb", "a\rb", "a\r\nb", "\n\r\n\r", "x\nTARGETDIR\nE:\\P\\"};
    int n = 0;
    for (const auto& value : values) {
        const std::string name = "V" + std::to_string(n++);
        kst::SetVariable(name, value, "Test");
        kst::PersistedVariables.push_back(name);
    }
    kst::SetVariable("TARGETDIR", "C:\\App\\", "Test");
    kst::WriteProductState("C:\\state.dat", false, true);
    reset();
    kst::LoadProductState("C:\\state.dat", false, false);
    n = 0;
    for (const auto& value : values) {
        const std::string name = "V" + std::to_string(n++);
        // CR LF comes back as "$NEWLINE$", which expands to it when the value is used.
        EXPECT_EQ(kst::ExpandVariables(kst::GetVariable(name)), value) << name;
    }
    EXPECT_EQ(kst::GetVariable("TARGETDIR"), "C:\\App\\");
    EXPECT_EQ(kst::PersistedVariables.size(), 5u);
}

TEST_F(StateFile, UpdatesKeepWhatTheyDoNotOwn) {
    kst::SetVariable("DB", "new", "Test");
    kst::PersistedVariables = {"DB"};
    kst::PackagePlatform = "ia64"; // an update keeps the file's own platform
    const std::vector<std::string> head = {"A", "$", "TRUE", "$",       "$",    "$", "$",
                                           "A", "5", "$",    "C:\\T\\", "TRUE", "S", ""};
    const struct {
        std::vector<std::string> old;
        std::vector<std::string> expected;
    } cases[] = {
        // Old pairs go, the platform after the marker stays.
        {[&] {
             auto l = head;
             l.insert(l.end(), {"OLD", "1", "QZEH64WOW", "x64"});
             return l;
         }(),
         [&] {
             auto l = head;
             l.insert(l.end(), {"DB", "new", "QZEH64WOW", "x64"});
             return l;
         }()},
        // A file without a platform was written for a 32-bit package.
        {head,
         [&] {
             auto l = head;
             l.insert(l.end(), {"DB", "new", "QZEH64WOW", "Win32"});
             return l;
         }()},
        // A file that ends after its lists gets its four lines back as empty lines.
        {{"$", "$", "$", "$", "$", "$"},
         {"$", "$", "$", "$", "$", "$", "", "", "", "", "DB", "new", "QZEH64WOW", "Win32"}},
        // Fewer than six lists: left as it is.
        {{"A", "$", "$", "B"}, {"A", "$", "$", "B"}},
    };
    for (const auto& c : cases) {
        writeFile(host("state.dat"), crlf(c.old));
        kst::WriteProductState("C:\\state.dat", false, false);
        EXPECT_EQ(readFile(host("state.dat")), crlf(c.expected)) << c.old.size();
    }
    // A missing file stays missing.
    kst::WriteProductState("C:\\missing.dat", false, false);
    EXPECT_FALSE(fs::exists(host("missing.dat")));
}

TEST_F(StateFile, LoadingMergesByName) {
    // A first installation that finds a file left from an earlier run: the predefined
    // component is not doubled and the saved sizes replace those of the same names.
    kst::DefineComponent(kst::kPredefinedComponent, "", true);
    kst::SetComponentSize(kst::kPredefinedComponent, 10);
    kst::SetComponentSize("Core", 1);
    writeFile(host("state.dat"), crlf({"QZEH-PREDEF-COMPONENT",
                                       "Core",
                                       "$",
                                       "FALSE",
                                       "FALSE",
                                       "$",
                                       "Core",
                                       "$",
                                       "$",
                                       "$",
                                       "QZEH-PREDEF-COMPONENT",
                                       "10",
                                       "Core",
                                       "500",
                                       "$",
                                       "C:\\T\\",
                                       "TRUE",
                                       "S",
                                       "",
                                       "DB",
                                       "x",
                                       "QZEH64WOW",
                                       "x64"}));
    for (int i = 0; i < 2; ++i)
        kst::LoadProductState("C:\\state.dat", false, false);
    EXPECT_EQ(kst::ComponentNames, (std::vector<std::string>{"QZEH-PREDEF-COMPONENT", "Core"}));
    EXPECT_EQ(kst::ComponentStates, (std::vector<std::string>{"TRUE", "FALSE"}));
    EXPECT_EQ(kst::DeletedComponents, std::vector<std::string>{"Core"});
    EXPECT_EQ(kst::ComponentSizes.size(), 2u);
    EXPECT_EQ(kst::ComponentSize("Core"), 500);
    EXPECT_EQ(kst::PersistedVariables, std::vector<std::string>{"DB"});
    EXPECT_EQ(kst::PackagePlatform, "x64");

    // Selections only: saved states go to the current components of the same names, the
    // deleted, hidden and fixed lists are replaced, sizes stay.
    kst::SetComponentStateAt(0, false);
    kst::DeletedComponents = {"Other"};
    kst::SetComponentSize("Core", 1);
    kst::LoadProductState("C:\\state.dat", true, false);
    EXPECT_EQ(kst::ComponentStates, (std::vector<std::string>{"FALSE", "FALSE"}));
    kst::SetComponentStateAt(0, true);
    writeFile(host("state.dat"), crlf({"core", "$", "TRUE", "$", "$", "Core", "$", "$", "$"}));
    kst::LoadProductState("C:\\state.dat", true, false);
    EXPECT_EQ(kst::ComponentStates, (std::vector<std::string>{"TRUE", "TRUE"}));
    EXPECT_TRUE(kst::DeletedComponents.empty());
    EXPECT_EQ(kst::HiddenComponents, std::vector<std::string>{"Core"});
    EXPECT_EQ(kst::ComponentSize("Core"), 1);
}
