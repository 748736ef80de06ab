// Execution: the actions in their order with their messages, and one `apply` per item kind,
// the place where the machine changes. See session.h.
#include "msi/session.h"

#include "machine/machine.h"
#include "machine/replacement_file.h"
#include "msi/package.h"
#include "msi/sha256.h"
#include "msi/tracked_changes.h"
#include "text/ascii.h"

#include <sqlcipher/sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

namespace bvs::msi::exec {
namespace {

using machine::ReplacementFile;

struct ActionText {
    const char* name;
    const char* description;
};

constexpr ActionText kActions[] = {
    {"RemoveRegistryValues", "Removing system registry values"},
    {"RemoveShortcuts", "Removing shortcuts"},
    {"RemoveFiles", "Removing files"},
    {"RemoveFolders", "Removing folders"},
    {"CreateFolders", "Creating folders"},
    {"InstallFiles", "Copying new files"},
    {"CreateShortcuts", "Creating shortcuts"},
    {"WriteRegistryValues", "Writing system registry values"},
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

} // namespace

void Session::execute() {
    for (size_t i = 0; i < items_.size();) {
        const Action action = items_[i].action;
        const ActionText& text = kActions[static_cast<int>(action)];
        messages_.actionStart(text.name, text.description);
        messages_.progressStep(action == Action::InstallFiles ? 0 : kItemTicks);
        for (; i < items_.size() && items_[i].action == action; ++i) {
            messages_.actionData(items_[i].data);
            std::visit([this](const auto& what) { apply(what); }, items_[i].what);
        }
    }
}

void Session::apply(const FileWrite& w) {
    const fs::path target = hostFile(w.file.path);
    TrackedFolders(record_.createdFolders).create(target.parent_path());
    ReplacementFile out(target);
    Sha256 hash;
    int64_t written = 0;
    auto put = [&](const char* data, size_t n) {
        out.write({data, n});
        hash.update(std::string_view(data, n));
        written += static_cast<int64_t>(n);
        messages_.progressTicks(static_cast<int64_t>(n));
    };
    std::string buffer(kChunk, '\0');
    if (w.dataRow) {
        sqlite3_blob* opened = nullptr;
        if (sqlite3_blob_open(package_.handle(), "main", "_FileData", "Data", w.dataRow, 0,
                              &opened) != SQLITE_OK)
            throw std::runtime_error("cannot read the data of " + w.file.key);
        const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(opened,
                                                                         sqlite3_blob_close);
        const int size = sqlite3_blob_bytes(opened);
        for (int off = 0; off < size;) {
            const int n = std::min<int>(static_cast<int>(kChunk), size - off);
            if (sqlite3_blob_read(opened, buffer.data(), n, off) != SQLITE_OK)
                throw std::runtime_error("cannot read the data of " + w.file.key);
            put(buffer.data(), static_cast<size_t>(n));
            off += n;
        }
    } else {
        std::ifstream in(w.source, std::ios::binary);
        if (!in) throw std::runtime_error("Source file not found: " + w.source.string());
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(kChunk));
            if (in.gcount() > 0) put(buffer.data(), static_cast<size_t>(in.gcount()));
        }
    }
    if (written == 0) messages_.progressTicks(1);
    out.commit(w.executable ? 0755 : 0644);
    InstallRecord::File done = w.file;
    done.size = written;
    done.sha256 = hash.hex();
    upsert(record_.files, std::move(done), [](const InstallRecord::File& f) { return f.key; });
}

void Session::apply(const FileRemoval& r) {
    removeFile(r.file.path);
}

// Removes an installed file or shortcut, and the folders the runs made that it leaves empty.
void Session::removeFile(const std::string& windowsPath) {
    const fs::path target = hostFile(windowsPath);
    std::error_code ec;
    fs::remove(target, ec);
    if (ec) throw std::runtime_error("cannot remove " + target.string() + ": " + ec.message());
    TrackedFolders(record_.createdFolders).prune(target.parent_path());
}

void Session::apply(const FolderCreation& c) {
    TrackedFolders(record_.createdFolders).create(machine::toHost(c.folder.path));
    upsert(record_.folders, c.folder,
           [](const InstallRecord::Folder& f) { return f.component + "|" + f.key; });
}

void Session::apply(const FolderRemoval& r) {
    TrackedFolders(record_.createdFolders).prune(machine::toHost(r.folder.path));
}

void Session::apply(const ShortcutWrite& w) {
    const fs::path target = hostFile(w.shortcut.path);
    TrackedFolders(record_.createdFolders).create(target.parent_path());
    ReplacementFile out(target);
    out.write(w.shortcut.content);
    out.commit(0644);
    upsert(record_.shortcuts, w.shortcut, [](const InstallRecord::Shortcut& s) { return s.key; });
}

void Session::apply(const ShortcutRemoval& r) {
    removeFile(r.shortcut.path);
}

void Session::apply(const ValueWrite& w) {
    TrackedRegistry tracked(registry_, record_.createdKeys);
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
    TrackedRegistry tracked(registry_, record_.createdKeys);
    const auto& v = r.value;
    if (v.mode == 0) {
        registry_.deleteValue(v.root, v.path, v.name);
    } else if (auto existing = registry_.get(v.root, v.path, v.name);
               existing && existing->type == reg::Type::MultiSz) {
        std::vector<std::string> list;
        for (const auto& s : existing->strings)
            if (std::find(v.value.strings.begin(), v.value.strings.end(), s) ==
                v.value.strings.end())
                list.push_back(s);
        if (list.empty())
            registry_.deleteValue(v.root, v.path, v.name);
        else
            registry_.setValue(v.root, v.path, v.name, reg::Value::multi(list));
    }
    tracked.prune(v.root, v.path);
}

void Session::apply(ProductStep step) {
    TrackedRegistry tracked(registry_, record_.createdKeys);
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
        break;
    case ProductStep::Unpublish: {
        for (const auto& c : old_.components)
            unregisterComponent(tracked, c.componentId, productCode_);
        unregisterProduct(tracked, productCode_, perMachine_);
        unpublishProduct(tracked, productCode_, perMachine_);
        const fs::path cache = machine::toHost(cachedPackagePath(productCode_));
        std::error_code ec;
        fs::remove(cache, ec);
        TrackedFolders(record_.createdFolders).prune(cache.parent_path());
        break;
    }
    }
}

// Keeps the package and the install record in the cache (not after a full removal).
void Session::finalize() {
    if (fullRemoval_) return;
    record_.removeComponents(removed_);
    record_.properties.clear();
    const std::set<std::string> hidden = hiddenProperties(props_);
    for (const auto& [name, value] : props_.all())
        if (!hidden.count(name)) record_.properties[name] = value;

    const fs::path cache = machine::toHost(cachedPackagePath(productCode_));
    TrackedFolders(record_.createdFolders).create(cache.parent_path());
    ReplacementFile out(cache);
    std::ifstream in(machine::toHost(packagePath_), std::ios::binary);
    std::string buffer(kChunk, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(kChunk));
        out.write({buffer.data(), static_cast<size_t>(in.gcount())});
    }
    if (in.bad()) throw std::runtime_error("cannot cache the package " + packagePath_);
    out.close(0600);
    {
        sql::Connection db(out.path(), sql::Connection::Mode::ReadWrite);
        saveInstallRecord(db, record_);
    }
    out.commit(0600);
}

} // namespace bvs::msi::exec
