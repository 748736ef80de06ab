// Inside the database engine: the SQLite connection that a database and its recordsets share,
// with a cache of prepared statements and the translation of SQLite's failures into Jet's
// errors. Not part of the engine's interface (dao.h).
#pragma once

#include "dao/dao.h"

#include <sqlcipher/sqlite3.h>

#include <chrono>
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

/// `name` quoted as an SQL identifier.
std::string quoteIdent(std::string_view name);

/// Compares two names without regard to ASCII case.
bool sameName(std::string_view a, std::string_view b);

} // namespace bvs::dao
