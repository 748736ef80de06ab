// The schema and install rows of the shipped databases. See shipdb.h.
//
// Written for the SQLite core of SQLCipher (3.15). Text columns are VARCHAR with COLLATE NOCASE,
// so they compare and sort without regard to case and the engine reports them as text fields
// (grooming repairs their Nulls); date-times are DATETIME holding local "YYYY-MM-DD HH:MM:SS".
// Keys use AUTOINCREMENT so that an id is never reused. Login names and group names get plain
// indexes, not UNIQUE ones: the pages that write them check for duplicates themselves, and a
// duplicate must never turn a post into a database failure.
//
// The `log` table's column order matters: the administration program archives a row by column
// position from the third column on, and the archive's own defaults fill the first two. So the
// row's own key stands first (the archive numbers its rows itself), the user id second, and
// every column the reports show (names, status, remarks, date) from the third on.
#include "shipdb/shipdb.h"

#include "crypto/password.h"
#include "text/ascii.h"
#include "machine/machine.h"
#include "registry/registry.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvs::shipdb {
namespace {

constexpr const char* kLogColumns = "("
                                    "logid INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "iuserid INTEGER, "
                                    "sFirstName VARCHAR(50) COLLATE NOCASE, "
                                    "sLastName VARCHAR(50) COLLATE NOCASE, "
                                    "sstatus VARCHAR(50) COLLATE NOCASE, "
                                    "sipaddress VARCHAR(50) COLLATE NOCASE, "
                                    "sRemarks VARCHAR(250) COLLATE NOCASE, "
                                    "sreturn VARCHAR(250) COLLATE NOCASE, "
                                    "ddate DATETIME)";

constexpr const char* kMainSchema[] = {
    "CREATE TABLE usertable ("
    "iuserid INTEGER PRIMARY KEY AUTOINCREMENT, "
    "suserlogin VARCHAR(50) COLLATE NOCASE, "
    "supassword VARCHAR(255) COLLATE NOCASE, "
    "sufirstname VARCHAR(50) COLLATE NOCASE, "
    "sulastname VARCHAR(50) COLLATE NOCASE, "
    "suTitle VARCHAR(50) COLLATE NOCASE, "
    "suphone VARCHAR(30) COLLATE NOCASE, "
    "suext VARCHAR(20) COLLATE NOCASE, "
    "sumobil VARCHAR(30) COLLATE NOCASE, "
    "supager VARCHAR(30) COLLATE NOCASE, "
    "sufax VARCHAR(30) COLLATE NOCASE, "
    "semailaddress VARCHAR(100) COLLATE NOCASE, "
    "iugroup INTEGER, "
    "iusecuritylevel INTEGER, "
    "slastipaddress VARCHAR(50) COLLATE NOCASE, "
    "dtime DATETIME)",
    "CREATE INDEX usertable_login ON usertable (suserlogin)",
    "CREATE INDEX usertable_group ON usertable (iugroup)",
    // The login record: every request that needs its viewer, and each board page's activity
    // stamp, look a user up by the client's address.
    "CREATE INDEX usertable_address ON usertable (slastipaddress)",

    // A row added with only its user id (grooming) shows as out, with blank texts, as of now.
    "CREATE TABLE status ("
    "iuserid INTEGER, "
    "iStatus INTEGER DEFAULT 0, "
    "sRemark VARCHAR(250) COLLATE NOCASE DEFAULT ' ', "
    "sReturnDesc VARCHAR(250) COLLATE NOCASE DEFAULT ' ', "
    "dTimeStamp DATETIME DEFAULT (datetime('now', 'localtime')))",
    "CREATE INDEX status_user ON status (iuserid)",

    "CREATE TABLE statuscodes ("
    "istatusid INTEGER PRIMARY KEY, "
    "sstatusdescription VARCHAR(50) COLLATE NOCASE)",

    "CREATE TABLE groups ("
    "igroupid INTEGER PRIMARY KEY AUTOINCREMENT, "
    "sgroupdescription VARCHAR(50) COLLATE NOCASE, "
    "sgroupremarks VARCHAR(50) COLLATE NOCASE)",
    "CREATE INDEX groups_description ON groups (sgroupdescription)",

    "CREATE TABLE iplookup ("
    "sipaddress VARCHAR(50) COLLATE NOCASE, "
    "sresolved VARCHAR(255) COLLATE NOCASE, "
    "dIptime DATETIME)",
    "CREATE INDEX iplookup_address ON iplookup (sipaddress)",

    "CREATE TABLE Color ("
    "ColorName VARCHAR(50) COLLATE NOCASE, "
    "Hex VARCHAR(20) COLLATE NOCASE)",
    "CREATE INDEX color_name ON Color (ColorName)",

    "CREATE TABLE SelectedColors ("
    "UID INTEGER PRIMARY KEY, "
    "Color VARCHAR(50) COLLATE NOCASE)",
};

// The named colours, and the one chosen for each of the ten slots of the pages: 1 to 4 the
// backgrounds of status codes 2 (in), 0 (out), 1 and 3; 5 to 8 their texts; 9 the bars and
// menus; 10 the table heads and the side column.
constexpr std::pair<const char*, const char*> kColours[] = {
    {"Light Green", "#99FF99"},  {"Light Red", "#FF9999"},  {"Light Yellow", "#FFFF99"},
    {"Light Orange", "#FFCC66"}, {"Black", "#000000"},      {"White", "#FFFFFF"},
    {"Steel Blue", "#336699"},   {"Light Blue", "#CCDDEE"}, {"Silver", "#C0C0C0"},
    {"Navy", "#000080"},
};
constexpr const char* kSelected[] = {"Light Green", "Light Red", "Light Yellow", "Light Orange",
                                     "Black",       "Black",     "Black",        "Black",
                                     "Steel Blue",  "Light Blue"};

constexpr std::pair<int, const char*> kStatusCodes[] = {
    {0, "Out"}, {1, "Out to Lunch"}, {2, "In"}, {3, "On Vacation"}};

void addUser(dao::Database& db, const char* login, const std::string& password, const char* first,
             const char* last, int level) {
    db.Execute("INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, suTitle, "
               "suphone, suext, sumobil, supager, sufax, semailaddress, iugroup, iusecuritylevel, "
               "slastipaddress, dtime) "
               "VALUES (?, ?, ?, ?, ' ', ' ', ' ', ' ', ' ', ' ', ' ', 1, ?, ' ', ?)",
               {login, password, first, last, level, dao::now()});
    db.Execute("INSERT INTO status (iuserid, dTimeStamp) VALUES (last_insert_rowid(), ?)",
               {dao::now()});
}

// The log reports find a range of dates and one user's rows through the two indexes.
void createLogTable(dao::Database& db) {
    db.Execute(std::string("CREATE TABLE log ") + kLogColumns);
    db.Execute("CREATE INDEX log_date ON log (ddate)");
    db.Execute("CREATE INDEX log_user ON log (iuserid)");
}

} // namespace

void createMainSchema(dao::Database& db) {
    for (const char* sql : kMainSchema)
        db.Execute(sql);
    db.Execute(kAddressTimesIndexSql);
    createLogTable(db);
}

void createArchiveSchema(dao::Database& db) {
    createLogTable(db);
}

void addInstallRows(dao::Database& db, std::string_view adminPassword) {
    addInstallRowsHashed(db, crypto::hashPassword(adminPassword));
}

void addInstallRowsHashed(dao::Database& db, std::string_view adminPasswordHash) {
    for (auto [id, text] : kStatusCodes)
        db.Execute("INSERT INTO statuscodes (istatusid, sstatusdescription) VALUES (?, ?)",
                   {id, text});
    for (auto [name, hex] : kColours)
        db.Execute("INSERT INTO Color (ColorName, Hex) VALUES (?, ?)", {name, hex});
    int slot = 1;
    for (const char* name : kSelected)
        db.Execute("INSERT INTO SelectedColors (UID, Color) VALUES (?, ?)", {slot++, name});
    db.Execute("INSERT INTO groups (sgroupdescription, sgroupremarks) VALUES ('General', ' ')");
    addUser(db, "admin", std::string(adminPasswordHash), "System", "Administrator", 6);
    // The guest account: its password is never compared, so it holds the stored blank.
    addUser(db, "anonymous", " ", "Guest", "Anonymous", 1);
}

namespace {

// Builds a database in a file of its own and removes it again when building fails, so that a
// failed run leaves no half-made database behind.
template <typename Fill>
void build(const std::filesystem::path& file, std::string_view password, Fill fill) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->CreateDatabase(file, password.empty() ? std::string()
                                                        : ";pwd=" + std::string(password));
    try {
        db->Execute("BEGIN");
        fill(*db);
        db->Execute("PRAGMA user_version = 1");
        db->Execute("COMMIT");
    } catch (...) {
        ws->Close();
        std::error_code ec;
        std::filesystem::remove(file, ec);
        throw;
    }
    ws->Close();
}

} // namespace

void createMainDatabase(const std::filesystem::path& file, std::string_view dbPassword,
                        std::string_view adminPassword) {
    build(file, dbPassword, [&](dao::Database& db) {
        createMainSchema(db);
        addInstallRows(db, adminPassword);
    });
}

void createMainDatabaseHashed(const std::filesystem::path& file, std::string_view dbPassword,
                              std::string_view adminPasswordHash) {
    if (!crypto::isPasswordHash(adminPasswordHash))
        throw std::invalid_argument("the administrator's password hash is needed");
    build(file, dbPassword, [&](dao::Database& db) {
        createMainSchema(db);
        addInstallRowsHashed(db, adminPasswordHash);
    });
}

void createArchiveDatabase(const std::filesystem::path& file) {
    build(file, {}, [](dao::Database& db) { createArchiveSchema(db); });
}

std::filesystem::path rekeyFile(const std::filesystem::path& file) {
    std::filesystem::path fresh = file;
    fresh += ".rekey";
    return fresh;
}

std::string folderFault(const std::filesystem::path& folder) {
    // The rekey file "bvs2k.mdb.rekey" has the longest name of the files the board opens as
    // databases in its folder (bvsmkdb's "archive.mdb.new" is as long).
    const std::filesystem::path longest = rekeyFile(std::filesystem::absolute(folder) / kMainFile);
    const size_t limit = dao::maxDatabasePathBytes();
    const size_t name = longest.filename().native().size() + 1; // with its separator
    if (longest.native().size() <= limit) return {};
    const std::string folderBytes = std::to_string(longest.native().size() - name);
    const std::string folderLimit = std::to_string(limit - name);
    return "its path on this computer is " + folderBytes +
           " bytes long, and the board keeps its databases only in a folder whose path is at "
           "most " +
           folderLimit + " bytes (SQLite opens no database whose path is longer than " +
           std::to_string(limit) + " bytes)";
}

namespace {

// A connect text for `password` ("" for a plain file).
std::string connectFor(std::string_view password) {
    return password.empty() ? std::string() : ";pwd=" + std::string(password);
}

// A name as an SQL identifier in brackets.
std::string bracketed(std::string name) {
    for (size_t at = 0; (at = name.find(']', at)) != std::string::npos; at += 2)
        name.insert(at, "]");
    return "[" + name + "]";
}

// Whether the query `sql` gives a row.
bool anyRow(dao::Database& db, const std::string& sql) {
    return !db.OpenRecordset("SELECT 1 FROM (" + sql + ") LIMIT 1")->isEOF();
}

// Whether the two queries give the same rows (each a set: their rows carry the rowid).
bool sameRows(dao::Database& db, const std::string& left, const std::string& right) {
    return !anyRow(db, left + " EXCEPT " + right) && !anyRow(db, right + " EXCEPT " + left);
}

// Whether the database open as `db` holds what the database attached to it as `fresh` holds:
// the same schema (tables, indexes, triggers, views), version and rows, each value of the same
// type and bytes (no collation makes two of them equal), the administrator's stored password
// aside unless `adminToo` (a rekey from the shipped key gives it another). The work is SQLite's,
// so a large log is compared at the speed of its pages.
bool sameContent(dao::Database& db, bool adminToo) {
    const auto version = [&](const char* schema) {
        return db.OpenRecordset(std::string("PRAGMA ") + schema + ".user_version")
            ->Fields(0)
            .Value()
            .text();
    };
    if (version("main") != version("fresh")) return false;
    const std::string master = "SELECT type, name, tbl_name, sql FROM ";
    if (!sameRows(db, master + "main.sqlite_master", master + "fresh.sqlite_master")) return false;
    std::vector<std::string> tables;
    for (auto rs = db.OpenRecordset("SELECT name FROM main.sqlite_master WHERE type = 'table'");
         !rs->isEOF(); rs->MoveNext())
        tables.push_back(rs->Fields(0).Value().text());
    for (const std::string& table : tables) {
        const bool users = text::lower(table) == "usertable";
        std::string columns = "rowid";
        for (auto rs = db.OpenRecordset("PRAGMA main.table_info(" + bracketed(table) + ")");
             !rs->isEOF(); rs->MoveNext()) {
            const std::string name = rs->Fields("name").Value().text();
            const std::string column = bracketed(name);
            if (users && !adminToo && text::lower(name) == "supassword")
                columns += ", CASE WHEN lower(suserlogin) = 'admin' THEN NULL ELSE " + column +
                           " END COLLATE BINARY";
            else
                columns += ", " + column + " COLLATE BINARY";
        }
        const std::string select = "SELECT " + columns + " FROM ";
        if (!sameRows(db, select + "main." + bracketed(table),
                      select + "fresh." + bracketed(table)))
            return false;
    }
    return true;
}

// Opens `file` with `password` in `ws` where it opens so; nothing where that key does not fit
// (or the file is no database of the engine's); raises the engine's error where it cannot be
// read otherwise (a link beside it, a lock held, a fault of the disk), which tells nothing of its
// key.
std::shared_ptr<dao::Database> openIfItsKey(dao::Workspace& ws, const std::filesystem::path& file,
                                            std::string_view password) {
    try {
        auto db = ws.OpenDatabase(file, false, false, connectFor(password));
        if (db->IsEncrypted() == password.empty()) return nullptr;
        return db;
    } catch (const dao::Error& e) {
        if (e.number() == dao::errNotValidPassword || e.number() == 3343) return nullptr;
        throw;
    }
}

// Whether `db` holds the board's table of users.
bool holdsBoardTables(dao::Database& db) {
    return !db.OpenRecordset("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'usertable' COLLATE NOCASE")
                ->isEOF();
}

} // namespace

void removeLeftLogs(const std::filesystem::path& file) {
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        std::error_code ec;
        std::filesystem::remove(file.string() + side, ec);
    }
}

bool rekeyPending(const std::filesystem::path& file) {
    return std::filesystem::exists(rekeyFile(file));
}

Rekey rekeyWith(const std::filesystem::path& file, std::string_view password) {
    const std::filesystem::path fresh = rekeyFile(file);
    std::error_code ec;
    if (password.empty() ||
        std::filesystem::symlink_status(fresh, ec).type() != std::filesystem::file_type::regular)
        return Rekey::None;
    auto ws = dao::CreateWorkspace("", "admin", "");
    struct Closing {
        dao::Workspace& ws;
        ~Closing() { ws.Close(); }
    } closing{*ws};
    const auto opened = [&](const std::filesystem::path& database, std::string_view key) {
        try {
            return openIfItsKey(*ws, database, key);
        } catch (const dao::Error& e) {
            throw std::runtime_error(database.string() + " cannot be read: " + e.description());
        }
    };
    if (!opened(fresh, password)) return Rekey::None;
    ws->Close();
    // A database that is gone left its data in the new file alone.
    if (mainDatabaseMissing(file)) return Rekey::Pending;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        return Rekey::Stale;
    // A rekey starts from a board database with the shipped key or none: the new file is this
    // one's only where that database still holds what the new file holds (its administrator's
    // password too, but where the rekey from the shipped key gave the administrator the first
    // password), whatever became of the file's inode or times (a drive moved to another disk, a
    // copy restored). One that cannot be read says so: that tells nothing of the new file.
    for (const std::string& former : {std::string(kDbPasswordSettingDefault), std::string()}) {
        const std::shared_ptr<dao::Database> old = opened(file, former);
        if (!old) continue;
        bool same = false;
        try {
            if (holdsBoardTables(*old)) {
                old->Execute("ATTACH DATABASE ? AS fresh KEY ?",
                             {fresh.string(), std::string(password)});
                same = sameContent(*old, former.empty());
                old->Execute("DETACH DATABASE fresh");
            }
        } catch (const dao::Error& e) {
            throw std::runtime_error(file.string() + " cannot be compared with " + fresh.string() +
                                     ": " + e.description());
        }
        return same ? Rekey::Pending : Rekey::Stale;
    }
    return Rekey::Stale;
}

std::filesystem::path setRekeyAside(const std::filesystem::path& file) {
    const std::filesystem::path fresh = rekeyFile(file);
    for (int n = 1;; ++n) {
        std::filesystem::path aside = fresh;
        aside += n == 1 ? ".stale" : ".stale" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
        std::filesystem::rename(fresh, aside);
        return aside;
    }
}

bool opensWithOrRaises(const std::filesystem::path& file, std::string_view password, bool board) {
    // A plain file opens whatever password is given: it opens with a key only when it has one,
    // and with no key only when it has none. Opened for writing, so that the last connection to
    // close takes the write-ahead log with it, as the server's does: a read-only one would leave
    // the log's files beside the database.
    auto ws = dao::CreateWorkspace("", "admin", "");
    struct Closing {
        dao::Workspace& ws;
        ~Closing() { ws.Close(); }
    } closing{*ws};
    const std::shared_ptr<dao::Database> db = openIfItsKey(*ws, file, password);
    return db && (!board || holdsBoardTables(*db));
}

namespace {

// opensWithOrRaises, any failure to read the file counting as a key that does not open it.
bool opensAs(const std::filesystem::path& file, std::string_view password, bool board) {
    try {
        return opensWithOrRaises(file, password, board);
    } catch (const dao::Error&) {
        return false;
    }
}

} // namespace

bool opensWith(const std::filesystem::path& file, std::string_view password) {
    return opensAs(file, password, false);
}

bool isBoardDatabase(const std::filesystem::path& file, std::string_view password) {
    return opensAs(file, password, true);
}

bool mainDatabaseMissing(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
    if (!std::filesystem::exists(status)) return true;
    return std::filesystem::is_regular_file(status) && std::filesystem::file_size(file, ec) == 0 &&
           !ec;
}

void writeDatabase(const std::filesystem::path& file,
                   const std::function<void(const std::filesystem::path&)>& build) {
    std::filesystem::path fresh = file;
    fresh += ".new";
    std::error_code ec;
    std::filesystem::remove(fresh, ec);
    build(fresh);
    // The log files of the database replaced (or of one that is gone) would be read into the
    // new one.
    removeLeftLogs(file);
    std::filesystem::rename(fresh, file);
}

bool completeRekey(const std::filesystem::path& file) {
    const std::filesystem::path fresh = rekeyFile(file);
    if (!std::filesystem::exists(fresh)) return false;
    // The old file's log files would be read into the new one.
    removeLeftLogs(file);
    std::filesystem::rename(fresh, file);
    return true;
}

void prepareRekey(const std::filesystem::path& file, std::string_view oldPassword,
                  std::string_view newPassword, std::string_view adminPasswordHash) {
    if (newPassword.empty() ||
        (!adminPasswordHash.empty() && !crypto::isPasswordHash(adminPasswordHash)))
        throw std::invalid_argument("a new database password is needed, and a password hash");
    const std::string hash(adminPasswordHash);
    const std::filesystem::path fresh = rekeyFile(file);
    // The new file is made under another name and takes the one completeRekey looks for only
    // once it is complete: a run that dies while it is made leaves nothing that the recorded
    // password opens, also when the new password is the one already recorded.
    std::filesystem::path part = file;
    part += ".part";
    std::error_code ec;
    if (const auto kind = std::filesystem::symlink_status(part, ec).type();
        kind != std::filesystem::file_type::not_found &&
        kind != std::filesystem::file_type::regular)
        throw std::runtime_error(part.string() +
                                 " is no regular file (a folder, a link or another kind of file), "
                                 "and the database's new file is made there: move it away");
    std::filesystem::remove(part, ec); // left by a run that died half-way
    dao::CompactDatabase(file, part, connectFor(oldPassword), connectFor(newPassword));
    try {
        if (!hash.empty()) {
            auto ws = dao::CreateWorkspace("", "admin", "");
            auto db = ws->OpenDatabase(part, true, false, ";pwd=" + std::string(newPassword));
            db->Execute("UPDATE usertable SET supassword = ? WHERE suserlogin = 'admin'", {hash});
            ws->Close();
        }
        std::filesystem::rename(part, fresh);
    } catch (...) {
        std::filesystem::remove(part, ec);
        throw;
    }
}

void rekeyMainDatabase(const std::filesystem::path& file, std::string_view oldPassword,
                       std::string_view newPassword, std::string_view adminPasswordHash,
                       const std::function<void()>& record) {
    if (!crypto::isPasswordHash(adminPasswordHash))
        throw std::invalid_argument("a new database password and a password hash are needed");
    prepareRekey(file, oldPassword, newPassword, adminPasswordHash);
    try {
        if (record) record();
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(rekeyFile(file), ec);
        throw;
    }
    completeRekey(file);
}

namespace {

// A password setting under HKLM\SOFTWARE\BVS as it stands, or its default when it is missing.
std::string passwordSetting(const char* name, std::string_view missing) {
    reg::Registry registry;
    if (auto v = registry.getText(reg::Root::HKLM, "SOFTWARE\\BVS", name)) return *v;
    return std::string(missing);
}

} // namespace

KeyLock::KeyLock() {
    const std::filesystem::path file = machine::root() / kKeyLockFile;
    // A program started by the holder of the lock (tools/layout-board starts bvsmkdb) holds it
    // through the descriptor it inherited, which kKeyLockDescriptor names: a lock of its own on
    // the file would wait for its caller for ever. flock on the inherited descriptor is taken at
    // once where the caller holds it (they share one open file) and waits like any other where
    // it does not; the descriptor is left to the caller, which lets the lock go.
    if (const char* named = std::getenv(std::string(kKeyLockDescriptor).c_str())) {
        char* end = nullptr;
        const long fd = std::strtol(named, &end, 10);
        struct stat held {
        }, lockFile{};
        if (*named && *end == '\0' && fd >= 0 && fd <= INT_MAX &&
            ::fstat(static_cast<int>(fd), &held) == 0 && ::lstat(file.c_str(), &lockFile) == 0 &&
            S_ISREG(lockFile.st_mode) && held.st_dev == lockFile.st_dev &&
            held.st_ino == lockFile.st_ino) {
            int locked = -1;
            do
                locked = ::flock(static_cast<int>(fd), LOCK_EX);
            while (locked != 0 && errno == EINTR);
            if (locked == 0) return;
        }
    }
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat opened {};
    if (fd_ >= 0 && (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        ::close(fd_);
        throw std::runtime_error("the machine's key lock " + file.string() +
                                 " cannot be taken: it is no regular file (a FIFO, a device or "
                                 "another kind of file); remove it");
    }
    int locked = -1;
    if (fd_ >= 0) do
            locked = ::flock(fd_, LOCK_EX);
        while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const std::string why = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("the machine's key lock " + file.string() +
                                 " cannot be taken: " + why);
    }
}

KeyLock::~KeyLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string databasePassword() {
    return passwordSetting("dbpassword", kDbPasswordSettingDefault);
}

std::string resetPassword() {
    return passwordSetting("resetpassword", kResetPasswordSettingDefault);
}

} // namespace bvs::shipdb
