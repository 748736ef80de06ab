// The package database as the setup engine reads and edits it, in the shape of the installer's
// database functions: open a package, open a view on an SQL query with "?" parameters, execute
// it with a record of parameters, fetch rows as records, update a fetched row, commit; and the
// summary information stream (get, set, persist).
//
// Paths are Windows path text (or host paths), mapped through the machine. Queries are SQLite's
// SQL; identifiers may be quoted with backticks as the installer's SQL writes them. A package
// opened for writing (Transact or Direct) keeps its changes in one transaction until
// MsiDatabaseCommit; closing without a commit drops them. Every object closes itself when it
// goes; MsiCloseHandle closes one early.
#pragma once

#include "msi/status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::msi {

/// How a package is opened.
enum class OpenMode { ReadOnly, Transact, Direct };

/// How MsiViewModify changes a row. Only an update of a fetched row is offered.
enum class ModifyMode { Update = 2 };

/// The value of an integer field that is empty or not a number.
constexpr int MSI_NULL_INTEGER = static_cast<int>(0x80000000u);

/// Summary information value types.
enum : unsigned { VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_LPSTR = 30 };

/// A record: fields 1..n, each empty, an integer or a text. Field 0 is a format template.
class Record {
  public:
    explicit Record(unsigned fields = 0);

    struct Field {
        enum class Kind { Null, Integer, Text } kind = Kind::Null;
        int64_t number = 0; ///< Integer
        std::string text;   ///< Text
    };

  private:
    friend struct DatabaseAccess;
    std::vector<Field> fields_;       ///< index 0 .. field count
    const void* fetchedBy_ = nullptr; ///< the view whose fetch filled it, for an update
    int64_t rowid_ = 0;               ///< the fetched row
};

/// An open package.
class Database {
  public:
    struct Impl; ///< defined where the functions are

  private:
    friend struct DatabaseAccess;
    std::shared_ptr<Impl> impl_; ///< the open connection; null when closed
};

/// A prepared query on an open package.
class View {
  public:
    struct Impl; ///< defined where the functions are

  private:
    friend struct DatabaseAccess;
    std::shared_ptr<Impl> impl_; ///< the prepared query; null when closed
};

/// The summary information of a package.
class SummaryInfo {
  public:
    struct Impl; ///< defined where the functions are

  private:
    friend struct DatabaseAccess;
    std::shared_ptr<Impl> impl_; ///< the loaded properties; null when closed
};

Record MsiCreateRecord(unsigned fields);
unsigned MsiRecordGetFieldCount(const Record& record);
unsigned MsiRecordSetString(Record& record, unsigned field, std::string_view value);
unsigned MsiRecordSetInteger(Record& record, unsigned field, int value);
/// The field as a number (a text that is a number counts); MSI_NULL_INTEGER otherwise.
int MsiRecordGetInteger(const Record& record, unsigned field);
/// The field as text (numbers in decimal, empty for an empty field).
unsigned MsiRecordGetString(const Record& record, unsigned field, std::string& value);
bool MsiRecordIsNull(const Record& record, unsigned field);

/// Opens a package. ERROR_OPEN_FAILED when the file cannot be opened, 1620 when it is no
/// package.
unsigned MsiOpenDatabase(std::string_view path, OpenMode mode, Database& out);
/// Prepares a query; ERROR_BAD_QUERY_SYNTAX when SQLite refuses it.
unsigned MsiDatabaseOpenView(Database& db, std::string_view query, View& out);
/// Binds the record's fields to the query's parameters in order and runs it (a SELECT is then
/// read with MsiViewFetch).
unsigned MsiViewExecute(View& view, const Record* params);
/// The next row; ERROR_NO_MORE_ITEMS after the last.
unsigned MsiViewFetch(View& view, Record& out);
/// Writes the record's fields back into the row it was fetched from (a SELECT on one table).
unsigned MsiViewModify(View& view, ModifyMode mode, Record& record);
unsigned MsiViewClose(View& view);
/// Makes the changes so far permanent.
unsigned MsiDatabaseCommit(Database& db);

/// The summary information of an open package (`db`), or of the package at `path` when `db`
/// is null; `updateCount` > 0 allows changes.
unsigned MsiGetSummaryInformation(Database* db, std::string_view path, unsigned updateCount,
                                  SummaryInfo& out);
/// A property: its type (VT_EMPTY when absent) and its number or text.
unsigned MsiSummaryInfoGetProperty(const SummaryInfo& info, unsigned pid, unsigned& type,
                                   int& number, std::string& text);
unsigned MsiSummaryInfoSetProperty(SummaryInfo& info, unsigned pid, unsigned type, int number,
                                   std::string_view text);
/// Writes the changed properties: into the package's transaction when it came from an open
/// database, else straight into the file.
unsigned MsiSummaryInfoPersist(SummaryInfo& info);

void MsiCloseHandle(Database& db);
void MsiCloseHandle(View& view);
void MsiCloseHandle(SummaryInfo& info);

} // namespace bvs::msi
