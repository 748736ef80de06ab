// The product registration. See registration.h and installer.h for the places.
#include "msi/registration.h"

#include "msi/guid.h"
#include "text/ascii.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace bvs::msi {
namespace {

using reg::Root;

// Each of these roots is joined to a product or component code by the helpers below.
constexpr const char* kMachineProducts = "SOFTWARE\\Classes\\Installer\\Products";
constexpr const char* kUserProducts = "Software\\Microsoft\\Installer\\Products";
constexpr const char* kUserData =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18";
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct Key {
    Root root;
    std::string path;
};

// Per-machine products go under HKLM and per-user ones under HKCU, keyed by the packed product
// code.
Key productKey(bool perMachine, std::string_view productCode) {
    return {perMachine ? Root::HKLM : Root::HKCU,
            std::string(perMachine ? kMachineProducts : kUserProducts) + "\\" +
                packGuid(productCode)};
}

// This path is always under HKLM's S-1-5-18 tree, whichever way the product was installed.
std::string userDataProduct(std::string_view productCode) {
    return std::string(kUserData) + "\\Products\\" + packGuid(productCode);
}

// Unlike the product key, the uninstall key uses the product code as given, not packed.
Key uninstallKey(bool perMachine, std::string_view productCode) {
    return {perMachine ? Root::HKLM : Root::HKCU,
            std::string(kUninstall) + "\\" + std::string(productCode)};
}

std::string componentKey(std::string_view componentId) {
    return std::string(kUserData) + "\\Components\\" + packGuid(componentId);
}

// A path without a backslash gives rfind npos, so substr returns the whole path.
std::string parentOf(const std::string& path) {
    return path.substr(0, path.rfind('\\'));
}

// "1.2.3" as the installer's version number: major << 24 | minor << 16 | build.
uint32_t versionNumber(std::string_view version, int& major, int& minor) {
    // Example: "1.2.3" gives parts {1,2,3} and returns 0x01020003. Each part is capped at 0xFFFF
    // while parsing, and major and minor are further clamped to 255. Parsing stops at the first
    // character that is not a digit or a "." after a part, so "1.2a.3" gives build 0.
    unsigned parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int p = 0; p < 3 && i < version.size(); ++p) {
        while (i < version.size() && version[i] >= '0' && version[i] <= '9')
            parts[p] = std::min(parts[p] * 10 + unsigned(version[i++] - '0'), 0xFFFFu);
        if (i < version.size() && version[i] == '.')
            ++i;
        else
            break;
    }
    major = static_cast<int>(std::min(parts[0], 255u));
    minor = static_cast<int>(std::min(parts[1], 255u));
    return (uint32_t(major) << 24) | (uint32_t(minor) << 16) | parts[2];
}

// A language made only of digits is returned as its number, for example "1031" gives 1031. An
// empty string or any non-digit gives 1033.
uint32_t languageNumber(std::string_view language) {
    uint32_t n = 0;
    for (char c : language) {
        if (c < '0' || c > '9') return 1033;
        n = n * 10 + unsigned(c - '0');
    }
    return language.empty() ? 1033 : n;
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // This uses the local date, written as eight digits (YYYYMMDD), which fits the 16-byte buffer.
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// After the tree is removed, its parent is handed to prune. For example, for ...\Products\<packed>
// that parent is the Products key.
void deleteAndPrune(TrackedRegistry& registry, Root root, const std::string& path) {
    registry.deleteTree(root, path);
    registry.prune(root, parentOf(path));
}

} // namespace

std::string cachedPackagePath(std::string_view productCode) {
    return "C:\\Windows\\Installer\\" + std::string(productCode) + ".msi";
}

std::string cachedPatchPath(std::string_view patchCode) {
    return "C:\\Windows\\Installer\\" + std::string(patchCode) + ".msp";
}

std::optional<RegisteredProduct> findProduct(reg::Registry& registry,
                                             std::string_view productCode) {
    // A code that is not a GUID is rejected before any registry read.
    if (!isGuid(productCode)) return std::nullopt;
    // The per-machine key is tried first, so a product registered both ways is reported as
    // per-machine.
    for (bool perMachine : {true, false}) {
        const Key k = productKey(perMachine, productCode);
        if (!registry.keyExists(k.root, k.path)) continue;
        RegisteredProduct p;
        p.perMachine = perMachine;
        // "Installed" means the InstallProperties key exists under HKLM, which registerProduct
        // writes for both assignment types. A product with only its product key counts as
        // advertised.
        p.installed =
            registry.keyExists(Root::HKLM, userDataProduct(productCode) + "\\InstallProperties");
        // The package code is stored packed by publishProduct, so it is unpacked here. A missing
        // value is unpacked from "".
        p.packageCode = unpackGuid(registry.getText(k.root, k.path, "PackageCode").value_or(""));
        return p;
    }
    return std::nullopt;
}

void publishProduct(TrackedRegistry& registry, const ProductInfo& p) {
    const Key k = productKey(p.perMachine, p.productCode);
    // major and minor are only outputs of versionNumber and are unused here.
    int major = 0, minor = 0;
    registry.set(k.root, k.path, "ProductName", reg::Value::sz(p.productName));
    registry.set(k.root, k.path, "PackageCode", reg::Value::sz(packGuid(p.packageCode)));
    registry.set(k.root, k.path, "Language", reg::Value::dword(languageNumber(p.language)));
    registry.set(k.root, k.path, "Version",
                 reg::Value::dword(versionNumber(p.version, major, minor)));
    registry.set(k.root, k.path, "Assignment", reg::Value::dword(p.perMachine ? 1 : 0));
    const std::string sources = k.path + "\\SourceList";
    registry.set(k.root, sources, "PackageName", reg::Value::sz(p.packageName));
    // "n;1;" precedes the source, and the same source is written as Net value "1". addSource
    // numbers later sources after it.
    registry.set(k.root, sources, "LastUsedSource", reg::Value::sz("n;1;" + p.installSource));
    registry.set(k.root, sources + "\\Net", "1", reg::Value::sz(p.installSource));
}

void registerProduct(TrackedRegistry& registry, const ProductInfo& p) {
    int major = 0, minor = 0;
    // The version is computed once and written to both keys through the lambda.
    const uint32_t version = versionNumber(p.version, major, minor);
    // LocalPackage is written only when localPackage is true, which the call at 268 passes and the
    // call at 270 does not.
    auto write = [&](Root root, const std::string& path, bool localPackage) {
        if (localPackage)
            registry.set(root, path, "LocalPackage",
                         reg::Value::sz(cachedPackagePath(p.productCode)));
        registry.set(root, path, "DisplayName", reg::Value::sz(p.productName));
        registry.set(root, path, "DisplayVersion", reg::Value::sz(p.version));
        registry.set(root, path, "Publisher", reg::Value::sz(p.publisher));
        registry.set(root, path, "InstallLocation", reg::Value::sz(p.installLocation));
        registry.set(root, path, "InstallSource", reg::Value::sz(p.installSource));
        registry.set(root, path, "InstallDate", reg::Value::sz(today()));
        registry.set(root, path, "Language", reg::Value::dword(languageNumber(p.language)));
        registry.set(root, path, "Version", reg::Value::dword(version));
        registry.set(root, path, "VersionMajor", reg::Value::dword(uint32_t(major)));
        registry.set(root, path, "VersionMinor", reg::Value::dword(uint32_t(minor)));
        registry.set(root, path, "WindowsInstaller", reg::Value::dword(1));
        const std::pair<bool, const char*> flags[] = {{p.systemComponent, "SystemComponent"},
                                                      {p.noRemove, "NoRemove"},
                                                      {p.noModify, "NoModify"},
                                                      {p.noRepair, "NoRepair"}};
        // Only the flags that are true get a value (dword 1). A false flag writes nothing.
        for (const auto& [set, name] : flags)
            if (set) registry.set(root, path, name, reg::Value::dword(1));
    };
    // findProduct tests the existence of this key to decide "installed".
    write(Root::HKLM, userDataProduct(p.productCode) + "\\InstallProperties", true);
    const Key u = uninstallKey(p.perMachine, p.productCode);
    write(u.root, u.path, false);
}

void unregisterProduct(TrackedRegistry& registry, std::string_view productCode, bool perMachine) {
    deleteAndPrune(registry, Root::HKLM, userDataProduct(productCode));
    const Key u = uninstallKey(perMachine, productCode);
    deleteAndPrune(registry, u.root, u.path);
}

void unpublishProduct(TrackedRegistry& registry, std::string_view productCode, bool perMachine) {
    const Key k = productKey(perMachine, productCode);
    deleteAndPrune(registry, k.root, k.path);
}

void registerComponent(TrackedRegistry& registry, std::string_view componentId,
                       std::string_view productCode, std::string_view keyPath) {
    // The client is the value named by the packed product code, holding the key path. Each product
    // that uses the component owns one value under the component key.
    registry.set(Root::HKLM, componentKey(componentId), packGuid(productCode),
                 reg::Value::sz(keyPath));
}

void unregisterComponent(TrackedRegistry& registry, std::string_view componentId,
                         std::string_view productCode) {
    const std::string key = componentKey(componentId);
    // Only this product's value is deleted, then the component key is pruned.
    registry.deleteValue(Root::HKLM, key, packGuid(productCode));
    registry.prune(Root::HKLM, key);
}

bool componentHeldElsewhere(reg::Registry& registry, std::string_view componentId,
                            std::string_view productCode) {
    std::vector<reg::Value> clients;
    registry.enumValues(Root::HKLM, componentKey(componentId), clients);
    const std::string self = packGuid(productCode);
    // Any value name that differs from this product's packed code, ignoring case, counts as
    // another client. A missing or empty component key yields false.
    for (const auto& v : clients)
        if (!text::iequals(v.name, self)) return true;
    return false;
}

void addPatch(TrackedRegistry& registry, bool perMachine, std::string_view productCode,
              std::string_view patchCode) {
    const Key k = productKey(perMachine, productCode);
    const std::string key = k.path + "\\Patches";
    std::vector<std::string> list;
    // The current list is read through registry.registry(). A Patches value of any other type is
    // treated as an empty list and then overwritten.
    if (auto v = registry.registry().get(k.root, key, "Patches");
        v && v->type == reg::Type::MultiSz)
        list = v->strings;
    const std::string packed = packGuid(patchCode);
    // The comparison is exact on the packed codes. New codes are appended, so the list keeps the
    // order of application.
    if (std::find(list.begin(), list.end(), packed) != list.end()) return;
    list.push_back(packed);
    registry.set(k.root, key, "Patches", reg::Value::multi(list));
}

void removePatches(TrackedRegistry& registry, bool perMachine, std::string_view productCode) {
    const Key k = productKey(perMachine, productCode);
    // The whole Patches subkey is removed, not just single entries.
    deleteAndPrune(registry, k.root, k.path + "\\Patches");
}

std::vector<std::string> productPatches(reg::Registry& registry, const RegisteredProduct& product,
                                        std::string_view productCode) {
    const Key k = productKey(product.perMachine, productCode);
    std::vector<std::string> out;
    // The codes are stored packed, so each one is unpacked on the way out. No value, or one that
    // is not a MultiSz, gives an empty vector.
    if (auto v = registry.get(k.root, k.path + "\\Patches", "Patches");
        v && v->type == reg::Type::MultiSz)
        for (const auto& packed : v->strings)
            out.push_back(unpackGuid(packed));
    return out;
}

void addSource(reg::Registry& registry, const RegisteredProduct& product,
               std::string_view productCode, std::string_view source) {
    const Key k = productKey(product.perMachine, productCode);
    const std::string net = k.path + "\\SourceList\\Net";
    std::vector<reg::Value> sources;
    registry.enumValues(k.root, net, sources);
    // A source is matched against the existing values ignoring case. If it is already present,
    // nothing is written.
    for (const auto& v : sources)
        if (text::iequals(v.asText(), source)) return;
    // The new value is named one past the count. With values "1" and "2" present, the new one is
    // named "3". This write goes through reg::Registry::setValue, not through a TrackedRegistry.
    registry.setValue(k.root, net, std::to_string(sources.size() + 1), reg::Value::sz(source));
}

std::optional<std::string> productProperty(reg::Registry& registry,
                                           const RegisteredProduct& product,
                                           std::string_view productCode,
                                           std::string_view property) {
    const Key k = productKey(product.perMachine, productCode);
    // PackageCode comes from the RegisteredProduct that findProduct already read and unpacked.
    if (property == "PackageCode") return product.packageCode;
    // Each pair maps the property name that is asked for to the value name under the product key,
    // for example AssignmentType to Assignment.
    const std::pair<const char*, const char*> advertised[] = {{"ProductName", "ProductName"},
                                                              {"Language", "Language"},
                                                              {"Version", "Version"},
                                                              {"AssignmentType", "Assignment"}};
    for (const auto& [name, value] : advertised)
        if (property == name) return registry.getText(k.root, k.path, value).value_or("");
    if (property == "PackageName")
        return registry.getText(k.root, k.path + "\\SourceList", "PackageName").value_or("");
    // The properties below exist only once a product is installed, so an advertised product gets
    // nullopt for them.
    if (!product.installed) return std::nullopt;
    const std::pair<const char*, const char*> installed[] = {
        {"VersionString", "DisplayVersion"}, {"InstalledProductName", "DisplayName"},
        {"LocalPackage", "LocalPackage"},    {"InstallLocation", "InstallLocation"},
        {"InstallSource", "InstallSource"},  {"InstallDate", "InstallDate"},
        {"Publisher", "Publisher"}};
    const std::string props = userDataProduct(productCode) + "\\InstallProperties";
    for (const auto& [name, value] : installed)
        if (property == name) return registry.getText(Root::HKLM, props, value).value_or("");
    // An unknown property name yields nullopt, while a known property whose value is missing
    // yields "".
    return std::nullopt;
}

} // namespace bvs::msi
