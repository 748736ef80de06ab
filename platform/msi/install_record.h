// Inside the installer: the install record of a product, kept in its cached package
// (C:\Windows\Installer\{ProductCode}.msi) next to the package's own tables. It holds what a
// run did, resolved: paths, registry places and values, so that repair and removal work from
// the record and never from the properties of the run that repairs or removes.
//
//   _InstalledComponent (Component, ComponentId, Directory, KeyPath, Attributes)
//   _InstalledFile      (File, Component_, Path, FileSize, SHA256, Version)
//   _InstalledRegistry  (Registry, Component_, Root, Key, Name, Type, Data, Mode)
//                       Root as registry root (0 HKLM, 1 HKCU, 2 HKU, 3 HKCR), Mode 0 the
//                       value was written whole, 1 its texts appended to a multi-string,
//                       2 prepended
//   _InstalledShortcut  (Shortcut, Component_, Path, Content)
//   _InstalledFolder    (Directory_, Component_, Path)      the CreateFolder folders
//   _InstalledService   (ServiceControl, Component_, Name, Event, Wait, Arguments)
//                       the service controls, for the removal's stops, deletions and starts
//   _CreatedFolder      (Path)        folders the runs created (removed again when empty)
//   _CreatedKey         (Root, Key)   registry keys the runs created (likewise)
//   _ProductProperty    (Property, Value)   the final properties, hidden ones left out
// Paths are Windows path text.
#pragma once

#include "msi/sql.h"
#include "registry/registry.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bvs::msi {

struct InstallRecord {
    struct Component {
        std::string key, componentId;
        std::string directory; ///< the component's folder, with a trailing "\"
        std::string keyPath;   ///< as registered under the component's key
        int attributes = 0;
    };
    struct File {
        std::string key, component, path;
        int64_t size = 0;
        std::string sha256, version;
    };
    struct RegistryValue {
        std::string key, component;
        reg::Root root = reg::Root::HKLM;
        std::string path, name;
        reg::Value value; ///< what was written (for Mode 1 and 2, the texts added)
        int mode = 0;     ///< 0 whole value, 1 appended texts, 2 prepended texts
    };
    struct Shortcut {
        std::string key, component, path, content;
    };
    struct Folder {
        std::string key, component, path;
    };
    struct Service {
        std::string key, component, name;
        int event = 0;
        bool wait = true;
        std::vector<std::string> arguments;
    };

    std::vector<Component> components;
    std::vector<File> files;
    std::vector<RegistryValue> registry;
    std::vector<Shortcut> shortcuts;
    std::vector<Folder> folders;
    std::vector<Service> services;
    std::set<std::string> createdFolders;
    std::set<std::pair<int, std::string>> createdKeys; ///< (root, key path in lower case)
    std::map<std::string, std::string> properties;

    /// The component of that key, or null.
    const Component* component(const std::string& key) const;
    Component* component(const std::string& key);
    /// The file of that key, or null.
    const File* file(const std::string& key) const;
    /// Adds the file, or replaces the one of its key.
    void putFile(File file);
    /// Drops everything that belongs to the components in `keys`.
    void removeComponents(const std::set<std::string>& keys);
    /// Drops the files that belong to the components in `keys`.
    void removeFilesOf(const std::set<std::string>& keys);

  private:
    /// Where each key lies in `files`; made again whenever it no longer matches the list.
    mutable std::unordered_map<std::string, size_t> fileAt_;
    void indexFiles() const;
};

/// A list of texts separated by NULs (as "[~]" formats them), and back.
std::vector<std::string> splitArguments(std::string_view text);
std::string joinArguments(const std::vector<std::string>& arguments);

/// The record kept in a cached package; empty when it holds none.
InstallRecord loadInstallRecord(sql::Connection& cachedPackage);
/// Writes the record into a cached package, replacing the one there.
void saveInstallRecord(sql::Connection& cachedPackage, const InstallRecord& record);

} // namespace bvs::msi
