// Inside the installer: one run of MsiInstallProduct, from the command line to the result
// code. A run reads the package and the install record (session.cpp), builds its execution
// script, every item of every action with its ticks (planning.cpp), then executes it action
// by action (actions.cpp). Each item kind has one `apply` function: the one place where that
// kind of change is made to the machine, and where an undo journal would note it.
#pragma once

#include "msi/install_record.h"
#include "msi/messages.h"
#include "msi/properties.h"
#include "msi/registration.h"
#include "msi/sql.h"
#include "registry/registry.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bvs::msi {

/// Runs the package with the command line, sending the run's messages to `targets`.
unsigned runInstall(std::string_view packagePath, std::string_view commandLine,
                    const MessageTargets& targets);

namespace exec {

namespace fs = std::filesystem;

constexpr int64_t kItemTicks = 1000;
constexpr size_t kChunk = 64 * 1024;

/// A run that cannot go on: its result code and the log line that says why.
struct RunFailure {
    unsigned code;
    std::string why;
};

/// The actions that have items, in the order they run.
enum class Action {
    RemoveRegistryValues,
    RemoveShortcuts,
    RemoveFiles,
    RemoveFolders,
    CreateFolders,
    InstallFiles,
    CreateShortcuts,
    WriteRegistryValues,
    RegisterProduct,
    PublishProduct,
    UnpublishProduct,
};

/// Writes a file from the package's data or its external source.
struct FileWrite {
    InstallRecord::File file;
    int64_t dataRow = 0; ///< the _FileData row of embedded data; 0 for an external file
    fs::path source;     ///< the external file
    bool executable = false;
};
/// Removes an installed file, and the folders the runs made that it leaves empty.
struct FileRemoval {
    InstallRecord::File file;
};
/// Makes a CreateFolder folder.
struct FolderCreation {
    InstallRecord::Folder folder;
};
/// Removes a CreateFolder folder when the runs made it and it is empty.
struct FolderRemoval {
    InstallRecord::Folder folder;
};
/// Writes a shortcut file.
struct ShortcutWrite {
    InstallRecord::Shortcut shortcut;
};
/// Removes a shortcut file.
struct ShortcutRemoval {
    InstallRecord::Shortcut shortcut;
};
/// Writes a registry value (or adds texts to a multi-string).
struct ValueWrite {
    InstallRecord::RegistryValue value;
};
/// Removes a registry value (or the texts a run added to a multi-string), and the keys the
/// runs made that it leaves empty.
struct ValueRemoval {
    InstallRecord::RegistryValue value;
};
/// The registration steps: RegisterProduct, PublishProduct, UnpublishProduct.
enum class ProductStep { Register, Publish, Unpublish };

/// One item of the execution script.
struct Item {
    Action action;
    std::string data; ///< the ActionData text
    int64_t ticks = kItemTicks;
    std::variant<FileWrite, FileRemoval, FolderCreation, FolderRemoval, ShortcutWrite,
                 ShortcutRemoval, ValueWrite, ValueRemoval, ProductStep>
        what;
};

/// A Component row of the package.
struct ComponentRow {
    std::string key, componentId, directory, condition, keyPath;
    int attributes = 0;
};

enum class Mode { Install, Advertise, Remove };

/// The file name of a Windows path, and its folder with the trailing backslash.
std::string fileNameOf(const std::string& windowsPath);
std::string folderOf(const std::string& windowsPath);
/// The items of a list separated by commas, trimmed.
std::vector<std::string> splitList(const std::string& list);

class Session {
  public:
    Session(std::string_view packagePath, const MessageTargets& targets)
        : packagePath_(packagePath), messages_(targets) {}

    unsigned run(std::string_view commandLine);

  private:
    void openPackage();
    void loadProperties(const std::vector<std::pair<std::string, std::string>>& commandLine);
    void resolveDirectories();
    void loadComponents();
    std::set<std::string> selectedComponents(const std::string& featureList, bool levelDefault);
    void loadRecord();
    ProductInfo productInfo() const;

    void planInstall();
    void planRepair(const std::set<std::string>& selected);
    void planNewComponent(const ComponentRow& c);
    void addFileWrite(const InstallRecord::File& file, const sql::Statement& row, int col);
    void planRemoval();
    void planAdvertise();
    void add(Action action, std::string data, decltype(Item::what) what,
             int64_t ticks = kItemTicks);

    std::string formatted(const std::string& text) const;
    std::string componentFolder(const std::string& key) const;
    std::string filePath(const std::string& key) const;
    bool keyPathExists(const ComponentRow& c);
    fs::path hostFile(const std::string& windowsPath);
    fs::path sourceFile(const std::string& sourcePath) const;

    void execute();
    void apply(const FileWrite& w);
    void apply(const FileRemoval& r);
    void apply(const FolderCreation& c);
    void apply(const FolderRemoval& r);
    void apply(const ShortcutWrite& w);
    void apply(const ShortcutRemoval& r);
    void apply(const ValueWrite& w);
    void apply(const ValueRemoval& r);
    void apply(ProductStep step);
    void removeFile(const std::string& windowsPath);
    void finalize();

    std::string packagePath_;
    Messenger messages_;
    sql::Connection package_;
    reg::Registry registry_;
    Properties props_;
    Mode mode_ = Mode::Install;
    std::string productCode_, packageCode_;
    bool perMachine_ = true;
    std::optional<RegisteredProduct> registered_;

    std::map<std::string, std::string> directories_; ///< Directory key -> folder
    std::map<std::string, ComponentRow> components_;
    std::vector<std::string> componentOrder_;
    std::map<std::string, std::string> packageFiles_; ///< File key -> where the package puts it
    /// Per host folder, its entries by lower-case name (listed once per run).
    std::map<std::string, std::map<std::string, std::string>> folderEntries_;

    InstallRecord old_;             ///< the record before the run
    InstallRecord record_;          ///< the record the run leaves
    std::set<std::string> removed_; ///< components a removal takes off the record
    bool fullRemoval_ = false;
    std::vector<Item> items_;
};

} // namespace exec
} // namespace bvs::msi
