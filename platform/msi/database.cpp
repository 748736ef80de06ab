// The package database functions. See database.h.
#include "msi/database.h"

#include "machine/machine.h"
#include "msi/sql.h"
#include "text/ascii.h"
#include "text/sql_names.h"

#include <sqlcipher/sqlite3.h>

#include <cctype>
#include <charconv>
#include <map>
#include <optional>

namespace bvs::msi {

// Views and summary info objects hold this through shared_ptr, so the connection stays open while
// any of them lives, even after the Database handle is closed.
struct Database::Impl {
    sql::Connection db;
    bool writable = false;
};

struct View::Impl {
    std::shared_ptr<Database::Impl> database; ///< keeps the package open while the view lives
    sql::Statement statement;
    std::string table;      ///< the one table a SELECT reads, for updates; else empty
    bool withRowid = false; ///< the statement's first column is the row id
    // Set by MsiViewExecute and cleared by MsiViewClose; MsiViewFetch refuses to run without it.
    bool executed = false;
};

// Exactly one of database or own is set. values is read once at open and updated by every set;
// changed holds the set values until MsiSummaryInfoPersist writes them.
struct SummaryInfo::Impl {
    std::shared_ptr<Database::Impl> database; ///< the package it belongs to, when opened so
    std::optional<sql::Connection> own;       ///< its own connection, when opened by path
    bool writable = false;
    struct Value {
        unsigned type = VT_EMPTY;
        int number = 0;
        std::string text;
    };
    std::map<unsigned, Value> values; ///< by property id
    std::map<unsigned, Value> changed;
};

// The one place that reaches the objects' insides.
struct DatabaseAccess {
    static std::vector<Record::Field>& fields(Record& r) { return r.fields_; }
    static const std::vector<Record::Field>& fields(const Record& r) { return r.fields_; }
    // The view pointer stamped here is what MsiViewModify compares, so a record fetched by another
    // view, or built by hand, is refused.
    static void markFetched(Record& r, const void* view, int64_t rowid) {
        r.fetchedBy_ = view;
        r.rowid_ = rowid;
    }
    static bool fetchedBy(const Record& r, const void* view) { return r.fetchedBy_ == view; }
    static int64_t rowid(const Record& r) { return r.rowid_; }
    static std::shared_ptr<Database::Impl>& impl(Database& d) { return d.impl_; }
    static std::shared_ptr<View::Impl>& impl(View& v) { return v.impl_; }
    static std::shared_ptr<SummaryInfo::Impl>& impl(SummaryInfo& s) { return s.impl_; }
    static const std::shared_ptr<SummaryInfo::Impl>& impl(const SummaryInfo& s) { return s.impl_; }
};

namespace {

using Field = Record::Field;
using Access = DatabaseAccess;

// The whole string must be a decimal int64; an empty string gives nullopt.
std::optional<int64_t> parseNumber(std::string_view s) {
    int64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return n;
}

// The word at `pos` of `sql` (letters, digits, underscores), upper-cased.
std::string wordAt(std::string_view sql, size_t& pos) {
    // Leaves pos just past the word; an empty result means pos stood on a non-word character.
    while (pos < sql.size() && std::isspace(static_cast<unsigned char>(sql[pos])))
        ++pos;
    size_t start = pos;
    while (pos < sql.size() &&
           (std::isalnum(static_cast<unsigned char>(sql[pos])) || sql[pos] == '_'))
        ++pos;
    return text::upper(sql.substr(start, pos - start));
}

// For "SELECT <columns> FROM <one table> ...": the table, so that fetched rows can be updated.
std::string singleTable(std::string_view sql) {
    size_t pos = 0;
    if (wordAt(sql, pos) != "SELECT") return {};
    size_t save = pos;
    // A DISTINCT row cannot be traced back to one stored row, so such a query is not updatable.
    if (wordAt(sql, save) == "DISTINCT") return {};
    const std::string upper = text::upper(sql);
    // Searches an upper-cased copy for " FROM " with a space on each side; a FROM after a tab or
    // newline is not found, and a second " FROM ", as in a subquery, gives empty. For example,
    // "SELECT `Name` FROM `File` WHERE x = ?" yields File.
    size_t from = upper.find(" FROM ", pos);
    if (from == std::string::npos || upper.find(" FROM ", from + 1) != std::string::npos) return {};
    size_t p = from + 6;
    while (p < sql.size() && sql[p] == ' ')
        ++p;
    std::string table;
    // A table name in backticks or double quotes runs to the matching quote; an unclosed quote
    // gives empty.
    if (p < sql.size() && (sql[p] == '`' || sql[p] == '"')) {
        const char q = sql[p];
        size_t end = sql.find(q, p + 1);
        if (end == std::string_view::npos) return {};
        table = std::string(sql.substr(p + 1, end - p - 1));
        p = end + 1;
    } else {
        size_t start = p;
        while (p < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[p])) || sql[p] == '_'))
            ++p;
        table = std::string(sql.substr(start, p - start));
    }
    size_t rest = p;
    while (rest < sql.size() && sql[rest] == ' ')
        ++rest;
    // A comma after the table name means a list of tables, and a JOIN anywhere after it means
    // several; both give empty.
    if (rest < sql.size() && sql[rest] == ',') return {};
    if (upper.find(" JOIN ", p) != std::string::npos) return {};
    return table;
}

void bindField(sql::Statement& st, int i, const Field& f) {
    switch (f.kind) {
    case Field::Kind::Null:
        st.bindNull(i);
        break;
    case Field::Kind::Integer:
        st.bind(i, f.number);
        break;
    case Field::Kind::Text:
        st.bind(i, f.text);
        break;
    }
}

// Rows whose Value is NULL are left out, so they read later as VT_EMPTY; integers are cut to int
// and typed VT_I4, and everything else is typed VT_LPSTR.
void loadSummary(sql::Connection& db, SummaryInfo::Impl& info) {
    sql::Statement st(db, "SELECT PID, Value FROM _SummaryInformation");
    while (st.step()) {
        SummaryInfo::Impl::Value v;
        if (st.isNull(1)) continue;
        if (st.isInteger(1)) {
            v.type = VT_I4;
            v.number = static_cast<int>(st.integer(1));
        } else {
            v.type = VT_LPSTR;
            v.text = st.text(1);
        }
        info.values[static_cast<unsigned>(st.integer(0))] = v;
    }
}

// Whether a failure says that the file is no package (not a database, or a damaged or cut one)
// rather than one that cannot be opened.
bool invalidPackage(const sql::Error& e) {
    return e.code() == SQLITE_NOTADB || e.code() == SQLITE_CORRUPT;
}

} // namespace

// ---- records --------------------------------------------------------------------------------

Record::Record(unsigned fields) : fields_(fields + 1) {}

// The record gets fields + 1 slots, slot 0 being the template, all of them Null.
Record MsiCreateRecord(unsigned fields) {
    return Record(fields);
}

unsigned MsiRecordGetFieldCount(const Record& r) {
    return static_cast<unsigned>(Access::fields(r).size() - 1);
}

// Setting an empty string stores Null, so MsiRecordIsNull is true afterwards; field 0 can also be
// set.
unsigned MsiRecordSetString(Record& r, unsigned field, std::string_view value) {
    auto& f = Access::fields(r);
    if (field >= f.size()) return ERROR_INVALID_PARAMETER;
    f[field] = value.empty() ? Field{} : Field{Field::Kind::Text, 0, std::string(value)};
    return ERROR_SUCCESS;
}

unsigned MsiRecordSetInteger(Record& r, unsigned field, int value) {
    auto& f = Access::fields(r);
    if (field >= f.size()) return ERROR_INVALID_PARAMETER;
    // Passing MSI_NULL_INTEGER stores Null, not that number.
    f[field] = value == MSI_NULL_INTEGER ? Field{} : Field{Field::Kind::Integer, value, {}};
    return ERROR_SUCCESS;
}

// An integer field, or a text that is wholly a number, is cut to int: Text "42" gives 42, "4x"
// gives MSI_NULL_INTEGER, and so does an out-of-range field.
int MsiRecordGetInteger(const Record& r, unsigned field) {
    const auto& f = Access::fields(r);
    if (field >= f.size()) return MSI_NULL_INTEGER;
    if (f[field].kind == Field::Kind::Integer) return static_cast<int>(f[field].number);
    if (f[field].kind == Field::Kind::Text)
        if (auto n = parseNumber(f[field].text)) return static_cast<int>(*n);
    return MSI_NULL_INTEGER;
}

unsigned MsiRecordGetString(const Record& r, unsigned field, std::string& value) {
    const auto& f = Access::fields(r);
    // The value is cleared first, so it is empty on an invalid field and for a Null field.
    value.clear();
    if (field >= f.size()) return ERROR_INVALID_PARAMETER;
    if (f[field].kind == Field::Kind::Integer) value = std::to_string(f[field].number);
    if (f[field].kind == Field::Kind::Text) value = f[field].text;
    return ERROR_SUCCESS;
}

bool MsiRecordIsNull(const Record& r, unsigned field) {
    const auto& f = Access::fields(r);
    return field >= f.size() || f[field].kind == Field::Kind::Null;
}

// ---- database and views -------------------------------------------------------------------------

unsigned MsiOpenDatabase(std::string_view path, OpenMode mode, Database& out) {
    // out is closed first and set only on success, so a failure leaves it closed; the same pattern
    // holds for views and summary info.
    Access::impl(out).reset();
    auto impl = std::make_shared<Database::Impl>();
    // Transact and Direct are both simply writable and behave alike.
    impl->writable = mode != OpenMode::ReadOnly;
    try {
        impl->db = sql::Connection(machine::toHost(path), impl->writable
                                                              ? sql::Connection::Mode::ReadWrite
                                                              : sql::Connection::Mode::ReadOnly);
    } catch (const sql::Error& e) {
        return invalidPackage(e) ? ERROR_INSTALL_PACKAGE_INVALID : ERROR_OPEN_FAILED;
    }
    try {
        // A database without a _SummaryInformation table is treated as no package.
        if (!impl->db.hasTable("_SummaryInformation")) return ERROR_INSTALL_PACKAGE_INVALID;
        // A writable package is put in a transaction at once, so every change waits for
        // MsiDatabaseCommit.
        if (impl->writable) impl->db.exec("BEGIN");
    } catch (const sql::Error& e) {
        return invalidPackage(e) ? ERROR_INSTALL_PACKAGE_INVALID : ERROR_OPEN_FAILED;
    }
    Access::impl(out) = std::move(impl);
    return ERROR_SUCCESS;
}

unsigned MsiDatabaseOpenView(Database& db, std::string_view query, View& out) {
    Access::impl(out).reset();
    auto& database = Access::impl(db);
    if (!database) return ERROR_INVALID_HANDLE;
    auto view = std::make_shared<View::Impl>();
    view->database = database;
    // For a single-table SELECT, _rowid_ goes in front of the column list: "SELECT `A`, `B` FROM
    // `T`" becomes "SELECT _rowid_, `A`, `B` FROM `T`", pos having been left just after SELECT.
    view->table = singleTable(query);
    if (!view->table.empty()) {
        // Reads the row id in front of the columns, so that a fetched row can be written back.
        size_t pos = 0;
        wordAt(query, pos);
        try {
            view->statement =
                sql::Statement(database->db, "SELECT _rowid_, " + std::string(query.substr(pos)));
            view->withRowid = true;
        } catch (const sql::Error&) {
            // If SQLite refuses the rewritten query, the plain query is tried below, and the view
            // cannot update rows.
            view->table.clear();
        }
    }
    if (!view->withRowid) {
        try {
            view->statement = sql::Statement(database->db, query);
        } catch (const sql::Error&) {
            return ERROR_BAD_QUERY_SYNTAX;
        }
    }
    // On a read-only package, a statement that would write is refused before the view is handed
    // out.
    if (!database->writable && !view->statement.readOnly()) return ERROR_FUNCTION_FAILED;
    Access::impl(out) = std::move(view);
    return ERROR_SUCCESS;
}

unsigned MsiViewExecute(View& v, const Record* params) {
    auto& view = Access::impl(v);
    if (!view) return ERROR_INVALID_HANDLE;
    try {
        // Reset comes first so that executing again restarts the query. Fields 1..n are bound, n
        // being the smaller of the parameter count and the record's field count; field 0 and extra
        // fields are never bound.
        view->statement.reset();
        if (params) {
            const auto& f = Access::fields(*params);
            const int n =
                std::min<int>(view->statement.parameters(), static_cast<int>(f.size()) - 1);
            for (int i = 1; i <= n; ++i)
                bindField(view->statement, i, f[i]);
        }
        view->executed = true;
        // A writing statement runs here in full; a SELECT is stepped row by row by MsiViewFetch.
        if (!view->statement.readOnly()) view->statement.run();
    } catch (const sql::Error&) {
        return ERROR_FUNCTION_FAILED;
    }
    return ERROR_SUCCESS;
}

unsigned MsiViewFetch(View& v, Record& out) {
    auto& view = Access::impl(v);
    if (!view) return ERROR_INVALID_HANDLE;
    if (!view->executed) return ERROR_FUNCTION_FAILED;
    try {
        if (!view->statement.step()) return ERROR_NO_MORE_ITEMS;
    } catch (const sql::Error&) {
        return ERROR_FUNCTION_FAILED;
    }
    // On a rowid view, column 0 is the row id, so record field 1 holds the first column the caller
    // asked for.
    const int first = view->withRowid ? 1 : 0;
    const int count = view->statement.columns() - first;
    // out is replaced by a new record, which clears any earlier fetch stamp; NULL columns stay
    // Null fields.
    out = Record(static_cast<unsigned>(count));
    auto& f = Access::fields(out);
    for (int c = 0; c < count; ++c) {
        const int col = c + first;
        if (view->statement.isNull(col)) continue;
        if (view->statement.isInteger(col))
            f[c + 1] = {Field::Kind::Integer, view->statement.integer(col), {}};
        else
            f[c + 1] = {Field::Kind::Text, 0, view->statement.text(col)};
    }
    if (view->withRowid) Access::markFetched(out, view.get(), view->statement.integer(0));
    return ERROR_SUCCESS;
}

unsigned MsiViewModify(View& v, ModifyMode mode, Record& record) {
    auto& view = Access::impl(v);
    if (!view) return ERROR_INVALID_HANDLE;
    // An update needs a rowid view, a writable package and a record fetched by this same view.
    if (mode != ModifyMode::Update || !view->withRowid || !view->database->writable ||
        !Access::fetchedBy(record, view.get()))
        return ERROR_FUNCTION_FAILED;
    try {
        // The SET list names the view's columns 1..n in order, with the row id bound last: columns
        // A and B give UPDATE table SET A = ?, B = ? WHERE _rowid_ = ?, with the row id as
        // parameter 3.
        std::string sql = "UPDATE " + text::quoteIdent(view->table) + " SET ";
        const int count = view->statement.columns() - 1;
        for (int c = 0; c < count; ++c) {
            if (c) sql += ", ";
            sql += text::quoteIdent(view->statement.columnName(c + 1)) + " = ?";
        }
        sql += " WHERE _rowid_ = ?";
        sql::Statement update(view->database->db, sql);
        const auto& f = Access::fields(record);
        // A record with fewer fields than the view has columns leaves the remaining SET parameters
        // unbound.
        for (int c = 0; c < count && c + 1 < static_cast<int>(f.size()); ++c)
            bindField(update, c + 1, f[c + 1]);
        update.bind(count + 1, Access::rowid(record));
        update.run();
    } catch (const sql::Error&) {
        return ERROR_FUNCTION_FAILED;
    }
    return ERROR_SUCCESS;
}

unsigned MsiViewClose(View& v) {
    auto& view = Access::impl(v);
    if (!view) return ERROR_INVALID_HANDLE;
    // The handle stays open; the view can be executed again.
    view->statement.reset();
    view->executed = false;
    return ERROR_SUCCESS;
}

unsigned MsiDatabaseCommit(Database& d) {
    auto& db = Access::impl(d);
    if (!db) return ERROR_INVALID_HANDLE;
    // On a read-only package this does nothing and reports success.
    if (!db->writable) return ERROR_SUCCESS;
    try {
        // A new transaction starts right after the commit, so later changes are again held until
        // the next commit.
        db->db.exec("COMMIT; BEGIN");
    } catch (const sql::Error&) {
        return ERROR_FUNCTION_FAILED;
    }
    return ERROR_SUCCESS;
}

// ---- summary information ------------------------------------------------------------------------

unsigned MsiGetSummaryInformation(Database* db, std::string_view path, unsigned updateCount,
                                  SummaryInfo& out) {
    Access::impl(out).reset();
    auto info = std::make_shared<SummaryInfo::Impl>();
    // Changes need updateCount > 0 and, for an open package, one opened for writing.
    info->writable = updateCount > 0;
    try {
        if (db) {
            info->database = Access::impl(*db);
            if (!info->database) return ERROR_INVALID_HANDLE;
            info->writable = info->writable && info->database->writable;
            // Sharing the package's connection means a persist lands in that package's open
            // transaction.
            loadSummary(info->database->db, *info);
        } else {
            // A package opened by path gets its own connection and no BEGIN, so a persist writes
            // straight into the file.
            info->own.emplace(machine::toHost(path), info->writable
                                                         ? sql::Connection::Mode::ReadWrite
                                                         : sql::Connection::Mode::ReadOnly);
            if (!info->own->hasTable("_SummaryInformation")) return ERROR_INSTALL_PACKAGE_INVALID;
            loadSummary(*info->own, *info);
        }
    } catch (const sql::Error& e) {
        return invalidPackage(e) ? ERROR_INSTALL_PACKAGE_INVALID : ERROR_OPEN_FAILED;
    }
    Access::impl(out) = std::move(info);
    return ERROR_SUCCESS;
}

unsigned MsiSummaryInfoGetProperty(const SummaryInfo& s, unsigned pid, unsigned& type, int& number,
                                   std::string& text) {
    const auto& info = Access::impl(s);
    // The outputs are reset first, so an absent property gives success with VT_EMPTY, 0 and empty
    // text.
    type = VT_EMPTY;
    number = 0;
    text.clear();
    if (!info) return ERROR_INVALID_HANDLE;
    auto it = info->values.find(pid);
    if (it == info->values.end()) return ERROR_SUCCESS;
    type = it->second.type;
    number = it->second.number;
    text = it->second.text;
    return ERROR_SUCCESS;
}

unsigned MsiSummaryInfoSetProperty(SummaryInfo& s, unsigned pid, unsigned type, int number,
                                   std::string_view text) {
    auto& info = Access::impl(s);
    if (!info) return ERROR_INVALID_HANDLE;
    if (!info->writable) return ERROR_FUNCTION_FAILED;
    if (type != VT_I2 && type != VT_I4 && type != VT_LPSTR) return ERROR_INVALID_PARAMETER;
    SummaryInfo::Impl::Value v;
    // VT_I2 is stored as VT_I4; the text is ignored for numbers and the number for texts.
    v.type = type == VT_I2 ? VT_I4 : type;
    if (type == VT_LPSTR)
        v.text = std::string(text);
    else
        v.number = number;
    // values is updated too, so MsiSummaryInfoGetProperty sees the new value before persisting.
    info->values[pid] = v;
    info->changed[pid] = v;
    return ERROR_SUCCESS;
}

unsigned MsiSummaryInfoPersist(SummaryInfo& s) {
    auto& info = Access::impl(s);
    if (!info) return ERROR_INVALID_HANDLE;
    if (!info->writable) return ERROR_FUNCTION_FAILED;
    sql::Connection& db = info->own ? *info->own : info->database->db;
    try {
        sql::Statement st(db,
                          "INSERT OR REPLACE INTO _SummaryInformation (PID, Value) VALUES (?, ?)");
        // Each changed property is inserted or replaces its row by PID. changed is cleared only
        // after every write succeeds, so after a failure the changes remain for another try.
        for (const auto& [pid, v] : info->changed) {
            st.reset();
            st.bind(1, static_cast<int64_t>(pid));
            if (v.type == VT_LPSTR)
                st.bind(2, v.text);
            else
                st.bind(2, static_cast<int64_t>(v.number));
            st.run();
        }
    } catch (const sql::Error&) {
        return ERROR_FUNCTION_FAILED;
    }
    info->changed.clear();
    return ERROR_SUCCESS;
}

// Drops only this handle's reference; views and summary info objects that share the connection
// keep it open.
void MsiCloseHandle(Database& db) {
    Access::impl(db).reset();
}
void MsiCloseHandle(View& view) {
    Access::impl(view).reset();
}
void MsiCloseHandle(SummaryInfo& info) {
    Access::impl(info).reset();
}

} // namespace bvs::msi
