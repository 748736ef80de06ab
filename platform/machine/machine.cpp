// Machine root, Windows path mapping and known folders. See machine.h.
#include "machine/machine.h"

#include "registry/registry.h"
#include "text/ascii.h"

#include <cctype>
#include <cstdlib>
#include <system_error>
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

// Appends one component to `base`, choosing an existing entry whose name matches without
// regard to case when the exact name does not exist.
fs::path appendCaseless(const fs::path& base, const std::string& name) {
    if (name == "." ) return base;
    if (name == "..") return base / "..";
    fs::path exact = base / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    if (fs::is_directory(base, ec)) {
        for (const auto& entry : fs::directory_iterator(base, ec)) {
            if (text::iequals(entry.path().filename().string(), name)) return entry.path();
        }
    }
    return exact;
}

struct ShellFolder {
    KnownFolder role;        // which known folder
    const char* shellName; // the name under "Shell Folders"
    bool common;           // HKLM (all users) rather than HKCU
};

constexpr ShellFolder kShellFolders[] = {
    {KnownFolder::AppData, "AppData", false},
    {KnownFolder::LocalAppData, "Local AppData", false},
    {KnownFolder::StartMenu, "Start Menu", false},
    {KnownFolder::Programs, "Programs", false},
    {KnownFolder::Desktop, "Desktop", false},
    {KnownFolder::Personal, "Personal", false},
    {KnownFolder::CommonAppData, "Common AppData", true},
    {KnownFolder::CommonStartMenu, "Common Start Menu", true},
    {KnownFolder::CommonPrograms, "Common Programs", true},
    {KnownFolder::CommonDesktop, "Common Desktop", true},
};

constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

} // namespace

fs::path root() {
    std::string dir = envOr("BVS_MACHINE", "");
    if (dir.empty()) {
        std::string xdg = envOr("XDG_DATA_HOME", "");
        if (xdg.empty()) xdg = envOr("HOME", "/tmp") + "/.local/share";
        dir = xdg + "/bvs-machine";
    }
    fs::path p(dir);
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

std::string userName() {
    std::string u = envOr("BVS_USER", "");
    if (u.empty()) u = envOr("USER", "user");
    return u;
}

fs::path toHost(std::string_view windowsPath) {
    if (windowsPath.empty()) return {};
    if (windowsPath.front() == '/') return fs::path(std::string(windowsPath));

    fs::path base;
    std::string_view rest = windowsPath;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
        base = root() / (std::string("drive_") + drive);
        rest.remove_prefix(2);
    } else if (rest.size() >= 2 && (rest[0] == '\\' && rest[1] == '\\')) {
        // A UNC path \\server\share\x has no drive on this machine: keep it below <root>/unc.
        base = root() / "unc";
    } else if (rest.front() == '\\') {
        base = root() / "drive_c";
    }
    fs::path out = base;
    for (const auto& part : splitComponents(rest)) {
        out = out.empty() ? fs::path(part) : appendCaseless(out, part);
    }
    if (out.empty() && !base.empty()) out = base;
    return out;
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
            for (char c : rest.substr(rest.size() > 7 ? 8 : 7)) out += (c == '/') ? '\\' : c;
            if (out.size() > 3 && out.back() == '\\') out.pop_back();
            return out;
        }
    }
    return h;
}

std::string knownFolder(KnownFolder folder) {
    const std::string profile = "C:\\Users\\" + userName();
    switch (folder) {
    case KnownFolder::ProgramFiles: return "C:\\Program Files";
    case KnownFolder::Windows: return "C:\\Windows";
    case KnownFolder::System: return "C:\\Windows\\System32";
    case KnownFolder::CommonAppData: return "C:\\ProgramData";
    case KnownFolder::AppData: return profile + "\\AppData\\Roaming";
    case KnownFolder::LocalAppData: return profile + "\\AppData\\Local";
    case KnownFolder::StartMenu: return profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
    case KnownFolder::Programs:
        return profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    case KnownFolder::CommonStartMenu: return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    case KnownFolder::CommonPrograms:
        return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    case KnownFolder::Desktop: return profile + "\\Desktop";
    case KnownFolder::CommonDesktop: return "C:\\Users\\Public\\Desktop";
    case KnownFolder::Personal: return profile + "\\Documents";
    case KnownFolder::Profile: return profile;
    case KnownFolder::Temp: {
        std::string t = envOr("TMPDIR", "/tmp");
        while (t.size() > 1 && t.back() == '/') t.pop_back();
        return t;
    }
    }
    return {};
}

fs::path knownFolderHost(KnownFolder folder) {
    fs::path p = toHost(knownFolder(folder));
    std::error_code ec;
    fs::create_directories(p, ec);
    if (folder != KnownFolder::Temp) seedShellFolders();
    return p;
}

void seedShellFolders() {
    reg::Registry r;
    for (const auto& folder : kShellFolders) {
        const reg::Root root = folder.common ? reg::Root::HKLM : reg::Root::HKCU;
        if (!r.get(root, kShellFoldersKey, folder.shellName))
            r.setValue(root, kShellFoldersKey, folder.shellName,
                       reg::Value::sz(knownFolder(folder.role)));
    }
}

} // namespace bvs::machine
