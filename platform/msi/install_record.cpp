// The install record in a cached package. See install_record.h.
#include "msi/install_record.h"

#include "text/split.h"

#include <algorithm>
#include <utility>

namespace bvs::msi {
namespace {

// Each entry is the body of a CREATE TABLE statement, and its first word is the table name.
// saveInstallRecord drops and recreates every table in this order. Its INSERT statements give no
// column names, so each column order here must match the order its values are bound in.
constexpr const char* kRecordTables[] = {
    "_InstalledComponent (Component TEXT PRIMARY KEY, ComponentId TEXT, Directory TEXT, "
    "KeyPath TEXT, Attributes INTEGER)",
    "_InstalledFile (File TEXT PRIMARY KEY, Component_ TEXT, Path TEXT, FileSize INTEGER, "
    "SHA256 TEXT, Version TEXT)",
    "_InstalledRegistry (Registry TEXT PRIMARY KEY, Component_ TEXT, Root INTEGER, Key TEXT, "
    "Name TEXT, Type INTEGER, Data BLOB, Mode INTEGER)",
    "_InstalledShortcut (Shortcut TEXT PRIMARY KEY, Component_ TEXT, Path TEXT, Content TEXT)",
    "_InstalledFolder (Directory_ TEXT, Component_ TEXT, Path TEXT)",
    "_InstalledService (ServiceControl TEXT PRIMARY KEY, Component_ TEXT, Name TEXT, "
    "Event INTEGER, Wait INTEGER, Arguments BLOB)",
    "_CreatedFolder (Path TEXT PRIMARY KEY)",
    "_CreatedKey (Root INTEGER, Key TEXT, PRIMARY KEY (Root, Key))",
    "_ProductProperty (Property TEXT PRIMARY KEY, Value TEXT)",
};

// Takes the text before the first space, e.g. "_CreatedKey (Root INTEGER, ...)" gives
// "_CreatedKey". With no space, find returns npos and substr returns the whole definition.
std::string tableName(const char* definition) {
    const std::string d = definition;
    return d.substr(0, d.find(' '));
}

// Works for any record list whose items have a `component` field. It uses erase-remove, so the
// items that stay keep their order.
template <typename T>
void dropComponents(std::vector<T>& items, const std::set<std::string>& keys) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const T& item) { return keys.count(item.component) > 0; }),
                items.end());
}

} // namespace

// Splits the text at each NUL character. This is the reverse of joinArguments, used for the
// Arguments column of _InstalledService.
std::vector<std::string> splitArguments(std::string_view text) {
    return text::split(text, '\0', false);
}

// Puts one NUL between items and none at the ends, e.g. {"a", "b"} gives "a\0b". An empty list
// gives "".
std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& a : arguments)
        out += (out.empty() ? "" : std::string(1, '\0')) + a;
    return out;
}

// Scans the list in order and returns the first component with that key, or null when none has it.
const InstallRecord::Component* InstallRecord::component(const std::string& key) const {
    for (const auto& c : components)
        if (c.key == key) return &c;
    return nullptr;
}

// Rebuilds the index only when its entry count differs from files.size(). Edits that keep the
// count would leave it stale, which is why removeFilesOf clears it. With duplicate keys the map
// stays smaller than the list, so it is rebuilt on every call, and emplace keeps the first file of
// each key.
void InstallRecord::indexFiles() const {
    if (fileAt_.size() == files.size()) return;
    fileAt_.clear();
    for (size_t i = 0; i < files.size(); ++i)
        fileAt_.emplace(files[i].key, i);
}

// Reuses the const lookup. The const_cast removes only the const that as_const added, because this
// object is not const.
InstallRecord::Component* InstallRecord::component(const std::string& key) {
    return const_cast<Component*>(std::as_const(*this).component(key));
}

// Brings the index up to date first, then looks the key up in the map rather than scanning the
// list.
const InstallRecord::File* InstallRecord::file(const std::string& key) const {
    indexFiles();
    const auto at = fileAt_.find(key);
    return at == fileAt_.end() ? nullptr : &files[at->second];
}

void InstallRecord::putFile(File f) {
    indexFiles();
    // A new key is mapped to files.size(), the slot push_back fills next, so the index still
    // matches the list. A known key keeps its slot and its file is overwritten in place.
    const auto [at, fresh] = fileAt_.try_emplace(f.key, files.size());
    if (fresh)
        files.push_back(std::move(f));
    else
        files[at->second] = std::move(f);
}

// Components go by their own key; files, registry values, shortcuts, folders and services go by
// their `component` field. Created folders, created keys and properties stay as they are.
void InstallRecord::removeComponents(const std::set<std::string>& keys) {
    components.erase(std::remove_if(components.begin(), components.end(),
                                    [&](const Component& c) { return keys.count(c.key) > 0; }),
                     components.end());
    removeFilesOf(keys);
    dropComponents(registry, keys);
    dropComponents(shortcuts, keys);
    dropComponents(folders, keys);
    dropComponents(services, keys);
}

void InstallRecord::removeFilesOf(const std::set<std::string>& keys) {
    dropComponents(files, keys);
    // Erasing shifts the positions of later files, so the index is dropped. The next lookup or
    // putFile rebuilds it.
    fileAt_.clear();
}

InstallRecord loadInstallRecord(sql::Connection& db) {
    InstallRecord r;
    // Without _InstalledComponent the record is empty. Once that table exists, every other table
    // except _InstalledService is queried without checking that it exists.
    if (!db.hasTable("_InstalledComponent")) return r;
    {
        // Each statement lives in its own block, so it is finalized before the next one opens.
        // ORDER BY rowid returns rows in insertion order, which is the list order
        // saveInstallRecord wrote.
        sql::Statement st(db, "SELECT Component, ComponentId, Directory, KeyPath, Attributes "
                              "FROM _InstalledComponent ORDER BY rowid");
        while (st.step())
            r.components.push_back(
                {st.text(0), st.text(1), st.text(2), st.text(3), static_cast<int>(st.integer(4))});
    }
    {
        sql::Statement st(db, "SELECT File, Component_, Path, FileSize, SHA256, Version FROM "
                              "_InstalledFile ORDER BY rowid");
        while (st.step())
            r.files.push_back(
                {st.text(0), st.text(1), st.text(2), st.integer(3), st.text(4), st.text(5)});
    }
    {
        sql::Statement st(db, "SELECT Registry, Component_, Root, Key, Name, Type, Data, Mode "
                              "FROM _InstalledRegistry ORDER BY rowid");
        while (st.step()) {
            InstallRecord::RegistryValue v;
            v.key = st.text(0);
            v.component = st.text(1);
            v.root = static_cast<reg::Root>(st.integer(2));
            v.path = st.text(3);
            v.name = st.text(4);
            // The value is rebuilt from its name, its stored type and the Data column that
            // reg::encodeValue produced on save.
            v.value = reg::decodeValue(v.name, static_cast<reg::Type>(st.integer(5)), st.text(6));
            v.mode = static_cast<int>(st.integer(7));
            r.registry.push_back(std::move(v));
        }
    }
    {
        sql::Statement st(db, "SELECT Shortcut, Component_, Path, Content FROM "
                              "_InstalledShortcut ORDER BY rowid");
        while (st.step())
            r.shortcuts.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
    }
    {
        sql::Statement st(db, "SELECT Directory_, Component_, Path FROM _InstalledFolder ORDER "
                              "BY rowid");
        while (st.step())
            r.folders.push_back({st.text(0), st.text(1), st.text(2)});
    }
    // _InstalledService is the only table read only when it is present.
    if (db.hasTable("_InstalledService")) {
        sql::Statement st(db, "SELECT ServiceControl, Component_, Name, Event, Wait, Arguments "
                              "FROM _InstalledService ORDER BY rowid");
        while (st.step())
            r.services.push_back({st.text(0), st.text(1), st.text(2),
                                  static_cast<int>(st.integer(3)), st.integer(4) != 0,
                                  splitArguments(st.text(5))});
    }
    {
        // Unordered queries are enough here: std::set and std::map sort their own contents.
        sql::Statement st(db, "SELECT Path FROM _CreatedFolder");
        while (st.step())
            r.createdFolders.insert(st.text(0));
    }
    {
        sql::Statement st(db, "SELECT Root, Key FROM _CreatedKey");
        while (st.step())
            r.createdKeys.emplace(static_cast<int>(st.integer(0)), st.text(1));
    }
    {
        sql::Statement st(db, "SELECT Property, Value FROM _ProductProperty");
        while (st.step())
            r.properties[st.text(0)] = st.text(1);
    }
    return r;
}

// Rewrites the whole record in one transaction. If any step throws, the transaction is rolled back
// and the exception rethrown, so the package keeps its previous record.
void saveInstallRecord(sql::Connection& db, const InstallRecord& r) {
    db.exec("BEGIN");
    try {
        for (const char* definition : kRecordTables) {
            // Dropping before creating replaces any earlier record, including tables it had rows
            // in that this record leaves empty.
            db.exec("DROP TABLE IF EXISTS " + tableName(definition));
            db.exec(std::string("CREATE TABLE ") + definition);
        }
        sql::Statement c(db, "INSERT INTO _InstalledComponent VALUES (?, ?, ?, ?, ?)");
        for (const auto& x : r.components) {
            // Each prepared statement is reset before it is bound again for the next row.
            c.reset();
            c.bind(1, x.key).bind(2, x.componentId).bind(3, x.directory).bind(4, x.keyPath);
            c.bind(5, static_cast<int64_t>(x.attributes)).run();
        }
        sql::Statement f(db, "INSERT INTO _InstalledFile VALUES (?, ?, ?, ?, ?, ?)");
        for (const auto& x : r.files) {
            f.reset();
            f.bind(1, x.key).bind(2, x.component).bind(3, x.path).bind(4, x.size);
            f.bind(5, x.sha256).bind(6, x.version).run();
        }
        sql::Statement g(db, "INSERT INTO _InstalledRegistry VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& x : r.registry) {
            g.reset();
            g.bind(1, x.key).bind(2, x.component).bind(3, static_cast<int64_t>(x.root));
            g.bind(4, x.path).bind(5, x.name).bind(6, static_cast<int64_t>(x.value.type));
            // The Type column keeps the value's type. The Data column holds the encoded value as a
            // blob.
            g.bindBlob(7, reg::encodeValue(x.value)).bind(8, static_cast<int64_t>(x.mode)).run();
        }
        sql::Statement s(db, "INSERT INTO _InstalledShortcut VALUES (?, ?, ?, ?)");
        for (const auto& x : r.shortcuts) {
            s.reset();
            s.bind(1, x.key).bind(2, x.component).bind(3, x.path).bind(4, x.content).run();
        }
        sql::Statement d(db, "INSERT INTO _InstalledFolder VALUES (?, ?, ?)");
        for (const auto& x : r.folders) {
            d.reset();
            d.bind(1, x.key).bind(2, x.component).bind(3, x.path).run();
        }
        sql::Statement sv(db, "INSERT INTO _InstalledService VALUES (?, ?, ?, ?, ?, ?)");
        for (const auto& x : r.services) {
            sv.reset();
            sv.bind(1, x.key).bind(2, x.component).bind(3, x.name);
            // `wait` is stored as 0 or 1. On load, any nonzero value is read as true.
            sv.bind(4, static_cast<int64_t>(x.event)).bind(5, int64_t{x.wait ? 1 : 0});
            // The argument list is stored as one NUL-separated blob, which loadInstallRecord
            // splits again.
            sv.bindBlob(6, joinArguments(x.arguments)).run();
        }
        sql::Statement cf(db, "INSERT INTO _CreatedFolder VALUES (?)");
        for (const auto& path : r.createdFolders) {
            cf.reset();
            cf.bind(1, path).run();
        }
        sql::Statement ck(db, "INSERT INTO _CreatedKey VALUES (?, ?)");
        for (const auto& [root, key] : r.createdKeys) {
            ck.reset();
            ck.bind(1, static_cast<int64_t>(root)).bind(2, key).run();
        }
        sql::Statement p(db, "INSERT INTO _ProductProperty VALUES (?, ?)");
        for (const auto& [name, value] : r.properties) {
            p.reset();
            p.bind(1, name).bind(2, value).run();
        }
        db.exec("COMMIT");
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
}

} // namespace bvs::msi
