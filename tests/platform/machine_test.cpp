// Windows path mapping, known folders, the first use and the system profile of the emulated
// machine.
#include "machine/machine.h"
#include "machine/profile.h"
#include "pe/file_version.h"
#include "registry/registry.h"
#include "temp_machine.h"
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/statvfs.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace bvs;

TEST(Machine, RootFollowsEnvironment) {
    test::TempMachine m;
    EXPECT_EQ(machine::root(), m.root());
}

TEST(Machine, FreshRootAndRegistryAreTheOwnersAlone) {
    test::TempMachine m;
    const fs::path fresh = m.root() / "new" / "machine";
    ::setenv("BVS_MACHINE", fresh.c_str(), 1);
    EXPECT_EQ(machine::root(), fresh);
    reg::Registry().setValue(reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword", reg::Value::sz("x"));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((fresh / "registry.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::setenv("BVS_MACHINE", m.root().c_str(), 1);
}

// The root is the folder BVS_MACHINE names, however its path ends; a ".." inside stays for the
// file system to follow (through a link it leads where the kernel says, not where the text says).
TEST(Machine, RootTakesOffOnlyTheEndOfItsPath) {
    test::TempMachine m;
    const std::string base = m.root().string();
    const std::pair<std::string, std::string> cases[] = {
        {base + "/root/", base + "/root"},
        {base + "/root/.", base + "/root"},
        {base + "/root/./", base + "/root"},
        {base + "/link/../root", base + "/link/../root"},
    };
    for (const auto& [named, root] : cases) {
        ::setenv("BVS_MACHINE", named.c_str(), 1);
        EXPECT_EQ(machine::root().string(), root) << named;
    }
    ::setenv("BVS_MACHINE", m.root().c_str(), 1);
}

// Expects the mapping to refuse `path` with `Refusal`, which names the path.
template <typename Refusal> void expectRefused(const char* path) {
    try {
        machine::toHost(path);
        ADD_FAILURE() << path << " was mapped";
    } catch (const Refusal& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST(Machine, MapsWindowsPaths) {
    test::TempMachine m;
    fs::create_directories(m.root() / "drive_c/Program Files/BVS");
    std::ofstream(m.root() / "drive_c/Program Files/BVS/Bvs2k.MDB") << "x";

    struct Case {
        const char* windows;
        fs::path expected; // relative to the machine root unless absolute
    };
    const Case cases[] = {
        {"C:\\Program Files\\x", "drive_c/Program Files/x"},
        {"c:/program files/bvs/BVS2K.mdb", "drive_c/Program Files/BVS/Bvs2k.MDB"},
        {"C:\\PROGRAM FILES\\bvs\\new\\file.txt", "drive_c/Program Files/BVS/new/file.txt"},
        {"D:\\data", "drive_d/data"},
        {"C:\\", "drive_c"},
        {"C:\\Program Files\\\\BVS\\", "drive_c/Program Files/BVS"},
        {"\\Windows\\x", "drive_c/Windows/x"},
        {"C:\\Program Files\\..\\.\\Windows\\x", "drive_c/Windows/x"},
        {"C:\\a\\b\\..\\..", "drive_c"},
        {"\\\\server\\share\\a\\..\\x", "unc/server/share/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine::toHost(c.windows), m.root() / c.expected) << c.windows;
    }
    // Host paths pass through.
    EXPECT_EQ(machine::toHost("/etc/hosts"), fs::path("/etc/hosts"));
    EXPECT_EQ(machine::toHost("/tmp\\kst1\\x.exe"), fs::path("/tmp/kst1/x.exe"));
    EXPECT_EQ(machine::toHost(""), fs::path());
}

// A relative path names no folder of the machine: the mapping refuses it rather than take it
// below the process's working folder. Of the paths it takes, only the full ones count as full:
// those that Windows completes from a current folder ("\x", "C:x") do not.
TEST(Machine, RefusesRelativePathsAndTellsFullOnes) {
    test::TempMachine m;
    for (const char* path : {"MyBoard", "sub\\file.txt", ".\\x", "..\\kst-none", "$DIR$Tiny"}) {
        expectRefused<machine::RelativePath>(path);
        EXPECT_FALSE(machine::diskSpace(path)) << path;
        EXPECT_TRUE(machine::isRelativePath(path)) << path;
        EXPECT_FALSE(machine::isFullPath(path)) << path;
        EXPECT_FALSE(machine::fullPathFault(path).empty()) << path;
    }
    const struct {
        const char* path;
        bool full;
    } cases[] = {
        {"C:\\Program Files\\x", true},
        {"d:/data", true},
        {"C:\\", true},
        {"\\\\server\\share\\x", true},
        {"/tmp/x", true},
        {"\\Windows\\x", false},
        {"C:x", false},
        {"C:", false},
        {"\\\\", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine::isFullPath(c.path), c.full) << c.path;
        EXPECT_FALSE(machine::isRelativePath(c.path)) << c.path;
        EXPECT_EQ(machine::fullPathFault(c.path).empty(), c.full) << c.path;
    }
    EXPECT_NE(machine::fullPathFault("C:\\..\\x").find("leads outside the folder of its drive"),
              std::string::npos);
}

TEST(Machine, RefusesWindowsPathsThatClimbAboveTheirDrive) {
    test::TempMachine m;
    // A link inside the drive does not carry a ".." out either: the text is resolved first.
    fs::create_directories(m.root() / "drive_c/in");
    fs::create_directory_symlink(m.root().parent_path(), m.root() / "drive_c/out");
    EXPECT_EQ(machine::toHost("C:\\out\\..\\x"), m.root() / "drive_c/x");

    for (const char* path :
         {"C:\\..", "C:\\..\\..\\escaped.txt", "c:..\\x", "\\..\\x", "C:/in/../../x",
          "C:\\in\\.\\..\\..\\drive_c\\x", "D:\\..\\drive_c", "\\\\server\\share\\..\\..\\..\\x",
          "\\\\server\\share\\..\\x", "\\\\server\\..\\share\\x", "\\\\..\\x"}) {
        expectRefused<machine::PathOutsideDrive>(path);
        EXPECT_FALSE(machine::diskSpace(path)) << path;
    }
    // Host paths are not Windows drive paths: they keep their "..".
    EXPECT_EQ(machine::toHost("/tmp/../x"), fs::path("/tmp/../x"));
}

// The one rule of what a folder of the machine is, which the setup and the package engine hold
// every folder an installation is given to: the path with the reason it is refused for, or ""
// for one that is taken.
TEST(Machine, FullPathRuleForTheFoldersOfAnInstallation) {
    test::TempMachine m;
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {"C:\\Program Files\\My Board", ""},
        {"c:/x/y.z/", ""},
        {"\\\\server\\share\\x", ""},
        {"C:\\$Recycle.Bin\\a$b\\$", ""}, // a "$" alone is a name's character
        {"C:\\CONSOLE\\COM10\\LPT0\\xCON", ""},
        {"C:\\.\\a\\..\\b", ""},
        {"/tmp/a|b/CON/x.", ""}, // a host path is taken as it stands
        {"", "it names no folder"},
        {"C:\\$NOPE$\\x", "$NOPE$ is no variable the script defined"},
        {"$DIR$Tiny", "$DIR$ is no variable the script defined"},
        {"MyBoard", "not a full path"},
        {"\\Windows\\x", "not a full path"},
        {"C:x", "not a full path"},
        {"\\\\server", "a network path names a server and its share"},
        {"\\\\server\\", "a network path names a server and its share"},
        {"\\\\server\\..\\x", "leads outside its network share"},
        {"\\\\server\\share\\..\\..\\x", "leads outside its network share"},
        {"\\\\.\\C:\\x", "a device or long-path name"},
        {"\\\\?\\C:\\x", "a device or long-path name"},
        {"//?/C:/x", ""}, // a host path
        {"\\\\?\\UNC\\server\\share", "a device or long-path name"},
        {"C:\\CON", "the name \"CON\" is a device of Windows"},
        {"C:\\x\\con.txt", "the name \"con.txt\" is a device of Windows"},
        {"C:\\Lpt3\\x", "the name \"Lpt3\" is a device of Windows"},
        {"C:\\nul .log", "the name \"nul .log\" is a device of Windows"},
        {"\\\\aux\\share", "the name \"aux\" is a device of Windows"},
        {"C:\\a|b", "the name \"a|b\" holds |"},
        {"C:\\a<b>", "the name \"a<b>\" holds <"},
        {"C:\\x\\y:z", "the name \"y:z\" holds :"},
        {"C:\\what?", "holds ?"},
        {"C:\\all*", "holds *"},
        {"C:\\\"quoted\"", "holds \""},
        {std::string("C:\\a\x01z"), "the control character 0x01"},
        {"C:\\tab\there", "the control character 0x09"},
        {"C:\\dot.\\x", "the name \"dot.\" ends in a dot or a blank"},
        {"C:\\x\\blank ", "the name \"blank \" ends in a dot or a blank"},
        {"C:\\..\\x", "leads outside the folder of its drive"},
    };
    for (const auto& c : cases) {
        const std::string why = machine::fullPathFault(c.path);
        if (*c.why == 0)
            EXPECT_EQ(why, "") << c.path;
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
}

// A link below a drive folder is followed as Windows follows a junction: to another folder of
// the drive, or of another drive. One that leads out of the drives (to a host folder, up to the
// machine root, through a link to a link, to a host file that is not there yet) or round in a
// circle is refused, naming the link and where it leads; the link's own name stays in the
// mapped path. A drive or share folder may itself be a link to anywhere (a drive moved to
// another disk): the drives are then where it leads, and the links below it keep to them.
TEST(Machine, LinksAreFollowedWithinTheDrivesOnly) {
    test::TempMachine m;
    const fs::path root = m.root() / "m", host = m.root() / "host";
    ::setenv("BVS_MACHINE", root.c_str(), 1);
    fs::create_directories(host / "outside");
    fs::create_directories(host / "disk/e/sub");
    fs::create_directories(host / "disk/share");
    fs::create_directories(root / "drive_c/Data/Sub");
    fs::create_directories(root / "drive_d/Data");
    fs::create_directories(root / "unc/server");
    const std::pair<const char*, fs::path> links[] = {
        {"drive_c/out", host},
        {"drive_c/up", ".."},
        {"drive_c/hop", "out"},
        {"drive_c/Data/deeper", "../hop/x"},
        {"drive_c/Data/back", "../up/drive_d/Data"},
        {"drive_c/loop", "loop"},
        {"drive_c/gone.txt", host / "gone.txt"},
        {"drive_c/in", "Data"},
        {"drive_c/other", "../drive_d/Data"},
        {"drive_c/later", root / "drive_c/Later"},
        {"drive_c/Data/Sub/net", "../../../unc/server/files"},
        {"drive_e", host / "disk/e"},
        {"unc/server/share", host / "disk/share"},
        {"drive_c/moved", root / "drive_e/sub"},
        {"drive_e/in", "sub"},
        {"drive_e/back", root / "drive_d/Data"},
        {"drive_e/out", host / "outside"},
        {"drive_e/up", ".."},
        {"unc/server/share/out", host},
    };
    for (const auto& [link, target] : links)
        fs::create_symlink(target, root / link);

    const struct {
        const char* path;
        fs::path mapped; ///< below the machine root; empty when refused
        const char* why; ///< the refusal's reason
    } cases[] = {
        {"C:\\in\\sub\\x.txt", "drive_c/in/Sub/x.txt", ""},
        {"C:\\OTHER\\new\\x", "drive_c/other/new/x", ""},
        {"C:\\later\\x", "drive_c/later/x", ""},
        {"C:\\Data\\Sub\\net\\x", "drive_c/Data/Sub/net/x", ""},
        {"C:\\Data\\back\\x", "drive_c/Data/back/x", ""},
        {"C:\\out\\..\\x", "drive_c/x", ""},
        {"C:\\out\\x", {}, "the link \"C:\\out\" leads to \""},
        {"C:\\out", {}, "the link \"C:\\out\" leads to \""},
        {"C:\\UP\\drive_c\\x", {}, "the link \"C:\\up\" leads to \""},
        {"C:\\hop\\x", {}, "the link \"C:\\hop\" leads to \""},
        {"C:\\Data\\deeper\\x", {}, "the link \"C:\\Data\\deeper\" leads to \""},
        {"C:\\loop\\x", {}, "the link \"C:\\loop\" leads round in a circle of links"},
        {"C:\\gone.txt", {}, "the link \"C:\\gone.txt\" leads to \""},
        {"E:\\in\\x", "drive_e/in/x", ""},
        {"E:\\back\\x", "drive_e/back/x", ""},
        {"C:\\moved\\x", "drive_c/moved/x", ""},
        {"\\\\server\\share\\x", "unc/server/share/x", ""},
        {"E:\\out\\x", {}, "the link \"E:\\out\" leads to \""},
        {"E:\\up\\x", {}, "the link \"E:\\up\" leads to \""},
        {"\\\\server\\share\\out\\x", {}, "the link \"\\\\server\\share\\out\" leads to \""},
    };
    const auto listing = [&] {
        std::vector<fs::path> entries;
        for (const auto& e : fs::recursive_directory_iterator(host))
            entries.push_back(e.path());
        return entries;
    };
    const auto before = listing();
    for (const auto& c : cases) {
        if (!c.mapped.empty()) {
            EXPECT_EQ(machine::toHost(c.path), root / c.mapped) << c.path;
            EXPECT_EQ(machine::fullPathFault(c.path), "") << c.path;
            continue;
        }
        expectRefused<machine::PathOutsideDrive>(c.path);
        const std::string why = machine::fullPathFault(c.path);
        EXPECT_NE(why.find(std::string("leads outside the machine's drives: ") + c.why),
                  std::string::npos)
            << c.path << ": " << why;
        EXPECT_FALSE(machine::diskSpace(c.path)) << c.path;
    }
    EXPECT_EQ(listing(), before);

    // A machine whose drive C: lies on another disk is laid out there, and the links below it
    // keep to its drives as well.
    const fs::path moved = m.root() / "moved";
    fs::create_directories(moved);
    fs::create_symlink(host / "disk/c", moved / "drive_c");
    fs::create_directories(host / "disk/c");
    fs::create_symlink(host / "outside", host / "disk/c/out");
    ::setenv("BVS_MACHINE", moved.c_str(), 1);
    EXPECT_EQ(machine::toHost("C:\\Windows\\x"), moved / "drive_c/Windows/x");
    EXPECT_TRUE(fs::is_directory(host / "disk/c/Windows/System32"));
    EXPECT_EQ(machine::fullPathFault("C:\\Program Files\\BVS"), "");
    expectRefused<machine::PathOutsideDrive>("C:\\out\\x");
    ::setenv("BVS_MACHINE", m.root().c_str(), 1);
}

TEST(Machine, MapsHostPathsBackToWindows) {
    test::TempMachine m;
    EXPECT_EQ(machine::toWindows(m.root() / "drive_c/Program Files/BVS"), "C:\\Program Files\\BVS");
    EXPECT_EQ(machine::toWindows(m.root() / "drive_c"), "C:\\");
    EXPECT_EQ(machine::toWindows("/tmp/elsewhere"), "/tmp/elsewhere");
}

TEST(Machine, KnownFoldersAreCreatedAndSeeded) {
    test::TempMachine m;
    ::setenv("BVS_USER", "alice", 1);
    EXPECT_EQ(machine::knownFolder(machine::KnownFolder::ProgramFiles), "C:\\Program Files");
    EXPECT_EQ(machine::knownFolder(machine::KnownFolder::System), "C:\\Windows\\System32");
    EXPECT_EQ(machine::knownFolder(machine::KnownFolder::Desktop), "C:\\Users\\alice\\Desktop");
    fs::path desktop = machine::knownFolderHost(machine::KnownFolder::Desktop);
    EXPECT_EQ(desktop, m.root() / "drive_c/Users/alice/Desktop");
    EXPECT_TRUE(fs::is_directory(desktop));

    reg::Registry r;
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    EXPECT_EQ(r.getText(reg::Root::HKCU, key, "Desktop"), "C:\\Users\\alice\\Desktop");
    EXPECT_EQ(r.getText(reg::Root::HKLM, key, "Common AppData"), "C:\\ProgramData");
    ::unsetenv("BVS_USER");
}

TEST(Machine, ShellFolderCodesNameKnownFolders) {
    test::TempMachine m;
    ::setenv("BVS_USER", "alice", 1);
    struct Case {
        int csidl;
        const char* folder;
    };
    const Case cases[] = {
        {0x00, "C:\\Users\\alice\\Desktop"},
        {0x10, "C:\\Users\\alice\\Desktop"},
        {0x05, "C:\\Users\\alice\\Documents"},
        {0x2E, "C:\\Users\\Public\\Documents"},
        {0x1F, "C:\\Users\\alice\\Favorites"},
        {0x07,
         "C:\\Users\\alice\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {0x18, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {0x20, "C:\\Users\\alice\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files"},
        {0x14, "C:\\Windows\\Fonts"},
        {0x2B, "C:\\Program Files\\Common Files"},
        {0x3E, "C:\\Users"},
    };
    for (const auto& c : cases) {
        auto role = machine::knownFolderByCsidl(c.csidl);
        ASSERT_TRUE(role) << c.csidl;
        EXPECT_EQ(machine::knownFolder(*role), c.folder) << c.csidl;
    }
    // Every code that a folder query can ask for is known; codes of virtual folders are not.
    for (int csidl : {0x20, 0x21, 0x2E, 0x05, 0x1F, 0x06, 0x35, 0x0D, 0x36, 0x27, 0x37, 0x0E, 0x13,
                      0x1B, 0x2F, 0x30, 0x16, 0x0B, 0x18, 0x07, 0x17, 0x02, 0x23, 0x1A, 0x3B, 0x19,
                      0x00, 0x14, 0x3E, 0x28, 0x08, 0x09, 0x15, 0x24, 0x25, 0x26, 0x2B, 0x1C})
        EXPECT_TRUE(machine::knownFolderByCsidl(csidl)) << csidl;
    for (int csidl : {0x03, 0x04, 0x11, 0x12, 0x3C, -1, 0x1000}) // control panel, printers, ...
        EXPECT_FALSE(machine::knownFolderByCsidl(csidl)) << csidl;
    ::unsetenv("BVS_USER");
}

TEST(Machine, FreshMachineKeepsWhatWasSetBeforeItsFirstUse) {
    test::TempMachine m;
    {
        reg::Registry r;
        r.setValue(reg::Root::HKLM, machine::kWindowsNtVersionKey, "CurrentVersion",
                   reg::Value::sz("4.0"));
        r.setValue(reg::Root::HKLM, machine::kInternetExplorerKey, "Version",
                   reg::Value::sz("5.0.2014.212"));
    }
    machine::seedFreshMachine();
    reg::Registry r;
    EXPECT_EQ(r.getText(reg::Root::HKLM, machine::kWindowsNtVersionKey, "CurrentVersion"), "4.0");
    EXPECT_EQ(r.getText(reg::Root::HKLM, machine::kWindowsNtVersionKey, "CSDVersion"),
              "Service Pack 2");
    EXPECT_EQ(r.getText(reg::Root::HKLM, machine::kWindowsVersionKey, "ProgramFilesDir"),
              "C:\\Program Files");
    const fs::path system = m.root() / "drive_c/Windows/System32";
    auto browser = pe::readVersionInfo(system / "shdocvw.dll");
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->file.text(), "5.0.2014.212");
    auto winver = pe::readVersionInfo(system / "winver.exe");
    ASSERT_TRUE(winver);
    EXPECT_EQ(winver->translations.at(0) & 0xFFFF, 1033u);
    EXPECT_TRUE(fs::is_directory(m.root() / "drive_c/Program Files/Common Files"));
    EXPECT_TRUE(r.keyExists(reg::Root::HKCC, "Software\\Fonts"));
}

TEST(Machine, ProfileOfAFreshMachine) {
    test::TempMachine m;
    auto v = machine::windowsVersion();
    EXPECT_TRUE(v.nt);
    EXPECT_EQ(v.major, 6u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.build, 6002u);
    EXPECT_EQ(v.servicePack, "Service Pack 2");
    EXPECT_FALSE(machine::isServerProduct());
    EXPECT_TRUE(machine::isGroupMember(machine::BuiltinGroup::Administrators));
    EXPECT_TRUE(machine::isGroupMember(machine::BuiltinGroup::Users));
    EXPECT_FALSE(machine::isGroupMember(machine::BuiltinGroup::PowerUsers));
    EXPECT_FALSE(machine::isGroupMember(machine::BuiltinGroup::Guests));
    EXPECT_EQ(machine::processorArchitecture(), 0u);
    const std::string name = machine::computerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name, text::upper(name));
    EXPECT_GT(machine::memoryStatus().totalPhysical, 0u);
}

TEST(Machine, ProfileFollowsTheRegistryAndItsOverrides) {
    test::TempMachine m;
    machine::seedFreshMachine();
    reg::Registry r;
    const auto hklm = reg::Root::HKLM;
    r.setValue(hklm, machine::kProfileKey, "TotalPhysicalMemory", reg::Value::qword(256ull << 20));
    r.setValue(hklm, machine::kProfileKey, "Administrators", reg::Value::dword(0));
    r.setValue(hklm, machine::kProfileKey, "Guests", reg::Value::sz("1")); // not a number: ignored
    r.setValue(hklm, machine::kComputerNameKey, "ComputerName",
               reg::Value::sz("A-VERY-LONG-COMPUTER-NAME"));
    r.setValue(hklm, machine::kProductOptionsKey, "ProductType", reg::Value::sz("ServerNT"));
    EXPECT_EQ(machine::memoryStatus().totalPhysical, 256ull << 20);
    EXPECT_FALSE(machine::isGroupMember(machine::BuiltinGroup::Administrators));
    EXPECT_FALSE(machine::isGroupMember(machine::BuiltinGroup::Guests));
    EXPECT_EQ(machine::computerName(), "A-VERY-LONG-COM");
    EXPECT_TRUE(machine::isServerProduct());

    // Without the NT key and with the 9x version value, the machine is of the 9x family.
    r.deleteTree(hklm, machine::kWindowsNtVersionKey);
    r.setValue(hklm, machine::kWindowsVersionKey, "VersionNumber", reg::Value::sz("4.10.2222"));
    r.setValue(hklm, machine::kWindowsVersionKey, "SubVersionNumber", reg::Value::sz(" A "));
    auto v = machine::windowsVersion();
    EXPECT_FALSE(v.nt);
    EXPECT_EQ(v.major, 4u);
    EXPECT_EQ(v.minor, 10u);
    EXPECT_EQ(v.build, 2222u);
    EXPECT_EQ(v.servicePack, " A ");
}

TEST(Machine, DiskSpaceOfTheDriveThatHoldsAPath) {
    test::TempMachine m;
    fs::create_directories(m.root() / "drive_c/Data");
    struct statvfs sv;
    ASSERT_EQ(::statvfs(m.root().c_str(), &sv), 0);
    auto space = machine::diskSpace("C:\\Data\\not\\there\\yet");
    ASSERT_TRUE(space);
    EXPECT_EQ(space->total, std::uint64_t(sv.f_blocks) * sv.f_frsize);
    EXPECT_NEAR(double(space->freeToUser), double(std::uint64_t(sv.f_bavail) * sv.f_frsize),
                64.0 * 1024 * 1024); // other programs write meanwhile
    EXPECT_FALSE(machine::diskSpace("D:\\"));
    EXPECT_FALSE(machine::diskSpace("Q:\\some\\folder"));
    EXPECT_TRUE(machine::diskSpace("/"));
}

TEST(Machine, FirstUseLaysOutTheStandardTree) {
    test::TempMachine m;
    ::setenv("BVS_USER", "bob", 1);
    ASSERT_TRUE(fs::is_empty(m.root()));
    // Merely asking for the root is a first use: the drive is there before anything writes.
    EXPECT_EQ(machine::root(), m.root());
    for (const char* folder :
         {"drive_c", "drive_c/Windows/System32", "drive_c/Windows/Fonts", "drive_c/Program Files",
          "drive_c/Program Files/Common Files", "drive_c/ProgramData",
          "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Startup",
          "drive_c/Users/Public/Desktop", "drive_c/Users/Public/Documents",
          "drive_c/Users/bob/Desktop", "drive_c/Users/bob/Documents", "drive_c/Users/bob/Favorites",
          "drive_c/Users/bob/AppData/Local",
          "drive_c/Users/bob/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"})
        EXPECT_TRUE(fs::is_directory(m.root() / folder)) << folder;
    EXPECT_TRUE(fs::is_directory(machine::knownFolder(machine::KnownFolder::Temp)));
    // The tree is folders only: the profile's registry and system files come with its first use.
    EXPECT_FALSE(fs::exists(m.root() / "registry.db"));
    EXPECT_FALSE(fs::exists(m.root() / "drive_c/Windows/System32/winver.exe"));
    // A file written at the top of the drive lands there.
    std::ofstream(machine::toHost("C:\\out.txt")) << "x";
    EXPECT_TRUE(fs::is_regular_file(m.root() / "drive_c/out.txt"));

    // Another user of the same machine gets a profile of their own.
    ::setenv("BVS_USER", "carol", 1);
    machine::root();
    EXPECT_TRUE(fs::is_directory(m.root() / "drive_c/Users/carol/AppData/Roaming"));
    ::unsetenv("BVS_USER");
}

TEST(Machine, StandardTreeKeepsFoldersThatExistInAnotherCase) {
    test::TempMachine m;
    fs::create_directories(m.root() / "drive_c/program files");
    machine::root();
    EXPECT_TRUE(fs::is_directory(m.root() / "drive_c/program files"));
    EXPECT_FALSE(fs::exists(m.root() / "drive_c/Program Files"));
}
