// The database engine's workspaces, databases, values and errors, and compaction. See dao.h;
// the recordsets are in recordset.cpp.
//
// A database file is either a plain SQLite file or one that SQLCipher encrypts with the
// database password. As Jet does, a password given for a file that has none is ignored; a file
// that has one opens only with it. Every connection gets a busy timeout, so that the server and
// the administration program can use one file at once: a writer waits for the other's
// transaction to end rather than failing at once.
//
// Durability. By default a file keeps SQLite's rollback journal and every commit reaches the
// disk before it returns. UseWriteAheadLog switches a file to write-ahead logging with
// synchronous=NORMAL on that connection: a commit then appends its pages to the log file with a
// plain write and returns. That write is in the operating system's cache, so the commit
// survives the end of the process (a crash or SIGKILL included) at once, but a power loss or a
// crash of the system may undo the last commits (never tear one: the log is checked on
// recovery, and every checkpoint syncs the log before it copies pages and the database after).
// What must survive those too is made durable by Flush, an fdatasync of the log file, which
// covers every commit written before it; a caller that promises a change to someone (an
// answered post) flushes before it answers. One Flush serves every caller that waits at that
// moment, so a busy server pays one sync for many commits.
#include "dao/connection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bvs::dao {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr size_t kMaxCachedStatements = 200;
constexpr int kCacheKiB = 32768; // most memory one connection's page cache takes
constexpr char kWorkspace[] = "DAO.Workspace";
constexpr char kDatabase[] = "DAO.Database";
constexpr char kEngine[] = "DAO.DBEngine";

std::atomic<std::time_t> fixedTime{0};

// Brings a file's written data onto the disk. A log file that does not exist holds nothing.
// SQLite keeps no locks on the write-ahead log file itself (they are on the database and the
// "-shm" file), so opening and closing it here releases none.
bool syncFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

// True when the file begins with SQLite's header, i.e. it is not encrypted. An empty file is an
// empty plain database to SQLite. The header is read through the connection's own file handle:
// opening the file once more and closing it would drop every lock this process holds on it
// (POSIX locks belong to the process), those of its other connections to the file included.
bool isPlainFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return true;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size == 0) return true;
    std::array<char, 16> head{};
    return file->pMethods->xRead(file, head.data(), static_cast<int>(head.size()), 0) ==
               SQLITE_OK &&
           std::memcmp(head.data(), "SQLite format 3", 16) == 0;
}

// SQLite opens the files it keeps beside a database (write-ahead log, shared memory, rollback
// journal) wherever a link in their place leads, and writes them: a database with a link there is
// not opened, so that nothing is written through it.
void refuseLinkedSideFiles(const std::filesystem::path& path, const char* source) {
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        const std::filesystem::path file = path.string() + side;
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec)))
            throw Error(3051, source,
                        "The Microsoft Jet database engine cannot open the file '" + path.string() +
                            "'. " + file.string() +
                            " is a link: remove it, since the engine writes that file.");
    }
}

// Opens a file as Jet would: never creating it, with the password only when the file has one.
std::shared_ptr<Connection> openConnection(const std::filesystem::path& path, bool exclusive,
                                           bool readOnly, std::string_view connect,
                                           const char* source, bool attachCreates = false) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Error(errFileNotFound, source, "Could not find file '" + path.string() + "'.");
    // An empty file is an empty plain database to SQLite, which any key "opens" and the first
    // write turns into a plain database file: it is no database the engine made, so it is
    // refused as Jet refuses a file of no format, and left as it is.
    if (std::filesystem::file_size(path, ec) == 0 && !ec)
        throw Error(3343, source, "Unrecognized database format '" + path.string() + "'.");
    refuseLinkedSideFiles(path, source);
    auto conn = std::make_shared<Connection>();
    conn->path = path;
    // A connection is used by one thread at a time (the flusher touches only the log file), so
    // it needs no mutex of its own.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // Attached files take the main file's flags: compaction attaches a file it creates.
    if (attachCreates) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &conn->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = conn->db ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc);
        throw Error(3051, source,
                    "The Microsoft Jet database engine cannot open the file '" + path.string() +
                        "'. " + msg);
    }
    sqlite3_extended_result_codes(conn->db, 1);
    conn->watchRollbacks();
    std::string password = passwordOf(connect);
    bool plain = isPlainFile(conn->db);
    if (!plain) {
        if (password.empty()) throw Error(errNotValidPassword, source, "Not a valid password.");
        sqlite3_key(conn->db, password.data(), static_cast<int>(password.size()));
        conn->password = password;
    }
    sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
    // Every page of an encrypted file is decrypted as it enters the cache: a cache that holds
    // the whole of a board's database decrypts each page once, not on every walk.
    conn->run("PRAGMA cache_size = -" + std::to_string(kCacheKiB), {}, source);
    if (exclusive) conn->run("PRAGMA locking_mode=EXCLUSIVE", {}, source);
    // Reading the schema is what proves the key: a wrong one leaves the file unreadable.
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(conn->db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
    }
    if (rc == SQLITE_NOTADB) {
        if (plain)
            throw Error(3343, source, "Unrecognized database format '" + path.string() + "'.");
        throw Error(errNotValidPassword, source, "Not a valid password.");
    }
    if (rc != SQLITE_ROW) conn->fail(rc, source);
    return conn;
}

} // namespace

std::atomic<uint64_t> statementsRun{0}, rowsVisited{0}, rowsRead{0}, rowsScanned{0}, steps{0};

EngineCounts engineCounts() {
    return {statementsRun.load(), rowsVisited.load(), rowsRead.load(), rowsScanned.load(),
            steps.load()};
}

/// The thread that flushes a database's write-ahead log for the callers of Flush(done). The
/// callers waiting when a sync begins are all served by it; those that come meanwhile wait for
/// the next. Letting go of it finishes the waiting flushes first.
class Flusher {
  public:
    explicit Flusher(std::filesystem::path log)
        : log_(std::move(log)), thread_([this] { run(); }) {}
    ~Flusher() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;

    void add(std::function<void(bool)> done) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(done));
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            std::vector<std::function<void(bool)>> batch;
            batch.swap(waiting_);
            lock.unlock();
            const bool ok = syncFile(log_);
            for (auto& done : batch)
                done(ok);
            lock.lock();
        }
    }

    std::filesystem::path log_;                      ///< the write-ahead log file
    std::mutex mutex_;                               ///< guards the fields below
    std::condition_variable wake_;                   ///< a caller came, or stop
    std::vector<std::function<void(bool)>> waiting_; ///< callers for the next sync
    bool stop_ = false;                              ///< letting go
    std::thread thread_;                             ///< started last, joined first
};

Error::Error(long number, std::string source, std::string description)
    : std::runtime_error(description), number_(number), source_(std::move(source)),
      description_(std::move(description)) {}

// ---- values ---------------------------------------------------------------------------------

Variant Variant::dateTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Variant(std::string(buf));
}

std::optional<std::time_t> Variant::toTime() const {
    const auto* s = std::get_if<std::string>(&v_);
    if (!s) return std::nullopt;
    std::tm tm{};
    int n = 0;
    int fields = std::sscanf(s->c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &n);
    if (fields != 3) return std::nullopt;
    size_t used = static_cast<size_t>(n);
    if (used < s->size()) {
        int m = 0;
        tm.tm_sec = 0;
        int timeFields = std::sscanf(s->c_str() + used, " %2d:%2d%n:%2d%n", &tm.tm_hour, &tm.tm_min,
                                     &m, &tm.tm_sec, &m);
        if (timeFields < 2) return std::nullopt;
        used += static_cast<size_t>(m);
        if (used != s->size()) return std::nullopt;
    }
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string Variant::text() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    if (auto* i = std::get_if<int64_t>(&v_)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v_)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    return {};
}

long long Variant::toLong() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    if (auto* d = std::get_if<double>(&v_)) return static_cast<long long>(*d);
    if (auto* s = std::get_if<std::string>(&v_)) {
        long long n = 0;
        size_t b = s->find_first_not_of(' ');
        if (b == std::string::npos) return 0;
        std::from_chars(s->data() + b, s->data() + s->size(), n);
        return n;
    }
    return 0;
}

double Variant::toDouble() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* s = std::get_if<std::string>(&v_)) return std::strtod(s->c_str(), nullptr);
    return 0;
}

Variant now() {
    std::time_t t = fixedTime.load();
    return Variant::dateTime(t ? t : std::time(nullptr));
}

void setFixedTime(std::time_t t) {
    fixedTime.store(t);
}

size_t maxDatabasePathBytes() {
    const sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    return static_cast<size_t>(files->mxPathname) - std::strlen("-journal");
}

std::string passwordOf(std::string_view connect) {
    // Everything after "pwd=" is the password, so that a password may hold any character.
    for (size_t i = 0; i + 4 <= connect.size(); ++i)
        if (sameName(connect.substr(i, 4), "pwd=") && (i == 0 || connect[i - 1] == ';'))
            return std::string(connect.substr(i + 4));
    return {};
}

// ---- connection -----------------------------------------------------------------------------

std::string lowerName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

void Connection::close() {
    flusher.reset();
    for (auto& [sql, st] : statements)
        sqlite3_finalize(st);
    statements.clear();
    sqlite3_finalize(dataVersionStatement);
    dataVersionStatement = nullptr;
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    inTransaction = false;
}

void Connection::trackInserts(const std::string& table) {
    if (reusingTables.empty())
        sqlite3_update_hook(
            db,
            [](void* self, int op, const char*, const char* name, sqlite3_int64 rowid) {
                if (op != SQLITE_INSERT || !name) return;
                auto* conn = static_cast<Connection*>(self);
                std::string key = lowerName(name);
                if (conn->reusingTables.count(key)) conn->added[{key, rowid}] = ++conn->moment;
            },
            this);
    reusingTables.insert(table);
}

std::optional<bool> Connection::tableReusesRowids(const std::string& table) {
    long long schema = 0;
    {
        sqlite3_stmt* st = prepare("PRAGMA schema_version", "DAO.Recordset");
        StatementUse use(st);
        if (step(st, "DAO.Recordset")) schema = sqlite3_column_int64(st, 0);
    }
    if (schema != tableKindsSchema) {
        tableKinds.clear();
        tableKindsSchema = schema;
    }
    std::string key = lowerName(table);
    if (auto it = tableKinds.find(key); it != tableKinds.end()) return it->second;
    std::optional<bool> kind;
    {
        sqlite3_stmt* st = prepare(
            "SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE NOCASE "
            "UNION ALL SELECT type, sql FROM sqlite_temp_master WHERE name = ? COLLATE NOCASE",
            "DAO.Recordset");
        StatementUse use(st);
        bind(st, {table, table}, "DAO.Recordset");
        if (step(st, "DAO.Recordset") && std::string_view(reinterpret_cast<const char*>(
                                             sqlite3_column_text(st, 0))) == "table") {
            const auto* create = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            kind = lowerName(create ? create : "").find("autoincrement") == std::string::npos;
        }
    }
    tableKinds.emplace(std::move(key), kind);
    return kind;
}

void Connection::watchRollbacks() {
    // However a transaction is rolled back (Rollback, a ROLLBACK statement, a failed commit),
    // what it had changed is undone: cached values stop standing for the database.
    sqlite3_rollback_hook(
        db, [](void* self) { ++static_cast<Connection*>(self)->undone; }, this);
}

void Connection::ensureOpen(const char* source) const {
    if (!db) throw Error(errObjectClosed, source, "Object invalid or no longer set.");
}

sqlite3_stmt* Connection::prepare(std::string_view sql, const char* source) {
    ensureOpen(source);
    ++statementsRun;
    std::string key(sql);
    if (auto it = statements.find(key); it != statements.end()) return it->second;
    // Statements whose text a caller composed with values would pile up over a long run.
    if (statements.size() >= kMaxCachedStatements) {
        for (auto& [text, old] : statements)
            sqlite3_finalize(old);
        statements.clear();
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, key.c_str(), static_cast<int>(key.size()), &st, nullptr);
    if (rc != SQLITE_OK) fail(rc, source);
    if (!st) throw Error(3000, source, "The statement is empty.");
    statements.emplace(std::move(key), st);
    return st;
}

void Connection::bind(sqlite3_stmt* st, const std::vector<Variant>& params, const char* source) {
    int expected = sqlite3_bind_parameter_count(st);
    if (expected != static_cast<int>(params.size()))
        throw Error(3061, source, "Too few parameters. Expected " + std::to_string(expected) + ".");
    for (int i = 0; i < expected; ++i) {
        const auto& d = params[static_cast<size_t>(i)].data();
        int rc = SQLITE_OK;
        if (auto* n = std::get_if<int64_t>(&d))
            rc = sqlite3_bind_int64(st, i + 1, *n);
        else if (auto* f = std::get_if<double>(&d))
            rc = sqlite3_bind_double(st, i + 1, *f);
        else if (auto* s = std::get_if<std::string>(&d))
            rc = sqlite3_bind_text(st, i + 1, s->data(), static_cast<int>(s->size()),
                                   SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(st, i + 1);
        if (rc != SQLITE_OK) fail(rc, source);
    }
}

bool Connection::step(sqlite3_stmt* st, const char* source) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(rc, source);
}

void Connection::run(std::string_view sql, const std::vector<Variant>& params, const char* source) {
    sqlite3_stmt* st = prepare(sql, source);
    StatementUse use(st);
    bind(st, params, source);
    while (step(st, source)) {
    }
}

long long Connection::readDataVersion() {
    ensureOpen("DAO.Database");
    ++statementsRun;
    if (!dataVersionStatement) {
        int rc = sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &dataVersionStatement, nullptr);
        if (rc != SQLITE_OK) fail(rc, "DAO.Database");
    }
    StatementUse use(dataVersionStatement);
    if (!step(dataVersionStatement, "DAO.Database")) return 0;
    return sqlite3_column_int64(dataVersionStatement, 0);
}

Version Connection::version() {
    // A COMMIT or ROLLBACK run as a statement ends the transaction as well.
    if (inTransaction && sqlite3_get_autocommit(db)) inTransaction = false;
    const long long data = inTransaction ? transactionData : readDataVersion();
    return {sqlite3_total_changes(db), data, undone};
}

void Connection::fail(int rc, const char* source) {
    ++undone;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error(3218, source, "Could not update; currently locked. (" + msg + ")");
    case SQLITE_READONLY:
        throw Error(errReadOnly, source, "Cannot update. Database or object is read-only.");
    case SQLITE_NOTADB:
        throw Error(errNotValidPassword, source, "Not a valid password.");
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw Error(errDuplicateValue, source,
                        "The changes you requested to the table were not successful because "
                        "they would create duplicate values in the index, primary key, or "
                        "relationship. (" +
                            msg + ")");
        if (rc == SQLITE_CONSTRAINT_NOTNULL)
            throw Error(3314, source, "The field cannot contain a Null value. (" + msg + ")");
        break;
    default:
        break;
    }
    throw Error(3000, source, msg);
}

Variant columnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(st, i));
    case SQLITE_NULL:
        return Variant();
    default: {
        auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        int n = sqlite3_column_bytes(st, i);
        return Variant(std::string(p ? p : "", static_cast<size_t>(n)));
    }
    }
}

// ---- database -------------------------------------------------------------------------------

Database::Database(std::filesystem::path path, std::shared_ptr<Connection> conn)
    : path_(std::move(path)), conn_(std::move(conn)) {}

// The connection closes when its last user (this database or a recordset on it) lets go.
Database::~Database() = default;

std::unique_ptr<Recordset>
Database::OpenRecordset(std::string_view sql, const std::vector<Variant>& params, FixRows fix) {
    conn_->ensureOpen(kDatabase);
    return std::unique_ptr<Recordset>(new Recordset(conn_, std::string(sql), params, fix));
}

long Database::Execute(std::string_view sql, const std::vector<Variant>& params) {
    conn_->run(sql, params, kDatabase);
    return sqlite3_changes(conn_->db);
}

long long Database::TotalChanges() const {
    conn_->ensureOpen(kDatabase);
    return sqlite3_total_changes(conn_->db);
}

Version Database::ContentVersion() const {
    conn_->ensureOpen(kDatabase);
    return conn_->version();
}

void Database::BeginTrans() {
    conn_->ensureOpen(kDatabase);
    if (conn_->inTransaction || !sqlite3_get_autocommit(conn_->db))
        throw Error(3003, kDatabase,
                    "Could not start transaction; too many transactions already nested.");
    conn_->run("BEGIN IMMEDIATE", {}, kDatabase);
    conn_->inTransaction = true;
    conn_->transactionData = conn_->readDataVersion();
}

namespace {

/// Ends the bookkeeping of the transaction of BeginTrans; raises 3034 when none is open.
void endTransaction(Connection& conn) {
    conn.ensureOpen(kDatabase);
    const bool open = conn.inTransaction && !sqlite3_get_autocommit(conn.db);
    conn.inTransaction = false;
    if (!open)
        throw Error(3034, kDatabase,
                    "You tried to commit or rollback a transaction without first beginning a "
                    "transaction.");
}

} // namespace

void Database::CommitTrans() {
    endTransaction(*conn_);
    try {
        conn_->run("COMMIT", {}, kDatabase);
    } catch (...) {
        if (!sqlite3_get_autocommit(conn_->db))
            sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Database::Rollback() {
    endTransaction(*conn_);
    conn_->run("ROLLBACK", {}, kDatabase);
}

void Database::UseWriteAheadLog() {
    conn_->ensureOpen(kDatabase);
    std::string mode;
    try {
        sqlite3_stmt* st = conn_->prepare("PRAGMA journal_mode=WAL", kDatabase);
        StatementUse use(st);
        if (conn_->step(st, kDatabase))
            mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    } catch (const Error& e) {
        // Another program holding the file in its old mode: it stays in that mode for now.
        if (e.number() != 3218) throw;
    }
    if (!sameName(mode, "wal")) return;
    // Durable once flushed: see the head of this file.
    conn_->run("PRAGMA synchronous=NORMAL", {}, kDatabase);
    conn_->deferredFlush = true;
}

void Database::FitCache(int roomKiB) {
    conn_->ensureOpen(kDatabase);
    int used = 0, highest = 0;
    sqlite3_db_status(conn_->db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    const int kib = std::clamp(used / 1024 + roomKiB, 1, kCacheKiB);
    conn_->run("PRAGMA cache_size = -" + std::to_string(kib), {}, kDatabase);
}

void Database::Flush() {
    conn_->ensureOpen(kDatabase);
    if (conn_->deferredFlush && !syncFile(conn_->path.string() + "-wal"))
        throw Error(3043, kDatabase, "Disk or network error.");
}

void Database::Flush(std::function<void(bool)> done) {
    conn_->ensureOpen(kDatabase);
    if (!conn_->deferredFlush) return done(true);
    if (!conn_->flusher) conn_->flusher = std::make_unique<Flusher>(conn_->path.string() + "-wal");
    conn_->flusher->add(std::move(done));
}

void Database::Close() {
    conn_->close();
}

bool Database::isOpen() const {
    return conn_->db != nullptr;
}

bool Database::IsEncrypted() const {
    return !conn_->password.empty();
}

// ---- workspace ------------------------------------------------------------------------------

std::shared_ptr<Workspace> CreateWorkspace(std::string_view name, std::string_view,
                                           std::string_view) {
    return std::shared_ptr<Workspace>(new Workspace(std::string(name)));
}

Workspace& DefaultWorkspace() {
    static auto ws = CreateWorkspace("#Default Workspace#", "admin", "");
    return *ws;
}

// Letting go of a workspace leaves its databases to their own users; Close closes them.
Workspace::~Workspace() = default;

std::shared_ptr<Database> Workspace::OpenDatabase(const std::filesystem::path& path, bool exclusive,
                                                  bool readOnly, std::string_view connect) {
    auto conn = openConnection(path, exclusive, readOnly, connect, kWorkspace);
    std::shared_ptr<Database> db(new Database(path, std::move(conn)));
    std::erase_if(databases_, [](const auto& w) { return w.expired(); });
    databases_.push_back(db);
    return db;
}

namespace {

// Creates the empty file of a new database, readable and writable by its owner alone (SQLite
// gives the journals and logs beside it the same mode), before the engine writes a byte into
// it; an existing file or link is never written through. An empty file is an empty database.
void createPrivateFile(const std::filesystem::path& path, const char* source) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw Error(errDatabaseExists, source, "Database already exists.");
        throw Error(3044, source,
                    "'" + path.string() + "' is not a valid path. " + std::strerror(errno));
    }
    // The mode asked for may have been narrowed by the umask, never widened; make it exact.
    ::fchmod(fd, 0600);
    ::close(fd);
}

} // namespace

std::shared_ptr<Database> Workspace::CreateDatabase(const std::filesystem::path& path,
                                                    std::string_view connect) {
    refuseLinkedSideFiles(path, kWorkspace);
    createPrivateFile(path, kWorkspace);
    auto conn = std::make_shared<Connection>();
    conn->path = path;
    int rc =
        sqlite3_open_v2(path.c_str(), &conn->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = conn->db ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc);
        conn->close();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw Error(3044, kWorkspace, "'" + path.string() + "' is not a valid path. " + msg);
    }
    sqlite3_extended_result_codes(conn->db, 1);
    conn->watchRollbacks();
    conn->password = passwordOf(connect);
    if (!conn->password.empty())
        sqlite3_key(conn->db, conn->password.data(), static_cast<int>(conn->password.size()));
    sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
    // Writing the schema cookie makes the file exist on disk with its header (encrypted or not).
    conn->run("PRAGMA user_version = 0", {}, kWorkspace);
    std::shared_ptr<Database> db(new Database(path, std::move(conn)));
    std::erase_if(databases_, [](const auto& w) { return w.expired(); });
    databases_.push_back(db);
    return db;
}

void Workspace::Close() {
    for (auto& w : databases_)
        if (auto db = w.lock()) db->Close();
    databases_.clear();
}

// ---- compaction -----------------------------------------------------------------------------

void CompactDatabase(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::string_view connect, std::optional<std::string_view> destinationConnect) {
    std::error_code ec;
    if (std::filesystem::exists(destination, ec))
        throw Error(errDatabaseExists, kEngine, "Database already exists.");
    auto conn = openConnection(source, false, false, connect, kEngine, true);
    try {
        createPrivateFile(destination, kEngine);
    } catch (...) {
        conn->close();
        throw;
    }
    // sqlcipher_export rebuilds every table, index and the AUTOINCREMENT counters into the
    // attached file, which takes the source's key or the new one (an empty key keeps it plain).
    const std::string key = destinationConnect ? passwordOf(*destinationConnect) : conn->password;
    try {
        conn->run("ATTACH DATABASE ? AS compacted KEY ?", {destination.string(), key}, kEngine);
        conn->run("SELECT sqlcipher_export('compacted')", {}, kEngine);
        sqlite3_stmt* st = conn->prepare("PRAGMA main.user_version", kEngine);
        long long version = 0;
        {
            StatementUse use(st);
            if (conn->step(st, kEngine)) version = sqlite3_column_int64(st, 0);
        }
        conn->run("PRAGMA compacted.user_version = " + std::to_string(version), {}, kEngine);
        conn->run("DETACH DATABASE compacted", {}, kEngine);
    } catch (...) {
        conn->close();
        std::filesystem::remove(destination, ec);
        throw;
    }
    conn->close();
}

// ---- backup ---------------------------------------------------------------------------------

void BackupDatabase(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view connect) {
    std::error_code ec;
    if (std::filesystem::exists(destination, ec))
        throw Error(errDatabaseExists, kEngine, "Database already exists.");
    // Opening the source and reading its schema brings it to its last commit.
    auto from = openConnection(source, false, false, connect, kEngine);
    createPrivateFile(destination, kEngine);
    Connection to;
    to.path = destination;
    auto removeCopy = [&] {
        to.close();
        for (const char* side : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(destination.string() + side, ec);
    };
    try {
        int rc = sqlite3_open_v2(destination.c_str(), &to.db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) to.fail(rc, kEngine);
        sqlite3_extended_result_codes(to.db, 1);
        if (!from->password.empty())
            sqlite3_key(to.db, from->password.data(), static_cast<int>(from->password.size()));
        sqlite3_busy_timeout(to.db, kBusyTimeoutMs);
        sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from->db, "main");
        if (!backup) to.fail(sqlite3_errcode(to.db), kEngine);
        const int copied = sqlite3_backup_step(backup, -1);
        rc = sqlite3_backup_finish(backup);
        if (copied != SQLITE_DONE) to.fail(copied, kEngine);
        if (rc != SQLITE_OK) to.fail(rc, kEngine);
        // The pages carry the source's journal mode; the copy keeps its commits in itself.
        to.run("PRAGMA journal_mode=DELETE", {}, kEngine);
    } catch (...) {
        removeCopy();
        throw;
    }
    to.close();
}

} // namespace bvs::dao
