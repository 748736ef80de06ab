// Windows path mapping and known folders of the emulated machine.
#include "machine/machine.h"
#include "registry/registry.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace bvs;

TEST(Machine, RootFollowsEnvironment) {
    test::TempMachine m;
    EXPECT_EQ(machine::root(), m.root());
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine::toHost(c.windows), m.root() / c.expected) << c.windows;
    }
    // Host paths pass through; relative paths stay relative.
    EXPECT_EQ(machine::toHost("/etc/hosts"), fs::path("/etc/hosts"));
    EXPECT_EQ(machine::toHost("sub\\file.txt"), fs::path("sub/file.txt"));
    EXPECT_EQ(machine::toHost(""), fs::path());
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
