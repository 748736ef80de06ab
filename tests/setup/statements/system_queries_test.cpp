// The system query statements as a process: scripts built by kstpack run on a machine root of
// their own and write their answers into C:\out.txt. The machine is prepared the way a user
// would prepare it: registry values (as bvsreg writes them), profile overrides and files.
#include "setup_fixture.h"
#include "sleeping_program.h"

#include "machine/machine.h"
#include "machine/profile.h"
#include "pe/file_version.h"
#include "registry/registry.h"
#include "services/services.h"

#include <algorithm>
#include <functional>
#include <sys/statvfs.h>

using namespace bvs::test;
using bvs::reg::Root;
using bvs::reg::Value;

namespace {

// Each call opens its own Registry object and writes one HKLM value, so the preparation steps
// below can call it in any order and hold no registry state between calls.
void setHklm(const std::string& key, const std::string& name, const Value& value) {
    bvs::reg::Registry r;
    r.setValue(Root::HKLM, key, name, value);
}

const std::string kProfile = bvs::machine::kProfileKey;

} // namespace

// Adds helpers to ScriptMachineAsAlice. Each test builds one script, runs it once and compares the
// lines it wrote, in order.
class SystemQueries : public ScriptMachineAsAlice {
  protected:
    /// Runs "Get System Settings" for each item; the answers in order.
    std::vector<std::string> settings(const std::vector<int>& items) {
        // Each item adds a "Get System Settings" statement and then an output line. Item N's
        // answer is therefore line N of the output, counting from zero, and a list of six items
        // yields six lines.
        std::string script;
        for (int n : items)
            script += st("Get System Settings", {"S", std::to_string(n)}) + out("$S$");
        ProcessResult r = runScript(script);
        // EXPECT rather than ASSERT, so the answers are still returned and compared when the run
        // fails. A non-zero exit usually shows up as missing lines.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return output();
    }
    /// The system folder of the machine on the host.
    fs::path systemFolder() const { return machine_->root() / "drive_c/Windows/System32"; }
};

// Writes one value of each registry type, then reads each through both statements and every
// numeric root. This pins the text each statement stores, including its marker words for missing
// or unreadable values.
TEST_F(SystemQueries, RegistryValuesAndTheirMarkers) {
    const std::string key = "SOFTWARE\\Test";
    setHklm(key, "sz", Value::sz("plain text"));
    setHklm(key, "expand", Value::sz("%TEMP%\\x", bvs::reg::Type::ExpandSz));
    // All bits set comes back as "-1", so DWORD values are shown as signed 32-bit numbers.
    setHklm(key, "dword", Value::dword(0xFFFFFFFF));
    setHklm(key, "binary", Value::binary({1, 2, 3}));
    setHklm(key, "multi", Value::multi({"a", "b"}));
    setHklm(key, "qword", Value::qword(5));
    // Later read through root "0" as just ".bvs", so that root maps onto HKLM Software\Classes.
    setHklm("Software\\Classes\\.bvs", "", Value::sz("BVS.File"));
    // Later read through root "4" as "Software\Fonts", so that root maps onto the current hardware
    // profile key.
    setHklm("SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts", "LogPixels",
            Value::dword(120));
    {
        // setHklm only writes HKLM, so the HKCU value needs its own Registry object. The braces
        // end that object's life right after the write.
        bvs::reg::Registry r;
        r.setValue(Root::HKCU, "Software\\Mine", "who", Value::sz("current user"));
    }
    // root is the numeric text passed to both statements. read and check are the exact strings
    // each one stores for that value.
    struct Case {
        const char* root;
        std::string key;
        const char* value;
        const char* read;  // "Read Registry"
        const char* check; // "Check Registry"
    };
    // Read Registry stores "" wherever Check Registry stores a marker. Root "3" takes the user
    // name as the first key part and reads the same value as root "1". Root "7" also lands on
    // HKCU.
    const Case cases[] = {
        {"2", key, "sz", "plain text", "plain text"},
        {"2", key, "expand", "%TEMP%\\x", "%TEMP%\\x"},
        {"2", key, "dword", "-1", "-1"},
        {"2", key, "binary", "", "BINARY$VALUE"},
        {"2", key, "multi", "", "UNKNOWN$TYPE"},
        {"2", key, "qword", "", "UNKNOWN$TYPE"},
        {"2", key, "missing", "", "NO$VALUE"},
        {"2", "SOFTWARE\\Missing\\Key", "x", "", "NO$KEY"},
        {"0", ".bvs", "", "BVS.File", "BVS.File"},
        {"1", "Software\\Mine", "who", "current user", "current user"},
        {"3", "alice\\Software\\Mine", "who", "current user", "current user"},
        {"4", "Software\\Fonts", "LogPixels", "120", "120"},
        {"7", "Software\\Mine", "who", "current user", "current user"}, // above 4: HKCU
    };
    std::string script;
    std::vector<std::string> expected;
    // Both answers of a case go on one line joined by '|'. The dword case, for example, is
    // expected as "-1|-1".
    for (const auto& c : cases) {
        script += st("Read Registry", {"R", c.root, c.key, c.value}) +
                  st("Check Registry", {"C", c.root, c.key, c.value}) + out("$R$|$C$");
        expected.push_back(std::string(c.read) + "|" + c.check);
    }
    // A root that is no number fails the statement: the script ends there.
    script += st("Read Registry", {"R", "two", key, "sz"}) + out("after the failure");
    // The failing statement is the last one, so the output holds exactly the case lines and never
    // "after the failure".
    ProcessResult r = runScript(script);
    // Exit code 11 is what a failed statement ends the run with. FileVersions relies on the same
    // code.
    ASSERT_EQ(r.exitCode, 11) << r.err;
    EXPECT_EQ(output(), expected);
    // Reading opened the missing key without creating it.
    EXPECT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/bvsreg",
                         {"get", "HKLM\\SOFTWARE\\Missing\\Key", "x"})
                  .exitCode,
              1);
    // Both checks are needed: bvsreg exiting with 1 shows the value is absent, and this shows that
    // even the parent SOFTWARE\Missing was never created.
    bvs::reg::Registry reg;
    EXPECT_FALSE(reg.keyExists(Root::HKLM, "SOFTWARE\\Missing"));
}

TEST_F(SystemQueries, SettingsOfAFreshMachine) {
    // Items 61 and 62 both answer the machine's computer name, so it is read here rather than
    // written into the table.
    const std::string computer = bvs::machine::computerName();
    // Answers on an unprepared machine. Items -1 and 76 lie outside the answered range and store
    // an empty string instead of failing the run.
    const std::pair<int, std::string> cases[] = {
        {0, "TRUE"},    {17, "FALSE"},
        {18, "TRUE"},   {24, "TRUE"},
        {25, "TRUE"},   {26, "TRUE"},
        {69, "TRUE"},   {27, "TRUE"},
        {28, "TRUE"},   {29, "FALSE"},
        {45, "TRUE"},   {37, "TRUE"},
        {52, "TRUE"},   {53, "FALSE"},
        {59, ""},       {60, "alice"},
        {61, computer}, {62, computer},
        {63, "ADMIN"},  {65, "FALSE"},
        {68, "FALSE"},  {72, "TRUE"},
        {75, "X86"},    {33, "1033"},
        {35, "alice"},  {34, "English (United States)"},
        {76, ""},       {-1, ""},
    };
    std::vector<int> items;
    std::vector<std::string> expected;
    // The pairs are split so that items and expected answers keep the same order that settings()
    // returns.
    for (const auto& [n, answer] : cases) {
        items.push_back(n);
        expected.push_back(answer);
    }
    EXPECT_EQ(settings(items), expected);
    // Without this, an empty computer name would make items 61 and 62 pass by matching each
    // other's empty text.
    EXPECT_FALSE(computer.empty());
}

// One machine prepared before the run, and the answers of some items on it.
struct ProfileCase {
    const char* name;
    // Receives the machine root so that cases which change files can write under drive_c.
    // Registry-only cases ignore the argument.
    std::function<void(const fs::path& root)> prepare;
    std::vector<int> items;
    std::vector<std::string> expected;
};

// Lets googletest print a failing parameter by its case name instead of a raw dump of its members.
void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemSettings : public SystemQueries, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(SystemSettings, FollowTheMachine) {
    // Preparation must come before settings(), since the script reads the machine's state only
    // when it runs.
    GetParam().prepare(machine_->root());
    EXPECT_EQ(settings(GetParam().items), GetParam().expected);
}

// The last lambda names each test after its case, so every name must be unique and usable as a
// test identifier.
INSTANTIATE_TEST_SUITE_P(
    Profile, SystemSettings,
    ::testing::Values(
        ProfileCase{"WindowsNT4",
                    [](const fs::path&) {
                        // With version 4.0, items 24 and 69 turn FALSE, while 18, 19 and 23 stay
                        // TRUE.
                        setHklm(bvs::machine::kWindowsNtVersionKey, "CurrentVersion",
                                Value::sz("4.0"));
                    },
                    {24, 19, 23, 18, 69},
                    {"FALSE", "TRUE", "TRUE", "TRUE", "FALSE"}},
        ProfileCase{"Memory256MB",
                    [](const fs::path&) {
                        // 256 << 20 is 268435456 bytes. Items 3 and 4 accept that size and item 5
                        // does not. ProductChecks relies on the same figure failing item 5.
                        setHklm(kProfile, "TotalPhysicalMemory", Value::qword(256ull << 20));
                    },
                    {3, 4, 5},
                    {"TRUE", "TRUE", "FALSE"}},
        ProfileCase{"MemoryJustBelow32MB",
                    [](const fs::path&) {
                        // (30 << 20) - 1 is 31457279 bytes, one byte under 30 × 1048576. At that
                        // size item 1 answers FALSE.
                        setHklm(kProfile, "TotalPhysicalMemory", Value::qword((30ull << 20) - 1));
                    },
                    {1},
                    {"FALSE"}},
        ProfileCase{"PortraitScreen",
                    [](const fs::path&) {
                        // A portrait screen of 768 by 1024 at 16 bits. Items 8, 9, 13 and 14
                        // accept it, while 10 and 15 do not.
                        setHklm(kProfile, "ScreenWidth", Value::dword(768));
                        setHklm(kProfile, "ScreenHeight", Value::dword(1024));
                        setHklm(kProfile, "ColorDepth", Value::dword(16));
                    },
                    {8, 9, 10, 13, 14, 15},
                    {"TRUE", "TRUE", "FALSE", "TRUE", "TRUE", "FALSE"}},
        ProfileCase{"WideLowScreen",
                    [](const fs::path&) {
                        // Item 8 accepts the 768 by 1024 screen above but rejects 1024 by 576, so
                        // the height takes part in that item, not only the width.
                        setHklm(kProfile, "ScreenWidth", Value::dword(1024));
                        setHklm(kProfile, "ScreenHeight", Value::dword(576));
                    },
                    {8},
                    {"FALSE"}},
        ProfileCase{"PowerUserOn64Bit",
                    [](const fs::path&) {
                        // Turning Administrators off and PowerUsers on changes item 0 to FALSE and
                        // item 63 to "POWER".
                        setHklm(kProfile, "Administrators", Value::dword(0));
                        setHklm(kProfile, "PowerUsers", Value::dword(1));
                        // Value 9 makes item 75 answer "AMD64" and item 65 answer TRUE. The
                        // Itanium and UnknownArchitecture cases show values 6 and 5.
                        setHklm(kProfile, "ProcessorArchitecture", Value::dword(9));
                        setHklm(kProfile, "TabletPC", Value::dword(1));
                    },
                    {0, 63, 75, 65, 66, 67},
                    {"FALSE", "POWER", "AMD64", "TRUE", "TRUE", "FALSE"}},
        // A 64-bit native system: the engine, a 32-bit program, runs under WOW64.
        ProfileCase{
            "Itanium",
            [](const fs::path&) { setHklm(kProfile, "ProcessorArchitecture", Value::dword(6)); },
            {75, 65},
            {"IA64", "TRUE"}},
        ProfileCase{
            "UnknownArchitecture",
            [](const fs::path&) { setHklm(kProfile, "ProcessorArchitecture", Value::dword(5)); },
            {75, 65},
            {"UNKNOWN", "FALSE"}},
        ProfileCase{"WebServer6AndOlderBrowser",
                    [](const fs::path&) {
                        // Web server 6.0 makes items 53 and 58 TRUE. The browser version set below
                        // turns items 72 and 73 FALSE.
                        setHklm("SOFTWARE\\Microsoft\\INetStp", "MajorVersion", Value::dword(6));
                        setHklm("SOFTWARE\\Microsoft\\INetStp", "MinorVersion", Value::dword(0));
                        setHklm(bvs::machine::kInternetExplorerKey, "Version",
                                Value::sz("7.0.5730.10"));
                    },
                    {53, 58, 73, 72},
                    {"TRUE", "TRUE", "FALSE", "FALSE"}},
        // shdocvw.dll carries the browser version recorded before the machine's first use.
        ProfileCase{"BrowserJustBelow501SP1",
                    [](const fs::path&) {
                        // Version 5.0.2014.212 fails item 45 but passes item 46. Item 44 answers
                        // FALSE.
                        setHklm(bvs::machine::kInternetExplorerKey, "Version",
                                Value::sz("5.0.2014.212"));
                    },
                    {45, 46, 44},
                    {"FALSE", "TRUE", "FALSE"}},
        ProfileCase{"BrowserExactly501SP1",
                    [](const fs::path& root) {
                        bvs::machine::seedFreshMachine();
                        // 5.0.2014.213 is one above the registry version of the previous case, and
                        // the file alone is enough to turn item 45 TRUE.
                        bvs::pe::writeVersionedImage(root / "drive_c/Windows/System32/shdocvw.dll",
                                                     {5, 0, 2014, 213});
                    },
                    {45, 44},
                    {"TRUE", "FALSE"}},
        ProfileCase{"NoBrowserFile",
                    [](const fs::path& root) {
                        bvs::machine::seedFreshMachine();
                        // Without the file, items 52 and 37 turn FALSE, although both are TRUE on
                        // a fresh machine.
                        fs::remove(root / "drive_c/Windows/System32/shdocvw.dll");
                    },
                    {52, 37},
                    {"FALSE", "FALSE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The version table of "Get OS or SP Level": name and service pack, and the family items.
struct VersionCase {
    const char* name;
    std::function<void()> prepare;
    // Five lines per case, in the order the script in NamesTheVersion writes them.
    std::vector<std::string> expected; // name, service pack, items 17, 18, 21
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class OsLevel : public SystemQueries, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OsLevel, NamesTheVersion) {
    GetParam().prepare();
    // The first statement is given "TRUE" and the second "FALSE". Their answers differ between a
    // version name and a service pack number, and the expected lists record which one each gives.
    const std::string script = st("Get OS or SP Level", {"OS", "TRUE"}) + out("$OS$") +
                               st("Get OS or SP Level", {"SP", "FALSE"}) + out("$SP$") +
                               st("Get System Settings", {"S", "17"}) + out("$S$") +
                               st("Get System Settings", {"S", "18"}) + out("$S$") +
                               st("Get System Settings", {"S", "21"}) + out("$S$");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), GetParam().expected);
}

namespace {

// Writes the two NT version values. The service pack number is taken from CSDVersion: "Service
// Pack 2, v.2096" gives "2" and an empty value gives "0".
std::function<void()> ntVersion(const char* version, const char* servicePack) {
    return [=] {
        setHklm(bvs::machine::kWindowsNtVersionKey, "CurrentVersion", Value::sz(version));
        setHklm(bvs::machine::kWindowsNtVersionKey, "CSDVersion", Value::sz(servicePack));
    };
}

std::function<void()> nineVersion(const char* version, const char* subVersion) {
    return [=] {
        bvs::machine::seedFreshMachine();
        bvs::reg::Registry r;
        // The NT version tree is deleted so that only the 9x values below decide the answer. In
        // those cases item 17 turns TRUE and item 18 FALSE.
        r.deleteTree(Root::HKLM, bvs::machine::kWindowsNtVersionKey);
        setHklm(bvs::machine::kWindowsVersionKey, "VersionNumber", Value::sz(version));
        setHklm(bvs::machine::kWindowsVersionKey, "SubVersionNumber", Value::sz(subVersion));
    };
}

} // namespace

// 6.0 is named VISTA but 6.1 is named UNKNOWN. Among the 9x builds only plain 98 turns item 21
// FALSE, and the " A " subversion turns 4.10.2222 into 98SE.
INSTANTIATE_TEST_SUITE_P(
    Versions, OsLevel,
    ::testing::Values(
        VersionCase{"FreshMachine", [] {}, {"VISTA", "2", "FALSE", "TRUE", "TRUE"}},
        VersionCase{"XPServicePack2",
                    ntVersion("5.1", "Service Pack 2"),
                    {"XP", "2", "FALSE", "TRUE", "TRUE"}},
        VersionCase{"Windows2000ServicePack4",
                    ntVersion("5.0", "Service Pack 4"),
                    {"2000", "4", "FALSE", "TRUE", "TRUE"}},
        VersionCase{"ServicePackWithABuildNumber",
                    ntVersion("5.2", "Service Pack 2, v.2096"),
                    {"2003", "2", "FALSE", "TRUE", "TRUE"}},
        VersionCase{"NoServicePack", ntVersion("6.0", ""), {"VISTA", "0", "FALSE", "TRUE", "TRUE"}},
        VersionCase{"Windows7IsUnknown",
                    ntVersion("6.1", "Service Pack 1"),
                    {"UNKNOWN", "1", "FALSE", "TRUE", "TRUE"}},
        VersionCase{"Windows98SecondEdition",
                    nineVersion("4.10.2222", " A "),
                    {"98SE", "0", "TRUE", "FALSE", "TRUE"}},
        VersionCase{
            "Windows98", nineVersion("4.10.1998", ""), {"98", "0", "TRUE", "FALSE", "FALSE"}},
        VersionCase{
            "WindowsME", nineVersion("4.90.3000", ""), {"ME", "0", "TRUE", "FALSE", "TRUE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemQueries, FolderLocations) {
    std::string script;
    // Each item is asked first for all users and then for the current user, giving 29 × 2 = 58
    // lines.
    for (int item = 0; item <= 28; ++item)
        for (const char* all : {"TRUE", "FALSE"})
            script += st("Get Folder Location", {"F", std::to_string(item), all}) + out("$F$");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto got = output();
    ASSERT_EQ(got.size(), 58u);
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& folder = got[i];
        SCOPED_TRACE("item " + std::to_string(i / 2) + (i % 2 ? " user" : " all users"));
        // An empty answer means the machine has no such folder, so the shape checks apply only to
        // answers that name one.
        if (folder.empty()) continue;
        EXPECT_EQ(folder.back(), '\\');
        // rfind with position 0 matches only at the start, so this checks that the path begins
        // with "C:\".
        EXPECT_EQ(folder.rfind("C:\\", 0), 0u);
        if (i / 2 != 26) { // Quick Launch is a folder the browser makes
            EXPECT_TRUE(fs::is_directory(bvs::machine::toHost(folder))) << folder;
        }
    }
    // Maps an item back to its line: 2n for all users and 2n + 1 for the user. item(2, false) is
    // got[5].
    const auto item = [&](int n, bool allUsers) { return got[size_t(2 * n + (allUsers ? 0 : 1))]; };
    EXPECT_EQ(item(2, false), "C:\\Users\\alice\\Documents\\");
    EXPECT_EQ(item(2, true), "C:\\Users\\Public\\Documents\\");
    EXPECT_EQ(item(14, true), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\");
    EXPECT_EQ(item(17, false), "C:\\Users\\alice\\Desktop\\");
    EXPECT_EQ(item(20, true), "C:\\Program Files\\Common Files\\");
    EXPECT_EQ(item(20, false), "C:\\Program Files\\");
    EXPECT_EQ(item(9, true), "C:\\");
    EXPECT_EQ(item(10, true), ""); // no CD-ROM drive
    EXPECT_EQ(item(23, false), "C:\\Windows\\System32\\");
    EXPECT_EQ(item(25, false), "C:\\Windows\\");
    EXPECT_EQ(item(26, false),
              "C:\\Users\\alice\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\");
    EXPECT_EQ(item(27, false), ""); // no web server
    EXPECT_EQ(item(28, false), "");
}

TEST_F(SystemQueries, WebRootComesFromTheWebServersKeys) {
    const std::string roots =
        "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
    const std::string script = st("Get Folder Location", {"F", "27", "FALSE"}) + out("$F$");
    // A virtual root named "/," is not taken as the web root, so the first run's answer is not
    // checked.
    setHklm(roots, "/,", Value::sz("D:\\web,,201"));
    runScript(script);
    setHklm(roots, "/", Value::sz("c:\\inetpub\\wwwroot,,205"));
    // Each run's output replaces the previous one, so got holds only this second run's lines. The
    // answer is the text before the first comma of the "/" entry, with a backslash added.
    runScript(script + out("-"));
    std::vector<std::string> got = output();
    // After PathWWWRoot is set, the answer keeps its capital "C", so this value is preferred over
    // the virtual roots.
    setHklm("SOFTWARE\\Microsoft\\InetStp", "PathWWWRoot", Value::sz("C:\\inetpub\\wwwroot"));
    runScript(script);
    EXPECT_EQ(got, (std::vector<std::string>{"c:\\inetpub\\wwwroot\\", "-"}));
    EXPECT_EQ(output(), std::vector<std::string>{"C:\\inetpub\\wwwroot\\"});
}

TEST_F(SystemQueries, FileVersions) {
    const fs::path v = machine_->root() / "drive_c/V";
    fs::create_directories(v);
    // a.dll is 5.1.2600.0 and b.dll is 5.1.2599.65535. b is lower, because the third part decides
    // before the fourth.
    ASSERT_TRUE(bvs::pe::writeVersionedImage(v / "a.dll", {5, 1, 2600, 0}));
    ASSERT_TRUE(bvs::pe::writeVersionedImage(v / "b.dll", {5, 1, 2599, 65535}));
    writeFile(v / "readme.txt", "5.1.2600.0\r\n");
    // With a file, the other path goes in the fourth argument and the fifth is empty. Without one,
    // the version text goes in the fifth argument and the fourth is empty.
    const auto check = [](const std::string& other, bool withFile) {
        return st("Check File Version", {"C", "C:\\V\\a.dll", withFile ? "TRUE" : "FALSE",
                                         withFile ? other : "", withFile ? "" : other}) +
               out("$C$");
    };
    const std::string script =
        st("Get File Version", {"C:\\v\\A.DLL", "$FV$"}) + out("$FV$") +
        st("Get File Version", {"C:\\V\\readme.txt", "FV"}) + out("$FV$") +
        st("Get File Version", {"C:\\V\\missing.dll", "FV"}) + out("$FV$") +
        check("5.1.2600", false) + check("5.1.2599.9", false) + check("5.1.2600.x", false) +
        check("", false) + check("C:\\V\\b.dll", true) + check("C:\\V\\a.dll", true) +
        check("C:\\V\\readme.txt", true) +
        st("Check File Version", {"C", "C:\\V\\b.dll", "TRUE", "C:\\V\\a.dll", ""}) + out("$C$") +
        check("x.1", false) + out("after the failure");
    ProcessResult r = runScript(script);
    ASSERT_EQ(r.exitCode, 11) << r.err;
    // Against a.dll, the expected answers are: "5.1.2599.9" TRUE; "5.1.2600" and "5.1.2600.x"
    // FALSE; "" TRUE; b.dll and a.dll itself TRUE; readme FALSE. The reverse check, b against a,
    // is FALSE, and "x.1" fails the run with exit code 11.
    EXPECT_EQ(output(),
              (std::vector<std::string>{"5.1.2600.0", "0.0.0.0", "0.0.0.0", "FALSE", "TRUE",
                                        "FALSE", "TRUE", "TRUE", "FALSE", "TRUE", "FALSE"}));
}

TEST_F(SystemQueries, ExistenceAndDiskSpace) {
    fs::create_directories(machine_->root() / "drive_c/Data/Sub");
    writeFile(machine_->root() / "drive_c/Data/file.txt", "x");
    const auto exists = [](const char* path, const char* file) {
        return st("Does File/Folder Exist", {"E", path, file}) + out("$E$");
    };
    const auto space = [](const char* path, const char* free) {
        return st("Check Disk Space", {"$D$", path, free}) + out("$D$");
    };
    // The last argument of the existence check tells a file ("TRUE") from a folder ("FALSE"), so
    // asking for Sub as a file gives FALSE. For the space check, "FALSE" asks for the volume's
    // total size and "TRUE" for its free space.
    const std::string script = exists("C:\\DATA\\file.txt", "TRUE") +
                               exists("C:\\Data\\file.txt", "FALSE") +
                               exists("C:\\Data\\Sub", "FALSE") + exists("C:\\Data\\Sub", "TRUE") +
                               exists("C:\\Data\\none", "TRUE") + space("C:\\", "FALSE") +
                               space("C:\\", "TRUE") + space("C:\\Data\\not\\made\\yet", "FALSE") +
                               space("D:\\", "TRUE") + space("Q:\\folder", "FALSE");
    // Other programs write meanwhile: the free space the run saw lies between what is free
    // just before and just after it, give or take what they write in between.
    const auto freeNow = [this] {
        // f_bavail × f_frsize is the free space an unprivileged writer gets. The cast makes the
        // product 64-bit before it is converted to double.
        struct statvfs sv;
        EXPECT_EQ(::statvfs(machine_->root().c_str(), &sv), 0);
        return double(std::uint64_t(sv.f_bavail) * sv.f_frsize);
    };
    const double freeBefore = freeNow();
    ProcessResult r = runScript(script);
    const double freeAfter = freeNow();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto got = output();
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 5),
              (std::vector<std::string>{"TRUE", "FALSE", "TRUE", "FALSE", "FALSE"}));
    struct statvfs sv;
    ASSERT_EQ(::statvfs(machine_->root().c_str(), &sv), 0);
    const std::string total = std::to_string(std::uint64_t(sv.f_blocks) * sv.f_frsize);
    EXPECT_EQ(got[5], total);
    // Parallel tests and builds create and delete large files: a wide margin, still far from
    // the volume's size or a figure in other units.
    const double slack = 1024.0 * 1024 * 1024;
    EXPECT_GE(std::stod(got[6]), std::min(freeBefore, freeAfter) - slack);
    EXPECT_LE(std::stod(got[6]), std::max(freeBefore, freeAfter) + slack);
    // The folder that does not exist yet still reports C:'s total size, and the missing drives D:
    // and Q: report "0".
    EXPECT_EQ(got[7], total); // the volume of the nearest folder that exists
    EXPECT_EQ(got[8], "0");   // no drive D:
    EXPECT_EQ(got[9], "0");
}

TEST_F(SystemQueries, CheckProcessSeesTheMachinesPrograms) {
    const fs::path tools = fs::weakly_canonical(machine_->root() / "drive_c/Tools");
    fs::create_directories(tools);
    // The same program runs twice: one copy inside the machine as Sleeper.exe, and the original on
    // the host.
    fs::copy_file(hostSleep(), tools / "Sleeper.exe");
    SleepingProgram mine(tools / "Sleeper.exe");
    SleepingProgram host(hostSleep());
    // Both programs must be running before the script, so that a FALSE answer cannot come from a
    // program that never started.
    ASSERT_TRUE(mine.running());
    ASSERT_TRUE(host.running());
    const auto check = [](const char* name) {
        return st("Check Process", {name, "P"}) + out("$P$");
    };
    ProcessResult r = runScript(check("SLEEPER.EXE") + check("C:\\Tools\\Sleeper.exe") +
                                check("sleep") + check("setup"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The engine itself runs from the machine's C:\Media.
    EXPECT_EQ(output(), (std::vector<std::string>{"TRUE", "FALSE", "FALSE", "TRUE"}));
}

TEST_F(SystemQueries, CheckServiceGivesTheStateWord) {
    // Idle is created but never started, so it is expected to be "STOPPED".
    ASSERT_EQ(
        runProcess(std::string(BVS_BIN_DIR) + "/bvssc", {"create", "Idle", TEST_SERVICE}).exitCode,
        0);
    bvs::svc::createService("TestSvc", "TestSvc", TEST_SERVICE);
    bvs::svc::startService("TestSvc");
    // The script runs only once TestSvc has settled as Running, so "RUNNING" does not depend on
    // timing.
    ASSERT_EQ(bvs::svc::waitSettled("TestSvc", 10000), bvs::svc::State::Running);
    const std::string computer = bvs::machine::computerName();
    const auto check = [](const std::string& service, const std::string& computer) {
        return st("Check Service", {service, computer, "SVC"}) + out("$SVC$");
    };
    // An empty computer name, "." and "\\" followed by the machine's own name all reach the local
    // service, while an unknown computer gives "NOTINSTALLED".
    ProcessResult r = runScript(check("Idle", "") + check("Missing", "") + check("TestSvc", ".") +
                                check("TestSvc", "\\\\" + computer) + check("TestSvc", "OTHERPC"));
    // The service is stopped before the exit code is asserted, so a failing run does not leave
    // TestSvc running.
    bvs::svc::stopService("TestSvc");
    EXPECT_EQ(bvs::svc::waitSettled("TestSvc", 10000), bvs::svc::State::Stopped);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(output(), (std::vector<std::string>{"STOPPED", "NOTINSTALLED", "RUNNING", "RUNNING",
                                                  "NOTINSTALLED"}));
}

// The product's own system checks: each failing check shows its message and ends the run; on a
// fresh machine every check passes and the folder queries follow.
struct ProductCase {
    const char* name;
    // Arguments for the bvsreg program. Each prepared case makes exactly one of the four checks
    // fail.
    std::vector<std::string> bvsreg; // how the machine is prepared; empty: a fresh machine
    std::string failing;             // the requirement of the first failing check
};

void PrintTo(const ProductCase& c, std::ostream* os) {
    *os << c.name;
}

class ProductChecks : public SystemQueries, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(ProductChecks, StopAtTheFirstFailingCheck) {
    const auto& [name, bvsreg, failing] = GetParam();
    if (!bvsreg.empty()) {
        ASSERT_EQ(runProcess(std::string(BVS_BIN_DIR) + "/bvsreg", bvsreg).exitCode, 0);
    }
    std::string script;
    // The checks run in the order of this list. The If block prints the message and ends the
    // install, so only the first failure is shown and nothing after it is printed.
    for (const auto& [n, text] :
         std::vector<std::pair<int, std::string>>{{0, "Administrator Privileges"},
                                                  {5, "512 MB Physical Memory"},
                                                  {45, "Internet Explorer 5.01 Service Pack 1"},
                                                  {24, "Windows 2000"}})
        script += st("Get System Settings", {"CHECKSYSTEM", std::to_string(n)}) +
                  st("If", {"CHECKSYSTEM", "0", "TRUE", "TRUE"}) +
                  out("This product requires at least " + text + ".") + st("Terminate Install") +
                  st("End");
    // These answers are stored but only S18 and S69 are printed. The other statements still have
    // to succeed, or the run would end early with a non-zero code.
    for (int n : {17, 18, 60, 61, 62, 69})
        script += st("Get System Settings", {"S" + std::to_string(n), std::to_string(n)});
    script += st("Get Folder Location", {"PROGRAMFILES", "20", "FALSE"}) +
              st("Get Folder Location", {"SHORTCUTFILESALL", "14", "TRUE"}) +
              st("Get Folder Location", {"DESKTOPDIR", "17", "FALSE"}) +
              st("Get Folder Location", {"WINSYSDIR", "23", "FALSE"}) +
              st("Get Folder Location", {"QUICKLAUNCHDIR", "26", "FALSE"}) +
              out("$S18$ $S69$ $PROGRAMFILES$ $WINSYSDIR$") + out("done");
    ProcessResult r = runScript(script);
    // "Terminate Install" ends the run with code 0, so the exit code is the same in every case and
    // only the output tells them apart.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (failing.empty()) {
        EXPECT_EQ(output(), (std::vector<std::string>{
                                "TRUE TRUE C:\\Program Files\\ C:\\Windows\\System32\\", "done"}));
    } else {
        EXPECT_EQ(output(),
                  std::vector<std::string>{"This product requires at least " + failing + "."});
    }
}

// 268435456 is 256 << 20, and the browser and NT values repeat the SystemSettings cases. Items 5,
// 45 and 24 therefore fail in the same way here.
INSTANTIATE_TEST_SUITE_P(
    Machines, ProductChecks,
    ::testing::Values(ProductCase{"Fresh", {}, ""},
                      ProductCase{"NotAnAdministrator",
                                  {"set", "HKLM\\SYSTEM\\BVSMachine\\Profile", "Administrators",
                                   "0", "--type", "REG_DWORD"},
                                  "Administrator Privileges"},
                      ProductCase{"Memory256MB",
                                  {"set", "HKLM\\SYSTEM\\BVSMachine\\Profile",
                                   "TotalPhysicalMemory", "268435456", "--type", "REG_QWORD"},
                                  "512 MB Physical Memory"},
                      ProductCase{"OlderBrowser",
                                  {"set", "HKLM\\SOFTWARE\\Microsoft\\Internet Explorer", "Version",
                                   "5.0.2014.212"},
                                  "Internet Explorer 5.01 Service Pack 1"},
                      ProductCase{"WindowsNT4",
                                  {"set", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                   "CurrentVersion", "4.0"},
                                  "Windows 2000"}),
    [](const auto& info) { return std::string(info.param.name); });
