// The emulated Windows machine that all three programs work on: one folder, the machine root,
// holding the registry, the drives and the other simulated stores. This header maps Windows
// path text to host paths and names the machine's known folders.
//
// A drive letter X: maps to <root>/drive_x/, backslashes to slashes, and every component of an
// existing path is looked up without regard to case. "." and ".." are resolved in the text, and
// a path whose ".." would climb above its drive folder (or above the share of a network path) is
// refused. A symbolic link below a drive folder is followed as Windows follows a junction, and a
// path that a link would lead out of the machine's drives (to a host folder, to the machine root
// itself, round in a circle) is refused too: nothing outside the machine's drives is reached
// through a Windows path, nor through a relative one, which is refused. A host path beginning
// with '/' passes through unchanged, so a user can name any host file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::machine {

/// The machine root: $BVS_MACHINE, else $XDG_DATA_HOME/bvs-machine, else
/// ~/.local/share/bvs-machine. Created on first use, with the standard tree of a Windows machine
/// (layOutStandardTree). Read afresh on every call, so a test that changes BVS_MACHINE gets a
/// new machine.
std::filesystem::path root();

/// The name of the current (emulated) Windows user: $BVS_USER, else $USER, else "user".
std::string userName();

/// A Windows path whose ".." climbs above the folder of its drive ("C:\..\x") or above the share
/// of a network path ("\\server\share\..\x"), or one that a link on its way leads out of the
/// machine's drives: the mapping refuses it. `outside` names what the path leaves, and why.
class PathOutsideDrive : public std::runtime_error {
  public:
    explicit PathOutsideDrive(std::string path,
                              std::string_view outside = "the folder of its drive");
    /// The path as it was given.
    const std::string& path() const { return path_; }

  private:
    std::string path_; ///< the refused path
};

/// A relative Windows path ("MyBoard", ".\x", "Rel\Files"): the mapping refuses it, as it
/// names no folder of the machine and would be taken below whatever folder the process works in.
class RelativePath : public PathOutsideDrive {
  public:
    explicit RelativePath(std::string path);
};

/// Whether a path names no drive and begins with no separator: one that the mapping refuses.
bool isRelativePath(std::string_view path);

/// Whether a path is full: a drive path ("C:\x", "c:/x"), a network path ("\\server\x") or
/// a host path ("/tmp/x"). A relative path is not, nor are the forms that Windows completes
/// from a current folder: a path on the current drive ("\x") or on a drive's current folder
/// ("C:x"), a drive alone ("C:") and an empty path.
bool isFullPath(std::string_view path);
/// Why a path names no folder of the machine that a run could take as it stands, "" when it
/// does: the one rule for a folder that an installation is given (the setup's folders and the
/// package engine's folder properties). A folder is a full path (isFullPath) that the mapping
/// takes (no ".." above its drive or share, no link out of the machine's drives), and not
/// - empty;
/// - a text that still holds "$NAME$", the sign of a setup variable that nothing defined (a
///   setup leaves such a reference as written);
/// - a network path without its share ("\\server"), or a device or long-path name ("\\.\x",
///   "\\?\C:\x"), which names no folder of a drive;
/// - a Windows path with a name that Windows cannot make: one holding < > : " | ? * or a control
///   character, one ending in a dot or a blank (which Windows drops), or a device name (CON,
///   PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with an extension: "CON.txt").
/// A host path ("/tmp/x") is taken as it stands.
std::string fullPathFault(std::string_view path);

/// How toHost treats the components of a host path ("/tmp/x").
enum class HostPathCase {
    AsWritten, ///< kept as written
    Caseless,  ///< each one that does not exist as written matched without regard to case
};

/// Maps a Windows path ("C:\Program Files\x", "c:/x", "\x" on drive C:, "\\server\share\x"
/// below <root>/unc) or a host path ("/tmp/x", also written with backslashes as "/tmp\x") to a
/// host path. The one mapping of Windows paths: every program and layer goes through it.
/// In a Windows path "." is dropped and ".." takes back the component before it; one that would
/// climb above the drive folder, or above the share of a network path, raises PathOutsideDrive.
/// Existing components are matched without regard to case; the rest are kept as written.
/// A symbolic link on the way (the drive folder itself included) is followed as the host
/// follows it, a link to a link and a link to nothing (whose target a write would make) too:
/// the path it leads to must lie in a drive folder of the machine or below <root>/unc, else
/// PathOutsideDrive names the link and where it leads. The host path keeps the link's own
/// name, as Windows keeps a junction's; the host follows it when the path is used (a link
/// changed in between is followed as it then stands). A host path keeps its "." and "..",
/// and its links are not looked at. A relative path raises RelativePath: nothing is ever taken
/// below the process's working folder. An empty path gives an empty one.
std::filesystem::path toHost(std::string_view windowsPath,
                             HostPathCase hostCase = HostPathCase::AsWritten);

/// Where the machine lies on the host, every link followed: its root, and where each of its
/// drive, network and share folders that is a link leads (a drive moved to another disk). A
/// file below one of them, as the host names it (a running program), is a file of the machine.
std::vector<std::filesystem::path> machineLocations();

/// The Windows form of a host path below a drive folder of the machine ("<root>/drive_c/x" ->
/// "C:\x"); any other host path is returned as it stands.
std::string toWindows(const std::filesystem::path& hostPath);

/// The folders that Windows knows by role, laid out as Windows Vista lays them out
/// (<profile> is C:\Users\<user>, <roaming> and <local> its AppData\Roaming and AppData\Local).
enum class KnownFolder {
    ProgramFiles,     ///< C:\Program Files
    CommonFiles,      ///< C:\Program Files\Common Files
    Windows,          ///< C:\Windows
    System,           ///< C:\Windows\System32
    Fonts,            ///< C:\Windows\Fonts
    CommonAppData,    ///< C:\ProgramData
    AppData,          ///< <roaming>
    LocalAppData,     ///< <local>
    StartMenu,        ///< per-user Start Menu
    Programs,         ///< per-user Start Menu\Programs
    Startup,          ///< per-user Start Menu\Programs\Startup
    AdminTools,       ///< per-user Start Menu\Programs\Administrative Tools
    CommonStartMenu,  ///< all users' Start Menu
    CommonPrograms,   ///< all users' Start Menu\Programs
    CommonStartup,    ///< all users' Start Menu\Programs\Startup
    CommonAdminTools, ///< all users' Start Menu\Programs\Administrative Tools
    Desktop,          ///< <profile>\Desktop
    CommonDesktop,    ///< C:\Users\Public\Desktop
    Personal,         ///< <profile>\Documents
    CommonDocuments,  ///< C:\Users\Public\Documents
    Favorites,        ///< <profile>\Favorites
    CommonFavorites,  ///< the same folder: Vista keeps favorites per user
    MyMusic,          ///< <profile>\Music
    CommonMusic,      ///< C:\Users\Public\Music
    MyPictures,       ///< <profile>\Pictures
    CommonPictures,   ///< C:\Users\Public\Pictures
    MyVideo,          ///< <profile>\Videos
    CommonVideo,      ///< C:\Users\Public\Videos
    Recent,           ///< <roaming>\Microsoft\Windows\Recent
    SendTo,           ///< <roaming>\Microsoft\Windows\SendTo
    Templates,        ///< <roaming>\Microsoft\Windows\Templates
    NetHood,          ///< <roaming>\Microsoft\Windows\Network Shortcuts
    PrintHood,        ///< <roaming>\Microsoft\Windows\Printer Shortcuts
    Cookies,          ///< <roaming>\Microsoft\Windows\Cookies
    InternetCache,    ///< <local>\Microsoft\Windows\Temporary Internet Files
    CdBurnArea,       ///< <local>\Microsoft\Windows\Burn\Burn
    Profile,          ///< C:\Users\<user>
    Profiles,         ///< C:\Users
    Temp,             ///< the host's temporary folder ($TMPDIR or /tmp)
};

/// The known folder as Windows path text. For Temp this is the host path itself.
std::string knownFolder(KnownFolder folder);

/// The known folder that Windows' shell folder code (CSIDL) names; nullopt for a code this
/// machine does not know. Code 0x00 (the desktop) and 0x10 (its folder) are the same folder.
std::optional<KnownFolder> knownFolderByCsidl(int csidl);

/// The known folder as a host path, created on first use.
std::filesystem::path knownFolderHost(KnownFolder folder);

/// A known folder that Windows lists among the shell-folder values: its value name there, and
/// whether it is listed for all users (HKLM) rather than per user (HKCU).
struct ShellFolderValue {
    KnownFolder folder;
    std::string_view name;
    bool common;
};
/// The known folders that Windows lists among the shell-folder values.
std::vector<ShellFolderValue> shellFolderValues();

/// Writes the known folders into the registry's shell-folder values (HKCU and HKLM
/// "...\Explorer\Shell Folders") when they are not there yet, so that scripts and tests see
/// the same values. Called by knownFolderHost; safe to call again. Written with the registry
/// seeding (fresh_machine.cpp), so that the path mapping itself needs no registry.
void seedShellFolders();

// The first use of a machine goes in two steps, folders first:
// 1. layOutStandardTree, on any use of the machine root (root() calls it), so that C:\ and the
//    folders of every Windows machine are there before any program writes;
// 2. seedFreshMachine, on the first use of the system profile (the profile readers, the known
//    folders and every setup run call it): the profile's registry values and the system files
//    written into C:\Windows\System32. It goes through root(), so the tree is laid out first.

/// Lays out the folders that every Windows machine has: C:\ and every known folder (the Windows
/// and system folders, Program Files, ProgramData, the all-users folders, the current user's
/// profile with its known folders) and the temporary folder. Runs once per machine root and user
/// in a process; folders that exist, in any letter case, are left as they are. Touches no
/// registry.
void layOutStandardTree();

/// Seeds a fresh machine's system profile: its values at Windows' own registry locations (see
/// profile.h) and its system files (C:\Windows\System32\shdocvw.dll and winver.exe, PE images
/// carrying the profile's versions). Runs once per machine root: a value or file that a user or
/// test has since changed or removed stays so. Values written before the first use (with
/// bvsreg, say) are kept; only missing ones are filled in.
void seedFreshMachine();

/// Bytes on the volume that holds a path.
struct DiskSpace {
    std::uint64_t freeToUser = 0; ///< available to an unprivileged user
    std::uint64_t total = 0;      ///< the volume's size
};

/// The volume of the nearest existing folder of the path (Windows text or a host path); nullopt
/// when the path names a drive that the machine does not have, leads outside its drive or the
/// volume cannot be read.
std::optional<DiskSpace> diskSpace(std::string_view path);

} // namespace bvs::machine
