// Execution: the actions in their order with their messages, each item with its error
// handling (ERROR messages and the handler's answers), and one `apply` per item kind, the
// place where the machine changes, each change noted in the undo journal first. See session.h.
#include "msi/session.h"

#include "machine/machine.h"
#include "machine/pending_renames.h"
#include "msi/package.h"
#include "msi/sha256.h"
#include "process/files_in_use.h"
#include "text/ascii.h"

#include <sqlcipher/sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

namespace bvs::msi::exec {
namespace {

struct ActionText {
    const char* name;
    const char* description;
};

constexpr ActionText kActions[] = {
    {"StopServices", "Stopping services"},
    {"DeleteServices", "Deleting services"},
    {"RemoveRegistryValues", "Removing system registry values"},
    {"RemoveShortcuts", "Removing shortcuts"},
    {"RemoveFiles", "Removing files"},
    {"RemoveFolders", "Removing folders"},
    {"CreateFolders", "Creating folders"},
    {"InstallFiles", "Copying new files"},
    {"CreateShortcuts", "Creating shortcuts"},
    {"WriteRegistryValues", "Writing system registry values"},
    {"InstallServices", "Installing new services"},
    {"StartServices", "Starting services"},
    {"RegisterProduct", "Registering product"},
    {"PublishProduct", "Publishing product information"},
    {"UnpublishProduct", "Unpublishing product information"},
};

template <typename T, typename Key> void upsert(std::vector<T>& items, T item, Key key) {
    for (auto& existing : items)
        if (key(existing) == key(item)) {
            existing = std::move(item);
            return;
        }
    items.push_back(std::move(item));
}

std::string parentKey(const std::string& key) {
    return key.substr(0, key.rfind('\\'));
}

// "Service '<name>' (<display name>)" as the service errors name a service.
std::string serviceText(const std::string& name) {
    reg::Registry registry;
    const std::string display =
        registry.getText(reg::Root::HKLM, svc::serviceKey(name), "DisplayName").value_or(name);
    return "Service '" + name + "' (" + display + ")";
}

// Data whose size is not the File row's is refused (before a byte of it is read, where the size
// is known beforehand).
void checkDataSize(const FileWrite& w, int64_t size) {
    if (size != w.rowSize)
        throw DamagedData("the data of the file " + w.file.path + " (" + w.file.key + ") holds " +
                          std::to_string(size) + " bytes where its File row says " +
                          std::to_string(w.rowSize));
}

// Data the package records no checksum for, where it records them, cannot be checked.
void requireChecksum(const FileWrite& w) {
    if (w.checksumRequired && w.checksum.empty())
        throw DamagedData("the package records no checksum of the data of the file " + w.file.path +
                          " (" + w.file.key + ")");
}

void checkChecksum(const FileWrite& w, const std::string& sum) {
    if (!w.checksum.empty() && sum != w.checksum)
        throw DamagedData("the data of the file " + w.file.path + " (" + w.file.key +
                          ") does not match the checksum the package records for it");
}

} // namespace

void Session::execute() {
    if (!fullRemoval_) startCaching();
    for (size_t a = 0; a < items_.size(); ++a) {
        if (items_[a].empty()) continue;
        const auto action = static_cast<Action>(a);
        // The folders the removals emptied go once all files and folders have gone.
        if (action > Action::RemoveFolders) pruneEmptied();
        const ActionText& text = kActions[a];
        messages_.actionStart(text.name, text.description);
        messages_.progressStep(action == Action::InstallFiles ? 0 : kItemTicks);
        for (const Item& item : items_[a]) {
            messages_.actionData(item.data);
            runItem(item);
        }
    }
    pruneEmptied();
}

void Session::pruneEmptied() {
    if (emptied_.empty()) return;
    trackedFolders().prune(emptied_);
    emptied_.clear();
}

// Applies an item; a failure becomes an ERROR message, and the handler's answer decides
// whether the item is tried again, left out, or ends the run.
void Session::runItem(const Item& item) {
    for (int retries = 0;; ++retries) {
        try {
            std::visit([this](const auto& what) { apply(what); }, item.what);
            return;
        } catch (const std::exception& e) {
            messages_.logLine(std::string("Failed: ") + e.what());
            const ItemFailure f = dynamic_cast<const DamagedData*>(&e)
                                      ? damagedData(dataSourceName(std::get<FileWrite>(item.what)))
                                      : failureOf(item);
            const std::string text = "Error " + std::to_string(f.number) + ". " + f.text;
            const unsigned style =
                MB_ICONERROR | (f.ignorable ? MB_ABORTRETRYIGNORE : MB_RETRYCANCEL);
            const int answer = messages_.send(INSTALLMESSAGE_ERROR | style, text);
            if (answer == IDRETRY && retries < kMaxRetries) {
                // What the run remembers of the folders may be what went wrong: asked again.
                existingFolders_.clear();
                continue;
            }
            if (answer == IDIGNORE || (f.ignorable && answer != IDRETRY && answer != IDABORT)) {
                messages_.logLine("Going on without: " + item.data);
                return;
            }
            throw RunFailure{ERROR_INSTALL_FAILURE,
                             answer == IDRETRY ? text + " (given up after " +
                                                     std::to_string(kMaxRetries) + " retries)"
                                               : text};
        }
    }
}

// The installer's error for a failed item, in Windows' words.
ItemFailure Session::failureOf(const Item& item) const {
    struct Describe {
        const Session& s;
        ItemFailure operator()(const FileWrite& w) const {
            std::error_code ec;
            if (!w.dataRow && !fs::exists(w.source, ec))
                return {1311, "Source file not found: " + machine::toWindows(w.source) +
                                  ". Verify that the file exists and that you can access it."};
            return {1310, "Error writing to file: " + w.file.path +
                              ". Verify that you have access to that directory."};
        }
        ItemFailure operator()(const FileRemoval& r) const {
            return {1310, "Error writing to file: " + r.file.path +
                              ". Verify that you have access to that directory."};
        }
        ItemFailure folder(const std::string& path) const {
            return {1303,
                    "The installer has insufficient privileges to access this directory: " + path +
                        ". The installation cannot continue. Log on as administrator or "
                        "contact your system administrator."};
        }
        ItemFailure operator()(const FolderCreation& c) const { return folder(c.folder.path); }
        ItemFailure operator()(const FolderRemoval& r) const { return folder(r.folder.path); }
        ItemFailure operator()(const ShortcutWrite& w) const {
            return {1909, "Could not create shortcut " + fileNameOf(w.shortcut.path) +
                              ". Verify that the destination folder exists and that you can "
                              "access it."};
        }
        ItemFailure operator()(const ShortcutRemoval& r) const {
            return {1910, "Could not remove shortcut " + fileNameOf(r.shortcut.path) +
                              ". Verify that the shortcut file exists and that you can access it."};
        }
        ItemFailure operator()(const ValueWrite& w) const {
            return {1406, "Could not write value " + w.value.name + " to key " +
                              reg::rootName(w.value.root) + "\\" + w.value.path +
                              ". Verify that you have sufficient access to that key, or contact "
                              "your support personnel."};
        }
        ItemFailure operator()(const ValueRemoval& r) const {
            return {1403, "Could not delete value " + r.value.name + " from key " +
                              reg::rootName(r.value.root) + "\\" + r.value.path +
                              ". Verify that you have sufficient access to that key, or contact "
                              "your support personnel."};
        }
        ItemFailure operator()(const ServiceRegistration& r) const {
            return {1923, "Service '" + r.name + "' (" + r.config.displayName +
                              ") could not be installed. Verify that you have sufficient "
                              "privileges to install system services."};
        }
        ItemFailure operator()(const ServiceControl& c) const {
            switch (c.operation) {
            case ServiceControl::Start:
                return {1920,
                        serviceText(c.name) + " failed to start. Verify that you have "
                                              "sufficient privileges to start system services.",
                        true};
            case ServiceControl::Stop:
                return {1921,
                        serviceText(c.name) + " could not be stopped. Verify that you have "
                                              "sufficient privileges to stop system services.",
                        true};
            case ServiceControl::Delete:
                break;
            }
            return {1922, serviceText(c.name) + " could not be deleted. Verify that you have "
                                                "sufficient privileges to remove system services."};
        }
        ItemFailure operator()(ProductStep) const {
            return {1402, "Could not open key: " + s.productCode_ +
                              ". Verify that you have sufficient access to that key, or contact "
                              "your support personnel."};
        }
    };
    return std::visit(Describe{*this}, item.what);
}

// Where a file's data comes from, as the error of damaged data names it: the external file, or
// the package (the patch, in a patch run) that holds it.
std::string Session::dataSourceName(const FileWrite& w) const {
    if (!w.dataRow) return machine::toWindows(w.source);
    return patchName_.empty() ? machine::toHost(givenPackage()).filename().string() : patchName_;
}

// The installer's error for damaged data from `source`.
ItemFailure damagedData(const std::string& source) {
    return {1335, "The cabinet file '" + source +
                      "' required for this installation is corrupt and cannot be used. This "
                      "could indicate a network error, an error reading from the CD-ROM, or a "
                      "problem with this package."};
}

// The file's data, chunk by chunk, from the package or the external source.
void Session::readData(const FileWrite& w, const std::function<void(const char*, size_t)>& put) {
    if (buffer_.size() < kChunk) buffer_.resize(kChunk);
    char* buffer = buffer_.data();
    if (w.dataRow) {
        try {
            if (!blobs_) blobs_.emplace(package_, "_FileData", "Data");
            const int64_t size = blobs_->open(w.dataRow);
            checkDataSize(w, size);
            for (int64_t off = 0; off < size;) {
                const int n = static_cast<int>(std::min<int64_t>(kChunk, size - off));
                blobs_->read(buffer, n, static_cast<int>(off));
                put(buffer, static_cast<size_t>(n));
                off += n;
            }
        } catch (const sql::Error& e) {
            throw std::runtime_error("cannot read the data of " + w.file.key + ": " + e.what());
        }
        return;
    }
    std::ifstream in(w.source, std::ios::binary);
    if (!in) throw std::runtime_error("Source file not found: " + w.source.string());
    std::error_code ec;
    const auto size = fs::file_size(w.source, ec);
    if (!ec) checkDataSize(w, static_cast<int64_t>(size));
    while (in) {
        in.read(buffer, static_cast<std::streamsize>(kChunk));
        if (in.gcount() > 0) put(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) throw std::runtime_error("cannot read " + w.source.string());
}

// The SHA-256 of the data the package brings for the file: the checksum it records (the data
// is checked against it when written), else the data's own; "" when it cannot be read.
std::string Session::dataHash(const FileWrite& w) {
    if (!w.checksum.empty()) return w.checksum;
    Sha256 hash;
    try {
        readData(w, [&](const char* data, size_t n) { hash.update(std::string_view(data, n)); });
    } catch (const std::exception&) {
        return {};
    }
    return hash.hex();
}

// A patch run checks, before it plans anything, the data of every file whose row, data or
// checksum the patch brings: read whole and checked as a write checks it. So a patch that cannot
// make the machine what the newer build installs fails before anything changes, also when the
// run would keep the file (one the user changed) and only a later repair would need its data.
// Where the package records checksums, every file must have one, whether the patch brings it or
// not.
void Session::checkPatchedData() {
    sql::Statement st(package_,
                      "SELECT f.File, f.Component_, f.Version, f.Attributes, "
                      "f.SourcePath, d.rowid, f.FileSize, f.FileName FROM File f LEFT "
                      "JOIN _FileData d ON d.File_ = f.File ORDER BY f.Sequence, f.rowid");
    while (st.step()) {
        const std::string key = st.text(0);
        const bool patched = patchedFiles_.count(key) > 0;
        if (!patched && !(checksumsRequired_ && !checksums_.count(key))) continue;
        // The file as the newer build places it: the key may have been another file's in the
        // installed build, whose record still holds it until the repair is planned.
        const InstallRecord::File file{
            key, st.text(1), componentFolder(st.text(1)) + longName(st.text(7)), 0, {}, {}};
        try {
            if ((st.integer(3) & kFileEmbedded) && st.isNull(5))
                throw DamagedData("the patch brings no data for the file " + file.path + " (" +
                                  key + ")");
            const FileWrite w = fileWrite(file, st, 2);
            requireChecksum(w);
            // An external file's data lies at the product's source, read when it is written.
            if (!patched || !w.dataRow) continue;
            // Reading the data checks its size against the File row.
            Sha256 hash;
            readData(w,
                     [&](const char* data, size_t n) { hash.update(std::string_view(data, n)); });
            checkChecksum(w, hash.hex());
        } catch (const DamagedData& e) {
            messages_.logLine(std::string("Failed: ") + e.what());
            const ItemFailure f = damagedData(patchName_);
            const std::string text = "Error " + std::to_string(f.number) + ". " + f.text;
            messages_.send(INSTALLMESSAGE_ERROR | MB_ICONERROR | MB_OK, text);
            throw RunFailure{ERROR_INSTALL_FAILURE, text};
        }
    }
}

bool Session::inUse(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    if (!inUse_) inUse_ = process::filesInUse();
    return inUse_->count({st.st_dev, st.st_ino}) > 0;
}

void Session::apply(const FileWrite& w) {
    requireChecksum(w);
    const fs::path target = hostFile(w.file.path);
    trackedFolders().create(target.parent_path());
    const mode_t mode = w.executable ? 0755 : 0644;
    FileWriter out(*journal_, target, w.fresh, mode);
    const bool busy = out.replaces() && inUse(target);
    Sha256 hash;
    int64_t written = 0;
    // The file's ticks are the ones planned for it, whatever size its data turns out to have,
    // so that the progress ends at its total.
    int64_t owed = std::max<int64_t>(w.file.size, 1);
    readData(w, [&](const char* data, size_t n) {
        out.write(data, n);
        hash.update(std::string_view(data, n));
        written += static_cast<int64_t>(n);
        const int64_t ticks = std::min(owed, static_cast<int64_t>(n));
        if (ticks > 0) messages_.progressTicks(ticks);
        owed -= ticks;
    });
    if (owed > 0) messages_.progressTicks(owed);
    // Damaged data never takes the target's place: the writer's file goes when it is left.
    checkDataSize(w, written);
    const std::string sum = hash.hex();
    checkChecksum(w, sum);
    if (busy) {
        // A running program's file: the new one waits beside it for the next restart.
        out.close(mode);
        journal_->valueChanged(reg::Root::HKLM, machine::kPendingRenameKey,
                               machine::kPendingRenameValue,
                               registry_.get(reg::Root::HKLM, machine::kPendingRenameKey,
                                             machine::kPendingRenameValue));
        machine::scheduleReplaceAtBoot(machine::toWindows(out.path()), w.file.path);
        out.keep();
        rebootRequired_ = true;
        messages_.logLine("The file " + w.file.path +
                          " is in use: it is replaced at the next restart.");
    } else {
        out.commit(mode);
    }
    InstallRecord::File done = w.file;
    done.size = written;
    done.sha256 = sum;
    record_.putFile(std::move(done));
}

void Session::apply(const FileRemoval& r) {
    removeFile(r.file.path);
}

// Removes an installed file or shortcut; its folder is pruned with the others at the end. One
// that a link now leads out of the machine's drives is left where it is: a removal never
// deletes through such a link (nor the link), and the product is still removed.
void Session::removeFile(const std::string& windowsPath) try {
    const fs::path target = hostFile(windowsPath);
    removeTrackedFile(*journal_, target);
    emptied_.insert(target.parent_path().string());
} catch (const machine::PathOutsideDrive& e) {
    messages_.logLine("The file " + windowsPath + " is left alone: " + e.what());
}

void Session::apply(const FolderCreation& c) {
    trackedFolders().create(machine::toHost(c.folder.path));
    upsert(record_.folders, c.folder,
           [](const InstallRecord::Folder& f) { return f.component + "|" + f.key; });
}

void Session::apply(const FolderRemoval& r) try {
    emptied_.insert(machine::toHost(r.folder.path).string());
} catch (const machine::PathOutsideDrive& e) {
    messages_.logLine("The folder " + r.folder.path + " is left alone: " + e.what());
}

void Session::apply(const ShortcutWrite& w) {
    const fs::path target = hostFile(w.shortcut.path);
    trackedFolders().create(target.parent_path());
    FileWriter out(*journal_, target, false, 0644);
    out.write(w.shortcut.content.data(), w.shortcut.content.size());
    out.commit(0644);
    upsert(record_.shortcuts, w.shortcut, [](const InstallRecord::Shortcut& s) { return s.key; });
}

void Session::apply(const ShortcutRemoval& r) {
    removeFile(r.shortcut.path);
}

void Session::apply(const ValueWrite& w) {
    TrackedRegistry tracked = trackedRegistry();
    const auto& v = w.value;
    const auto existing = registry_.get(v.root, v.path, v.name);
    if (v.mode == 0) {
        tracked.set(v.root, v.path, v.name, v.value);
    } else {
        std::vector<std::string> list;
        if (existing && existing->type == reg::Type::MultiSz)
            list = existing->strings;
        else if (existing && !existing->text.empty())
            list.push_back(existing->text);
        std::vector<std::string> added;
        for (const auto& s : v.value.strings)
            if (std::find(list.begin(), list.end(), s) == list.end()) added.push_back(s);
        list.insert(v.mode == 1 ? list.end() : list.begin(), added.begin(), added.end());
        if (!added.empty() || !existing)
            tracked.set(v.root, v.path, v.name, reg::Value::multi(list));
    }
    upsert(record_.registry, v, [](const InstallRecord::RegistryValue& r) { return r.key; });
}

void Session::apply(const ValueRemoval& r) {
    TrackedRegistry tracked = trackedRegistry();
    const auto& v = r.value;
    if (v.mode == 0) {
        tracked.deleteValue(v.root, v.path, v.name);
    } else if (auto existing = registry_.get(v.root, v.path, v.name);
               existing && existing->type == reg::Type::MultiSz) {
        std::vector<std::string> list;
        for (const auto& s : existing->strings)
            if (std::find(v.value.strings.begin(), v.value.strings.end(), s) ==
                v.value.strings.end())
                list.push_back(s);
        if (list.empty())
            tracked.deleteValue(v.root, v.path, v.name);
        else
            tracked.set(v.root, v.path, v.name, reg::Value::multi(list));
    }
    tracked.prune(v.root, v.path);
}

void Session::apply(const ServiceRegistration& s) {
    TrackedRegistry tracked = trackedRegistry();
    const std::string key = svc::serviceKey(s.name);
    tracked.createKey(reg::Root::HKLM, key);
    tracked.noteKey(reg::Root::HKLM, key, true);
    svc::installService(s.name, s.config);
}

void Session::apply(const ServiceControl& c) {
    const svc::State state = svc::queryState(c.name);
    switch (c.operation) {
    case ServiceControl::Start:
        if (state == svc::State::NotInstalled)
            throw std::runtime_error("the service " + c.name + " is not installed");
        if (state == svc::State::Running) return;
        journal_->serviceStarted(c.name);
        svc::startService(c.name, c.arguments);
        if (c.wait && svc::waitSettled(c.name, kServiceWaitMs) != svc::State::Running)
            throw std::runtime_error("the service " + c.name + " did not start");
        return;
    case ServiceControl::Stop:
        if (state == svc::State::Stopped || state == svc::State::NotInstalled) return;
        journal_->serviceStopped(c.name);
        svc::stopService(c.name);
        if (c.wait && svc::waitSettled(c.name, kServiceWaitMs) != svc::State::Stopped)
            throw std::runtime_error("the service " + c.name + " did not stop");
        return;
    case ServiceControl::Delete: {
        if (state == svc::State::NotInstalled) return;
        TrackedRegistry tracked = trackedRegistry();
        const std::string key = svc::serviceKey(c.name);
        tracked.noteKey(reg::Root::HKLM, key, true);
        svc::deleteService(c.name);
        tracked.prune(reg::Root::HKLM, parentKey(key));
        return;
    }
    }
}

void Session::apply(ProductStep step) {
    TrackedRegistry tracked = trackedRegistry();
    const ProductInfo info = productInfo();
    switch (step) {
    case ProductStep::Register:
        for (const auto& c : old_.components)
            if (removed_.count(c.key)) unregisterComponent(tracked, c.componentId, productCode_);
        for (const auto& c : record_.components)
            if (!removed_.count(c.key))
                registerComponent(tracked, c.componentId, productCode_, c.keyPath);
        if (mode_ != Mode::Advertise) registerProduct(tracked, info);
        break;
    case ProductStep::Publish:
        publishProduct(tracked, info);
        if (!patchCode_.empty()) {
            addPatch(tracked, perMachine_, productCode_, patchCode_);
            cachePatch();
        } else if (registered_ && !text::iequals(registered_->packageCode, packageCode_)) {
            // Another build of the product replaces the one its patches were made for.
            removeCachedPatches();
            removePatches(tracked, perMachine_, productCode_);
        }
        break;
    case ProductStep::Unpublish: {
        removeCachedPatches(); // their list goes with the product's key
        for (const auto& c : old_.components)
            unregisterComponent(tracked, c.componentId, productCode_);
        unregisterProduct(tracked, productCode_, perMachine_);
        unpublishProduct(tracked, productCode_, perMachine_);
        const std::string cache = cachedPackagePath(productCode_);
        removeCachedFile(cache);
        trackedFolders().prune(machine::toHost(folderOf(cache)));
        break;
    }
    }
}

// Starts the copy of the package into the cache, which the install record joins at the end:
// its file is noted and made now, and filled on a thread of its own while the run makes its
// changes. The copy reads the package under the run's read transaction, so it is whole.
void Session::startCaching() {
    const fs::path cache = machine::toHost(cachedPackagePath(productCode_));
    trackedFolders().create(cache.parent_path());
    cache_ = std::make_unique<FileWriter>(*journal_, cache);
    cacheCopy_.emplace(*cache_, machine::toHost(packagePath_));
}

// Keeps a copy of the patch the run applies, which later runs of the product's package merge.
void Session::cachePatch() {
    const fs::path target = machine::toHost(cachedPatchPath(patchCode_));
    trackedFolders().create(target.parent_path());
    FileWriter out(*journal_, target);
    {
        BackgroundCopy copy(out, patchFile_);
        copy.wait();
    }
    out.commit(0600);
}

// Removes the cached copies of the product's patches. Whatever stands in a copy's place goes
// unread: the product no longer needs it.
void Session::removeCachedPatches() {
    if (!registered_) return;
    for (const auto& code : productPatches(registry_, *registered_, productCode_))
        removeCachedFile(cachedPatchPath(code));
}

// Removes a file of the installer's cache (a cached package or patch), which only the engine
// writes. A link in its place, wherever it leads (out of the machine's drives, to a device, to
// nothing, to a file of a drive), is none of the engine's files: it is left where it stands with
// what it leads to, the log says so, and the run goes on as it does where the file is missing.
void Session::removeCachedFile(const std::string& windowsPath) {
    fs::path host;
    try {
        host = machine::toHost(windowsPath);
    } catch (const machine::PathOutsideDrive& e) {
        messages_.logLine("The file " + windowsPath + " is left alone: " + e.what());
        return;
    }
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(host, ec))) {
        messages_.logLine("The file " + windowsPath + " is left alone: it is a link to \"" +
                          fs::read_symlink(host, ec).string() + "\"");
        return;
    }
    removeTrackedFile(*journal_, host);
}

// Keeps the package and the install record in the cache (not after a full removal).
void Session::finalize() {
    if (fullRemoval_) return;
    record_.removeComponents(removed_);
    record_.properties.clear();
    const std::set<std::string> hidden = hiddenProperties(props_);
    for (const auto& [name, value] : props_.all())
        if (!hidden.count(name)) record_.properties[name] = value;
    // Folders the journal made on its way are the run's too, for the removal to take back.
    for (const auto& folder : journal_->madeParents())
        record_.createdFolders.insert(machine::toWindows(folder));

    cacheCopy_->wait();
    // The package is not read again: the run's handles on it close, the copy's last, as
    // closing any of them ends the process's lock on it.
    blobs_.reset();
    package_.close();
    cacheCopy_.reset();
    FileWriter& out = *cache_;
    out.close(0600);
    {
        // A file of the run's own until it is committed, which a failure deletes: no journal
        // of its own and no waits for the disk.
        sql::Connection db(out.path(), sql::Connection::Mode::ReadWrite);
        db.exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
        saveInstallRecord(db, record_);
    }
    out.commit(0600);
}

} // namespace bvs::msi::exec
