// Inside the database engine: the SQLite connection that a database and its recordsets share,
// with a cache of prepared statements and the translation of SQLite's failures into Jet's
// errors. Not part of the engine's interface (dao.h).
#pragma once

#include "dao/dao.h"
#include "text/sql_names.h"

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace bvs::dao {

class Flusher;

struct Connection {
    sqlite3* db = nullptr;      ///< the open connection; null once closed
    std::filesystem::path path; ///< the database file
    std::string password;       ///< the key in use (empty for a plain file)
    std::unordered_map<std::string, sqlite3_stmt*> statements; ///< prepared once, reused
    sqlite3_stmt* dataVersionStatement = nullptr; ///< "PRAGMA data_version", kept apart
    /// Rows added through this connection (by a recordset or a statement) to the tables in
    /// `reusingTables`, by table (lower case) and rowid, with the moment they were added.
    /// SQLite gives a deleted row's rowid to the next row added to a table without
    /// AUTOINCREMENT, so a recordset that fixed a row under that rowid before that moment
    /// holds a deleted row.
    std::map<std::pair<std::string, int64_t>, uint64_t> added;
    /// Tables (lower case) that may reuse rowids and that a recordset has rows of.
    std::set<std::string> reusingTables;
    uint64_t moment = 0; ///< counts the moments rows are fixed or added
    /// Per table (lower case) whether it may reuse rowids; absent: not a table (a view). Read
    /// from the schema, which `tableKindsSchema` (its schema version) tells still holds.
    std::unordered_map<std::string, std::optional<bool>> tableKinds;
    long long tableKindsSchema = -1;
    bool inTransaction = false;       ///< a transaction of BeginTrans is open
    long long transactionData = 0;    ///< the data version when it began (see version())
    uint64_t undone = 0;              ///< counts rollbacks and failed statements
    bool deferredFlush = false;       ///< commits reach the disk through Flush (UseWriteAheadLog)
    std::unique_ptr<Flusher> flusher; ///< the thread that flushes, once one was asked for

    /// Starts recording the rows added to `table` (lower case) in `added`.
    void trackInserts(const std::string& table);
    /// Whether `table` may give a deleted row's rowid to a new row (only AUTOINCREMENT keeps
    /// rowids from being used again); nothing when it is no table.
    std::optional<bool> tableReusesRowids(const std::string& table);

    Connection();
    ~Connection();
    /// Finalizes every statement and closes the connection.
    void close();
    /// Counts every rollback of the connection in `undone`.
    void watchRollbacks();
    /// Raises 3420 when the connection is closed.
    void ensureOpen(const char* source) const;
    /// A prepared statement for `sql`, reset and with its bindings cleared. The caller uses it
    /// and lets it go (StatementUse) before it prepares the next one: the cache may finalize
    /// every statement it holds when it grows too large.
    sqlite3_stmt* prepare(std::string_view sql, const char* source);
    /// Binds `params` to the statement's marks in order.
    void bind(sqlite3_stmt* st, const std::vector<Variant>& params, const char* source);
    /// Steps the statement: true for a row, false when done; raises on failure.
    bool step(sqlite3_stmt* st, const char* source);
    /// Runs a statement to its end and resets it.
    void run(std::string_view sql, const std::vector<Variant>& params, const char* source);
    /// The version of the database as this connection sees it now. Inside a transaction of
    /// BeginTrans it costs nothing (no other connection can commit while it holds the write
    /// lock); outside one it asks SQLite for the data version.
    Version version();
    /// SQLite's data version of the main database (a statement of its own, outside the cache).
    long long readDataVersion();
    /// Raises the Jet error that matches SQLite's result code `rc`. What the failed statement
    /// had changed may have been undone, so cached values stop standing for the database.
    [[noreturn]] void fail(int rc, const char* source);
};

/// What the engine has done, counted for the tests and benchmarks (see dao.h).
extern std::atomic<uint64_t> statementsRun, rowsVisited, rowsRead, rowsScanned, steps;

/// Resets a statement when the scope that uses it ends, so the cache can hand it out again, and
/// counts the rows its full scans of a table stepped over and the steps it took.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* st) : st_(st) {}
    ~StatementUse() {
        rowsScanned += static_cast<uint64_t>(
            sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_FULLSCAN_STEP, /*reset=*/1));
        steps +=
            static_cast<uint64_t>(sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_VM_STEP, /*reset=*/1));
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

  private:
    sqlite3_stmt* st_; ///< the statement in use
};

/// The value of column `i` of the statement's current row.
Variant columnValue(sqlite3_stmt* st, int i);

using text::quoteIdent;

/// Compares two names without regard to ASCII case.
bool sameName(std::string_view a, std::string_view b);

/// `name` in ASCII lower case.
std::string lowerName(std::string_view name);

} // namespace bvs::dao
