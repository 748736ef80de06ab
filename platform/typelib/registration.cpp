// Type library registration in the machine's registry. See type_library.h.
#include "typelib/type_library.h"

#include "registry/registry.h"
#include "text/ascii.h"

#include <cstdio>
#include <vector>

namespace bvs::typelib {
namespace {

using bvs::reg::Registry;
using bvs::reg::Root;
using bvs::reg::Value;

// The key of the library's path below its version key: "<lcid>\win32"; nullopt for a system
// the registry has no key for.
std::optional<std::string> pathKey(const LibraryAttributes& library) {
    const char* system = nullptr;
    switch (library.sysKind) {
    case SysKind::Win16:
        system = "win16";
        break;
    case SysKind::Win32:
        system = "win32";
        break;
    case SysKind::Win64:
        system = "win64";
        break;
    case SysKind::Mac:
        return std::nullopt;
    }
    char lcid[16];
    std::snprintf(lcid, sizeof lcid, "%x", library.lcid);
    return std::string(lcid) + "\\" + system;
}

bool ok(long result) {
    return result == bvs::reg::ERROR_SUCCESS;
}

} // namespace

std::string versionKey(const LibraryAttributes& library) {
    char version[16];
    std::snprintf(version, sizeof version, "%x.%x", library.major, library.minor);
    return "SOFTWARE\\Classes\\TypeLib\\" + library.guid + "\\" + version;
}

bool registerTypeLibrary(const LibraryAttributes& library, std::string_view libraryPath,
                         std::string_view helpFolder) {
    const auto path = pathKey(library);
    if (!path) return false;
    const std::string key = versionKey(library);
    Registry registry;
    const std::string& title = library.helpString.empty() ? library.name : library.helpString;
    return ok(registry.setValue(Root::HKLM, key, "", Value::sz(title))) &&
           ok(registry.setValue(Root::HKLM, key + "\\" + *path, "", Value::sz(libraryPath))) &&
           ok(registry.setValue(Root::HKLM, key + "\\FLAGS", "",
                                Value::sz(std::to_string(library.flags)))) &&
           ok(registry.setValue(Root::HKLM, key + "\\HELPDIR", "", Value::sz(helpFolder)));
}

bool unregisterTypeLibrary(const LibraryAttributes& library) {
    const auto path = pathKey(library);
    if (!path) return false;
    const std::string key = versionKey(library);
    Registry registry;
    if (!registry.keyExists(Root::HKLM, key + "\\" + *path)) return true; // not registered
    registry.deleteTree(Root::HKLM, key + "\\" + *path);
    // The locale key goes when no other system's path is left in it (a key with subkeys is not
    // deleted); the version key goes with FLAGS and HELPDIR when no other locale is registered
    // in it, and the GUID key when no other version is left.
    registry.deleteKey(Root::HKLM, key + "\\" + path->substr(0, path->find('\\')));
    std::vector<std::string> subkeys;
    registry.enumKeys(Root::HKLM, key, subkeys);
    for (const std::string& subkey : subkeys)
        if (!bvs::text::iequals(subkey, "FLAGS") && !bvs::text::iequals(subkey, "HELPDIR"))
            return true;
    registry.deleteTree(Root::HKLM, key);
    registry.deleteKey(Root::HKLM, key.substr(0, key.rfind('\\')));
    return true;
}

} // namespace bvs::typelib
