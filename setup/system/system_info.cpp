// What the engine asks of the system. See system_info.h.
#include "system/system_info.h"

#include "machine/machine.h"
#include "machine/profile.h"
#include "process/process_list.h"
#include "services/services.h"
#include "system/file_system.h"
#include "system/process_info.h"
#include "text/ascii.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <QGuiApplication>
#include <QScreen>

#include <charconv>
#include <cstdio>
#include <random>

namespace kst {

std::string PackagePlatform = "Win32";

namespace {

using bvs::machine::profileOverride;
namespace profile = bvs::machine::profile;

// The names Windows gives the languages of the system's version resources.
struct LanguageName {
    unsigned id;
    const char* name;
};
constexpr LanguageName kLanguageNames[] = {
    {1031, "German (Germany)"},    {1033, "English (United States)"},
    {1036, "French (France)"},     {1040, "Italian (Italy)"},
    {1043, "Dutch (Netherlands)"}, {2057, "English (United Kingdom)"},
};

} // namespace

// --- 64-bit Windows ---------------------------------------------------------------------------

bool IsWow64() {
    const unsigned architecture = bvs::machine::processorArchitecture();
    return architecture == 6 || architecture == 9; // IA64, AMD64
}

// The machine keeps one registry and one system folder, also when its profile makes it 64-bit
// Windows: the views and the redirection keep their places in the statements and change
// nothing here.
void ApplyRegistryView() {}
void ResetRegistryView() {}
void RedirectionOff() {}
void RedirectionRestore() {}

bool DeleteKey64(bvs::reg::Root root, std::string_view keyPath) {
    // A path without a backslash names a key directly below the root; it is refused here, so a
    // top-level key is never deleted.
    if (keyPath.find('\\') == std::string_view::npos) return false;
    // Any exception from opening the registry or from the deletion gives false, like a failed
    // deletion.
    try {
        bvs::reg::Registry registry;
        return registry.deleteKey(root, keyPath) == bvs::reg::ERROR_SUCCESS;
    } catch (const std::exception&) {
        return false;
    }
}

std::string NewGuidText() {
    // Each call draws 16 fresh bytes from random_device, keeping the low byte of each result.
    std::random_device random;
    unsigned char b[16];
    for (auto& byte : b)
        byte = static_cast<unsigned char>(random() & 0xFF);
    // Byte 6 opens the third group, so that group always starts with the digit 4; e.g. 0x9C
    // becomes 0x4C.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4: random
    // The top two bits of byte 8 become 10, so the fourth group starts with 8, 9, A or B; e.g.
    // 0xF3 becomes 0xB3.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // the standard variant
    // 38 characters (32 hex digits, 4 dashes, 2 braces) plus the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// --- system information -----------------------------------------------------------------------

std::optional<std::string> ReadRegistryText(bvs::reg::Root root, std::string_view key,
                                            std::string_view name) {
    // An exception gives nullopt, the same answer as a missing key or value.
    try {
        bvs::reg::Registry registry;
        return registry.getText(root, key, name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool IsProcessRunning(std::string_view name) {
    return bvs::process::isMachineProcessRunning(name);
}

int GetServiceState(std::string_view computer, std::string_view service) {
    std::string_view name = computer;
    // Exactly two leading backslashes are removed; a name with more keeps the rest and does not
    // match.
    if (name.substr(0, 2) == "\\\\") name.remove_prefix(2);
    // Any other computer gives -1 without a query: only this machine's services are read.
    if (!name.empty() && name != "." && !sameText(name, GetComputerNameText())) return -1;
    try {
        const auto state = bvs::svc::queryState(service);
        // NotInstalled folds into -1; every other state passes as its enum value.
        return state == bvs::svc::State::NotInstalled ? -1 : static_cast<int>(state);
    } catch (const std::exception&) {
        return -1;
    }
}

OSVersion GetOSVersion() {
    const auto v = bvs::machine::windowsVersion();
    OSVersion os{v.nt, v.major, v.minor, 0};
    // A non-NT 4.10 with build 2222 or later reports minor 11, the value for Windows 98 Second
    // Edition; earlier builds keep 10.
    if (!v.nt && v.major == 4 && v.minor == 10 && v.build >= 2222) os.Minor = 11;
    // The number after "Service Pack": "Service Pack 2, v.2096" is pack 2.
    if (size_t at = findNoCase(v.servicePack, "Service Pack"); at != std::string::npos) {
        // 12 is the length of "Service Pack"; findNoCase matched it in any letter case.
        std::string_view rest = std::string_view(v.servicePack).substr(at + 12);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        // from_chars reads the leading digits and stops at the first other character; with no
        // digits ServicePack keeps its 0.
        std::from_chars(rest.data(), rest.data() + rest.size(), os.ServicePack);
    }
    return os;
}

bool GetFileVersion(std::string_view file, bvs::pe::FileVersion& version) {
    // The Windows path is turned into a host path before the version resource is read.
    const auto info = bvs::pe::readVersionInfo(toHostPath(file));
    // The version is written on both paths, zeroed without information, so a caller's old value
    // never survives.
    version = info ? info->file : bvs::pe::FileVersion{};
    return info.has_value();
}

bool IsInGroup(std::uint32_t rid) {
    // Outside the NT family every number, even an unknown one, counts as a membership; the
    // wrappers below other than IsAdministrator test NT first and answer false there.
    if (!GetOSVersion().NT) return true;
    using Group = bvs::machine::BuiltinGroup;
    switch (rid) {
    case 544:
    case 545:
    case 546:
    case 547:
        // The alias number is passed unchanged as the BuiltinGroup value.
        return bvs::machine::isGroupMember(static_cast<Group>(rid));
    default:
        return false;
    }
}

bool IsAdministrator() {
    // Outside the NT family this is true, since IsInGroup answers true there.
    return IsInGroup(544);
}
bool IsPowerUser() {
    return GetOSVersion().NT && IsInGroup(547);
}
bool IsUserGroupMember() {
    return GetOSVersion().NT && IsInGroup(545);
}
bool IsGuest() {
    return GetOSVersion().NT && IsInGroup(546);
}

std::string GetAccountName(bool user) {
    if (user) return bvs::machine::userName();
    // On NT the domain is the computer name; outside the NT family it is empty.
    return GetOSVersion().NT ? GetComputerNameText() : std::string();
}

std::string GetComputerNameText() {
    return bvs::machine::computerName();
}

bool IsThisComputer(std::string name) {
    // Any number of leading backslashes is removed, so "\\name" and "name" compare alike.
    while (!name.empty() && name.front() == '\\')
        name.erase(name.begin());
    return name.empty() || name == "." || bvs::text::iequals(name, GetComputerNameText());
}

RegisteredOwner GetRegisteredOwner() {
    RegistryViewScope view;
    const std::string key = std::string("SOFTWARE\\Microsoft\\") +
                            (GetOSVersion().NT ? "Windows NT" : "Windows") + "\\CurrentVersion\\";
    // The owner stays optional, while a missing organisation becomes "".
    return {ReadRegistryText(bvs::reg::Root::HKLM, key, "RegisteredOwner"),
            ReadRegistryText(bvs::reg::Root::HKLM, key, "RegisteredOrganization").value_or("")};
}

SystemLanguage GetSystemLanguage() {
    const auto info = bvs::pe::readVersionInfo(toHostPath(
        AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::System)) + "winver.exe"));
    if (!info || info->translations.empty()) return {};
    // Only the low 16 bits of the first translation form the language id; the high half is
    // dropped.
    SystemLanguage language{info->translations.front() & 0xFFFF, ""};
    for (const auto& known : kLanguageNames)
        if (known.id == language.Id) language.Name = known.name;
    // Ids outside the table are named by LCIDToLanguageName.
    if (language.Name.empty()) language.Name = LCIDToLanguageName(language.Id);
    return language;
}

ColorDepth GetColorDepth() {
    ColorDepth depth;
    // A profile value wins over the screen; without either, or without a GUI application, Bits
    // stays 0.
    if (auto bits = profileOverride(profile::ColorDepth))
        depth.Bits = static_cast<unsigned>(*bits);
    else if (QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr)
        depth.Bits = static_cast<unsigned>(screen->depth());
    // The test keeps the shift defined: 32 bits gives 4294967296 colours, 0 bits gives 1, 64 or
    // more gives 0.
    depth.Colors = depth.Bits < 64 ? std::uint64_t(1) << depth.Bits : 0;
    return depth;
}

ScreenSize GetScreenSize() {
    ScreenSize size;
    if (QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr)
        size = {screen->size().width(), screen->size().height()};
    // Each profile dimension overrides the screen on its own, so a profile may set only the width.
    if (auto width = profileOverride(profile::ScreenWidth)) size.Width = static_cast<int>(*width);
    if (auto height = profileOverride(profile::ScreenHeight))
        size.Height = static_cast<int>(*height);
    return size;
}

MemorySize GetMemorySize(bool total) {
    const auto m = bvs::machine::memoryStatus();
    // Both branches read one snapshot; `total` only picks which of its fields are returned.
    if (total) return {m.totalPhysical, m.totalPageFile, m.totalVirtual};
    return {m.availablePhysical, m.availablePageFile, m.availableVirtual};
}

std::string GetCdRomDrive() {
    return {}; // the machine has no CD-ROM drive
}

std::string GetBootFolder() {
    RegistryViewScope view;
    return ReadRegistryText(bvs::reg::Root::HKLM, bvs::machine::kWindowsSetupKey, "BootDir")
        .value_or("");
}

std::string GetSpecialFolder(int code) {
    std::string folder;
    // Codes 38 and 43 are read from the registry within the view scope; all other codes come from
    // GetSpecialFolderSafe and are cleared when it fails.
    if (code == 38 || code == 43) {
        RegistryViewScope view;
        folder = ReadRegistryText(bvs::reg::Root::HKLM, bvs::machine::kWindowsVersionKey,
                                  code == 38 ? "ProgramFilesDir" : "CommonFilesDir")
                     .value_or("");
    } else if (!GetSpecialFolderSafe(code, folder)) {
        folder.clear();
    }
    return AddBackslash(folder);
}

std::string SystemWow64Folder() {
    return {};
}

bool IsServerProduct() {
    return bvs::machine::isServerProduct();
}

std::string NativeArchitecture() {
    switch (bvs::machine::processorArchitecture()) {
    case 0:
        return "X86";
    case 6:
        return "IA64";
    case 9:
        return "AMD64";
    default:
        return "UNKNOWN";
    }
}

std::string GetIEVersionText() {
    RegistryViewScope view;
    return ReadRegistryText(bvs::reg::Root::HKLM, bvs::machine::kInternetExplorerKey, "Version")
        .value_or("");
}

// Example: "5.1.2600" gives 5 and leaves "1.2600"; the next call gives 1, the third 2600 and
// leaves the text empty.
std::uint32_t TakeVersionNumber(std::string& text) {
    if (text.empty()) return 0;
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
        std::uint32_t n = 0;
        try {
            // Only the last part turns a failed parse into 0; a non-number before a dot throws
            // EngineError out of this function.
            n = static_cast<std::uint32_t>(ArgumentAsInteger(text));
        } catch (const EngineError&) {
        }
        text.clear();
        return n;
    }
    const auto n = static_cast<std::uint32_t>(ArgumentAsInteger(text.substr(0, dot)));
    // The dot is removed with the number, so "5." leaves "" and the next call returns 0.
    text.erase(0, dot + 1);
    return n;
}

bool IsVersion490OrLater() {
    const OSVersion v = GetOSVersion();
    // Major 4 needs minor 90 or more: 4.10 gives false, 4.90 and 5.0 give true.
    return v.Major > 4 || (v.Major == 4 && v.Minor >= 90);
}

std::string StripQuotes(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '"') out += c;
    return out;
}

std::pair<std::string, std::string> SplitAtFirst(std::string_view text,
                                                 std::string_view separator) {
    // An empty separator counts as absent, so the whole text comes back with "".
    const size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    if (at == std::string_view::npos) return {std::string(text), ""};
    return {std::string(text.substr(0, at)), std::string(text.substr(at + separator.size()))};
}

} // namespace kst
