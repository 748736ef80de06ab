// A thin RAII layer over SQLite (through SQLCipher's library, no key) for the package files: a
// connection and a prepared statement with typed binds and reads. Failures raise sql::Error
// carrying SQLite's result code, so the engine can tell a file that is no database (1620)
// from one that cannot be opened (1619).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace bvs::msi::sql {

/// A failed SQLite call: SQLite's primary result code and its message.
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

  private:
    int code_; ///< SQLite's primary result code
};

class Connection {
  public:
    enum class Mode { ReadOnly, ReadWrite, Create };

    Connection() = default;
    /// Opens `file`; Create makes the file when it is missing.
    Connection(const std::filesystem::path& file, Mode mode);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Runs one or more statements without parameters.
    void exec(std::string_view sql);
    /// Holds one read transaction from now until close (or "COMMIT"): the file is locked
    /// against writers once, and its header and journal looked at once, instead of once per
    /// statement. For a read-only connection.
    void holdReadTransaction();
    /// True when a table of that name exists.
    bool hasTable(std::string_view name);
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    /// Closes the connection (also done by the destructor).
    void close();

  private:
    sqlite3* db_ = nullptr; ///< the open connection, or null
};

class Statement {
  public:
    Statement() = default;
    Statement(Connection& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Binds parameter `i` (from 1).
    Statement& bind(int i, std::string_view text);
    Statement& bind(int i, int64_t number);
    Statement& bindBlob(int i, std::string_view bytes);
    Statement& bindNull(int i);
    /// Steps once: true while a row is there, false when done; raises on failure.
    bool step();
    /// Steps to the end (for statements without rows).
    void run();
    /// Rewinds the statement and clears its bindings.
    void reset();

    int columns() const;
    std::string columnName(int col) const;
    int parameters() const;
    bool isNull(int col) const;
    /// True when the column holds an integer.
    bool isInteger(int col) const;
    /// True when the column holds binary data.
    bool isBlob(int col) const;
    std::string text(int col) const;
    int64_t integer(int col) const;
    /// True when the statement only reads.
    bool readOnly() const;
    sqlite3_stmt* handle() const { return st_; }

  private:
    sqlite3_stmt* st_ = nullptr; ///< the prepared statement, or null
    sqlite3* db_ = nullptr;      ///< its connection, for error messages
};

/// Reads binary values of one column row by row, through one handle that moves from row to
/// row (cheaper than a statement or a fresh handle per row).
class BlobReader {
  public:
    BlobReader(Connection& db, std::string table, std::string column)
        : db_(db.handle()), table_(std::move(table)), column_(std::move(column)) {}
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    /// Moves to the row; returns the size of its value.
    int64_t open(int64_t rowid);
    /// Reads `n` bytes at `offset` of the current row's value.
    void read(void* into, int n, int offset);
    /// Lets the handle go (also done by the destructor); the connection can then close.
    void close();

  private:
    sqlite3* db_;
    std::string table_, column_;
    sqlite3_blob* blob_ = nullptr;
};

} // namespace bvs::msi::sql
