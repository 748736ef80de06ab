// Small file and folder operations that the whole setup engine shares: backslash and name
// handling on Windows path text, existence tests, folder creation, folder lists in a fixed
// order, emptying folders, deletion at the next restart and free space.
//
// The engine keeps Windows path text ("C:\Program Files\BVS\") in its variables and maps it to
// a host path only here, at the file-system boundary (`toHostPath`). Host paths outside the
// machine's drives ("/tmp/x") are carried as they are; a backslash is a separator in both. A
// relative path is taken below the folder of the setup program (EXEDIR), never below the host's
// current folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The path made absolute: a relative path (no drive, no leading backslash or slash) is taken
/// below the engine's folder; any other path is returned as it is. Below a host folder (a setup
/// run from outside the machine) that folder stands for the drive: a relative path whose ".."
/// climbs above it raises machine::PathOutsideDrive.
std::string AbsolutePath(std::string_view path);
/// The host path of Windows path text, through the machine's one mapping (machine::toHost): a
/// drive path below its drive folder, with "." and ".." resolved and machine::PathOutsideDrive
/// raised for one that climbs above it; a path that begins with "/" with its backslashes turned
/// into slashes. Components that do not exist as written are matched without regard to case, as
/// the Windows file system does.
std::filesystem::path toHostPath(std::string_view windowsPath);
/// Windows path text for a host path: "C:\..." below a drive of the machine, else the host
/// path as it stands.
std::string toEnginePath(const std::filesystem::path& hostPath);

/// A path as the platform layers take it (the installer, which maps Windows paths itself): Windows
/// path text as it stands, a host path with its separators as slashes (a trailing one kept); a
/// relative path first made absolute (AbsolutePath).
std::string PlatformPath(std::string_view path);

/// Appends "\" unless the path is empty or already ends with "\".
std::string AddBackslash(std::string_view path);
/// Removes one trailing "\" when present.
std::string RemoveBackslash(std::string_view path);
/// The folder part of a path, with its trailing separator ("" when there is none).
std::string ExtractFilePath(std::string_view path);
/// The file name part of a path.
std::string ExtractFileName(std::string_view path);
/// The file name's extension without its dot.
std::string ExtractFileExtNoDot(std::string_view path);
/// The file name without folder, with the first occurrence of its extension text removed.
std::string ExtractFileNameNoExt(std::string_view path);

/// A file (not a folder) exists at the path; false for a path that leads outside its drive.
bool FileExistsAnsi(std::string_view path);
/// A folder exists at the path; false for a path that leads outside its drive.
bool DirExistsAnsi(std::string_view path);
/// Why a support file (the setup's archive or package, a plug-in library) cannot be used, ""
/// when a regular file stands under its name (links followed): "<path> cannot be used: there is
/// no such file" (or "it is a FIFO, not a regular file", "it is a folder, ...", "it is a link to
/// "x", which leads to no file": machine::readFault), or "<path> cannot be used: <why>" when a
/// link leads it out of the machine's drives. The path is named as PlatformPath gives it: a
/// Windows path as it stands, a host path with slashes. Nothing is opened, so nothing waits on
/// a FIFO or reads a device without end.
std::string SupportFileFault(std::string_view path);
/// SupportFileFault for a name under which something stands; "" when nothing does (or a
/// regular file): such a file is refused as a missing one is, by its name.
std::string NotRegularFileFault(std::string_view path);
/// A folder exists at the path (by its attributes).
bool FolderExistsAnsi(std::string_view path);
/// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceFoldersAnsi(std::string_view path);

/// Bytes available to the caller on the drive of the path (the volume of its nearest existing
/// folder); 0 when the machine has no such drive.
std::int64_t GetDriveFreeBytes(std::string_view path);
/// Horizontal pixels per logical inch of the screen; -1 without a screen.
int GetScreenDpi();

/// The path itself when it is an existing folder, else its nearest existing parent (with a
/// trailing backslash); when not even the drive exists, the last parent tried.
std::string DeepestExistingFolder(std::string_view path);

/// The roots of the machine's drives ("C:\", "D:\"), in letter order.
std::vector<std::string> MachineDrives();

/// Paths (without trailing backslash) of the folder's subfolders, siblings in name order
/// without regard to case, as the Windows file system lists them; with `deep`, each subfolder's
/// own deep list comes immediately before the subfolder. Links are not followed.
std::vector<std::string> ListSubfolders(std::string_view folder, bool deep);
/// Full paths of every file matching the mask's name part in the mask's folder; with `deep`,
/// first the deep results of each subfolder (in `ListSubfolders` order), then the folder's own.
std::vector<std::string> FindFilesDeep(std::string_view mask, bool deep);
/// The same result and order as `FindFilesDeep`.
std::vector<std::string> ListFilesDeep(std::string_view mask, bool deep);

/// Whether a file name matches a Windows file mask: "*" any run of characters, "?" any one,
/// letters without regard to case, every other character (brackets included) itself; "*.*"
/// matches every name.
bool MatchesFileMask(std::string_view name, std::string_view mask);

/// The search behind "Find All Files" and "Delete Files Recursive". `pattern` is a folder
/// followed by a file mask. For each subfolder (in `ListSubfolders` order): with `recurse`, the
/// subfolder's own results first; then, with `folders`, the subfolder itself (whatever the
/// mask). Then the folder's entries that match the mask and are no folders. A link is an entry,
/// never followed.
std::vector<std::string> FindFiles(std::string_view pattern, bool recurse, bool folders);
/// What FindAllFiles tells its caller while it searches, and how the caller stops it.
struct SearchReports {
    /// Before each folder: the position of the search, counted 0 to 100 over the run.
    std::function<void(int position)> searching;
    /// Each entry found, as it is added.
    std::function<void(const std::string& path)> found;
    /// Asked after each subfolder and each entry found; true ends the search with what it has.
    std::function<bool()> stop;
};
/// FindFiles for a worker thread: tells `reports` of each folder it searches and each entry it
/// finds, and stops with what it found so far once `reports.stop` answers true.
std::vector<std::string> FindAllFiles(std::string_view pattern, bool recurse, bool folders,
                                      const SearchReports& reports);
/// Starts the run's search count of FindAllFiles at 0 again.
void ResetSearchCounter();

/// What removing an entry below a folder does.
enum class EntryRemoval {
    File,       ///< its attributes made normal (writable), then deleted as a file
    EmptyFolder ///< removed when it is an empty folder
};
/// Removes `entry`, a path below `folder` (as FindFiles gives it), walking from `folder` down
/// without following any link on the way, so that nothing outside `folder` is touched. A link
/// is deleted as a file. False when it could not be removed.
bool RemoveEntryBelow(std::string_view folder, std::string_view entry, EntryRemoval how);

/// Deletes every file of the folder (and, with `withSubfolders`, empties and removes every
/// subfolder). Failures are ignored and the walk goes on. A link is removed as an entry and
/// never followed, so nothing outside the folder is touched; a folder that is itself a link is
/// left alone.
void EmptyFolder(std::string_view folder, bool withSubfolders);
/// Removes an empty folder; true on success.
bool RemoveFolder(std::string_view folder);
/// Schedules the file's deletion at the next restart of the machine, in the machine's store of
/// pending file operations (machine/pending_renames.h).
void DeleteFileOnReboot(std::string_view path);

} // namespace kst
