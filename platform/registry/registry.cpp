// The registry over one SQLite file. See registry.h.
//
// Tables: `keys` (id, parent, name) forms the tree, with one row per root ("HKEY_LOCAL_MACHINE",
// "HKEY_USERS") under parent 0; `vals` (key, name, type, data) holds the values. Names use
// COLLATE NOCASE, so lookups ignore case while the stored spelling is the first one written.
// Every operation runs in its own transaction; writers take the write lock at once
// (BEGIN IMMEDIATE) so two processes never deadlock on an upgrade, and a busy timeout lets
// them wait for each other.
#include "registry/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include "machine/machine.h"
#include "text/ascii.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace bvs::reg {
namespace {

// How long, in milliseconds, a connection waits for another connection's lock before an operation
// fails as busy.
constexpr int kBusyTimeoutMs = 15000;

std::vector<std::string> splitKey(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

} // namespace

// Gives the form a value takes in the data column. Numbers become decimal text (255 becomes
// "255"). A multi-string ends each string with NUL: ["a","b"] becomes "a\0b\0" and an empty list
// becomes "". Binary and unknown types keep their bytes.
std::string encodeValue(const Value& v) {
    switch (v.type) {
    case Type::Sz:
    case Type::ExpandSz:
        return v.text;
    case Type::Dword:
    case Type::Qword:
        return std::to_string(v.number);
    case Type::MultiSz: {
        std::string out;
        for (const auto& s : v.strings) {
            out += s;
            out += '\0';
        }
        return out;
    }
    case Type::Binary:
    case Type::None:
    default:
        return std::string(v.bytes.begin(), v.bytes.end());
    }
}

// Reverses encodeValue for a row that is read back. Empty number data gives 0, and std::stoull
// throws on data that is not numeric.
Value decodeValue(std::string name, Type type, const std::string& data) {
    Value v;
    v.name = std::move(name);
    v.type = type;
    switch (type) {
    case Type::Sz:
    case Type::ExpandSz:
        v.text = data;
        break;
    case Type::Dword:
    case Type::Qword:
        v.number = data.empty() ? 0 : std::stoull(data);
        break;
    case Type::MultiSz: {
        std::string cur;
        for (char c : data) {
            // Each NUL ends one string, so empty strings inside a list come back: "a\0\0b\0" gives
            // "a", "" and "b".
            if (c == '\0') {
                v.strings.push_back(std::move(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        // Data without a final NUL still yields its last string.
        if (!cur.empty()) v.strings.push_back(std::move(cur));
        break;
    }
    default:
        v.bytes.assign(data.begin(), data.end());
        break;
    }
    return v;
}

// ---- Value ---------------------------------------------------------------------------------

Value Value::sz(std::string_view s, Type t) {
    Value v;
    v.type = t;
    v.text = std::string(s);
    return v;
}
Value Value::dword(uint32_t n) {
    Value v;
    v.type = Type::Dword;
    v.number = n;
    return v;
}
Value Value::qword(uint64_t n) {
    Value v;
    v.type = Type::Qword;
    v.number = n;
    return v;
}
Value Value::multi(std::vector<std::string> list) {
    Value v;
    v.type = Type::MultiSz;
    v.strings = std::move(list);
    return v;
}
// The type parameter lets the same byte form carry Type::None as well as Binary; parseData uses it
// for hex(0).
Value Value::binary(std::vector<uint8_t> data, Type t) {
    Value v;
    v.type = t;
    v.bytes = std::move(data);
    return v;
}

// Gives the value as text for display. Numbers are decimal, a multi-string is joined with '\n',
// and other types are lowercase hex with no separators ({0x0a, 0xff} gives "0aff").
std::string Value::asText() const {
    switch (type) {
    case Type::Sz:
    case Type::ExpandSz:
        return text;
    case Type::Dword:
    case Type::Qword:
        return std::to_string(number);
    case Type::MultiSz: {
        std::string out;
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i) out += '\n';
            out += strings[i];
        }
        return out;
    }
    default: {
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (uint8_t b : bytes) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return out;
    }
    }
}

// ---- key names -----------------------------------------------------------------------------

std::optional<KeyPath> parseKey(std::string_view fullName) {
    // The root is the part before the first backslash, matched after text::upper against each
    // short and long name. A name with no backslash is a root alone with an empty path.
    auto slash = fullName.find('\\');
    std::string first = text::upper(fullName.substr(0, slash));
    std::string_view rest = slash == std::string_view::npos ? "" : fullName.substr(slash + 1);
    KeyPath k;
    if (first == "HKLM" || first == "HKEY_LOCAL_MACHINE")
        k.root = Root::HKLM;
    else if (first == "HKCU" || first == "HKEY_CURRENT_USER")
        k.root = Root::HKCU;
    else if (first == "HKU" || first == "HKEY_USERS")
        k.root = Root::HKU;
    else if (first == "HKCR" || first == "HKEY_CLASSES_ROOT")
        k.root = Root::HKCR;
    else if (first == "HKCC" || first == "HKEY_CURRENT_CONFIG")
        k.root = Root::HKCC;
    else
        return std::nullopt;
    std::string path;
    for (const auto& part : splitKey(rest)) {
        if (!path.empty()) path += '\\';
        path += part;
    }
    k.path = path;
    return k;
}

std::string rootName(Root root) {
    switch (root) {
    case Root::HKLM:
        return "HKEY_LOCAL_MACHINE";
    case Root::HKCU:
        return "HKEY_CURRENT_USER";
    case Root::HKU:
        return "HKEY_USERS";
    case Root::HKCR:
        return "HKEY_CLASSES_ROOT";
    case Root::HKCC:
        return "HKEY_CURRENT_CONFIG";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

namespace {

// The standard keys of the machine (see isSystemKey); this list is the only one.
constexpr const char* kSystemKeys[] = {
    "SOFTWARE\\Microsoft",
    "SOFTWARE\\Microsoft\\Windows",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
    "SOFTWARE\\Microsoft\\Windows NT",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
    "SOFTWARE\\Classes",
    "SYSTEM\\CurrentControlSet",
    "SYSTEM\\CurrentControlSet\\Services",
    "SYSTEM\\CurrentControlSet\\Control",
};

} // namespace

// Returns true for a root, for a key directly below one, and for the listed keys. The root's
// mapping is applied first. HKCR txtfile is checked as SOFTWARE\Classes\txtfile, which is false.
// HKU u\Software\Microsoft is checked as Software\Microsoft and compared with text::iequals
// against the list.
bool isSystemKey(Root root, std::string_view subkey) {
    std::vector<std::string> parts = splitKey(subkey);
    // An empty subkey names the root itself.
    if (parts.empty()) return true;
    // The key below HKLM or below the user's hive that the root and key name.
    switch (root) {
    case Root::HKCR:
        parts.insert(parts.begin(), {"SOFTWARE", "Classes"});
        break;
    case Root::HKCC:
        parts.insert(parts.begin(),
                     {"SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"});
        break;
    case Root::HKU:
        // The first part of an HKU path is the user whose hive it is, so it is dropped before the
        // comparison.
        parts.erase(parts.begin()); // the hive of one user
        if (parts.empty()) return true;
        break;
    case Root::HKLM:
    case Root::HKCU:
        break;
    }
    // A single part, such as SOFTWARE or a top key of a hive, counts as a system key.
    if (parts.size() == 1) return true;
    std::string key = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
        key += "\\" + parts[i];
    return std::any_of(std::begin(kSystemKeys), std::end(kSystemKeys),
                       [&](const char* system) { return text::iequals(key, system); });
}

// ---- the store -----------------------------------------------------------------------------

struct Registry::Impl {
    sqlite3* db = nullptr;
    // Set when the file could only be opened read-only; every write then returns
    // ERROR_ACCESS_DENIED.
    bool readOnly = false;
    /// Prepared statements not in use, by their text (each a literal of this file), so that
    /// an operation does not compile its statements again.
    std::unordered_map<const char*, sqlite3_stmt*> kept;

    // Finalizes the kept statements before closing, since SQLite will not close a connection that
    // still has unfinalized statements.
    ~Impl() {
        for (const auto& entry : kept)
            sqlite3_finalize(entry.second);
        if (db) sqlite3_close(db);
    }

    // Runs SQL that returns no rows. On error it frees SQLite's message buffer, then throws with
    // that message.
    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw std::runtime_error("registry: " + msg);
        }
    }

    // A prepared statement: a kept one when there is one not in use, given back reset (and
    // so holding no lock) when done.
    struct Stmt {
        Impl& impl;
        const char* sql;
        sqlite3_stmt* s = nullptr;
        Stmt(Impl& owner, const char* text) : impl(owner), sql(text) {
            // The map is keyed by the literal's address, so only the same literal finds its
            // statement. Taking the statement out of the map means a second use of the same text,
            // while this one is alive, prepares its own.
            if (const auto k = impl.kept.find(sql); k != impl.kept.end()) {
                s = k->second;
                impl.kept.erase(k);
                return;
            }
            if (sqlite3_prepare_v2(impl.db, sql, -1, &s, nullptr) != SQLITE_OK) {
                // finalize also accepts the null statement that a failed prepare leaves behind.
                sqlite3_finalize(s);
                throw std::runtime_error(std::string("registry: ") + sqlite3_errmsg(impl.db));
            }
        }
        ~Stmt() {
            // Resetting ends the statement's read so it holds no lock and COMMIT can run. Clearing
            // the bindings keeps old values out of the next use. If another statement with the
            // same text was kept in the meantime, this one is finalized instead.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            if (!impl.kept.emplace(sql, s).second) sqlite3_finalize(s);
        }
        Stmt(const Stmt&) = delete;
        Stmt& operator=(const Stmt&) = delete;
        Stmt& bind(int i, int64_t v) {
            sqlite3_bind_int64(s, i, v);
            return *this;
        }
        Stmt& bind(int i, std::string_view v) {
            // Binds the value as a BLOB. SQLITE_TRANSIENT makes SQLite copy it, so a temporary
            // such as encodeValue's result may end right after the call.
            sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Stmt& bindText(int i, std::string_view v) {
            // Names are bound as TEXT so that the columns' NOCASE collation compares them.
            sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        // Returns true for a row and false when the statement is done. Any other code throws, and
        // the destructor still resets the statement.
        bool step() {
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            throw std::runtime_error(std::string("registry: ") +
                                     sqlite3_errmsg(sqlite3_db_handle(s)));
        }
        int64_t i64(int c) { return sqlite3_column_int64(s, c); }
        std::string text(int c) {
            // The column is read as a blob so the embedded NULs of a multi-string survive. A NULL
            // column gives an empty string.
            auto p = static_cast<const char*>(sqlite3_column_blob(s, c));
            return p ? std::string(p, sqlite3_column_bytes(s, c)) : std::string();
        }
    };

    // The transaction of one operation: rolled back unless committed.
    struct Txn {
        Impl& impl;
        bool done = false;
        // A writer starts with BEGIN IMMEDIATE and takes the write lock before any read; a reader
        // uses a deferred BEGIN.
        Txn(Impl& i, bool write) : impl(i) {
            Stmt(impl, write ? "BEGIN IMMEDIATE" : "BEGIN").step();
        }
        void commit() {
            Stmt(impl, "COMMIT").step();
            done = true;
        }
        ~Txn() {
            // Runs on every early return and exception before a commit. It calls sqlite3_exec
            // directly and ignores the result, so the destructor cannot throw.
            if (!done) sqlite3_exec(impl.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    };

    // The stored path of a key: the root row's name, then the components below it.
    static std::vector<std::string> storedPath(Root root, std::string_view subkey) {
        // The store holds only HKEY_LOCAL_MACHINE and HKEY_USERS; the other roots become paths
        // below them. HKCU Software becomes HKEY_USERS, then machine::userName(), then Software.
        // HKCR txtfile becomes HKEY_LOCAL_MACHINE, Software, Classes, txtfile.
        std::vector<std::string> parts;
        switch (root) {
        case Root::HKLM:
            parts.push_back("HKEY_LOCAL_MACHINE");
            break;
        case Root::HKU:
            parts.push_back("HKEY_USERS");
            break;
        case Root::HKCU:
            parts.push_back("HKEY_USERS");
            parts.push_back(machine::userName());
            break;
        case Root::HKCR:
            parts.push_back("HKEY_LOCAL_MACHINE");
            parts.push_back("Software");
            parts.push_back("Classes");
            break;
        case Root::HKCC:
            for (const char* part : {"HKEY_LOCAL_MACHINE", "SYSTEM", "CurrentControlSet",
                                     "Hardware Profiles", "Current"})
                parts.push_back(part);
            break;
        }
        for (auto& p : splitKey(subkey))
            parts.push_back(std::move(p));
        return parts;
    }

    // Looks up one level, where parent 0 holds the root rows. Because name is NOCASE, software
    // finds SOFTWARE.
    std::optional<int64_t> child(int64_t parent, const std::string& name) {
        Stmt st(*this, "SELECT id FROM keys WHERE parent=?1 AND name=?2");
        st.bind(1, parent).bindText(2, name);
        if (st.step()) return st.i64(0);
        return std::nullopt;
    }

    // Walks down from parent 0 one part at a time and returns nullopt as soon as a part is
    // missing.
    std::optional<int64_t> find(const std::vector<std::string>& parts) {
        int64_t id = 0;
        for (const auto& p : parts) {
            auto c = child(id, p);
            if (!c) return std::nullopt;
            id = *c;
        }
        return id;
    }

    // Works like find but inserts each missing part, root rows included, so every key on the path
    // exists afterwards. A new row's id comes from sqlite3_last_insert_rowid.
    int64_t create(const std::vector<std::string>& parts) {
        int64_t id = 0;
        for (const auto& p : parts) {
            auto c = child(id, p);
            if (!c) {
                Stmt st(*this, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
                st.bind(1, id).bindText(2, p);
                st.step();
                c = sqlite3_last_insert_rowid(db);
            }
            id = *c;
        }
        return id;
    }

    // Only getKeySecurity calls this, for a read-only connection, since such a connection could
    // not have created keysec.
    bool hasTable(const char* name) {
        Stmt st(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
        st.bindText(1, name);
        return st.step();
    }

    // Removes a key and everything below it, children first. The child ids are collected and the
    // SELECT is given back before recursing, so no cursor stays open while rows of keys are
    // deleted. The recursion goes as deep as the tree.
    void deleteSubtree(int64_t id) {
        std::vector<int64_t> children;
        {
            Stmt st(*this, "SELECT id FROM keys WHERE parent=?1");
            st.bind(1, id);
            while (st.step())
                children.push_back(st.i64(0));
        }
        for (auto c : children)
            deleteSubtree(c);
        // After the children come the key's own values, then its security descriptor, then its
        // row.
        Stmt v(*this, "DELETE FROM vals WHERE key=?1");
        v.bind(1, id).step();
        Stmt sd(*this, "DELETE FROM keysec WHERE key=?1");
        sd.bind(1, id).step();
        Stmt k(*this, "DELETE FROM keys WHERE id=?1");
        k.bind(1, id).step();
    }
};

// The default store is registry.db in machine::root().
Registry::Registry() : Registry(machine::root() / "registry.db") {}

void Registry::writeLazily() {
    // In WAL mode, NORMAL syncs at checkpoints only.
    if (!impl_->readOnly)
        sqlite3_exec(impl_->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

Registry::Registry(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    // The registry holds passwords (the database password among them): its owner's alone. An
    // empty file is an empty database; SQLite gives its journal files the same mode.
    if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    // The O_EXCL create above succeeds only for a new file, which starts with mode 0600; an
    // existing file keeps its mode. Opening read-write can still fail, for example on a file the
    // process may only read.
    int rc = sqlite3_open_v2(file.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can return a handle even when opening fails, so it is closed before the read-only
        // retry.
        if (impl_->db) sqlite3_close(impl_->db);
        impl_->db = nullptr;
        rc = sqlite3_open_v2(file.c_str(), &impl_->db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) throw std::runtime_error("registry: cannot open " + file.string());
        impl_->readOnly = true;
    }
    sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
    if (!impl_->readOnly) {
        // WAL lets readers go on while one process writes.
        sqlite3_exec(impl_->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        // The tables are created inside one write transaction, so processes that start together
        // take turns.
        Impl::Txn t(*impl_, true);
        // AUTOINCREMENT keeps the ids of deleted keys from being handed out again. UNIQUE(parent,
        // name) with NOCASE allows one child per name, whatever its case.
        impl_->exec("CREATE TABLE IF NOT EXISTS keys("
                    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                    " parent INTEGER NOT NULL,"
                    " name TEXT NOT NULL COLLATE NOCASE,"
                    " UNIQUE(parent, name))");
        // The primary key allows one value per key and name, whatever the name's case.
        impl_->exec("CREATE TABLE IF NOT EXISTS vals("
                    " key INTEGER NOT NULL,"
                    " name TEXT NOT NULL COLLATE NOCASE,"
                    " type INTEGER NOT NULL,"
                    " data BLOB,"
                    " PRIMARY KEY(key, name))");
        // Each key's security descriptor, when one was recorded.
        impl_->exec("CREATE TABLE IF NOT EXISTS keysec("
                    " key INTEGER PRIMARY KEY,"
                    " sd BLOB NOT NULL)");
        t.commit();
    }
}

Registry::~Registry() = default;

// Creates every missing key along the path; a key that already exists is also a success.
long Registry::createKey(Root root, std::string_view subkey) {
    if (impl_->readOnly) return ERROR_ACCESS_DENIED;
    Impl::Txn t(*impl_, true);
    impl_->create(Impl::storedPath(root, subkey));
    t.commit();
    return ERROR_SUCCESS;
}

// Only tells whether the key exists; nothing stays open afterwards.
long Registry::openKey(Root root, std::string_view subkey) {
    Impl::Txn t(*impl_, false);
    return impl_->find(Impl::storedPath(root, subkey)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// The name match ignores case, and out receives the stored spelling. out is left unchanged when
// the result is ERROR_FILE_NOT_FOUND.
long Registry::queryValue(Root root, std::string_view subkey, std::string_view name, Value& out) {
    Impl::Txn t(*impl_, false);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    Impl::Stmt st(*impl_, "SELECT name, type, data FROM vals WHERE key=?1 AND name=?2");
    st.bind(1, *id).bindText(2, name);
    if (!st.step()) return ERROR_FILE_NOT_FOUND;
    out = decodeValue(st.text(0), static_cast<Type>(st.i64(1)), st.text(2));
    return ERROR_SUCCESS;
}

std::optional<Value> Registry::get(Root root, std::string_view subkey, std::string_view name) {
    Value v;
    // A missing key and a missing value both give nullopt.
    if (queryValue(root, subkey, name, v) != ERROR_SUCCESS) return std::nullopt;
    return v;
}

std::optional<std::string> Registry::getText(Root root, std::string_view subkey,
                                             std::string_view name) {
    auto v = get(root, subkey, name);
    if (!v) return std::nullopt;
    return v->asText();
}

long Registry::setValue(Root root, std::string_view subkey, std::string_view name,
                        const Value& value) {
    if (impl_->readOnly) return ERROR_ACCESS_DENIED;
    // Only the listed types are stored; any other type number is refused.
    switch (value.type) {
    case Type::None:
    case Type::Sz:
    case Type::ExpandSz:
    case Type::Binary:
    case Type::Dword:
    case Type::MultiSz:
    case Type::Qword:
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // A DWORD must fit in 32 bits, so 0x100000000 is refused.
    if (value.type == Type::Dword && value.number > 0xFFFFFFFFull) return ERROR_INVALID_PARAMETER;
    Impl::Txn t(*impl_, true);
    // Setting a value creates its key and any missing parents.
    int64_t id = impl_->create(Impl::storedPath(root, subkey));
    // Keep the spelling of a name already stored: update in place, insert otherwise.
    Impl::Stmt up(*impl_, "UPDATE vals SET type=?3, data=?4 WHERE key=?1 AND name=?2");
    // The UPDATE matches the name in any case and leaves the stored name alone. Setting "Path"
    // where "PATH" exists keeps "PATH", and the row keeps its place in enumValues.
    up.bind(1, id)
        .bindText(2, name)
        .bind(3, static_cast<int64_t>(value.type))
        .bind(4, encodeValue(value));
    up.step();
    // No changed row means no value of that name exists yet.
    if (sqlite3_changes(impl_->db) == 0) {
        Impl::Stmt ins(*impl_, "INSERT INTO vals(key, name, type, data) VALUES(?1,?2,?3,?4)");
        ins.bind(1, id)
            .bindText(2, name)
            .bind(3, static_cast<int64_t>(value.type))
            .bind(4, encodeValue(value));
        ins.step();
    }
    t.commit();
    return ERROR_SUCCESS;
}

long Registry::deleteValue(Root root, std::string_view subkey, std::string_view name) {
    if (impl_->readOnly) return ERROR_ACCESS_DENIED;
    Impl::Txn t(*impl_, true);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    // Returning before the commit rolls the unused transaction back.
    if (!id) return ERROR_FILE_NOT_FOUND;
    Impl::Stmt st(*impl_, "DELETE FROM vals WHERE key=?1 AND name=?2");
    st.bind(1, *id).bindText(2, name).step();
    // Nothing was deleted, so the value was not there.
    if (sqlite3_changes(impl_->db) == 0) return ERROR_FILE_NOT_FOUND;
    t.commit();
    return ERROR_SUCCESS;
}

long Registry::deleteKey(Root root, std::string_view subkey) {
    if (impl_->readOnly) return ERROR_ACCESS_DENIED;
    // An empty or all-backslash subkey is refused for every root, including HKCR and HKCC, whose
    // stored paths lie deeper.
    if (splitKey(subkey).empty()) return ERROR_ACCESS_DENIED; // a root is never deleted
    Impl::Txn t(*impl_, true);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    Impl::Stmt st(*impl_, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
    st.bind(1, *id);
    // A key that has subkeys is refused; only deleteTree removes those.
    if (st.step()) return ERROR_ACCESS_DENIED;
    // With no children left, deleteSubtree removes only the key's values, its descriptor and its
    // row.
    impl_->deleteSubtree(*id);
    t.commit();
    return ERROR_SUCCESS;
}

long Registry::deleteTree(Root root, std::string_view subkey) {
    if (impl_->readOnly) return ERROR_ACCESS_DENIED;
    if (splitKey(subkey).empty()) return ERROR_ACCESS_DENIED;
    Impl::Txn t(*impl_, true);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    impl_->deleteSubtree(*id);
    t.commit();
    return ERROR_SUCCESS;
}

// out is cleared first, so a key with no recorded descriptor gives ERROR_SUCCESS and an empty out.
long Registry::getKeySecurity(Root root, std::string_view subkey, std::vector<uint8_t>& out) {
    out.clear();
    Impl::Txn t(*impl_, false);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    // A read-only file without the keysec table holds no descriptors.
    if (impl_->readOnly && !impl_->hasTable("keysec")) return ERROR_SUCCESS;
    Impl::Stmt st(*impl_, "SELECT sd FROM keysec WHERE key=?1");
    st.bind(1, *id);
    if (st.step()) {
        const std::string data = st.text(0);
        out.assign(data.begin(), data.end());
    }
    return ERROR_SUCCESS;
}

long Registry::setKeySecurity(Root root, std::string_view subkey,
                              const std::vector<uint8_t>& descriptor) {
    if (impl_->readOnly) return ERROR_ACCESS_DENIED;
    Impl::Txn t(*impl_, true);
    // The key must already exist; unlike setValue, this does not create it.
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    // OR REPLACE overwrites any earlier descriptor of the key.
    Impl::Stmt st(*impl_, "INSERT OR REPLACE INTO keysec(key, sd) VALUES(?1, ?2)");
    st.bind(1, *id).bind(
        2, std::string_view(reinterpret_cast<const char*>(descriptor.data()), descriptor.size()));
    st.step();
    t.commit();
    return ERROR_SUCCESS;
}

long Registry::enumKeys(Root root, std::string_view subkey, std::vector<std::string>& out) {
    out.clear();
    Impl::Txn t(*impl_, false);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    // Names come back in their stored spelling, sorted without regard to case.
    Impl::Stmt st(*impl_, "SELECT name FROM keys WHERE parent=?1 ORDER BY name COLLATE NOCASE");
    st.bind(1, *id);
    while (st.step())
        out.push_back(st.text(0));
    return ERROR_SUCCESS;
}

long Registry::enumValues(Root root, std::string_view subkey, std::vector<Value>& out) {
    out.clear();
    Impl::Txn t(*impl_, false);
    auto id = impl_->find(Impl::storedPath(root, subkey));
    if (!id) return ERROR_FILE_NOT_FOUND;
    // rowid order is insertion order. setValue updates in place, so a rewritten value keeps its
    // position.
    Impl::Stmt st(*impl_, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY rowid");
    st.bind(1, *id);
    while (st.step())
        out.push_back(decodeValue(st.text(0), static_cast<Type>(st.i64(1)), st.text(2)));
    return ERROR_SUCCESS;
}

} // namespace bvs::reg
