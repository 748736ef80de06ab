// Inside the installer: registry keys and folders made on the way to a value or a file, and
// recorded, so that a removal deletes exactly the ones a run made once they are empty again,
// and never a key or folder that was there before.
#pragma once

#include "registry/registry.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace bvs::msi {

class TrackedRegistry {
  public:
    /// Records created keys in `created` as (root, key path in lower case).
    TrackedRegistry(reg::Registry& registry, std::set<std::pair<int, std::string>>& created)
        : registry_(registry), created_(created) {}

    reg::Registry& registry() { return registry_; }
    /// Creates the key and its missing parents, recording those it made.
    void createKey(reg::Root root, std::string_view path);
    /// Writes a value, creating (and recording) its key when needed.
    void set(reg::Root root, std::string_view path, std::string_view name, const reg::Value& value);
    /// Deletes the key and its parents, deepest first, while each is one this or an earlier
    /// run made and holds no value and no subkey.
    void prune(reg::Root root, std::string_view path);

  private:
    reg::Registry& registry_;
    std::set<std::pair<int, std::string>>& created_;
};

class TrackedFolders {
  public:
    /// Records created folders in `created` as Windows path text.
    explicit TrackedFolders(std::set<std::string>& created) : created_(created) {}

    /// Creates the folder (a host path) and its missing parents, recording those it made.
    void create(const std::filesystem::path& folder);
    /// Deletes the folder and its parents, deepest first, while each is a recorded one and
    /// empty.
    void prune(const std::filesystem::path& folder);

  private:
    std::set<std::string>& created_;
};

} // namespace bvs::msi
