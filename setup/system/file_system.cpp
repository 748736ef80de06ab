// File and folder utilities on Windows path text (see file_system.h).
#include "system/file_system.h"
#include "system/startup_values.h"
#include "text/text_helpers.h"

#include "machine/machine.h"
#include "machine/pending_renames.h"
#include "machine/regular_file.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kst {
namespace {

bool isSep(char c) {
    return c == '\\' || c == '/';
}

// Position just after the folder part of a path (after its last separator or drive colon).
size_t nameStart(std::string_view path) {
    // Walks back from the end until just after the last backslash, slash or drive colon, so
    // "C:\a\b.txt" gives 5, "C:file" gives 2, and a path with none of them gives 0.
    size_t i = path.size();
    while (i > 0 && !isSep(path[i - 1]) && path[i - 1] != ':')
        --i;
    return i;
}

// Names of a folder's entries, in name order without regard to case.
struct Entry {
    std::string name;
    bool folder; ///< a real folder (a link to one does not count)
};
std::vector<Entry> listFolder(const fs::path& host) {
    std::vector<Entry> out;
    // An unreadable or missing folder gives an empty list rather than an error, so callers such as
    // searchFolder treat it as a folder with no entries.
    DIR* d = ::opendir(host.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // The entry is examined without following links, so a link to a folder counts as a plain
        // entry and is never descended into; an entry that cannot be examined is left out.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back({name, S_ISDIR(st.st_mode)});
    }
    ::closedir(d);
    // Names are ordered by their lowercase form, and names that differ only in case fall back to
    // byte order, so "b", "a", "A" always come out as "A", "a", "b" whatever order readdir gives.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        std::string la = kst::lowerCase(a.name), lb = kst::lowerCase(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    return out;
}

// A path without drive and without leading separator.
bool isRelative(std::string_view path) {
    // A drive-letter prefix such as "C:x" or a leading "\" or "/" makes the path absolute; an
    // empty path is not relative either.
    if (path.empty() || isSep(path[0])) return false;
    return !(path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
             path[1] == ':');
}

// The position of FindAllFiles' searches, counted over the whole run.
std::atomic<int> searchCounter{0};

// One folder of FindFiles (see file_system.h); `folder` ends with its separator. With reports,
// the walk tells them where it is and stops once they ask it to.
void searchFolder(const std::string& folder, const std::string& mask, bool recurse, bool folders,
                  std::vector<std::string>& out, const SearchReports* reports) {
    if (reports) {
        // The position counts 1, 2, ... 100 and then wraps to 0, because searchCounter persists
        // across searches of the run until ResetSearchCounter.
        const int position = (searchCounter + 1) % 101;
        searchCounter = position;
        reports->searching(position);
    }
    const auto entries = listFolder(toHostPath(folder));
    // The first pass handles subfolders only, so every subfolder's results and the subfolder
    // itself come before any file of this folder.
    for (const auto& e : entries) {
        if (!e.folder) continue;
        if (recurse) {
            searchFolder(folder + e.name + "\\", mask, true, folders, out, reports);
            // A stop requested deep in the recursion makes the inner call return; checking again
            // here unwinds every enclosing level without listing more.
            if (reports && reports->stop()) return;
        }
        if (folders) out.push_back(folder + e.name);
    }
    // The second pass adds this folder's non-folder entries that match the mask; links are
    // included here as entries.
    for (const auto& e : entries) {
        if (e.folder || !MatchesFileMask(e.name, mask)) continue;
        out.push_back(folder + e.name);
        if (reports) {
            reports->found(out.back());
            if (reports->stop()) return;
        }
    }
}

// Empties the folder open at `fd` (which this function closes).
void emptyAt(int fd, bool withSubfolders) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    // All entries are gathered before anything is deleted, so removing entries does not disturb
    // the directory stream being read.
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.emplace_back(name, S_ISDIR(st.st_mode));
    }
    for (const auto& [name, folder] : entries) {
        if (folder) {
            if (!withSubfolders) continue;
            int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            ::fchmod(sub, 0700); // a folder without write access would keep its files
            // The recursive call takes over `sub` and closes it through its own closedir; only
            // then can the emptied subfolder be removed by name.
            emptyAt(sub, true);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0); // a link is removed, never followed
        }
    }
    ::closedir(d);
}

} // namespace

std::string AbsolutePath(std::string_view path) {
    // An absolute path, or any path while the engine folder is unknown, comes back unchanged.
    if (!isRelative(path) || EngineFolder.empty()) return std::string(path);
    if (EngineFolder.front() == '/') {
        // A setup run from a host folder: that folder stands for the drive, and a ".." may not
        // climb above it (below a drive of the machine, the mapping refuses such a path).
        int depth = 0;
        // Tracks how deep the relative path reaches: "a\..\..\x" goes 1, then 0, then -1 and is
        // refused, while "a\..\x" stays at or above 0 and passes.
        for (size_t start = 0; start <= path.size();) {
            const size_t end = std::min(path.find_first_of("\\/", start), path.size());
            const std::string_view name = path.substr(start, end - start);
            if (name == ".." && --depth < 0)
                throw bvs::machine::PathOutsideDrive(std::string(path), "the setup's folder");
            // Empty names from doubled separators and "." leave the depth unchanged.
            if (!name.empty() && name != "." && name != "..") ++depth;
            start = end + 1;
        }
    }
    return AddBackslash(EngineFolder) + std::string(path);
}

std::string PlatformPath(std::string_view path) {
    const std::string full = AbsolutePath(path);
    if (full.empty() || full.front() != '/') return full;
    // The host form may lose a trailing separator, so one is added back when the Windows text
    // ended with one; this keeps folder paths recognisable to the platform layers.
    std::string host = toHostPath(full).string();
    if (isSep(full.back()) && host.back() != '/') host += '/';
    return host;
}

fs::path toHostPath(std::string_view windowsPath) {
    // A relative path is first placed below the engine folder, so it never resolves against the
    // host's current folder.
    if (isRelative(windowsPath) && !EngineFolder.empty())
        return toHostPath(AbsolutePath(windowsPath));
    return bvs::machine::toHost(windowsPath, bvs::machine::HostPathCase::Caseless);
}

std::string toEnginePath(const fs::path& hostPath) {
    return bvs::machine::toWindows(hostPath);
}

std::string AddBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '\\') out += '\\';
    return out;
}

std::string RemoveBackslash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string ExtractFilePath(std::string_view path) {
    return std::string(path.substr(0, nameStart(path)));
}

std::string ExtractFileName(std::string_view path) {
    return std::string(path.substr(nameStart(path)));
}

std::string ExtractFileExtNoDot(std::string_view path) {
    std::string name = ExtractFileName(path);
    // Only the last dot counts: "a.tar.gz" gives "gz", and a name with no dot gives "".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ExtractFileNameNoExt(std::string_view path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    std::string ext = name.substr(dot);
    // The extension text is searched from the front, so for "a.b.b" the ext ".b" is found at
    // position 1 and the result is "a.b".
    size_t at = name.find(ext);
    return name.erase(at, ext.size());
}

bool FileExistsAnsi(std::string_view path) try {
    if (path.empty()) return false;
    std::error_code ec;
    // The error_code form keeps a missing path from throwing; it reports no existence, and the
    // result is false.
    auto st = fs::status(toHostPath(path), ec);
    return fs::exists(st) && !fs::is_directory(st);
} catch (const bvs::machine::PathOutsideDrive&) {
    return false;
}

bool DirExistsAnsi(std::string_view path) try {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(toHostPath(path), ec);
} catch (const bvs::machine::PathOutsideDrive&) {
    return false;
}

namespace {

// Why a support file cannot be used ("" when it can), and whether that is because nothing stands
// under its name.
struct FileFault {
    std::string why;
    bool nothingThere = false;
};

FileFault supportFileFault(std::string_view path) try {
    const std::string why = bvs::machine::readFault(toHostPath(path));
    if (why.empty()) return {};
    // nothingThere is set only when the machine reports that no file stands under the name, which
    // lets NotRegularFileFault tell a missing file apart from a wrong kind of entry.
    return {PlatformPath(path) + " cannot be used: " + why, why == bvs::machine::kNoSuchFile};
} catch (const bvs::machine::PathOutsideDrive& outside) {
    // A link that leads out of the machine is no file of it: refused as well, with why.
    return {std::string(path) + " cannot be used: " + outside.what()};
}

} // namespace

std::string SupportFileFault(std::string_view path) {
    return supportFileFault(path).why;
}

std::string NotRegularFileFault(std::string_view path) {
    if (path.empty()) return {};
    FileFault fault = supportFileFault(path);
    // A name with nothing under it gives "" here, so the caller's own missing-file handling
    // applies.
    return fault.nothingThere ? std::string() : std::move(fault.why);
}

bool FolderExistsAnsi(std::string_view path) {
    return DirExistsAnsi(path);
}

bool ForceFoldersAnsi(std::string_view path) {
    if (path.empty()) return false;
    fs::path host = toHostPath(path);
    std::error_code ec;
    // Failures of creation are ignored; the answer comes from checking afterwards, so a folder
    // that already exists gives true.
    fs::create_directories(host, ec);
    return fs::is_directory(host, ec);
}

std::int64_t GetDriveFreeBytes(std::string_view path) {
    const auto space = bvs::machine::diskSpace(path);
    // A path on no drive of the machine yields no space value and reports 0.
    return space ? static_cast<std::int64_t>(space->freeToUser) : 0;
}

int GetScreenDpi() {
    // Without a running Qt GUI application there is no screen to ask.
    if (!qGuiApp) return -1;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : -1;
}

std::string DeepestExistingFolder(std::string_view path) {
    std::string folder(path);
    // "C:\x\y\" steps to "C:\x\" and then "C:\". If "C:\" is missing too, the next parent is "C:",
    // and "C:" then yields itself, so the loop ends and returns "C:".
    while (!DirExistsAnsi(folder)) {
        const std::string parent = ExtractFilePath(RemoveBackslash(folder));
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    return folder;
}

std::vector<std::string> MachineDrives() {
    std::vector<std::string> drives;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bvs::machine::root(), ec)) {
        const std::string name = entry.path().filename().string();
        // Only entries named "drive_" plus one letter, seven characters in all, that are folders
        // count; "drive_d" becomes "D:\".
        if (name.size() == 7 && name.rfind("drive_", 0) == 0 &&
            std::isalpha(static_cast<unsigned char>(name[6])) && entry.is_directory(ec))
            drives.push_back(std::string(1, upperChar(name[6])) + ":\\");
    }
    std::sort(drives.begin(), drives.end());
    return drives;
}

std::vector<std::string> ListSubfolders(std::string_view folder, bool deep) {
    std::vector<std::string> out;
    std::string base = RemoveBackslash(folder);
    for (const auto& e : listFolder(toHostPath(base))) {
        if (!e.folder) continue;
        std::string sub = base + "\\" + e.name;
        // With `deep`, the subfolder's own descendants are placed before it, matching the order
        // FindFiles gives for folders.
        if (deep) {
            auto inner = ListSubfolders(sub, true);
            out.insert(out.end(), inner.begin(), inner.end());
        }
        out.push_back(sub);
    }
    return out;
}

std::vector<std::string> FindFilesDeep(std::string_view mask, bool deep) {
    return FindFiles(mask, deep, false);
}

std::vector<std::string> ListFilesDeep(std::string_view mask, bool deep) {
    return FindFilesDeep(mask, deep);
}

bool MatchesFileMask(std::string_view name, std::string_view mask) {
    // These two masks skip matching entirely and accept any name, including names without a dot.
    if (mask == "*.*" || mask == "*") return true;
    // Wildcard matching that backtracks to the last "*" seen.
    size_t n = 0, m = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        // Characters are compared in upper case, and "?" takes any one character.
        if (m < mask.size() && (mask[m] == '?' || upperChar(mask[m]) == upperChar(name[n]))) {
            ++n, ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            // A "*" first matches nothing; the position after it in the name is remembered for
            // backtracking.
            star = m++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a "*", that star takes one more character and matching resumes
            // just after it. For "abc.txt" against "*.txt", the star grows until ".txt" lines up.
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc" matches "abc*".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::vector<std::string> FindFiles(std::string_view pattern, bool recurse, bool folders) {
    std::vector<std::string> out;
    // The pattern splits at its last separator: "C:\a\*.txt" searches folder "C:\a\" with mask
    // "*.txt".
    searchFolder(ExtractFilePath(pattern), ExtractFileName(pattern), recurse, folders, out,
                 nullptr);
    return out;
}

std::vector<std::string> FindAllFiles(std::string_view pattern, bool recurse, bool folders,
                                      const SearchReports& reports) {
    std::vector<std::string> out;
    searchFolder(ExtractFilePath(pattern), ExtractFileName(pattern), recurse, folders, out,
                 &reports);
    return out;
}

void ResetSearchCounter() {
    searchCounter = 0;
}

bool RemoveEntryBelow(std::string_view folder, std::string_view entry, EntryRemoval how) {
    // The entry must begin with the folder text exactly, case included, and be longer than it.
    if (folder.empty() || entry.size() <= folder.size() || entry.substr(0, folder.size()) != folder)
        return false;
    std::vector<std::string> parts;
    std::string part;
    std::string rest(entry.substr(folder.size()));
    // A closing separator is appended so the last name is flushed by the loop like every other
    // name.
    rest += '\\';
    for (char c : rest) {
        if (!isSep(c)) {
            part += c;
            continue;
        }
        // "." and ".." are refused so the walk cannot leave `folder`. "C:\a\" with "C:\a\b\c.txt"
        // gives the names "b" and "c.txt".
        if (part == "." || part == "..") return false;
        if (!part.empty()) parts.push_back(std::move(part));
        part.clear();
    }
    // An entry made only of separators below the folder names nothing to remove.
    if (parts.empty()) return false;
    // The named folder is opened as named; below it no link is followed.
    int fd = ::open(toHostPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each intermediate folder is opened relative to the previous one with O_NOFOLLOW; a link or
    // missing folder ends the walk with fd below 0.
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next =
            ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    const char* name = parts.back().c_str();
    bool removed;
    if (how == EntryRemoval::File) {
        struct stat st;
        // Only a non-link gets its mode widened (owner read and write, plus execute for a folder),
        // because changing the mode of a link would act on its target.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) {
            const mode_t normal = S_ISDIR(st.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR;
            ::fchmodat(fd, name, (st.st_mode & 07777) | normal, 0);
        }
        // Unlinking without AT_REMOVEDIR fails on a folder, so File removal never deletes a
        // folder.
        removed = ::unlinkat(fd, name, 0) == 0;
    } else {
        removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0;
    }
    ::close(fd);
    return removed;
}

void EmptyFolder(std::string_view folder, bool withSubfolders) try {
    std::string f = RemoveBackslash(folder);
    if (f.empty()) return;
    // O_NOFOLLOW makes opening fail when the folder itself is a link, so such a folder is left
    // untouched.
    int fd = ::open(toHostPath(f).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    emptyAt(fd, withSubfolders);
} catch (const bvs::machine::PathOutsideDrive&) {
    // A folder that a link leads out of the machine's drives to is left alone, as a link is.
}

bool RemoveFolder(std::string_view folder) try {
    std::string f = RemoveBackslash(folder);
    // rmdir removes only an empty folder; a folder with contents gives false.
    return !f.empty() && ::rmdir(toHostPath(f).c_str()) == 0;
} catch (const bvs::machine::PathOutsideDrive&) {
    return false;
}

void DeleteFileOnReboot(std::string_view path) {
    try {
        // Any exception while recording the deletion is swallowed; the file simply stays.
        bvs::machine::scheduleDeleteAtBoot(path);
    } catch (const std::exception&) {
        // A store that cannot be written leaves the file in place, as before.
    }
}

} // namespace kst
