// The system profile of the emulated machine. See profile.h.
#include "machine/profile.h"

#include "machine/machine.h"
#include "registry/registry.h"
#include "text/ascii.h"

#include <charconv>
#include <fstream>
#include <sys/sysinfo.h>

namespace bvs::machine {
namespace {

// seedFreshMachine runs before each read, so a machine never used yet has its values; a registry
// failure reads as an absent value.
std::optional<std::string> hklmText(std::string_view key, std::string_view name) {
    seedFreshMachine();
    try {
        reg::Registry r;
        return r.getText(reg::Root::HKLM, key, name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads the leading digits; text with none, or empty text, gives 0.
unsigned number(std::string_view text) {
    unsigned n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// "6.0" or "4.10.2222": the numbers between the dots.
void splitVersion(std::string_view text, unsigned& major, unsigned& minor, unsigned* build) {
    // Example: "4.10.2222" gives major 4, minor 10 and build 2222, while "6.0" gives 6 and 0 and
    // leaves the build alone. Without a dot only major is set.
    const size_t dot = text.find('.');
    major = number(text.substr(0, dot));
    if (dot == std::string_view::npos) return;
    text.remove_prefix(dot + 1);
    const size_t second = text.find('.');
    minor = number(text.substr(0, second));
    if (build && second != std::string_view::npos) *build = number(text.substr(second + 1));
}

// MemAvailable of /proc/meminfo in bytes; nullopt when the kernel does not report it.
std::optional<std::uint64_t> memAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string label;
    std::uint64_t kib = 0;
    std::string unit;
    // Each line of /proc/meminfo is read as a label, a number in KiB and a unit, and the search
    // stops at MemAvailable.
    while (in >> label >> kib >> unit)
        if (label == "MemAvailable:") return kib * 1024;
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> profileOverride(std::string_view name) {
    try {
        reg::Registry r;
        auto v = r.get(reg::Root::HKLM, kProfileKey, name);
        // Only DWORD and QWORD values count; any other type, an absent value or a registry
        // exception gives nullopt.
        if (v && (v->type == reg::Type::Dword || v->type == reg::Type::Qword)) return v->number;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

WindowsVersion windowsVersion() {
    WindowsVersion v;
    // The NT key decides the family: the 9x VersionNumber is looked at only without its
    // CurrentVersion, and with neither the version stays NT 0.0 build 0.
    if (auto current = hklmText(kWindowsNtVersionKey, "CurrentVersion")) {
        splitVersion(*current, v.major, v.minor, nullptr);
        v.build = number(hklmText(kWindowsNtVersionKey, "CurrentBuildNumber").value_or(""));
        v.servicePack = hklmText(kWindowsNtVersionKey, "CSDVersion").value_or("");
    } else if (auto nine = hklmText(kWindowsVersionKey, "VersionNumber")) {
        v.nt = false;
        splitVersion(*nine, v.major, v.minor, &v.build);
        v.servicePack = hklmText(kWindowsVersionKey, "SubVersionNumber").value_or("");
    }
    return v;
}

std::string computerName() {
    // Example: a 20-character name yields its first 15 characters, and no value yields "".
    return hklmText(kComputerNameKey, "ComputerName").value_or("").substr(0, 15);
}

bool isServerProduct() {
    // An absent product type counts as a workstation; the compare ignores case, so any other type,
    // such as "ServerNT", makes a server.
    const std::string type = hklmText(kProductOptionsKey, "ProductType").value_or("WinNT");
    return !text::iequals(type, "WinNT");
}

MemoryStatus memoryStatus() {
    MemoryStatus m;
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) {
        // A unit of 0 is taken as 1 byte.
        const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        m.totalPhysical = std::uint64_t(si.totalram) * unit;
        m.availablePhysical = memAvailable().value_or(std::uint64_t(si.freeram) * unit);
        // The page-file figures come from the host values, before the overrides below replace the
        // physical ones.
        m.totalPageFile = m.totalPhysical + std::uint64_t(si.totalswap) * unit;
        m.availablePageFile = m.availablePhysical + std::uint64_t(si.freeswap) * unit;
    }
    // The overrides apply even when sysinfo fails, and there the host figures stay 0.
    m.totalPhysical = profileOverride(profile::TotalPhysicalMemory).value_or(m.totalPhysical);
    m.availablePhysical =
        profileOverride(profile::AvailablePhysicalMemory).value_or(m.availablePhysical);
    // The user part of a 32-bit program's address space, as Windows reports it (2 GB less the
    // 64 KB regions kept free at either end).
    m.totalVirtual = m.availableVirtual = 0x7FFE0000;
    return m;
}

bool isGroupMember(BuiltinGroup group) {
    switch (group) {
    case BuiltinGroup::Administrators:
        return profileOverride(profile::Administrators).value_or(1) != 0;
    case BuiltinGroup::Users:
        return profileOverride(profile::Users).value_or(1) != 0;
    case BuiltinGroup::Guests:
        return profileOverride(profile::Guests).value_or(0) != 0;
    case BuiltinGroup::PowerUsers:
        return profileOverride(profile::PowerUsers).value_or(0) != 0;
    }
    // Reached only for a number outside the four enumerators.
    return false;
}

unsigned processorArchitecture() {
    // A QWORD override is cut to unsigned.
    return static_cast<unsigned>(profileOverride(profile::ProcessorArchitecture).value_or(0));
}

} // namespace bvs::machine
