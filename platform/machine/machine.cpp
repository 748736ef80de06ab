// Machine root, Windows path mapping and known folders. See machine.h.
#include "machine/machine.h"

#include "text/ascii.h"

#include <algorithm>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <set>
#include <sys/statvfs.h>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace bvs::machine {
namespace {

std::string envOr(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string(fallback);
}

// Splits Windows path text at both kinds of separator, dropping empty parts.
std::vector<std::string> splitComponents(std::string_view s) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

// An entry of a folder: the name it has there and whether it is a symbolic link.
struct Entry {
    std::string name;
    bool link = false;
};

// The entry of `folder` that `name` names: the exact name when it exists, else an existing entry
// whose name matches without regard to case, else the name as written (and no link).
Entry findCaseless(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    const auto exact = fs::symlink_status(folder / name, ec);
    if (fs::exists(exact)) return {name, fs::is_symlink(exact)};
    if (fs::is_directory(folder, ec)) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::string found = entry.path().filename().string();
            if (text::iequals(found, name)) return {std::move(found), entry.is_symlink(ec)};
        }
    }
    return {name, false};
}

// Appends one component to `base`, choosing an existing entry whose name matches without
// regard to case when the exact name does not exist.
fs::path appendCaseless(const fs::path& base, const std::string& name) {
    if (name == ".") return base;
    if (name == "..") return base / "..";
    return base / findCaseless(base, name).name;
}

// How many links one path may pass through, as the host allows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// The links of one path lead round in a circle (or through more links than the host follows).
struct LinkLoop {};

// `path` (absolute) as the host resolves it: every link among its existing components followed
// (a relative target from the link's folder, a link to a link in turn, a link to nothing too,
// as a write through it would make its target), "." and ".." taken as the host takes them.
// From the first component that does not exist on, the rest is kept as written, its ".."
// resolved in the text. `hops` counts the links followed, across calls.
fs::path followLinks(const fs::path& path, int& hops) {
    std::vector<std::string> todo; // the components still to walk, the next one last
    auto push = [&todo](const fs::path& p) {
        std::vector<std::string> parts;
        for (const auto& part : p.relative_path())
            parts.push_back(part.string());
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(path);
    fs::path out = "/";
    bool missing = false;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            out = out.parent_path();
            continue;
        }
        fs::path next = out / part;
        struct stat st {};
        if (!missing && ::lstat(next.c_str(), &st) != 0) {
            missing = true;
        } else if (!missing && S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinks) throw LinkLoop{};
            std::error_code ec;
            const fs::path target = fs::read_symlink(next, ec);
            if (!ec) {
                push(target);
                if (target.is_absolute()) out = "/";
                continue;
            }
        }
        out = std::move(next);
    }
    return out;
}

// Where the drives of a machine lie on the host, as followLinks gives each place: the drive
// folders and the network folder in the machine root, and wherever the drive and share folders
// that are links themselves lead (a drive moved to another disk for room).
class DrivePlaces {
  public:
    explicit DrivePlaces(const fs::path& root) : root_(root) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_, ec)) {
            const std::string name = entry.path().filename().string();
            if (isDriveFolder(name) && entry.is_symlink(ec)) add(entry.path(), true);
            if (name != "unc") continue;
            if (entry.is_symlink(ec)) add(entry.path(), false);
            for (const auto& server : fs::directory_iterator(entry.path(), ec)) {
                if (server.is_symlink(ec)) add(server.path(), true);
                std::error_code inner;
                for (const auto& share : fs::directory_iterator(server.path(), inner))
                    if (share.is_symlink(inner)) add(share.path(), true);
            }
        }
    }

    /// Whether a host path (as followLinks gives it) lies in a drive or below a share.
    bool holds(const fs::path& path) const {
        const fs::path rel = path.lexically_relative(root_);
        if (!rel.empty() && rel != ".") {
            const std::string first = rel.begin()->string();
            if (first == "unc" && std::next(rel.begin()) != rel.end()) return true;
            if (isDriveFolder(first)) return true;
        }
        return std::any_of(places_.begin(), places_.end(), [&](const Place& place) {
            const fs::path below = path.lexically_relative(place.at);
            return !below.empty() && *below.begin() != ".." && (place.itself || below != ".");
        });
    }

    /// Where the folders that are links lead.
    std::vector<fs::path> targets() const {
        std::vector<fs::path> out;
        for (const Place& place : places_)
            out.push_back(place.at);
        return out;
    }

  private:
    // A folder a link leads to; `itself` when the folder counts too, not just what lies below
    // it (the network folder holds no share of its own).
    struct Place {
        fs::path at;
        bool itself;
    };

    static bool isDriveFolder(const std::string& name) {
        return name.size() == 7 && name.compare(0, 6, "drive_") == 0 && name[6] >= 'a' &&
               name[6] <= 'z';
    }
    void add(const fs::path& link, bool itself) {
        try {
            int hops = 0;
            places_.push_back({followLinks(link, hops), itself});
        } catch (const LinkLoop&) {
            // a drive whose link leads round in a circle lies nowhere
        }
    }

    fs::path root_;             ///< the machine root, links followed
    std::vector<Place> places_; ///< where the drive, network and share folders that are links lead
};

// The walk of a Windows path below its drive folder: the host path as it is returned (each
// component by the name it has there, links kept), and where that path leads once its links
// are followed, in which the next component is looked up. The drive folder itself and, of a
// network path, the server and share folders (the first `driveParts` components) may be links
// that lead anywhere; a link below them must lead into the machine's drives.
class DriveWalk {
  public:
    DriveWalk(std::string_view windowsPath, fs::path base, std::string windowsBase,
              size_t driveParts)
        : path_(windowsPath), out_(std::move(base)), at_(out_), windows_(std::move(windowsBase)),
          driveParts_(driveParts) {
        struct stat st {};
        if (::lstat(out_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) follow(false);
    }

    void append(const std::string& name) {
        const Entry entry = findCaseless(at_, name);
        out_ /= entry.name;
        at_ /= entry.name;
        windows_ += (windows_.empty() || windows_.back() == '\\' ? "" : "\\") + entry.name;
        const bool inDrive = ++walked_ > driveParts_;
        if (entry.link) follow(inDrive);
    }

    const fs::path& host() const { return out_; }

  private:
    // Follows the link the walk stands on; with `held`, refuses the path when the link leads
    // out of the drives.
    void follow(bool held) {
        const std::string link = "the link \"" + windows_ + "\"";
        try {
            at_ = followLinks(fs::absolute(at_), hops_);
            if (held && !places_) {
                int hops = 0;
                places_.emplace(followLinks(fs::absolute(root()), hops));
            }
        } catch (const LinkLoop&) {
            throw PathOutsideDrive(path_, "the machine's drives: " + link +
                                              " leads round in a circle of links");
        }
        if (held && !places_->holds(at_))
            throw PathOutsideDrive(path_, "the machine's drives: " + link + " leads to \"" +
                                              at_.string() + "\"");
    }

    std::string path_;                  // the Windows path, for a refusal
    fs::path out_;                      // the host path so far
    fs::path at_;                       // where it leads
    std::string windows_;               // the Windows path so far, to name a link
    size_t driveParts_;                 // the components that stand for the drive
    size_t walked_ = 0;                 // the components appended so far
    std::optional<DrivePlaces> places_; // where the drives lie, once a link below one is met
    int hops_ = 0;
};

// The folders that known folders lie below (see baseFolder).
enum class Base {
    Drive,
    Windows,
    ProgramFiles,
    ProgramData,
    Users,
    Public,
    Profile,
    Roaming,
    Local
};

// Where a known folder lies, the code by which the shell names it, and the name it has under
// "Shell Folders" (HKLM for the common folders, HKCU for the others) when Windows lists it there.
struct FolderRow {
    KnownFolder role;      // which known folder
    int csidl;             // Windows' shell folder code, -1 when it has none
    Base base;             // the folder it lies below
    const char* below;     // its path below that folder ("" for the folder itself)
    const char* shellName; // its name under "Shell Folders", nullptr when not listed there
    bool common;           // listed under HKLM (all users) rather than HKCU
};

constexpr FolderRow kFolders[] = {
    {KnownFolder::ProgramFiles, 0x26, Base::Drive, "Program Files", nullptr, false},
    {KnownFolder::CommonFiles, 0x2B, Base::ProgramFiles, "Common Files", nullptr, false},
    {KnownFolder::Windows, 0x24, Base::Windows, "", nullptr, false},
    {KnownFolder::System, 0x25, Base::Windows, "System32", nullptr, false},
    {KnownFolder::Fonts, 0x14, Base::Windows, "Fonts", "Fonts", false},
    {KnownFolder::CommonAppData, 0x23, Base::ProgramData, "", "Common AppData", true},
    {KnownFolder::AppData, 0x1A, Base::Roaming, "", "AppData", false},
    {KnownFolder::LocalAppData, 0x1C, Base::Local, "", "Local AppData", false},
    {KnownFolder::StartMenu, 0x0B, Base::Roaming, "Microsoft\\Windows\\Start Menu", "Start Menu",
     false},
    {KnownFolder::Programs, 0x02, Base::Roaming, "Microsoft\\Windows\\Start Menu\\Programs",
     "Programs", false},
    {KnownFolder::Startup, 0x07, Base::Roaming, "Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "Startup", false},
    {KnownFolder::AdminTools, 0x30, Base::Roaming,
     "Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools", "Administrative Tools",
     false},
    {KnownFolder::CommonStartMenu, 0x16, Base::ProgramData, "Microsoft\\Windows\\Start Menu",
     "Common Start Menu", true},
    {KnownFolder::CommonPrograms, 0x17, Base::ProgramData,
     "Microsoft\\Windows\\Start Menu\\Programs", "Common Programs", true},
    {KnownFolder::CommonStartup, 0x18, Base::ProgramData,
     "Microsoft\\Windows\\Start Menu\\Programs\\Startup", "Common Startup", true},
    {KnownFolder::CommonAdminTools, 0x2F, Base::ProgramData,
     "Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools",
     "Common Administrative Tools", true},
    {KnownFolder::Desktop, 0x10, Base::Profile, "Desktop", "Desktop", false},
    {KnownFolder::CommonDesktop, 0x19, Base::Public, "Desktop", "Common Desktop", true},
    {KnownFolder::Personal, 0x05, Base::Profile, "Documents", "Personal", false},
    {KnownFolder::CommonDocuments, 0x2E, Base::Public, "Documents", "Common Documents", true},
    {KnownFolder::Favorites, 0x06, Base::Profile, "Favorites", "Favorites", false},
    {KnownFolder::CommonFavorites, 0x1F, Base::Profile, "Favorites", nullptr, false},
    {KnownFolder::MyMusic, 0x0D, Base::Profile, "Music", "My Music", false},
    {KnownFolder::CommonMusic, 0x35, Base::Public, "Music", "CommonMusic", true},
    {KnownFolder::MyPictures, 0x27, Base::Profile, "Pictures", "My Pictures", false},
    {KnownFolder::CommonPictures, 0x36, Base::Public, "Pictures", "CommonPictures", true},
    {KnownFolder::MyVideo, 0x0E, Base::Profile, "Videos", "My Video", false},
    {KnownFolder::CommonVideo, 0x37, Base::Public, "Videos", "CommonVideo", true},
    {KnownFolder::Recent, 0x08, Base::Roaming, "Microsoft\\Windows\\Recent", "Recent", false},
    {KnownFolder::SendTo, 0x09, Base::Roaming, "Microsoft\\Windows\\SendTo", "SendTo", false},
    {KnownFolder::Templates, 0x15, Base::Roaming, "Microsoft\\Windows\\Templates", "Templates",
     false},
    {KnownFolder::NetHood, 0x13, Base::Roaming, "Microsoft\\Windows\\Network Shortcuts", "NetHood",
     false},
    {KnownFolder::PrintHood, 0x1B, Base::Roaming, "Microsoft\\Windows\\Printer Shortcuts",
     "PrintHood", false},
    {KnownFolder::Cookies, 0x21, Base::Roaming, "Microsoft\\Windows\\Cookies", "Cookies", false},
    {KnownFolder::InternetCache, 0x20, Base::Local, "Microsoft\\Windows\\Temporary Internet Files",
     "Cache", false},
    {KnownFolder::CdBurnArea, 0x3B, Base::Local, "Microsoft\\Windows\\Burn\\Burn", "CD Burning",
     false},
    {KnownFolder::Profile, 0x28, Base::Profile, "", nullptr, false},
    {KnownFolder::Profiles, 0x3E, Base::Users, "", nullptr, false},
};

const FolderRow* rowOf(KnownFolder role) {
    for (const auto& row : kFolders)
        if (row.role == role) return &row;
    return nullptr;
}

std::string baseFolder(Base base) {
    const std::string profile = "C:\\Users\\" + userName();
    switch (base) {
    case Base::Drive:
        return "C:";
    case Base::Windows:
        return "C:\\Windows";
    case Base::ProgramFiles:
        return "C:\\Program Files";
    case Base::ProgramData:
        return "C:\\ProgramData";
    case Base::Users:
        return "C:\\Users";
    case Base::Public:
        return "C:\\Users\\Public";
    case Base::Profile:
        return profile;
    case Base::Roaming:
        return profile + "\\AppData\\Roaming";
    case Base::Local:
        return profile + "\\AppData\\Local";
    }
    return {};
}

// The machine root as the environment names it, without creating anything: the folder itself,
// however it ends ("root/" and "root/." name "root", whose parent is made as any folder). Only
// its end is taken off: a ".." inside the path is left to the file system, which follows links
// before it.
fs::path rootPath() {
    std::string dir = envOr("BVS_MACHINE", "");
    if (dir.empty()) {
        std::string xdg = envOr("XDG_DATA_HOME", "");
        if (xdg.empty()) xdg = envOr("HOME", "/tmp") + "/.local/share";
        dir = xdg + "/bvs-machine";
    }
    fs::path root = dir;
    while ((!root.has_filename() || root.filename() == ".") && !root.parent_path().empty() &&
           root.parent_path() != root)
        root = root.parent_path();
    return root;
}

} // namespace

fs::path root() {
    fs::path p = rootPath();
    std::error_code ec;
    // The machine holds the registry with its passwords: a root made here is its owner's alone.
    if (!fs::exists(p, ec)) {
        if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
        ::mkdir(p.c_str(), 0700);
    }
    layOutStandardTree();
    return p;
}

void layOutStandardTree() {
    // Laying out maps Windows paths, which comes back here through root(): the key is taken
    // before the folders are made, and the lock lets this thread in again while others wait.
    static std::recursive_mutex lock;
    static std::set<std::pair<std::string, std::string>> laidOut; // (machine root, user)
    std::lock_guard guard(lock);
    if (!laidOut.emplace(rootPath().string(), userName()).second) return;
    std::error_code ec;
    fs::create_directories(toHost("C:\\"), ec);
    for (const auto& row : kFolders)
        fs::create_directories(toHost(knownFolder(row.role)), ec);
    fs::create_directories(knownFolder(KnownFolder::Temp), ec);
}

std::string userName() {
    std::string u = envOr("BVS_USER", "");
    if (u.empty()) u = envOr("USER", "user");
    return u;
}

PathOutsideDrive::PathOutsideDrive(std::string path, std::string_view outside)
    : std::runtime_error("The path \"" + path + "\" leads outside " + std::string(outside)),
      path_(std::move(path)) {}

RelativePath::RelativePath(std::string path)
    : PathOutsideDrive(std::move(path), "the machine: a relative path names no folder of it") {}

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool startsWithDrive(std::string_view path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

} // namespace

bool isRelativePath(std::string_view path) {
    return !path.empty() && !isSeparator(path.front()) && !startsWithDrive(path);
}

bool isFullPath(std::string_view path) {
    if (startsWithDrive(path)) return path.size() >= 3 && isSeparator(path[2]);
    if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') return !isSeparator(path[2]);
    return !path.empty() && path.front() == '/';
}

namespace {

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The first "$NAME$" in the text, "" when there is none.
std::string variableReference(std::string_view text) {
    for (size_t open = text.find('$'); open != std::string_view::npos;
         open = text.find('$', open + 1)) {
        const size_t close = text.find('$', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && std::all_of(name.begin(), name.end(), isNameCharacter))
            return std::string(text.substr(open, close - open + 1));
    }
    return {};
}

// Why Windows could not make a file or folder of this name, "" when it could.
std::string nameFault(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            return std::string("a name holds the control character 0x") + hex[(c >> 4) & 0xF] +
                   hex[c & 0xF] + ", which Windows does not allow in a name";
        }
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return "the name \"" + std::string(name) + "\" holds " + c +
                   ", which Windows does not allow in a name (< > : \" | ? *)";
    }
    if (name.back() == '.' || name.back() == ' ')
        return "the name \"" + std::string(name) +
               "\" ends in a dot or a blank, which Windows drops from a name";
    // A device name stays one with an extension ("CON.txt") and with blanks before it.
    std::string_view device = name.substr(0, name.find('.'));
    while (!device.empty() && device.back() == ' ')
        device.remove_suffix(1);
    const bool numbered =
        device.size() == 4 && device[3] >= '1' && device[3] <= '9' &&
        (text::iequals(device.substr(0, 3), "COM") || text::iequals(device.substr(0, 3), "LPT"));
    if (numbered || text::iequals(device, "CON") || text::iequals(device, "PRN") ||
        text::iequals(device, "AUX") || text::iequals(device, "NUL"))
        return "the name \"" + std::string(name) +
               "\" is a device of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9)";
    return {};
}

} // namespace

std::string fullPathFault(std::string_view path) {
    const std::string notFull = "not a full path: it begins with no drive (C:\\...), network "
                                "share (\\\\server\\share\\...) or host folder (/...)";
    if (path.empty()) return "it names no folder";
    if (const std::string reference = variableReference(path); !reference.empty())
        return reference + " is no variable the script defined: it stays as written";
    if (isRelativePath(path)) return notFull;
    if (path.front() == '/') return {};
    const bool network = isSeparator(path[0]) && path.size() >= 2 && isSeparator(path[1]);
    if (network && path.size() >= 3 && (path[2] == '.' || path[2] == '?') &&
        (path.size() == 3 || isSeparator(path[3])))
        return "a device or long-path name (\\\\.\\ or \\\\?\\) names no folder of the "
               "machine's drives: name it as C:\\... or \\\\server\\share\\...";
    if (!isFullPath(path)) return notFull;
    const std::vector<std::string> parts = splitComponents(path.substr(network ? 0 : 2));
    if (network && parts.size() < 2)
        return "a network path names a server and its share: \\\\server\\share\\...";
    for (const auto& part : parts)
        if (part != "." && part != "..")
            if (std::string why = nameFault(part); !why.empty()) return why;
    try {
        toHost(path);
    } catch (const PathOutsideDrive& e) {
        return e.what();
    }
    return {};
}

fs::path toHost(std::string_view windowsPath, HostPathCase hostCase) {
    if (windowsPath.empty()) return {};
    if (isRelativePath(windowsPath)) throw RelativePath(std::string(windowsPath));
    if (windowsPath.front() == '/') {
        // A host path, as the setup writes its own folders into scripts ("/tmp\\kst1\\x"):
        // its backslashes separate components too.
        if (hostCase == HostPathCase::AsWritten) {
            std::string path(windowsPath);
            std::replace(path.begin(), path.end(), '\\', '/');
            return path;
        }
        fs::path out = "/";
        for (const auto& part : splitComponents(windowsPath))
            out = appendCaseless(out, part);
        return out;
    }

    std::string_view rest = windowsPath;
    fs::path base;
    std::string windowsBase;
    size_t kept = 0; // components ".." never takes back: a network path's server and share
    std::vector<std::string> parts;
    if (startsWithDrive(rest)) {
        char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
        base = root() / (std::string("drive_") + drive);
        windowsBase = std::string(1, static_cast<char>(std::toupper(drive))) + ":\\";
        rest.remove_prefix(2);
        parts = splitComponents(rest);
    } else if (rest.size() >= 2 && (rest[0] == '\\' && rest[1] == '\\')) {
        // A UNC path \\server\share\x has no drive on this machine: keep it below <root>/unc.
        // Its server and share stand for its drive: no "." or ".." names them or climbs above.
        base = root() / "unc";
        windowsBase = "\\\\";
        parts = splitComponents(rest);
        kept = std::min<size_t>(parts.size(), 2);
        for (size_t i = 0; i < kept; ++i)
            if (parts[i] == "." || parts[i] == "..")
                throw PathOutsideDrive(std::string(windowsPath), "its network share");
    } else {
        base = root() / "drive_c"; // "\x" lies on drive C:
        windowsBase = "C:\\";
        parts = splitComponents(rest);
    }
    // Resolved in the text, as Windows resolves them, before anything is looked up: a link on
    // the way cannot carry a ".." elsewhere, and the path stays below its drive folder.
    std::vector<std::string> resolved;
    for (auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            if (resolved.size() <= kept)
                throw kept ? PathOutsideDrive(std::string(windowsPath), "its network share")
                           : PathOutsideDrive(std::string(windowsPath));
            resolved.pop_back();
            continue;
        }
        resolved.push_back(std::move(part));
    }
    DriveWalk walk(windowsPath, std::move(base), std::move(windowsBase), kept);
    for (const auto& part : resolved)
        walk.append(part);
    return walk.host();
}

std::vector<fs::path> machineLocations() {
    int hops = 0;
    try {
        const fs::path machine = followLinks(fs::absolute(root()), hops);
        std::vector<fs::path> out = DrivePlaces(machine).targets();
        out.insert(out.begin(), machine);
        return out;
    } catch (const LinkLoop&) {
        return {};
    }
}

std::string toWindows(const fs::path& hostPath) {
    const std::string r = (root() / "").string();
    const std::string h = hostPath.string();
    if (h.compare(0, r.size(), r) == 0) {
        std::string rest = h.substr(r.size());
        if (rest.size() >= 7 && rest.compare(0, 6, "drive_") == 0 &&
            (rest.size() == 7 || rest[7] == '/')) {
            std::string out;
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(rest[6])));
            out += ":\\";
            for (char c : rest.substr(rest.size() > 7 ? 8 : 7))
                out += (c == '/') ? '\\' : c;
            if (out.size() > 3 && out.back() == '\\') out.pop_back();
            return out;
        }
    }
    return h;
}

std::string knownFolder(KnownFolder folder) {
    if (folder == KnownFolder::Temp) {
        std::string t = envOr("TMPDIR", "/tmp");
        while (t.size() > 1 && t.back() == '/')
            t.pop_back();
        return t;
    }
    const FolderRow* row = rowOf(folder);
    if (!row) return {};
    const std::string base = baseFolder(row->base);
    return *row->below ? base + "\\" + row->below : base;
}

std::optional<KnownFolder> knownFolderByCsidl(int csidl) {
    if (csidl == 0x00) csidl = 0x10; // the desktop is its folder
    for (const auto& row : kFolders)
        if (row.csidl == csidl) return row.role;
    return std::nullopt;
}

fs::path knownFolderHost(KnownFolder folder) {
    fs::path p = toHost(knownFolder(folder));
    std::error_code ec;
    fs::create_directories(p, ec);
    if (folder != KnownFolder::Temp) {
        seedFreshMachine();
        seedShellFolders();
    }
    return p;
}

std::vector<ShellFolderValue> shellFolderValues() {
    std::vector<ShellFolderValue> values;
    for (const auto& row : kFolders)
        if (row.shellName) values.push_back({row.role, row.shellName, row.common});
    return values;
}

std::optional<DiskSpace> diskSpace(std::string_view path) try {
    // The drive the path names must exist on this machine; a host path lies on the host's "/".
    fs::path drive;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        drive = toHost(path.substr(0, 2));
    else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        drive = root() / "unc";
    else if (!path.empty() && path[0] == '\\')
        drive = root() / "drive_c";
    std::error_code ec;
    if (!drive.empty() && !fs::is_directory(drive, ec)) return std::nullopt;

    fs::path host = toHost(path);
    while (!host.empty() && !fs::exists(host, ec) && host != host.parent_path())
        host = host.parent_path();
    struct statvfs sv;
    if (host.empty() || ::statvfs(host.c_str(), &sv) != 0) return std::nullopt;
    return DiskSpace{std::uint64_t(sv.f_bavail) * sv.f_frsize,
                     std::uint64_t(sv.f_blocks) * sv.f_frsize};
} catch (const PathOutsideDrive&) {
    return std::nullopt; // no volume of the machine holds it
}

} // namespace bvs::machine
