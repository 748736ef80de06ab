// The system profile of the emulated machine: 32-bit Windows NT 6.0 (Vista) build 6002 with
// Service Pack 2 and Internet Explorer 7.
//
// Facts that Windows keeps in its registry live there, at Windows' own locations, seeded when
// the machine is first used (seedFreshMachine; bvsreg seeds the values alone, seedProfileValues)
// and changeable with bvsreg like any value:
// the version under "Windows NT\CurrentVersion", the program folders, the boot folder, the
// computer name, the product type and the browser version. Facts that Windows keeps nowhere a
// program reads them (memory, screen, group membership, processor architecture, tablet and
// media center editions) come from the host, or are fixed by the profile, unless the key
// HKLM\SYSTEM\BVSMachine\Profile holds a DWORD or QWORD of the fact's name: then that value
// holds, so that tests and users can give the machine the hardware they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bvs::machine {

/// Seeds the profile's registry values of a machine that has had neither them nor its whole
/// first use (seedFreshMachine, machine.h), without its system files: for bvsreg, which shows
/// and changes these values. The system files are written at the whole first use from the
/// values the registry holds then, so a browser version set with bvsreg before it is the one
/// shdocvw.dll carries; values changed or removed meanwhile stay so.
void seedProfileValues();

/// Registry keys (below HKLM) that hold the profile's facts.
inline constexpr const char* kWindowsNtVersionKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const char* kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* kWindowsSetupKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";
inline constexpr const char* kComputerNameKey =
    "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
inline constexpr const char* kProductOptionsKey =
    "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline constexpr const char* kInternetExplorerKey = "SOFTWARE\\Microsoft\\Internet Explorer";
/// Our own key of overrides for the facts Windows keeps nowhere readable.
inline constexpr const char* kProfileKey = "SYSTEM\\BVSMachine\\Profile";

/// Names of the override values under kProfileKey.
namespace profile {
inline constexpr const char* TotalPhysicalMemory = "TotalPhysicalMemory";         ///< bytes
inline constexpr const char* AvailablePhysicalMemory = "AvailablePhysicalMemory"; ///< bytes
inline constexpr const char* ScreenWidth = "ScreenWidth";                         ///< pixels
inline constexpr const char* ScreenHeight = "ScreenHeight";                       ///< pixels
inline constexpr const char* ColorDepth = "ColorDepth"; ///< bits per pixel
inline constexpr const char* ProcessorArchitecture =
    "ProcessorArchitecture"; ///< 0 x86 (default), 6 IA64, 9 AMD64
inline constexpr const char* Administrators = "Administrators"; ///< 1 member (default), 0 not
inline constexpr const char* PowerUsers = "PowerUsers";         ///< 1 member, 0 not (default)
inline constexpr const char* Users = "Users";                   ///< 1 member (default), 0 not
inline constexpr const char* Guests = "Guests";                 ///< 1 member, 0 not (default)
inline constexpr const char* TabletPC = "TabletPC";             ///< 1 Tablet PC edition
inline constexpr const char* MediaCenter = "MediaCenter";       ///< 1 Media Center edition
} // namespace profile

/// A number of the profile's overrides; nullopt when the value is not set (or is no number).
std::optional<std::uint64_t> profileOverride(std::string_view name);

/// The Windows version as the system reports it.
struct WindowsVersion {
    bool nt = true;          ///< the NT family (else 9x)
    unsigned major = 0;      ///< 6 for Vista
    unsigned minor = 0;      ///< 0 for Vista
    unsigned build = 0;      ///< 6002
    std::string servicePack; ///< "Service Pack 2"; empty without one
};

/// The version from the registry: "Windows NT\CurrentVersion" (CurrentVersion "6.0",
/// CurrentBuildNumber, CSDVersion) on the NT family; a machine without that key whose
/// "Windows\CurrentVersion" holds VersionNumber ("4.10.2222") and SubVersionNumber is of the
/// 9x family.
WindowsVersion windowsVersion();

/// The computer name from the registry, at most 15 characters.
std::string computerName();

/// Whether the product type (ProductOptions "ProductType") is a server's, not "WinNT".
bool isServerProduct();

/// Memory in bytes, as Windows' memory status reports it.
struct MemoryStatus {
    std::uint64_t totalPhysical = 0, availablePhysical = 0;
    std::uint64_t totalPageFile = 0, availablePageFile = 0; ///< the commit limit: memory and swap
    std::uint64_t totalVirtual = 0, availableVirtual = 0;   ///< a 32-bit program's address space
};

/// The host's memory, physical memory overridable.
MemoryStatus memoryStatus();

/// Windows' built-in groups by their alias number (S-1-5-32-<rid>).
enum class BuiltinGroup : std::uint32_t {
    Administrators = 544,
    Users = 545,
    Guests = 546,
    PowerUsers = 547,
};

/// Whether the machine's user belongs to the group: the user administers the machine (and is
/// one of its users) unless the profile says otherwise.
bool isGroupMember(BuiltinGroup group);

/// The processor architecture number of the native system information: 0 (x86) unless
/// overridden.
unsigned processorArchitecture();

} // namespace bvs::machine
