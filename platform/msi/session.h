// Inside the installer: one run of MsiInstallProduct or MsiApplyPatch, from the command line to
// the result code. A run takes the machine's install lock, rolls back what an interrupted run
// left (journal.h), reads the package and the install record (session.cpp), builds its
// execution script, every item of every action with its ticks (planning.cpp), then executes
// it action by action (actions.cpp). Each item kind has one `apply` function: the one place
// where that kind of change is made to the machine, noting it in the run's undo journal first.
// A run that fails or is cancelled undoes its journal; one that succeeds commits it.
#pragma once

#include "msi/install_record.h"
#include "msi/messages.h"
#include "msi/package.h"
#include "msi/properties.h"
#include "msi/registration.h"
#include "msi/tracked_changes.h"
#include "msi/journal.h"
#include "msi/sql.h"
#include "registry/registry.h"
#include "services/services.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace bvs::msi {

/// Runs the package with the command line, sending the run's messages to `targets`.
unsigned runInstall(std::string_view packagePath, std::string_view commandLine,
                    const MessageTargets& targets);
/// Applies the patch to the installed products it names.
unsigned runPatch(std::string_view patchPath, std::string_view commandLine,
                  const MessageTargets& targets);
/// Rolls back interrupted runs under the install lock, logging to `targets`.
unsigned runRecovery(const MessageTargets& targets, int& rolledBack);

namespace exec {

namespace fs = std::filesystem;

constexpr int64_t kItemTicks = 1000;
/// An install reads and writes file data in pieces of a large-data package's page.
constexpr size_t kChunk = kLargeDataPageSize;
/// How often an item is tried again at the handler's request before the run fails.
constexpr int kMaxRetries = 3;

/// A run that cannot go on: its result code and the log line that says why.
struct RunFailure {
    unsigned code;
    std::string why;
};

/// The actions that have items, in the order they run.
enum class Action {
    StopServices,
    DeleteServices,
    RemoveRegistryValues,
    RemoveShortcuts,
    RemoveFiles,
    RemoveFolders,
    CreateFolders,
    InstallFiles,
    CreateShortcuts,
    WriteRegistryValues,
    InstallServices,
    StartServices,
    RegisterProduct,
    PublishProduct,
    UnpublishProduct,
};
constexpr size_t kActionCount = static_cast<size_t>(Action::UnpublishProduct) + 1;

/// Writes a file from the package's data or its external source. The data must hold the File
/// row's FileSize bytes and match the SHA-256 the package records for it; only a package that
/// records no checksums at all (no _FileHash table) leaves the data checked by its size alone.
struct FileWrite {
    InstallRecord::File file;
    int64_t dataRow = 0; ///< the _FileData row of embedded data; 0 for an external file
    fs::path source;     ///< the external file
    bool executable = false;
    bool fresh = false;   ///< nothing was at the target when the run was planned
    int64_t rowSize = 0;  ///< the File row's FileSize, as it stands
    std::string checksum; ///< the data's SHA-256 as the package records it; "" when it has none
    bool checksumRequired = false; ///< the package records checksums: "" is a damaged package
};

/// File data that is not what its File row and checksum say: the package is damaged.
struct DamagedData : std::runtime_error {
    using std::runtime_error::runtime_error;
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
/// Creates or updates a service's registration.
struct ServiceRegistration {
    std::string name;
    svc::ServiceConfig config;
};
/// Starts, stops or deletes a service.
struct ServiceControl {
    enum Operation { Start, Stop, Delete } operation;
    std::string name;
    bool wait = true;                   ///< wait (at most kServiceWaitMs) for the service
    std::vector<std::string> arguments; ///< start arguments
};
/// The registration steps: RegisterProduct, PublishProduct, UnpublishProduct.
enum class ProductStep { Register, Publish, Unpublish };

/// One item of the execution script.
struct Item {
    Action action;
    std::string data; ///< the ActionData text
    int64_t ticks = kItemTicks;
    std::variant<FileWrite, FileRemoval, FolderCreation, FolderRemoval, ShortcutWrite,
                 ShortcutRemoval, ValueWrite, ValueRemoval, ServiceRegistration, ServiceControl,
                 ProductStep>
        what;
};

/// An item that failed: the installer's error number, its text (without the "Error n. "
/// prefix) and whether the handler may let the run go on without it.
struct ItemFailure {
    unsigned number;
    std::string text;
    bool ignorable = false;
};

/// The installer's error for file data from `source` (an external file, a package or a patch)
/// that is damaged.
ItemFailure damagedData(const std::string& source);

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
        : packagePath_(packagePath), messages_(targets) {
        registry_.writeLazily();
    }

    /// Runs the package; with a patch, the installed product's cached package with the patch
    /// merged into it.
    unsigned run(std::string_view commandLine, std::string_view patchPath = {});

  private:
    void preparePatch(std::string_view patchPath);
    void mergeCachedPatches(const std::optional<std::string>& remove);
    /// The package the run was given (packagePath_ may be a copy with patches merged).
    const std::string& givenPackage() const {
        return givenPackage_.empty() ? packagePath_ : givenPackage_;
    }
    void openPackage();
    void refuseFaultyRows();
    void loadChecksums();
    void loadProperties(const std::vector<std::pair<std::string, std::string>>& commandLine);
    void resolveDirectories();
    void loadComponents();
    std::set<std::string> selectedComponents(const std::string& featureList, bool levelDefault);
    void loadRecord(bool removal);
    ProductInfo productInfo() const;

    void planInstall();
    void planRepair(const std::set<std::string>& selected);
    void planRepairFiles(const std::set<std::string>& components);
    void planRepairShortcuts(const std::set<std::string>& components);
    InstallRecord::Shortcut shortcutOf(const sql::Statement& row) const;
    void planRepairFile(const InstallRecord::File& file, const sql::Statement& row);
    void planNewFile(const InstallRecord::File& file, const sql::Statement& row);
    void planRepairValue(const InstallRecord::RegistryValue& value);
    void planNewComponent(const ComponentRow& c);
    void planComponentRows(const ComponentRow& c, InstallRecord::Component& rc, bool fresh);
    void checkPatchedData();
    void planServices(const std::string& component, bool fresh);
    void addServiceControls(const InstallRecord::Service& s, int start, int stop, int remove);
    FileWrite fileWrite(const InstallRecord::File& file, const sql::Statement& row, int col);
    void addFileWrite(const FileWrite& w);
    InstallRecord::RegistryValue registryValue(const sql::Statement& row);
    void planRemoval();
    void planAdvertise();
    void refuseSharedTargets();
    void add(Action action, std::string data, decltype(Item::what) what,
             int64_t ticks = kItemTicks);
    bool rowChanged(const std::string& table, const std::string& key,
                    std::initializer_list<std::string> texts) const;

    std::string formatted(const std::string& text) const;
    std::string componentFolder(const std::string& key) const;
    std::string filePath(const std::string& key) const;
    bool keyPathExists(const ComponentRow& c);
    bool recordedKeyPathExists(const InstallRecord::Component& c);
    fs::path hostFile(const std::string& windowsPath, bool* there = nullptr);
    fs::path sourceFile(const std::string& sourcePath) const;
    std::string dataHash(const FileWrite& w);
    void readData(const FileWrite& w, const std::function<void(const char*, size_t)>& put);
    std::string dataSourceName(const FileWrite& w) const;
    bool inUse(const fs::path& file);

    void execute();
    void runItem(const Item& item);
    ItemFailure failureOf(const Item& item) const;
    void apply(const FileWrite& w);
    void apply(const FileRemoval& r);
    void apply(const FolderCreation& c);
    void apply(const FolderRemoval& r);
    void apply(const ShortcutWrite& w);
    void apply(const ShortcutRemoval& r);
    void apply(const ValueWrite& w);
    void apply(const ValueRemoval& r);
    void apply(const ServiceRegistration& s);
    void apply(const ServiceControl& c);
    void apply(ProductStep step);
    void removeFile(const std::string& windowsPath);
    void pruneEmptied();
    void startCaching();
    void cachePatch();
    void removeCachedPatches();
    void removeCachedFile(const std::string& windowsPath);
    void finalize();
    void rollback(bool announce);

    TrackedRegistry trackedRegistry() {
        return TrackedRegistry(registry_, record_.createdKeys, *journal_);
    }
    TrackedFolders trackedFolders() {
        return TrackedFolders(record_.createdFolders, *journal_, &existingFolders_);
    }

    std::string packagePath_;
    Messenger messages_;
    std::unique_ptr<UndoJournal> journal_;
    sql::Connection package_;
    reg::Registry registry_;
    Properties props_;
    Mode mode_ = Mode::Install;
    std::string productCode_, packageCode_;
    bool perMachine_ = true;
    std::optional<RegisteredProduct> registered_;
    bool rebootRequired_ = false; ///< a file in use is replaced at the next restart
    /// Files running processes use (device, inode), read when first needed.
    std::optional<std::set<std::pair<dev_t, ino_t>>> inUse_;

    // A patch run: the patch's code, the product's package name and source, and the
    // components the patch touches (the only recorded ones it repairs).
    std::string patchCode_;
    std::string packageName_, sourceDir_;
    std::string patchName_; ///< the patch's file name, which brings the run's new file data
    fs::path patchFile_;    ///< the patch, cached for the product's later runs when applied
    /// A run of the product's own package works on a copy with its patches merged
    /// (mergeCachedPatches): the package given.
    std::string givenPackage_;
    std::optional<std::set<std::string>> touched_;
    std::set<std::string> patchedFiles_; ///< files whose row, data or checksum the patch brings

    // What the run's package changes against the cached package of the installed product:
    // Property names whose value differs, and rows (by table and key) that differ.
    std::set<std::string> changedProperties_;
    std::set<std::pair<std::string, std::string>> changedRows_;
    /// The properties the command line sets to "" (which removes them): a folder property
    /// given so names no folder.
    std::set<std::string> givenEmpty_;
    bool haveRecord_ = false;
    std::string recordFault_; ///< why the cached package cannot be read, "" when it can

    std::map<std::string, std::string> directories_; ///< Directory key -> folder
    std::map<std::string, ComponentRow> components_;
    std::vector<std::string> componentOrder_;
    std::map<std::string, std::string> packageFiles_; ///< File key -> where the package puts it
    /// File key -> the SHA-256 of its data that the package records (_FileHash).
    std::unordered_map<std::string, std::string> checksums_;
    bool checksumsRequired_ = false; ///< the package has _FileHash: every file needs its checksum
    /// A folder's entries: their names, and the names by their lower-case form.
    struct FolderEntries {
        std::unordered_set<std::string> names;
        std::unordered_map<std::string, std::string> caseless;
        std::unordered_set<std::string> links; ///< the names that are symbolic links
    };
    /// Per host folder, its entries (listed once per run, then kept up to date by the run).
    std::unordered_map<std::string, FolderEntries> folderEntries_;
    /// Per Windows folder of a file, its host folder (mapped once per run).
    std::unordered_map<std::string, fs::path> hostFolders_;
    /// Host folders known to be there, so that writing into them asks nothing of the disk.
    std::set<std::string> existingFolders_;
    /// Host folders that removals emptied: pruned once, when the removals are done.
    std::set<std::string> emptied_;
    /// The package's file data, read through one handle for the run.
    std::optional<sql::BlobReader> blobs_;
    std::string buffer_; ///< a chunk of file data on its way
    /// The package's copy in the cache, filled while the run makes its changes (declared
    /// before the copy that writes it, so that the copy ends first).
    std::unique_ptr<FileWriter> cache_;
    std::optional<BackgroundCopy> cacheCopy_;

    InstallRecord old_;             ///< the record before the run
    InstallRecord record_;          ///< the record the run leaves
    std::set<std::string> removed_; ///< components a removal takes off the record
    bool fullRemoval_ = false;
    std::array<std::vector<Item>, kActionCount> items_; ///< the execution script, by action
};

} // namespace exec
} // namespace bvs::msi
