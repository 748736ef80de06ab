// The SQLite layer of the package files. See sql.h.
#include "msi/sql.h"

#include <sqlcipher/sqlite3.h>

#include <utility>

namespace bvs::msi::sql {
namespace {

// Wraps SQLite for the package files. Connection opens a file with a 15-second busy timeout and,
// unless creating it, refuses a file shorter than its pages count. Statement prepares, binds,
// steps and reads SQL on a connection's raw handle. BlobReader reads one column's values through a
// blob handle moved from row to row. Statement and BlobReader keep only that raw handle, so they
// must not outlive their Connection. Every failure raises Error with SQLite's primary result code
// and its message.
constexpr int kBusyTimeoutMs = 15000;

// Masking with 0xff keeps the primary code of an extended one, e.g. SQLITE_IOERR_READ (266)
// becomes SQLITE_IOERR (10); without a connection the message comes from the code alone.
[[noreturn]] void raise(sqlite3* db, int rc, std::string_view what) {
    std::string msg(what);
    msg += ": ";
    msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw Error(rc & 0xff, msg);
}

// A file that holds fewer bytes than the pages its header counts was cut short. SQLite reads
// the missing part of its last page as zeros (an index page without its entries, so that a
// query through it finds no rows) instead of failing, so such a file is refused as damaged.
// A file that SQLite cannot read as a database at all fails as before, at its first use.
void refuseCutFile(Connection& db, const std::filesystem::path& file) {
    std::uintmax_t counted = 0;
    try {
        Statement pages(db, "PRAGMA page_count"), pageSize(db, "PRAGMA page_size");
        if (!pages.step() || !pageSize.step()) return;
        // Example: 12 pages of 4096 bytes count 49152 bytes, so a file of 40000 bytes is refused.
        counted = static_cast<std::uintmax_t>(pages.integer(0)) *
                  static_cast<std::uintmax_t>(pageSize.integer(0));
    } catch (const Error&) {
        return;
    }
    // If the size cannot be read, the file is not refused.
    std::error_code ec;
    const std::uintmax_t held = std::filesystem::file_size(file, ec);
    if (!ec && held < counted)
        throw Error(SQLITE_CORRUPT, file.string() + ": the file is cut short: it holds " +
                                        std::to_string(held) + " bytes of the " +
                                        std::to_string(counted) + " its pages take");
}

} // namespace

// SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of this connection, so one connection must
// not be used by two threads at once.
Connection::Connection(const std::filesystem::path& file, Mode mode) {
    int flags = mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
                : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                          : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may return a handle even on failure; its message is read before it is closed here,
    // because no destructor runs for a throwing constructor.
    if (rc != SQLITE_OK) {
        std::string msg = file.string() + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(rc & 0xff, msg);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (mode == Mode::Create) return;
    try {
        refuseCutFile(*this, file);
    } catch (...) {
        close();
        throw;
    }
}

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// The old handle is closed before the other's is taken; a self-move changes nothing.
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void Connection::close() {
    // With close_v2, if statements or blob handles are still open, the connection is freed when
    // the last of them is, instead of the close failing with SQLITE_BUSY.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::exec(std::string_view sql) {
    // Copied to get the terminating zero sqlite3_exec needs, which a string_view need not have.
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(db_, rc, "SQL");
}

void Connection::holdReadTransaction() {
    exec("BEGIN");
    // A deferred transaction takes its lock at the first read.
    Statement(*this, "SELECT count(*) FROM sqlite_master").step();
}

bool Connection::hasTable(std::string_view name) {
    Statement st(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, name);
    return st.step();
}

Statement::Statement(Connection& db, std::string_view sql) : db_(db.handle()) {
    // The length is passed, so no terminating zero is needed; only the first statement in sql is
    // prepared and the rest is ignored.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) raise(db_, rc, std::string("cannot prepare \"") + std::string(sql) + "\"");
}

Statement::~Statement() {
    if (st_) sqlite3_finalize(st_);
}

Statement::Statement(Statement&& other) noexcept
    : st_(std::exchange(other.st_, nullptr)), db_(other.db_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (st_) sqlite3_finalize(st_);
        st_ = std::exchange(other.st_, nullptr);
        db_ = other.db_;
    }
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
Statement& Statement::bind(int i, std::string_view text) {
    int rc =
        sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) raise(db_, rc, "bind");
    return *this;
}

Statement& Statement::bind(int i, int64_t number) {
    int rc = sqlite3_bind_int64(st_, i, number);
    if (rc != SQLITE_OK) raise(db_, rc, "bind");
    return *this;
}

Statement& Statement::bindBlob(int i, std::string_view bytes) {
    int rc = sqlite3_bind_blob64(st_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) raise(db_, rc, "bind");
    return *this;
}

Statement& Statement::bindNull(int i) {
    int rc = sqlite3_bind_null(st_, i);
    if (rc != SQLITE_OK) raise(db_, rc, "bind");
    return *this;
}

// Any other code, e.g. SQLITE_BUSY once the timeout runs out, is raised; raise never returns.
bool Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    raise(db_, rc, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int Statement::columns() const {
    return sqlite3_column_count(st_);
}

std::string Statement::columnName(int col) const {
    const char* n = sqlite3_column_name(st_, col);
    return n ? n : "";
}

int Statement::parameters() const {
    return sqlite3_bind_parameter_count(st_);
}

bool Statement::isNull(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

bool Statement::isInteger(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_INTEGER;
}

bool Statement::isBlob(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_BLOB;
}

std::string Statement::text(int col) const {
    // Taken as a blob so zero bytes inside survive; a NULL or empty value gives a null pointer and
    // so an empty string.
    const void* p = sqlite3_column_blob(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

int64_t Statement::integer(int col) const {
    return sqlite3_column_int64(st_, col);
}

bool Statement::readOnly() const {
    return sqlite3_stmt_readonly(st_) != 0;
}

BlobReader::~BlobReader() {
    close();
}

void BlobReader::close() {
    if (blob_) sqlite3_blob_close(blob_);
    blob_ = nullptr;
}

// The first call opens a read-only handle (flags 0) on the main database; later calls move that
// same handle to the new row.
int64_t BlobReader::open(int64_t rowid) {
    const int rc =
        blob_ ? sqlite3_blob_reopen(blob_, rowid)
              : sqlite3_blob_open(db_, "main", table_.c_str(), column_.c_str(), rowid, 0, &blob_);
    if (rc != SQLITE_OK) {
        // A failed reopen leaves the handle unusable.
        const std::string why = sqlite3_errmsg(db_);
        close();
        throw Error(rc & 0xff,
                    "cannot read " + table_ + " row " + std::to_string(rowid) + ": " + why);
    }
    return sqlite3_blob_bytes(blob_);
}

void BlobReader::read(void* into, int n, int offset) {
    // Without an open handle the read fails as SQLITE_MISUSE instead of reaching SQLite; reading
    // past the value's end fails too.
    const int rc = blob_ ? sqlite3_blob_read(blob_, into, n, offset) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) raise(db_, rc, "cannot read " + table_);
}

} // namespace bvs::msi::sql
