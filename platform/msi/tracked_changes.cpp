// Recorded keys and folders. See tracked_changes.h.
#include "msi/tracked_changes.h"

#include "machine/machine.h"
#include "text/ascii.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace bvs::msi {
namespace {

std::string parentKey(std::string_view path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

} // namespace

void TrackedRegistry::createKey(reg::Root root, std::string_view path) {
    std::vector<std::string> missing;
    for (std::string key(path); !key.empty() && !registry_.keyExists(root, key);
         key = parentKey(key))
        missing.push_back(key);
    if (missing.empty()) return;
    if (registry_.createKey(root, path) != reg::ERROR_SUCCESS)
        throw std::runtime_error("cannot create the registry key " + reg::rootName(root) + "\\" +
                                 std::string(path));
    for (const auto& key : missing)
        created_.emplace(static_cast<int>(root), text::lower(key));
}

void TrackedRegistry::set(reg::Root root, std::string_view path, std::string_view name,
                          const reg::Value& value) {
    createKey(root, path);
    if (registry_.setValue(root, path, name, value) != reg::ERROR_SUCCESS)
        throw std::runtime_error("cannot write the registry value " + reg::rootName(root) + "\\" +
                                 std::string(path) + "\\" + std::string(name));
}

void TrackedRegistry::prune(reg::Root root, std::string_view path) {
    for (std::string key(path); !key.empty(); key = parentKey(key)) {
        if (!created_.count({static_cast<int>(root), text::lower(key)})) return;
        std::vector<std::string> keys;
        std::vector<reg::Value> values;
        if (registry_.enumKeys(root, key, keys) == reg::ERROR_SUCCESS) {
            registry_.enumValues(root, key, values);
            if (!keys.empty() || !values.empty()) return;
            registry_.deleteKey(root, key);
        }
    }
}

namespace {

// The folder without a trailing separator, so that parent_path climbs one level at a time.
fs::path plain(const fs::path& folder) {
    return folder.has_filename() ? folder : folder.parent_path();
}

} // namespace

void TrackedFolders::create(const fs::path& given) {
    const fs::path folder = plain(given);
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                                 ec.message());
    for (const auto& p : missing)
        created_.insert(machine::toWindows(p));
}

void TrackedFolders::prune(const fs::path& folder) {
    std::error_code ec;
    for (fs::path p = plain(folder); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
        if (!created_.count(machine::toWindows(p))) return;
        fs::remove(p, ec); // refused while the folder holds anything
        if (ec) return;
    }
}

} // namespace bvs::msi
