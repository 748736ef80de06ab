// Inside the database engine: the SQLite connection that a database and its recordsets share,
// with a cache of prepared statements and the translation of SQLite's failures into Jet's
// errors. Not part of the engine's interface (dao.h).
#pragma once

#include "dao/dao.h"
#include "text/sql_names.h"

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace bvs::dao {

/// What tells a cached row from a changed one: the changes made through this connection and
/// the moment the row was fetched.
struct Stamp {
    long long changes = -1;
    std::chrono::steady_clock::time_point fetched{};
};

struct Connection {
    sqlite3* db = nullptr;      ///< the open connection; null once closed
    std::filesystem::path path; ///< the database file
    std::string password;       ///< the key in use (empty for a plain file)
    std::unordered_map<std::string, sqlite3_stmt*> statements; ///< prepared once, reused
    /// Rows added through this connection (by a recordset or a statement) to the tables in
    /// `reusingTables`, by table (lower case) and rowid, with the moment they were added.
    /// SQLite gives a deleted row's rowid to the next row added to a table without
    /// AUTOINCREMENT, so a recordset that fixed a row under that rowid before that moment
    /// holds a deleted row.
    std::map<std::pair<std::string, int64_t>, uint64_t> added;
    /// Tables (lower case) that may reuse rowids and that a recordset has rows of.
    std::set<std::string> reusingTables;
    uint64_t moment = 0; ///< counts the moments rows are fixed or added

    /// Starts recording the rows added to `table` (lower case) in `added`.
    void trackInserts(const std::string& table);

    ~Connection() { close(); }
    /// Finalizes every statement and closes the connection.
    void close();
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
    /// A stamp for a row fetched now.
    Stamp stamp() const;
    /// True while a row fetched at `s` still stands for the database (see recordset.cpp).
    bool fresh(const Stamp& s) const;
    /// Raises the Jet error that matches SQLite's result code `rc`.
    [[noreturn]] void fail(int rc, const char* source) const;
};

/// Resets a statement when the scope that uses it ends, so the cache can hand it out again.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* st) : st_(st) {}
    ~StatementUse() {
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

} // namespace bvs::dao
