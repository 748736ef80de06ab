// The database engine: workspaces, databases and recordsets in the shape of DAO over Jet, built
// on SQLCipher so that a database password really protects the file. A database opened without
// a password is a plain SQLite file.
//
// The server, the administration program and bvsmkdb use this header only; SQLite stays below
// it. Every failure raises bvs::dao::Error with Jet's number and text where a user or a caller
// sees them (3021 "No current record.", 3024 for a missing file, 3031 "Not a valid password.").
// Recordsets behave as dynasets; their rules are written down in recordset.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bvs::dao {

/// A failure of the engine: Jet's error number, the object that raised it and its text.
class Error : public std::runtime_error {
  public:
    Error(long number, std::string source, std::string description);
    long number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

  private:
    long number_;             ///< Jet's error number
    std::string source_;      ///< the raising object, e.g. "DAO.Recordset"
    std::string description_; ///< the error's text
};

/// Jet's error numbers that callers test for.
enum : long {
    errNoCurrentRecord = 3021,
    errFileNotFound = 3024,
    errNotValidPassword = 3031,
    errRecordDeleted = 3167,
    errUpdateWithoutEdit = 3020,
    errItemNotFound = 3265,
    errReadOnly = 3027,
    errObjectClosed = 3420,
    errNotSupported = 3251,
    errDuplicateValue = 3022,
    errDatabaseExists = 3204,
};

/// Field types with DAO's numbers (dbBoolean, dbLong, ...).
enum class FieldType : int {
    Boolean = 1,
    Long = 4,
    Double = 7,
    Date = 8,
    Text = 10,
    LongBinary = 11,
    Memo = 12,
};

/// A field value: Null, a whole number, a floating-point number or text. Dates are text in the
/// local form "YYYY-MM-DD HH:MM:SS". Null and empty text are different values.
class Variant {
  public:
    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(int v) : v_(static_cast<int64_t>(v)) {}
    Variant(long v) : v_(static_cast<int64_t>(v)) {}
    Variant(long long v) : v_(static_cast<int64_t>(v)) {}
    Variant(double v) : v_(v) {}
    Variant(std::string v) : v_(std::move(v)) {}
    Variant(std::string_view v) : v_(std::string(v)) {}
    Variant(const char* v) : v_(std::string(v)) {}

    /// A date-time value for a point in time, in local time.
    static Variant dateTime(std::time_t t);
    /// The point in time of a date-time value ("YYYY-MM-DD", optionally followed by
    /// " HH:MM" or " HH:MM:SS", local time); nullopt for Null or other text.
    std::optional<std::time_t> toTime() const;

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isNumber() const { return !isNull() && !isText(); }
    /// The value as text: Null gives empty text, numbers their decimal form.
    std::string text() const;
    /// The value as a whole number: Null gives 0, text is parsed (0 when it is not a number).
    long long toLong() const;
    double toDouble() const;

    bool operator==(const Variant&) const = default;

    using Data = std::variant<std::monostate, int64_t, double, std::string>;
    const Data& data() const { return v_; }

  private:
    Data v_; ///< the value
};

/// The current local time as a date-time value; the clock can be fixed for tests.
Variant now();
/// Fixes the clock that now() reads (0 returns to the system clock).
void setFixedTime(std::time_t t);

/// What the engine has done since the process began, for tests and benchmarks that count work
/// rather than time it.
struct EngineCounts {
    uint64_t statements = 0;  ///< statements run
    uint64_t rowsVisited = 0; ///< rows a recordset stepped onto or over (moves and finds)
    uint64_t rowsRead = 0;    ///< table rows whose values were fetched
    uint64_t rowsScanned = 0; ///< rows that statements stepped over in full scans of a table
    uint64_t steps = 0;       ///< virtual-machine steps of the statements: their work, whatever
                              ///< their plan (an index's range read whole or a sort counts too)
};
EngineCounts engineCounts();

class Recordset;
struct Connection;

/// When a dynaset fixes its rows (recordset.cpp tells the rules of each).
enum class FixRows {
    /// When it opens and at every Requery: it holds the key of every row from then on.
    AtOpen,
    /// At its first walk (a move, EOF or a field read before any find, RecordCount, a
    /// bookmark), for a cursor over a table that grows, which is mostly added to and found in:
    /// until then it holds no row, FindFirst reads the first match from the table and AddNew
    /// keeps nothing of the row it adds. Only a query of one table's columns (SELECT * FROM
    /// one table, with no LIMIT) can wait so; any other query fixes its rows at opening.
    WhenWalked,
};

/// What tells a database's contents at one moment from its contents at another, as one
/// connection sees them: the rows changed through the connection, SQLite's data version (which
/// moves when another connection commits) and a count of the times changes were undone through
/// the connection. Values read at one version stand for the database as long as it stays the same.
struct Version {
    long long changes = -1;
    long long data = -1;
    uint64_t undone = 0;
    bool operator==(const Version&) const = default;
};

/// One field of a recordset's current row, by position. A handle: it reads and writes through
/// its recordset and is valid as long as the recordset is.
class Field {
  public:
    /// The field's name as the query gives it.
    std::string Name() const;
    FieldType Type() const;
    /// The table the field is read from, as the database names it; empty for an expression.
    std::string SourceTable() const;
    /// The table's column the field is read from; empty for an expression.
    std::string SourceField() const;
    /// The value in the current row, read live (see recordset.cpp).
    Variant Value() const;
    /// Assigns a value between Edit or AddNew and Update.
    void setValue(const Variant& v);
    Field& operator=(const Variant& v) {
        setValue(v);
        return *this;
    }
    Field(const Field&) = default;
    Field& operator=(const Field&) = delete; ///< assign .Value() to copy a value

  private:
    friend class Recordset;
    Field(Recordset* rs, int index) : rs_(rs), index_(index) {}
    Recordset* rs_; ///< the recordset read and written through
    int index_;     ///< position of the field
};

/// A recordset: a dynaset over a query, or a read-only snapshot when the query's rows do not
/// come straight from tables (grouping, DISTINCT, aggregates, compound queries, PRAGMA).
class Recordset {
  public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    /// True when there is no current row because the walk went past the last row (or the
    /// recordset is empty, or a find failed).
    bool isEOF() const;
    /// Makes the first row current (EOF when there is none).
    void MoveFirst();
    /// Makes the next row current; a row deleted meanwhile is skipped. At EOF raises 3021.
    void MoveNext();
    /// Rows of the recordset, not counting rows deleted through it.
    long RecordCount() const;
    /// Runs the query again: the rows are fixed afresh and the first one is current.
    void Requery();

    /// Makes the first row, in the recordset's order, that meets `condition` current. Values
    /// from outside pass as `params` (bound to the '?' marks), never as condition text.
    void FindFirst(std::string_view condition, const std::vector<Variant>& params = {});
    /// True when the last FindFirst found no row; there is then no current row.
    bool NoMatch() const { return noMatch_; }

    int FieldCount() const;
    /// A field by position (0-based); raises 3265 when there is none.
    Field Fields(int index);
    /// A field by name, without regard to case; "Table.column" picks the column of one table
    /// of a join. Raises 3265 when there is none.
    Field Fields(std::string_view name);

    /// Starts editing the current row.
    void Edit();
    /// Starts a new row; its fields read Null until assigned.
    void AddNew();
    /// Saves the assigned fields: to the current row after Edit, as a new row after AddNew.
    void Update();
    /// Drops the assignments of Edit or AddNew.
    void CancelUpdate();
    /// Deletes the current row; MoveNext goes on with the row after it.
    void Delete();
    /// True when the recordset can be edited.
    bool Updatable() const;

    /// The current row's bookmark, a position that stays valid until Requery. Raises 3021
    /// without a current row.
    long Bookmark() const;
    /// Makes the row of a bookmark current; raises 3167 when it has been deleted.
    void setBookmark(long bookmark);
    /// The bookmark of the row last added or edited through this recordset (after AddNew and
    /// Update it leads to the new row and the values the database gave it). Raises 3021 when
    /// there is none.
    long LastModified() const;

    /// Releases the recordset; later use raises 3420.
    void Close();

  private:
    friend class Database;
    friend class Field;
    struct Impl;
    Recordset(std::shared_ptr<Connection> conn, std::string sql, std::vector<Variant> params,
              FixRows fix);
    /// The open implementation; raises 3420 when the recordset or its database is closed.
    Impl& use(const char* source) const;
    Variant fieldValue(int index);
    void setFieldValue(int index, const Variant& v);
    std::unique_ptr<Impl> impl_; ///< the fixed rows, the fields and the pending edit
    bool noMatch_ = false;       ///< result of the last FindFirst
};

/// An open database file. It stays open while the database or a recordset on it is held, until
/// Close (or its workspace's Close) closes it for all of them.
class Database {
  public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Opens a recordset over `sql`, its '?' marks bound to `params`; the first row is current.
    /// `fix` tells when a dynaset fixes its rows.
    std::unique_ptr<Recordset> OpenRecordset(std::string_view sql,
                                             const std::vector<Variant>& params = {},
                                             FixRows fix = FixRows::AtOpen);
    /// Runs a statement that returns no rows; gives the number of rows it changed.
    long Execute(std::string_view sql, const std::vector<Variant>& params = {});
    /// Rows added, changed or deleted through this database since it was opened.
    long long TotalChanges() const;
    /// The version of the database's contents as this connection sees them now: it changes
    /// with every change made through this database (rows written, changes undone) and every
    /// commit of another connection. Inside a transaction of BeginTrans it costs nothing;
    /// outside one it asks the file.
    Version ContentVersion() const;

    /// Begins a transaction: what the database does until CommitTrans or Rollback is one unit,
    /// and the recordsets read no other program's changes in between, so they read cheaply. It
    /// takes the write lock at once (waiting, as every writer does, for another program's
    /// transaction to end), so that a write inside it never fails on a change made meanwhile.
    /// Transactions do not nest: a second BeginTrans raises 3003.
    void BeginTrans();
    /// Makes the transaction's changes permanent; 3034 without one. A commit that fails rolls
    /// the transaction back and raises.
    void CommitTrans();
    /// Undoes the transaction's changes; 3034 without one.
    void Rollback();

    /// Keeps the file in write-ahead logging from now on (for every program that opens it) and
    /// lets this database's commits return before they reach the disk: a commit is in the log
    /// file when it returns, so it outlives the process, and reaches the disk with the next
    /// Flush or checkpoint. Where the file system cannot keep a write-ahead log the file stays
    /// as it was and every commit reaches the disk before it returns.
    void UseWriteAheadLog();
    /// Bounds the page cache to the pages it holds now and `roomKiB` more, within the engine's
    /// own bound of 32 MB. A program calls it once it has read what it goes on reading (the
    /// server after its start-up, which reads the tables its pages show): the pages read or
    /// written later, a growing table's among them, then take the place of the pages used least
    /// lately rather than more memory.
    void FitCache(int roomKiB);
    /// Brings every commit made so far onto the disk; raises 3043 when the disk fails.
    void Flush();
    /// The same on a thread of the engine's own, which then calls `done` (false when the disk
    /// failed) on that thread; at once on this thread when nothing waits for the disk. Flushes
    /// asked for while one is under way are done together by the next one.
    void Flush(std::function<void(bool)> done);
    /// Closes the file; recordsets opened on it raise 3420 from then on.
    void Close();
    bool isOpen() const;
    /// Whether the file has a password. A plain file opens whatever password is given, as Jet
    /// opens a database without one, so only this tells a plain file from one a key opens.
    bool IsEncrypted() const;
    /// The path the database was opened with.
    const std::filesystem::path& Name() const { return path_; }

  private:
    friend class Workspace;
    Database(std::filesystem::path path, std::shared_ptr<Connection> conn);
    std::filesystem::path path_;       ///< the database file
    std::shared_ptr<Connection> conn_; ///< the SQLite connection, shared with the recordsets
};

/// A session of the engine: the databases opened through it are closed with it.
class Workspace {
  public:
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    /// Opens a database file. `connect` is Jet's connect text: ";pwd=" followed by the database
    /// password (everything after "pwd=" is the password); empty for a file without a password.
    /// Shared unless `exclusive`. A missing file raises 3024 (the file is never created), an
    /// empty one 3343, a wrong or missing password 3031.
    std::shared_ptr<Database> OpenDatabase(const std::filesystem::path& path,
                                           bool exclusive = false, bool readOnly = false,
                                           std::string_view connect = {});
    /// Creates a new, empty database file, encrypted when `connect` holds a password, and opens
    /// it. Raises 3204 when the file exists.
    std::shared_ptr<Database> CreateDatabase(const std::filesystem::path& path,
                                             std::string_view connect = {});
    /// Closes every database opened through this workspace.
    void Close();
    const std::string& Name() const { return name_; }

  private:
    friend std::shared_ptr<Workspace> CreateWorkspace(std::string_view, std::string_view,
                                                      std::string_view);
    explicit Workspace(std::string name) : name_(std::move(name)) {}
    std::string name_;                               ///< the workspace's name
    std::vector<std::weak_ptr<Database>> databases_; ///< what Close closes
};

/// A new workspace. Jet's accounts are not kept: the user and password are accepted as given
/// ("admin" with an empty password is the only account the system uses).
std::shared_ptr<Workspace> CreateWorkspace(std::string_view name, std::string_view user,
                                           std::string_view password);
/// The engine's default workspace, shared by the whole process.
Workspace& DefaultWorkspace();

/// Compacts `source` into the new file `destination`, which keeps the source's password
/// (`connect` as for OpenDatabase), or takes the password of `destinationConnect` when that is
/// given (Jet's way of changing a database's password). Neither file may be open elsewhere;
/// `destination` must not exist (3204).
void CompactDatabase(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::string_view connect = {},
                     std::optional<std::string_view> destinationConnect = std::nullopt);

/// Copies `source` into the new file `destination` through the engine's online backup. The
/// source is read as the engine reads it, so a file left by a crash counts as its last commit
/// (a hot journal is rolled back first, the commits held in a write-ahead log are included).
/// The copy keeps the source's password (`connect` as for OpenDatabase) and keeps its commits
/// in the file itself (no write-ahead log). `destination` must not exist (3204); a copy that
/// fails is removed again.
void BackupDatabase(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view connect = {});

/// The password of a connect text (";pwd=secret" gives "secret"; no "pwd=" gives empty text).
std::string passwordOf(std::string_view connect);

/// The longest full path, in bytes, of a database file that the engine opens: SQLite's file
/// layer takes paths up to its own limit and opens no database whose journal's path (the file's
/// path and "-journal") would pass it. A longer path fails with "unable to open database file".
size_t maxDatabasePathBytes();

} // namespace bvs::dao
