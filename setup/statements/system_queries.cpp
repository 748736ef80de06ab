// The system query statements: processes, services, registry values, the Windows version and
// the system settings, special folders, file versions, file existence and disk space. Each runs
// at once on the main thread and writes its answer into its result variable; expected failures
// are answers (marker words, "FALSE", empty texts, 0), while an integer argument that is no
// number fails the statement.
#include "machine/machine.h"
#include "machine/profile.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "statements/families.h"
#include "system/file_system.h"
#include "system/iis_admin.h"
#include "system/system_info.h"
#include "text/messages.h"

#include <array>
#include <cstdint>
#include <string>

namespace kst {
namespace {

using bvs::machine::KnownFolder;

const char* boolText(bool value) {
    return value ? "TRUE" : "FALSE";
}

// --- "Read Registry", "Check Registry" --------------------------------------------------------

constexpr const char* kRegistryMarkers[] = {"READ$ERROR", "NO$KEY", "NO$VALUE", "UNKNOWN$TYPE",
                                            "BINARY$VALUE"};

bvs::reg::Root registryRoot(int root) {
    switch (root) {
    case 0:
        return bvs::reg::Root::HKCR;
    case 2:
        return bvs::reg::Root::HKLM;
    case 3:
        return bvs::reg::Root::HKU;
    case 4:
        return bvs::reg::Root::HKCC;
    default: // 1, and roots the script compiler never writes
        return bvs::reg::Root::HKCU;
    }
}

// The value as text, or the marker word of what was found instead. The key is opened for
// reading only: a missing key stays missing.
std::string registryValueText(bvs::reg::Root root, const std::string& key,
                              const std::string& name) {
    // The key is tested before the value, so a missing key answers NO$KEY and a present key with
    // no such name answers NO$VALUE. Any exception from the registry layer becomes READ$ERROR
    // instead of failing the statement.
    try {
        bvs::reg::Registry registry;
        if (!registry.keyExists(root, key)) return "NO$KEY";
        bvs::reg::Value value;
        if (registry.queryValue(root, key, name, value) != bvs::reg::ERROR_SUCCESS)
            return "NO$VALUE";
        switch (value.type) {
        case bvs::reg::Type::Sz:
        case bvs::reg::Type::ExpandSz: // as stored, not expanded
            return value.text;
        case bvs::reg::Type::Dword:
            // The cast to a signed 32-bit number makes values with the top bit set come out
            // negative: a stored 4294967295 reads as "-1".
            return std::to_string(static_cast<std::int32_t>(value.number));
        case bvs::reg::Type::Binary:
            return "BINARY$VALUE";
        default:
            return "UNKNOWN$TYPE";
        }
    } catch (const std::exception&) {
        return "READ$ERROR";
    }
}

// Maps the script's root number to a registry root by the same numbering deletionRoot uses for
// "Delete Registry": for example, 2 reads HKLM and 7 reads HKCU.
void readRegistry(const ScriptStatement& s, bool keepMarkers) {
    // The root number is read first, so a root that is no number stops the statement here, before
    // any registry access.
    const bvs::reg::Root root = registryRoot(s.Integer(2));
    RegistryViewScope view;
    std::string value = registryValueText(root, s.Path(3), s.Path(4));
    // "Read Registry" turns every marker word into an empty text, while "Check Registry" keeps
    // them. A missing key thus answers "NO$KEY" to one and "" to the other. A stored string that
    // equals a marker word is cleared too.
    if (!keepMarkers)
        for (const char* marker : kRegistryMarkers)
            if (value == marker) value.clear();
    s.AssignResult(s.Raw(1), value);
}

// --- "Check Service" --------------------------------------------------------------------------

std::string serviceStateWord(int state) {
    static constexpr std::array<const char*, 7> kWords = {
        "STOPPED",          "STARTING",      "STOPPING", "RUNNING",
        "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
    // States 1 to 7 index the words at state-1, so 4 gives "RUNNING". 0, negatives (such as the -1
    // checkService passes for another computer) and anything above 7 give "NOTINSTALLED".
    return state >= 1 && state <= 7 ? kWords[size_t(state - 1)] : "NOTINSTALLED";
}

// --- "Get OS or SP Level" ---------------------------------------------------------------------

std::string systemName(const OSVersion& v) {
    struct Name {
        bool nt;
        unsigned major, minor;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {true, 4, 0, "NT4"},  {true, 5, 0, "2000"},   {true, 5, 1, "XP"},
        {true, 5, 2, "2003"}, {true, 6, 0, "VISTA"},  {false, 4, 0, "95"},
        {false, 4, 10, "98"}, {false, 4, 11, "98SE"}, {false, 4, 90, "ME"},
    };
    // A row matches only when the NT flag, major and minor are all equal. NT 5.1 gives "XP" and
    // non-NT 4.10 gives "98". A version with no row, such as NT 6.1, answers "UNKNOWN".
    for (const Name& n : kNames)
        if (n.nt == v.NT && n.major == v.Major && n.minor == v.Minor) return n.name;
    return "UNKNOWN";
}

// --- "Get System Settings" --------------------------------------------------------------------

// Four version numbers, compared in turn as unsigned numbers.
using Version = std::array<std::uint32_t, 4>;

// The parts come most significant first, so std::array's element-by-element comparison orders
// versions: {6,0,2800,1106} beats {6,0,2600,0} on the third part.
Version fileVersion(std::string_view file) {
    bvs::pe::FileVersion v;
    GetFileVersion(file, v);
    return {v.major, v.minor, v.build, v.revision};
}

// text is a by-value copy, so whatever the four TakeVersionNumber calls do to it stays local to
// this call.
Version versionFromText(std::string text) {
    Version v{};
    for (auto& part : v)
        part = TakeVersionNumber(text);
    return v;
}

// The browser versions that items 37 to 52 ask for, by the version of shdocvw.dll.
constexpr Version kBrowserVersions[] = {
    {6, 0, 2800, 1106}, {6, 0, 2600, 0},     {5, 5, 4807, 2300}, {5, 5, 4522, 1800},
    {5, 5, 4134, 100},  {5, 0, 3502, 5400},  {5, 0, 3314, 2100}, {5, 0, 2919, 6307},
    {5, 0, 2014, 213},  {4, 72, 3612, 1707}, {4, 72, 3110, 3},   {4, 72, 2106, 7},
    {4, 71, 1712, 5},   {4, 70, 1300, 0},    {4, 70, 1215, 0},   {4, 70, 1155, 0},
};

// Whether the web server's version (MajorVersion * 10 + MinorVersion of INetStp) is at least
// major * 10 + minor; FALSE without a web server.
bool webServerAtLeast(unsigned major, unsigned minor) {
    // Both values must exist as DWORDs; a missing web server or another value type answers false.
    // MajorVersion 5 and MinorVersion 1 combine to 51, which passes item 54's 5.1 check and fails
    // item 53's 6.0 check.
    try {
        bvs::reg::Registry registry;
        const char* key = "SOFTWARE\\Microsoft\\INetStp";
        auto high = registry.get(bvs::reg::Root::HKLM, key, "MajorVersion");
        auto low = registry.get(bvs::reg::Root::HKLM, key, "MinorVersion");
        if (!high || !low || high->type != bvs::reg::Type::Dword ||
            low->type != bvs::reg::Type::Dword)
            return false;
        return high->number * 10 + low->number >= major * 10 + minor;
    } catch (const std::exception&) {
        return false;
    }
}

bool screenAtLeast(int width, int height) {
    const ScreenSize s = GetScreenSize();
    // Either orientation counts: a 768x1024 portrait screen passes the 1024x768 check because the
    // sizes are also tried swapped.
    return (s.Width >= width && s.Height >= height) || (s.Height >= width && s.Width >= height);
}

bool versionAtLeast(unsigned major, unsigned minor) {
    const OSVersion v = GetOSVersion();
    // The major number decides first, and the minor only counts when the majors are equal: 5.1 is
    // at least 4.90 and 5.0, but not 5.2.
    return v.Major > major || (v.Major == major && v.Minor >= minor);
}

std::string accountClass() {
    // The tests run from most to least privileged and the first that holds wins, so an
    // administrator who is also in the users group answers "ADMIN". When none holds, the answer is
    // "ERROR".
    if (IsAdministrator()) return "ADMIN";
    if (IsPowerUser()) return "POWER";
    if (IsUserGroupMember()) return "USER";
    if (IsGuest()) return "GUEST";
    return "ERROR";
}

// The answer of one item; empty for an item the table does not have.
std::string systemSetting(int item) {
    if (item == 0) return boolText(IsAdministrator());
    if (item >= 1 && item <= 7) {
        constexpr std::uint64_t kMegabyte = 1048576;
        // Item n asks for 32 << (n-1) megabytes and allows 2 MB less: item 7 asks for 2048 MB, so
        // 2046 MB of physical memory still passes.
        const std::uint64_t megabytes = std::uint64_t(32) << (item - 1); // 32 ... 2048
        return boolText(GetMemorySize(true).Physical >= (megabytes - 2) * kMegabyte);
    }
    if (item >= 8 && item <= 12) {
        static constexpr int kScreens[][2] = {
            {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440}};
        // Items 8 to 12 index kScreens at item-8, so item 9 asks for 1024x768.
        return boolText(screenAtLeast(kScreens[item - 8][0], kScreens[item - 8][1]));
    }
    // Colour items need at least 8*(item-12) bits: item 13 asks for 8 and item 16 for 32.
    if (item >= 13 && item <= 16)
        return boolText(GetColorDepth().Bits >= unsigned(8 * (item - 12)));
    if (item == 17) return boolText(!GetOSVersion().NT);
    if (item == 18) return boolText(GetOSVersion().NT);
    if ((item >= 19 && item <= 26) || item == 69) {
        static constexpr unsigned kVersions[][2] = {{4, 0}, {4, 10}, {4, 11}, {4, 90},
                                                    {4, 0}, {5, 0},  {5, 1},  {5, 2}};
        // Item 69 returns before the table lookup: its index 69-19 = 50 lies past the table's
        // eight rows.
        if (item == 69) return boolText(versionAtLeast(6, 0));
        return boolText(versionAtLeast(kVersions[item - 19][0], kVersions[item - 19][1]));
    }
    // Items 27 to 32 ask for service pack 1 to 6; item 29 needs ServicePack >= 3.
    if (item >= 27 && item <= 32)
        return boolText(GetOSVersion().ServicePack >= unsigned(item - 26));
    if (item == 33) return std::to_string(GetSystemLanguage().Id);
    if (item == 34) return GetSystemLanguage().Name;
    if (item == 35) return GetRegisteredOwner().Owner.value_or("");
    if (item == 36) return GetRegisteredOwner().Organization;
    if (item >= 37 && item <= 52) {
        const std::string shdocvw =
            AddBackslash(bvs::machine::knownFolder(KnownFolder::System)) + "shdocvw.dll";
        // Items 37 to 52 index kBrowserVersions at item-37, so 37 asks for the newest listed
        // version and 52 for the oldest. All four parts of shdocvw.dll's version are compared.
        return boolText(fileVersion(shdocvw) >= kBrowserVersions[item - 37]);
    }
    if (item >= 53 && item <= 58) {
        static constexpr unsigned kWebServers[][2] = {{6, 0}, {5, 1}, {5, 0},
                                                      {4, 0}, {3, 0}, {2, 0}};
        return boolText(webServerAtLeast(kWebServers[item - 53][0], kWebServers[item - 53][1]));
    }
    // Item 73 lies outside the 53-58 table and asks for a combined web server value of at least
    // 70.
    if (item == 73) return boolText(webServerAtLeast(7, 0));
    if (item == 59) return GetIisAnonymousUser();
    if (item == 60) return GetAccountName(true);
    if (item == 61) return GetComputerNameText();
    if (item == 62) return GetAccountName(false);
    if (item == 63) return accountClass();
    if (item == 64) return std::to_string(GetScreenDpi());
    if (item == 65) return boolText(IsWow64());
    // A TabletPC override that is absent counts as 0 and answers FALSE; any nonzero value answers
    // TRUE.
    if (item == 66)
        return boolText(bvs::machine::profileOverride(bvs::machine::profile::TabletPC).value_or(0));
    if (item == 67)
        return boolText(
            bvs::machine::profileOverride(bvs::machine::profile::MediaCenter).value_or(0));
    if (item == 68) return boolText(IsServerProduct());
    if (item == 70) return boolText(IsInsideVMware());
    if (item == 71) return boolText(IsInsideVirtualPC());
    // Item 72 parses the browser's version text instead of reading a file as items 37 to 52 do,
    // and compares it with 7.0.5730.11.
    if (item == 72) return boolText(versionFromText(GetIEVersionText()) >= Version{7, 0, 5730, 11});
    // Item 74 is TRUE only when neither virtual machine test holds.
    if (item == 74) return boolText(!IsInsideVMware() && !IsInsideVirtualPC());
    if (item == 75) return NativeArchitecture();
    return {};
}

// --- "Get Folder Location" --------------------------------------------------------------------

// The web server's root folder: INetStp's PathWWWRoot, else the folder of the virtual root "/"
// (or "/,") of the web service's parameters, which is the text before the first ",".
std::string webRoot() {
    using bvs::reg::Root;
    std::string root =
        ReadRegistryText(Root::HKLM, "SOFTWARE\\Microsoft\\InetStp", "PathWWWRoot").value_or("");
    constexpr const char* kVirtualRoots =
        "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
    // A non-empty PathWWWRoot wins. Otherwise "/" and then "/," are read, stopping at the first
    // non-empty one. A value "D:\web,,1" yields "D:\web", and a value without a comma is kept
    // whole.
    for (const char* name : {"/", "/,"}) {
        if (!root.empty()) break;
        root = ReadRegistryText(Root::HKLM, kVirtualRoots, name).value_or("");
        root = root.substr(0, root.find(','));
    }
    return root;
}

// The folder of one item; empty for an item the table does not have.
std::string folderLocation(int item, bool allUsers) {
    // Shell folder codes by item: all users, current user (the same code when both are one).
    static constexpr int kFolders[][2] = {
        {0x20, 0x20}, {0x21, 0x21}, {0x2E, 0x05}, {0x1F, 0x06}, {0x35, 0x0D}, {0x36, 0x27},
        {0x37, 0x0E}, {0x13, 0x13}, {0x1B, 0x1B}, {-1, -1},     {-1, -1},     {0x2F, 0x30},
        {0x16, 0x0B}, {0x18, 0x07}, {0x17, 0x02}, {0x23, 0x1A}, {0x3B, 0x3B}, {0x19, 0x00},
        {0x14, 0x14}, {0x3E, 0x28}, {43, 38},     {0x08, 0x08}, {0x09, 0x09}, {-1, -1},
        {0x15, 0x15}, {-1, -1},     {-1, -1},     {-1, -1},
    };
    // The range check guards the 28-row kFolders table. The rows holding -1 (9, 10, 23, 25, 26,
    // 27) are exactly the items the switch answers itself, so the default never looks them up.
    if (item < 0 || item > 27) return {};
    switch (item) {
    case 9:
        return AddBackslash(GetBootFolder());
    case 10:
        return AddBackslash(GetCdRomDrive());
    case 23: {
        // For a Win32 package on a 64-bit machine, the 32-bit system folder is used. If that
        // folder is empty, or the package is not Win32, the native system folder is used.
        std::string folder = PackagePlatform == "Win32" && IsWow64() ? SystemWow64Folder() : "";
        if (folder.empty()) folder = bvs::machine::knownFolder(KnownFolder::System);
        return AddBackslash(folder);
    }
    case 25:
        return AddBackslash(bvs::machine::knownFolder(KnownFolder::Windows));
    case 26: {
        const std::string appData =
            ReadRegistryText(
                bvs::reg::Root::HKCU,
                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "AppData")
                .value_or("");
        // An empty AppData value answers empty rather than a relative "Microsoft\..." path.
        return appData.empty()
                   ? ""
                   : AddBackslash(appData) + "Microsoft\\Internet Explorer\\Quick Launch\\";
    }
    case 27:
        return AddBackslash(webRoot());
    default:
        // allUsers picks the first column: item 2 asks for code 0x2E for all users and 0x05 for
        // the current user.
        return GetSpecialFolder(kFolders[item][allUsers ? 0 : 1]);
    }
}

// --- "Check File Version" ---------------------------------------------------------------------

bool newerFileVersion(const ScriptStatement& s) {
    const Version mine = fileVersion(s.Path(2));
    const Version other = s.Boolean(3) ? fileVersion(s.Path(4)) : versionFromText(s.Expanded(5));
    // The comparison is strictly greater, so equal versions answer FALSE. Argument 3 chooses
    // between another file's version (argument 4) and a version text (argument 5).
    return mine > other;
}

// --- the statements ---------------------------------------------------------------------------

void checkProcess(const ScriptStatement& s) {
    s.AssignResult(s.Raw(2), boolText(IsProcessRunning(s.Expanded(1))));
}

void checkService(const ScriptStatement& s) {
    const std::string computer = s.Expanded(2);
    // A computer that OnThisComputer does not accept gives state -1, which serviceStateWord
    // answers as "NOTINSTALLED".
    s.AssignResult(s.Raw(3), serviceStateWord(s.OnThisComputer(computer)
                                                  ? GetServiceState(computer, s.Expanded(1))
                                                  : -1));
}

void getOsOrSpLevel(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    RegistryViewScope view;
    const OSVersion v = GetOSVersion();
    // With argument 2 TRUE the answer is the system's name; otherwise it is the service pack
    // number as decimal text.
    s.AssignResult(s.Raw(1), s.Boolean(2) ? systemName(v) : std::to_string(v.ServicePack));
}

void getSystemSettings(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    RegistryViewScope view;
    s.AssignResult(s.Raw(1), systemSetting(s.Integer(2)));
}

void getFolderLocation(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    RegistryViewScope view;
    s.AssignResult(s.Raw(1), folderLocation(s.Integer(2), s.Boolean(3)));
}

void getFileVersion(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    bvs::pe::FileVersion v;
    GetFileVersion(s.Path(1), v);
    // The result name goes through BareName here and in checkDiskSpace, while the other statements
    // pass s.Raw as it stands.
    s.AssignResult(BareName(s.Raw(2)), v.text());
}

void checkFileVersion(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    s.AssignResult(s.Raw(1), boolText(newerFileVersion(s)));
}

void doesFileOrFolderExist(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const std::string path = s.Path(2);
    // Argument 3 TRUE tests for a file and FALSE for a folder, so a folder's path answers FALSE
    // when a file is asked for.
    s.AssignResult(s.Raw(1), boolText(s.Boolean(3) ? FileExistsAnsi(path) : DirExistsAnsi(path)));
}

void checkDiskSpace(const ScriptStatement& s) {
    RedirectionOffScope redirection;
    const auto space = bvs::machine::diskSpace(s.Path(2));
    // When diskSpace gives no answer the result is 0. Otherwise argument 3 picks the space free to
    // the user over the total size.
    const std::uint64_t bytes = !space ? 0 : s.Boolean(3) ? space->freeToUser : space->total;
    s.AssignResult(BareName(s.Raw(1)), std::to_string(bytes));
}

} // namespace

void RegisterSystemQueryStatements() {
    // "Read Registry" and "Check Registry" share readRegistry and differ only in whether marker
    // words are kept.
    RegisterStatementFamily({{
        {"Check Process", checkProcess},
        {"Check Service", checkService},
        {"Read Registry", [](const ScriptStatement& s) { readRegistry(s, false); }},
        {"Check Registry", [](const ScriptStatement& s) { readRegistry(s, true); }},
        {"Get OS or SP Level", getOsOrSpLevel},
        {"Get System Settings", getSystemSettings},
        {"Get Folder Location", getFolderLocation},
        {"Get File Version", getFileVersion},
        {"Check File Version", checkFileVersion},
        {"Does File/Folder Exist", doesFileOrFolderExist},
        {"Check Disk Space", checkDiskSpace},
    }});
}

} // namespace kst
