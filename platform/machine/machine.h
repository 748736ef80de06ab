// The emulated Windows machine that all three programs work on: one folder, the machine root,
// holding the registry, the drives and the other simulated stores. This header maps Windows
// path text to host paths and names the machine's known folders.
//
// A drive letter X: maps to <root>/drive_x/, backslashes to slashes, and every component of an
// existing path is looked up without regard to case. A host path beginning with '/' passes
// through unchanged, so a user can name any host file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bvs::machine {

/// The machine root: $BVS_MACHINE, else $XDG_DATA_HOME/bvs-machine, else
/// ~/.local/share/bvs-machine. Created on first use. Read afresh on every call, so a test
/// that changes BVS_MACHINE gets a new machine.
std::filesystem::path root();

/// The name of the current (emulated) Windows user: $BVS_USER, else $USER, else "user".
std::string userName();

/// Maps a Windows path ("C:\Program Files\x", "c:/x") or a host path ("/tmp/x") to a host path.
/// Existing components are matched without regard to case; the rest are kept as written.
/// A relative path is kept relative (resolved against the current folder by the caller).
std::filesystem::path toHost(std::string_view windowsPath);

/// The Windows form of a host path below a drive folder of the machine ("<root>/drive_c/x" ->
/// "C:\x"); any other host path is returned as it stands.
std::string toWindows(const std::filesystem::path& hostPath);

/// The folders that Windows knows by role.
enum class KnownFolder {
    ProgramFiles,      ///< C:\Program Files
    Windows,           ///< C:\Windows
    System,            ///< C:\Windows\System32
    CommonAppData,     ///< C:\ProgramData
    AppData,           ///< C:\Users\<user>\AppData\Roaming
    LocalAppData,      ///< C:\Users\<user>\AppData\Local
    StartMenu,         ///< per-user Start Menu
    Programs,          ///< per-user Start Menu\Programs
    CommonStartMenu,   ///< all users' Start Menu
    CommonPrograms,    ///< all users' Start Menu\Programs
    Desktop,           ///< per-user Desktop
    CommonDesktop,     ///< C:\Users\Public\Desktop
    Personal,          ///< per-user Documents
    Profile,           ///< C:\Users\<user>
    Temp,              ///< the host's temporary folder ($TMPDIR or /tmp)
};

/// The known folder as Windows path text. For Temp this is the host path itself.
std::string knownFolder(KnownFolder folder);

/// The known folder as a host path, created on first use.
std::filesystem::path knownFolderHost(KnownFolder folder);

/// Writes the known folders into the registry's shell-folder values (HKCU and HKLM
/// "...\Explorer\Shell Folders") when they are not there yet, so that scripts and tests see
/// the same values. Called by knownFolderHost; safe to call again.
void seedShellFolders();

} // namespace bvs::machine
