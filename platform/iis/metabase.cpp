// The machine's IIS metabase in the registry (see metabase.h).
#include "iis/metabase.h"

#include "machine/machine.h"
#include "machine/profile.h"
#include "text/ascii.h"

#include <algorithm>
#include <filesystem>

namespace bvs::iis {
namespace {

// Every object path maps to a key below this one under HKLM; INetStp is the only key the code
// writes outside it.
constexpr std::string_view kBase = "SYSTEM\\BVSMachine\\Metabase";
constexpr reg::Root kRoot = reg::Root::HKLM;

// Splits on '/' and drops empty pieces: "/LM//W3SVC/" gives {"LM","W3SVC"}, and "" or "/" gives an
// empty list. The `<=` lets the last piece be taken when no slash follows it.
std::vector<std::string> parts(std::string_view path) {
    std::vector<std::string> list;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > pos) list.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return list;
}

// "LM/W3SVC/1" becomes kBase\LM\W3SVC\1, and an empty path gives kBase itself.
std::string keyOf(std::string_view path) {
    std::string key(kBase);
    for (const auto& p : parts(path))
        key += "\\" + p;
    return key;
}

void keep(reg::Registry& r, std::string_view path, std::string_view name, const reg::Value& v) {
    // Writes only a missing value, so running seed again never overwrites a value that was changed
    // since.
    if (!r.get(kRoot, keyOf(path), name)) r.setValue(kRoot, keyOf(path), name, v);
}

std::optional<long> number(const std::string& text) {
    // Only plain digit strings count: "12a", "-1" and "" give nullopt, as does a number too large
    // for stol.
    if (text.empty() || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    try {
        return std::stol(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool installed() {
    reg::Registry r;
    return r.keyExists(kRoot, kInetStpKey) && r.keyExists(kRoot, keyOf(kWebService));
}

void seed() {
    reg::Registry r;
    const std::string wwwRoot = "C:\\Inetpub\\wwwroot";
    std::error_code ec;
    // The error_code overload does not throw, so a directory that cannot be created does not stop
    // the seeding.
    std::filesystem::create_directories(machine::toHost(wwwRoot), ec);
    const auto keepStp = [&](std::string_view name, const reg::Value& v) {
        if (!r.get(kRoot, kInetStpKey, name)) r.setValue(kRoot, kInetStpKey, name, v);
    };
    keepStp("MajorVersion", reg::Value::dword(6));
    keepStp("MinorVersion", reg::Value::dword(0));
    keepStp("PathWWWRoot", reg::Value::sz(wwwRoot));
    keepStp("InstallPath", reg::Value::sz("C:\\Windows\\system32\\inetsrv"));

    const auto object = [&](std::string_view path, std::string_view cls) {
        // The key is created first and the class is written only when it is missing. Parents are
        // seeded before their children, for example LM before LM/W3SVC.
        r.createKey(kRoot, keyOf(path));
        keep(r, path, "KeyType", reg::Value::sz(cls));
    };
    object("LM", "IIsComputer");
    object(kWebService, "IIsWebService");
    keep(r, kWebService, "AnonymousUserName", reg::Value::sz("IUSR_" + machine::computerName()));
    keep(r, kWebService, "AccessRead", reg::Value::sz("True"));
    keep(r, kWebService, "DefaultDoc", reg::Value::sz("Default.htm,Default.asp,index.htm"));
    object("LM/W3SVC/AppPools", "IIsApplicationPools");
    object("LM/W3SVC/AppPools/DefaultAppPool", "IIsApplicationPool");
    object("LM/W3SVC/1", "IIsWebServer");
    keep(r, "LM/W3SVC/1", "ServerComment", reg::Value::sz("Default Web Site"));
    keep(r, "LM/W3SVC/1", "ServerBindings", reg::Value::multi({":80:"}));
    keep(r, "LM/W3SVC/1", "ServerState", reg::Value::dword(Started));
    object("LM/W3SVC/1/Root", "IIsWebVirtualDir");
    keep(r, "LM/W3SVC/1/Root", "Path", reg::Value::sz(wwwRoot));
    keep(r, "LM/W3SVC/1/Root", "AppPoolId", reg::Value::sz("DefaultAppPool"));
}

bool exists(std::string_view path) {
    return reg::Registry().keyExists(kRoot, keyOf(path));
}

std::optional<std::string> objectClass(std::string_view path) {
    reg::Registry r;
    if (!r.keyExists(kRoot, keyOf(path))) return std::nullopt;
    // An object whose key has no KeyType value gives an empty class rather than nullopt.
    return r.getText(kRoot, keyOf(path), "KeyType").value_or("");
}

bool create(std::string_view path, std::string_view cls) {
    auto list = parts(path);
    if (list.empty()) return false;
    reg::Registry r;
    std::string parent(kBase);
    for (size_t i = 0; i + 1 < list.size(); ++i)
        parent += "\\" + list[i];
    if (!r.keyExists(kRoot, parent)) return false;
    r.createKey(kRoot, keyOf(path));
    // Unlike seed, this replaces the KeyType of an object that already exists. The result is the
    // result of writing the class, since createKey's result is not checked.
    return r.setValue(kRoot, keyOf(path), "KeyType", reg::Value::sz(cls)) == reg::ERROR_SUCCESS;
}

bool remove(std::string_view path) {
    // An empty path would map to kBase itself, so "" and "/" are refused rather than deleting the
    // whole metabase.
    if (parts(path).empty()) return false;
    return reg::Registry().deleteTree(kRoot, keyOf(path)) == reg::ERROR_SUCCESS;
}

std::vector<std::string> children(std::string_view path) {
    std::vector<std::string> names;
    reg::Registry().enumKeys(kRoot, keyOf(path), names);
    // Numeric names come first, by value, and then the others. Two non-numeric names compare
    // equal, so the stable sort keeps them in the order enumKeys gave. Example: "Filters", "10",
    // "2" becomes "2", "10", "Filters".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        auto na = number(a), nb = number(b);
        if (na && nb) return *na < *nb;
        return na.has_value() && !nb.has_value();
    });
    return names;
}

std::optional<reg::Value> get(std::string_view path, std::string_view property) {
    reg::Registry r;
    if (!r.keyExists(kRoot, keyOf(path))) return std::nullopt;
    auto list = parts(path);
    // Looks at the object, then each ancestor, dropping the last part each time until none is
    // left; kBase itself is never consulted. Example: AnonymousUserName asked of LM/W3SVC/1/Root
    // is found at LM/W3SVC.
    while (!list.empty()) {
        std::string key(kBase);
        for (const auto& p : list)
            key += "\\" + p;
        if (auto v = r.get(kRoot, key, property)) return v;
        list.pop_back();
    }
    return std::nullopt;
}

bool set(std::string_view path, std::string_view property, const reg::Value& value) {
    reg::Registry r;
    // An empty property name is refused, as is an object that does not exist.
    if (property.empty() || !r.keyExists(kRoot, keyOf(path))) return false;
    return r.setValue(kRoot, keyOf(path), property, value) == reg::ERROR_SUCCESS;
}

bool setFlag(std::string_view path, std::string_view property, bool value) {
    return set(path, property, reg::Value::sz(value ? "True" : "False"));
}

std::string dump() {
    std::string out;
    reg::Registry r;
    // A generic lambda cannot name itself, so it receives itself as `self` to recurse. Children
    // follow their parent in the order that children() gives.
    const auto walk = [&](const auto& self, const std::string& path) -> void {
        out += "[" + path + "]\n";
        std::vector<reg::Value> values;
        r.enumValues(kRoot, keyOf(path), values);
        for (const auto& v : values) {
            std::string text = v.type == reg::Type::MultiSz ? "" : v.asText();
            // List values are joined with '|': the bindings {":80:", ":8443:"} print as
            // ":80:|:8443:".
            if (v.type == reg::Type::MultiSz)
                for (size_t i = 0; i < v.strings.size(); ++i)
                    text += (i ? "|" : "") + v.strings[i];
            out += "  " + v.name + " = " + text + "\n";
        }
        for (const auto& child : children(path))
            self(self, path + "/" + child);
    };
    // Without an LM object the dump is empty.
    if (exists("LM")) walk(walk, "LM");
    return out;
}

} // namespace bvs::iis
