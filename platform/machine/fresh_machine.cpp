// The first use of a machine's system profile: the registry values and system files that a freshly
// installed Windows has before any program runs, and the shell-folder values of the known
// folders. See seedFreshMachine and seedShellFolders in machine.h, seedProfileValues in
// profile.h.
#include "machine/machine.h"
#include "machine/profile.h"
#include "pe/file_version.h"
#include "registry/registry.h"
#include "text/ascii.h"

#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bvs::machine {
namespace {

/// The markers of a machine that has been seeded, below HKLM: its registry values and system
/// files (Seeded), or its registry values alone (ValuesSeeded).
constexpr const char* kSeededKey = "SYSTEM\\BVSMachine";
constexpr const char* kSeededValue = "Seeded";
constexpr const char* kValuesSeededValue = "ValuesSeeded";

constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

constexpr const char* kWindowsBuildVersion = "6.0.6002.18005";
constexpr const char* kBrowserVersion = "7.0.6002.18005";

// The host name as Windows spells a computer name: up to the first dot, upper-cased, at most
// 15 characters.
std::string hostComputerName() {
    char buf[256] = {};
    std::string name = ::gethostname(buf, sizeof buf - 1) == 0 ? buf : "";
    name = text::upper(name.substr(0, name.find('.')));
    if (name.empty()) name = "BVS-MACHINE";
    return name.substr(0, 15);
}

struct SeedValue {
    const char* key;
    const char* name;
    reg::Value value;
};

void seedRegistry(reg::Registry& r) {
    const SeedValue values[] = {
        {kWindowsNtVersionKey, "CurrentVersion", reg::Value::sz("6.0")},
        {kWindowsNtVersionKey, "CurrentBuildNumber", reg::Value::sz("6002")},
        {kWindowsNtVersionKey, "CSDVersion", reg::Value::sz("Service Pack 2")},
        {kWindowsNtVersionKey, "ProductName", reg::Value::sz("Windows Vista (TM) Business")},
        {kWindowsNtVersionKey, "SystemRoot", reg::Value::sz(knownFolder(KnownFolder::Windows))},
        {kWindowsNtVersionKey, "RegisteredOwner", reg::Value::sz(userName())},
        {kWindowsNtVersionKey, "RegisteredOrganization", reg::Value::sz("")},
        {kWindowsVersionKey, "ProgramFilesDir",
         reg::Value::sz(knownFolder(KnownFolder::ProgramFiles))},
        {kWindowsVersionKey, "CommonFilesDir",
         reg::Value::sz(knownFolder(KnownFolder::CommonFiles))},
        {kWindowsSetupKey, "BootDir", reg::Value::sz("C:\\")},
        {kComputerNameKey, "ComputerName", reg::Value::sz(hostComputerName())},
        {kProductOptionsKey, "ProductType", reg::Value::sz("WinNT")},
        {kInternetExplorerKey, "Version", reg::Value::sz(kBrowserVersion)},
        // The current hardware profile, which HKEY_CURRENT_CONFIG shows.
        {"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts", "LogPixels",
         reg::Value::dword(96)},
    };
    for (const auto& v : values)
        if (!r.get(reg::Root::HKLM, v.key, v.name))
            r.setValue(reg::Root::HKLM, v.key, v.name, v.value);
}

void seedSystemFiles(reg::Registry& r) {
    const fs::path system = toHost(knownFolder(KnownFolder::System));
    std::error_code ec;
    fs::create_directories(system, ec);
    // shdocvw.dll carries the browser's version, as it did while the browser was part of it.
    const auto browser = pe::FileVersion::parse(
        r.getText(reg::Root::HKLM, kInternetExplorerKey, "Version").value_or(kBrowserVersion));
    const struct {
        const char* name;
        pe::FileVersion version;
        bool dll;
    } files[] = {
        {"shdocvw.dll", browser.value_or(*pe::FileVersion::parse(kBrowserVersion)), true},
        {"winver.exe", *pe::FileVersion::parse(kWindowsBuildVersion), false},
    };
    for (const auto& f : files)
        if (!fs::exists(system / f.name, ec))
            pe::writeVersionedImage(system / f.name, f.version, 1033, 1200, f.dll);
}

} // namespace

void seedFreshMachine() {
    static std::mutex lock;
    static std::set<std::string> seeded; // machine roots seeded or found seeded by this process
    std::lock_guard guard(lock);
    const std::string key = root().string(); // lays out the standard tree first
    if (seeded.count(key)) return;
    try {
        reg::Registry r;
        if (!r.get(reg::Root::HKLM, kSeededKey, kSeededValue)) {
            // Values seeded before (and changed or removed since) stay as they are.
            if (!r.get(reg::Root::HKLM, kSeededKey, kValuesSeededValue)) seedRegistry(r);
            seedSystemFiles(r);
            r.setValue(reg::Root::HKLM, kSeededKey, kSeededValue, reg::Value::dword(1));
        }
        seeded.insert(key);
    } catch (const std::exception&) {
        // A registry that cannot be opened leaves the machine as it is; the next use tries again.
    }
}

void seedProfileValues() {
    try {
        reg::Registry r;
        // A value lost with a power failure is seeded again: the marker is written last.
        r.writeLazily();
        if (r.get(reg::Root::HKLM, kSeededKey, kSeededValue) ||
            r.get(reg::Root::HKLM, kSeededKey, kValuesSeededValue))
            return;
        seedRegistry(r);
        r.setValue(reg::Root::HKLM, kSeededKey, kValuesSeededValue, reg::Value::dword(1));
    } catch (const std::exception&) {
        // As seedFreshMachine: the next use tries again.
    }
}

void seedShellFolders() {
    reg::Registry r;
    for (const auto& folder : shellFolderValues()) {
        const reg::Root root = folder.common ? reg::Root::HKLM : reg::Root::HKCU;
        if (!r.get(root, kShellFoldersKey, folder.name))
            r.setValue(root, kShellFoldersKey, folder.name,
                       reg::Value::sz(knownFolder(folder.folder)));
    }
}

} // namespace bvs::machine
