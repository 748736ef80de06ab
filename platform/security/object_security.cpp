// The machine's recorded security descriptors (see object_security.h).
#include "security/object_security.h"

#include "machine/machine.h"
#include "security/shares.h"
#include "services/services.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace bvs::security {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrintersKey = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// A connection that finds the database held by another process keeps retrying for up to ten
// seconds before the call gives up as busy.
constexpr int kBusyTimeoutMs = 10000;

// <root>/security.db: the descriptors of files and folders, by normalised Windows path.
class FileSecurityStore {
  public:
    // The file is first created empty with mode 0600, and only when it does not yet exist
    // (O_EXCL), so a database that SQLite creates afterwards is readable by the host user alone;
    // an existing file is left as it is.
    FileSecurityStore() {
        const fs::path file = machine::root() / "security.db";
        if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0)
            ::close(fd);
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // A failed open can still leave a handle in db_, which has to be released before
            // throwing.
            sqlite3_close(db_);
            throw std::runtime_error("security: cannot open " + file.string());
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // NOCASE makes "C:\Data" and "c:\data" one row, but it folds ASCII letters only.
        exec("CREATE TABLE IF NOT EXISTS files("
             " path TEXT PRIMARY KEY COLLATE NOCASE,"
             " sd BLOB NOT NULL)");
    }
    ~FileSecurityStore() { sqlite3_close(db_); }
    FileSecurityStore(const FileSecurityStore&) = delete;
    FileSecurityStore& operator=(const FileSecurityStore&) = delete;

    // Returns nullopt when no row matches; a row holding a zero-length blob gives an empty vector,
    // which decode treats as nothing recorded.
    std::optional<std::vector<std::uint8_t>> get(const std::string& path) {
        sqlite3_stmt* st = prepare("SELECT sd FROM files WHERE path=?1");
        sqlite3_bind_text(st, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        std::optional<std::vector<std::uint8_t>> result;
        if (sqlite3_step(st) == SQLITE_ROW) {
            auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 0));
            result.emplace(p, p + sqlite3_column_bytes(st, 0));
        }
        sqlite3_finalize(st);
        return result;
    }
    void set(const std::string& path, const std::vector<std::uint8_t>& sd) {
        // OR REPLACE overwrites the row of the same path, whatever its case, so each path has at
        // most one descriptor.
        sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO files(path, sd) VALUES(?1, ?2)");
        sqlite3_bind_text(st, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 2, sd.data(), static_cast<int>(sd.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("security: ") + sqlite3_errmsg(db_));
    }

  private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("security: ") + sqlite3_errmsg(db_));
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("security: ") + sqlite3_errmsg(db_));
        return st;
    }
    sqlite3* db_ = nullptr;
};

// The host path of a file object, made plain; nullopt for a name that the mapping refuses (a
// relative one, or one that leads outside its drive), which names no file of the machine.
std::optional<fs::path> hostPath(const std::string& name) {
    try {
        // Lexical normalisation drops "." and ".." components without touching the disk; a
        // trailing separator survives it, which fileKey strips.
        return machine::toHost(name).lexically_normal();
    } catch (const machine::PathOutsideDrive&) {
        return std::nullopt;
    }
}

// The Windows path text under which a file's descriptor is recorded: the path as the disk
// spells it, without a trailing backslash.
std::string fileKey(const fs::path& host) {
    std::string text = machine::toWindows(host);
    // Stops at three characters so a drive root keeps its backslash: "C:\Data\" becomes "C:\Data",
    // while "C:\" stays "C:\".
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();
    return text;
}

std::optional<Descriptor> decode(const std::vector<std::uint8_t>& bytes) {
    // An empty blob or registry value is not parsed; callers treat it like a damaged one and fall
    // back to an inherited or the default descriptor.
    if (bytes.empty()) return std::nullopt;
    return fromBinary(bytes);
}

// What a folder's descriptor passes down to what lies below it.
Descriptor passedDown(const Descriptor& parent, bool directChild, bool isFolder) {
    // Owner and group are copied unchanged, and no list passes down as no list. Each entry reaches
    // a folder only with ContainerInherit and a file only with ObjectInherit. A NoPropagateInherit
    // entry reaches direct children only and carries no inherit flags onward; otherwise a folder
    // keeps OI and CI. InheritOnly is always dropped. Example: an OICI entry (0x03) on a
    // grandchild folder becomes 0x13; with NoPropagateInherit (0x07) it becomes 0x10 on a direct
    // child folder and is skipped for deeper ones.
    Descriptor d = parent;
    if (!parent.dacl) return d;
    d.dacl.emplace();
    for (Ace ace : *parent.dacl) {
        const bool applies =
            isFolder ? (ace.flags & ContainerInherit) : (ace.flags & ObjectInherit);
        if (!applies) continue;
        if ((ace.flags & NoPropagateInherit) && !directChild) continue;
        std::uint8_t flags = Inherited;
        if (isFolder && !(ace.flags & NoPropagateInherit))
            flags |= ace.flags & (ObjectInherit | ContainerInherit);
        ace.flags = flags;
        d.dacl->push_back(ace);
    }
    return d;
}

std::optional<Descriptor> readFileSecurity(const std::string& name) {
    const std::optional<fs::path> named = hostPath(name);
    std::error_code ec;
    if (!named || !fs::exists(*named, ec)) return std::nullopt;
    const fs::path& host = *named;
    const bool isFolder = fs::is_directory(host, ec);
    FileSecurityStore store;
    // A damaged record of the file itself is skipped, and the search goes on upwards.
    if (auto own = store.get(fileKey(host)))
        if (auto d = decode(*own)) return d;
    bool direct = true;
    // Walks up from the parent; the first ancestor with a record that decodes wins, and only the
    // immediate parent counts as direct. The loop ends before the host filesystem root, which is
    // itself never looked up.
    for (fs::path p = host.parent_path(); p != p.parent_path(); p = p.parent_path()) {
        if (auto recorded = store.get(fileKey(p)))
            if (auto d = decode(*recorded)) return passedDown(*d, direct, isFolder);
        direct = false;
    }
    return defaultDescriptor();
}

std::optional<std::vector<std::uint8_t>> registryBinary(reg::Registry& r, const std::string& key,
                                                        std::string_view value) {
    auto v = r.get(reg::Root::HKLM, key, value);
    // A value of any type other than binary is treated as absent.
    if (!v || v->type != reg::Type::Binary) return std::nullopt;
    return v->bytes;
}

// Where the registry holds the descriptor of a service, share or printer (below HKLM).
std::pair<std::string, std::string> registryLocation(const SecurityObject& o) {
    // Only services, shares and printers reach here, since both callers handle files and registry
    // keys first; shares keep one value per share, named by the share, under Shares\Security.
    switch (o.kind) {
    case ObjectKind::Service:
        return {serviceSecurityKey(o.name), "Security"};
    case ObjectKind::Share:
        return {std::string(kSharesKey) + "\\Security", o.name};
    default:
        return {std::string(kPrintersKey) + "\\" + o.name, "Security"};
    }
}

} // namespace

std::string serviceSecurityKey(std::string_view service) {
    return svc::serviceKey(service) + "\\Security";
}

Descriptor defaultDescriptor() {
    // The dereference depends on fromSddl accepting this fixed text; it is the default that
    // object_security.h describes.
    return *fromSddl(
        "O:BAG:SYD:(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)(A;OICI;0x1200a9;;;BU)");
}

bool objectExists(const SecurityObject& o) {
    switch (o.kind) {
    case ObjectKind::File: {
        std::error_code ec;
        const std::optional<fs::path> host = hostPath(o.name);
        return host && fs::exists(*host, ec);
    }
    case ObjectKind::Share:
        return shareExists(o.name);
    case ObjectKind::RegistryKey:
        return reg::Registry().keyExists(o.root, o.name);
    case ObjectKind::Service:
        return !o.name.empty() && svc::serviceExists(o.name);
    case ObjectKind::Printer:
        // An empty name would make this the Printers key itself, which exists, so it is refused
        // first.
        return !o.name.empty() && reg::Registry().keyExists(
                                      reg::Root::HKLM, std::string(kPrintersKey) + "\\" + o.name);
    }
    return false;
}

std::optional<Descriptor> readSecurity(const SecurityObject& o) {
    // Files skip objectExists here because readFileSecurity checks the path itself.
    if (o.kind == ObjectKind::File) return readFileSecurity(o.name);
    if (!objectExists(o)) return std::nullopt;
    reg::Registry r;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (o.kind == ObjectKind::RegistryKey) {
        std::vector<std::uint8_t> own;
        // A key whose descriptor cannot be read leaves bytes empty and so gets the default
        // descriptor.
        if (r.getKeySecurity(o.root, o.name, own) == reg::ERROR_SUCCESS) bytes = own;
    } else {
        const auto [key, value] = registryLocation(o);
        bytes = registryBinary(r, key, value);
    }
    if (bytes)
        if (auto d = decode(*bytes)) return d;
    return defaultDescriptor();
}

bool writeSecurity(const SecurityObject& o, const Descriptor& d) {
    if (!objectExists(o)) return false;
    const std::vector<std::uint8_t> bytes = toBinary(d);
    if (o.kind == ObjectKind::File) {
        // The dereference holds because objectExists has already accepted the name. Only this path
        // gets a record; descendants without their own pick it up on reading through passedDown. A
        // database failure throws instead of returning false.
        FileSecurityStore().set(fileKey(*hostPath(o.name)), bytes);
        return true;
    }
    reg::Registry r;
    if (o.kind == ObjectKind::RegistryKey)
        return r.setKeySecurity(o.root, o.name, bytes) == reg::ERROR_SUCCESS;
    const auto [key, value] = registryLocation(o);
    return r.setValue(reg::Root::HKLM, key, value, reg::Value::binary(bytes)) == reg::ERROR_SUCCESS;
}

} // namespace bvs::security
