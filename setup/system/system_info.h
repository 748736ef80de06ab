// What the engine asks of the system: processes, services, the Windows version, file versions,
// the user's groups and names, language, screen, memory, special folders, the browser and the
// processor; and its handling of 64-bit Windows (registry view, file-system redirection, 64-bit
// key deletion) with the GUID texts that other statements need.
//
// The answers come from the machine (platform/machine: its registry, its profile and its
// files), so that a script sees the emulated Windows, never the host. That machine is 32-bit
// Windows: the 64-bit helpers are called where a 64-bit machine would need them and do nothing.
#pragma once

#include "pe/file_version.h"
#include "registry/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kst {

// --- 64-bit Windows ---------------------------------------------------------------------------

/// The platform of the package: "Win32", "ia64" or "x64"; "Win32" until a script sets another.
extern std::string PackagePlatform;

/// Whether the engine, a 32-bit program, runs on 64-bit Windows: when the machine's profile
/// names a 64-bit processor architecture (IA64 or AMD64) as its native one.
bool IsWow64();
/// Selects the registry view for the package's platform (64-bit Windows only).
void ApplyRegistryView();
/// Selects the engine's default registry view again.
void ResetRegistryView();
/// Turns the system folder redirection off for a 64-bit package (64-bit Windows only).
void RedirectionOff();
/// Restores the redirection that RedirectionOff turned off.
void RedirectionRestore();

/// RedirectionOff for the lifetime of the object, restored on every path.
class RedirectionOffScope {
  public:
    RedirectionOffScope() { RedirectionOff(); }
    ~RedirectionOffScope() { RedirectionRestore(); }
    RedirectionOffScope(const RedirectionOffScope&) = delete;
    RedirectionOffScope& operator=(const RedirectionOffScope&) = delete;
};

/// ApplyRegistryView for the lifetime of the object, reset on every path.
class RegistryViewScope {
  public:
    RegistryViewScope() { ApplyRegistryView(); }
    ~RegistryViewScope() { ResetRegistryView(); }
    RegistryViewScope(const RegistryViewScope&) = delete;
    RegistryViewScope& operator=(const RegistryViewScope&) = delete;
};

/// Deletes the last key of `keyPath` below `root` when it has no subkeys; false when the path
/// has no backslash (nothing is deleted then) or the deletion fails.
bool DeleteKey64(bvs::reg::Root root, std::string_view keyPath);
/// A new GUID in registry form: braces, upper case.
std::string NewGuidText();

// --- system information -----------------------------------------------------------------------

/// A value of the machine's registry as text (numbers in decimal); nullopt when the key or the
/// value is missing or the registry cannot be read.
std::optional<std::string> ReadRegistryText(bvs::reg::Root root, std::string_view key,
                                            std::string_view name);

/// Whether a process of the machine runs a program of this file name (any letter case).
bool IsProcessRunning(std::string_view name);
/// The state code (1 stopped ... 7 paused) of a service on this computer (`computer` empty,
/// ".", or the computer's own name with or without "\\"); -1 when it cannot be queried.
int GetServiceState(std::string_view computer, std::string_view service);

/// The Windows version as the engine reports it.
struct OSVersion {
    bool NT = true;           ///< the NT family
    unsigned Major = 0;       ///< major version
    unsigned Minor = 0;       ///< minor version; 11 for Windows 98 Second Edition
    unsigned ServicePack = 0; ///< the number after "Service Pack" in the system's text; 0 when none
};
OSVersion GetOSVersion();

/// The file version of a file (Windows path); false and 0.0.0.0 without version information.
bool GetFileVersion(std::string_view file, bvs::pe::FileVersion& version);

/// Membership of the machine's user in the built-in groups (alias numbers 544, 547, 545, 546).
bool IsInGroup(std::uint32_t rid);
bool IsAdministrator();
bool IsPowerUser();
bool IsUserGroupMember();
bool IsGuest();

/// The user's account name (`user` true) or its domain, which for a local account is the
/// computer name.
std::string GetAccountName(bool user);
/// The computer name, at most 15 characters.
std::string GetComputerNameText();
/// Whether a computer or server name ("\\name", "name" or ".", any letter case; empty too)
/// names this computer.
bool IsThisComputer(std::string name);

/// The registered owner and organisation of the machine.
struct RegisteredOwner {
    std::optional<std::string> Owner; ///< nullopt when the registry records none
    std::string Organization;         ///< empty when the registry records none
};
RegisteredOwner GetRegisteredOwner();

/// The language of the system (the first translation of winver.exe's version information) and
/// its name as Windows spells it ("English (United States)"); 0 and empty when unknown.
struct SystemLanguage {
    unsigned Id = 0;
    std::string Name;
};
SystemLanguage GetSystemLanguage();

/// The display's colour depth: bits per pixel and 2 to that power.
struct ColorDepth {
    unsigned Bits = 0;
    std::uint64_t Colors = 0;
};
ColorDepth GetColorDepth();

/// The screen's size in pixels.
struct ScreenSize {
    int Width = 0;
    int Height = 0;
};
ScreenSize GetScreenSize();

/// Memory in bytes: total (`total` true) or available physical memory, page file and virtual
/// memory.
struct MemorySize {
    std::uint64_t Physical = 0;
    std::uint64_t PageFile = 0;
    std::uint64_t Virtual = 0;
};
MemorySize GetMemorySize(bool total);

/// "X:\" of the first CD-ROM drive; empty: the machine has none.
std::string GetCdRomDrive();
/// The boot folder recorded by Windows' setup; empty when the key cannot be read.
std::string GetBootFolder();
/// A special folder by its shell folder code with a trailing backslash; codes 38 and 43 (the
/// program folders) as the registry records them. Empty for a code the machine does not know.
std::string GetSpecialFolder(int code);
/// The 32-bit system folder of 64-bit Windows; empty: the machine keeps one system folder, also
/// when its profile makes it 64-bit.
std::string SystemWow64Folder();
/// Whether the system is a server product.
bool IsServerProduct();
/// "X86", "IA64", "AMD64" or "UNKNOWN".
std::string NativeArchitecture();
/// The browser's version text; empty when not recorded.
std::string GetIEVersionText();
/// Removes the first number of a dotted version text and returns it: empty text gives 0; the
/// part before the first dot must be a number (else the statement fails) and the text after
/// the dot remains; without a dot the whole text is the number (0 when it is none) and
/// nothing remains.
std::uint32_t TakeVersionNumber(std::string& text);
/// Whether the Windows version is 4.90 or later.
bool IsVersion490OrLater();

/// The text without its double quotes.
std::string StripQuotes(std::string_view text);
/// The parts before and after the first `separator`; the whole text and "" without it.
std::pair<std::string, std::string> SplitAtFirst(std::string_view text, std::string_view separator);

} // namespace kst
