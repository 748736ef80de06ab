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

struct sqlite3;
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

} // namespace bvs::msi::sql
