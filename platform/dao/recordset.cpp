// Recordsets: Jet's dynasets over SQLite. See dao.h for the interface.
//
// The dynaset rules, which every caller relies on:
//  1. The rows are fixed when the recordset opens or is requeried: the query runs once and
//     the recordset keeps, per row, the rowid of every table of its FROM clause, in the query's
//     order. Rows that other writers add later are not part of it until Requery.
//  2. Field values are read live: values a recordset holds stand for the database only while
//     nothing has changed it since they were read, through this connection (any of its
//     recordsets or statements, or a rollback) or by another program (SQLite's data version
//     tells). Once anything has, the next read or move fetches them again, so a change written
//     through another recordset or by another program is seen at the next read or visit,
//     without Requery. Inside a transaction (BeginTrans) no other program can commit, so this
//     check costs nothing; outside one every read asks for the data version. Opening keeps the
//     values its query gave for the first rows; a walk then fetches a page of rows with one
//     statement per table, a jump (find, bookmark) the one row. A query of every column of its
//     tables (SELECT * without ordinals in its ORDER BY) runs for the rowids alone, so that the
//     database sorts keys, not whole rows, and every value comes by page. Columns that are not
//     a table's column (expressions) keep the value they had when the rows were fixed.
//  3. A row that no longer exists in its table is skipped by every move; if it is current,
//     reading it raises 3167 "Record is deleted.". In a table without AUTOINCREMENT SQLite
//     hands a deleted row's rowid to the next row added; a row added through the connection (by
//     any recordset or statement) is told apart from the deleted row that had its rowid, so
//     the new row never shows in place of the old one.
//  4. AddNew ... Update inserts into the recordset's one table and appends the new row at the
//     end of the recordset; the current row stays what it was (EOF stays EOF), and
//     LastModified leads to the new row.
//  5. Delete removes the current row from its table; it stays current as a deleted row until
//     MoveNext carries the walk on to the row after it.
//  6. Edit ... Update writes only the fields assigned in between, each to its own table's row.
//     Moving, finding or requerying drops unsaved assignments.
//  7. FindFirst evaluates its condition on the tables' current values and lands on the first
//     matching row in the recordset's order (the matches are looked up by their keys, so a
//     find costs the same at any position); without one, NoMatch is true and there is no
//     current row (EOF).
//  8. Without a current row, reading a field raises 3021 "No current record.".
//  9. A query whose rows are not table rows (DISTINCT, GROUP BY, aggregates, compound
//     queries, views, subqueries in FROM, PRAGMA) gives a read-only snapshot: its values are
//     fixed at opening and FindFirst is not supported.
// 10. A cursor opened with FixRows::WhenWalked over one table's columns fixes its rows at its
//     first walk instead of at opening: a move, EOF or a field read while the query's first row
//     is current, RecordCount, a bookmark, LastModified or Delete. Until then it holds no row,
//     so a table that only grows costs it nothing: FindFirst reads the first match in the
//     query's order from the table (so it sees the rows other programs have added) and holds
//     that row alone; AddNew ... Update inserts the row and keeps only where LastModified
//     leads. Its rows that the query orders alike stand in rowid order, found or walked. The
//     walk that fixes the rows goes on from the row a find made current (it ends when that row
//     has gone meanwhile), and the rows added before it stand in their places in the query's
//     order. Requery lets the rows go and waits again.
// Only the FROM clause is read out of the query text (to name the tables whose rowids are
// kept); everything else passes to SQLite unchanged.
#include "dao/connection.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

namespace bvs::dao {
namespace {

constexpr char kRecordset[] = "DAO.Recordset";
constexpr char kField[] = "DAO.Field";
constexpr char kFields[] = "DAO.Fields";
constexpr int64_t kNoRow = INT64_MIN; // key of a table that an outer join left empty
constexpr size_t kSeedRows = 1024;    // rows whose values opening keeps from its query
constexpr size_t kPageRows = 64;      // most rows one statement of a walk fetches per table

// ---- reading the FROM clause ----------------------------------------------------------------

struct Token {
    enum Kind { Word, Ident, Literal, Punct } kind;
    std::string text; // the word, or an identifier without its quotes, or the punctuation
    size_t begin, end;
};

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    auto isWord = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? s.size() : e + 2;
        } else if (c == '[' || c == '"' || c == '`' || c == '\'') {
            char close = c == '[' ? ']' : c;
            size_t b = i++;
            std::string text;
            while (i < s.size()) {
                if (s[i] == close) {
                    if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            out.push_back({c == '\'' ? Token::Literal : Token::Ident, text, b, i});
        } else if (isWord(c)) {
            size_t b = i;
            while (i < s.size() && isWord(s[i]))
                ++i;
            std::string w(s.substr(b, i - b));
            bool number = std::isdigit(static_cast<unsigned char>(w[0]));
            out.push_back({number ? Token::Literal : Token::Word, w, b, i});
        } else {
            out.push_back({Token::Punct, std::string(1, c), i, i + 1});
            ++i;
        }
    }
    return out;
}

bool isWordToken(const Token& t, std::string_view w) {
    return t.kind == Token::Word && sameName(t.text, w);
}

bool isAnyWord(const Token& t, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (isWordToken(t, w)) return true;
    return false;
}

struct TableRef {
    std::string table;     // the table's name
    std::string qualifier; // its alias, or its name
};

// How a dynaset reads its query: where the key columns go, the FROM clause and its tables.
struct QueryShape {
    size_t insertAt = 0;
    std::string from;
    std::vector<TableRef> refs;
    // Where FROM begins when the select list is a bare * and the ORDER BY names no result
    // column by its position: the query then gives the same rows in the same order with its
    // select list replaced by the rowids. 0 otherwise.
    size_t keysAloneFrom = 0;
    // The clauses after FROM, as offsets into the query: the WHERE clause's condition (from
    // `whereAt`, npos without one) with the '?' marks in it, the ORDER BY clause (from
    // `orderAt`, npos without one), and `clauseEnd`, where the LIMIT clause or the end of the
    // statement begins.
    size_t whereAt = std::string::npos;
    size_t whereMarks = 0;
    size_t orderAt = std::string::npos;
    size_t clauseEnd = 0;
    bool limited = false;
};

const std::initializer_list<std::string_view> kClauseEnd = {
    "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "INTERSECT", "EXCEPT", "WINDOW"};
const std::initializer_list<std::string_view> kJoinWords = {
    "JOIN", "LEFT", "INNER", "CROSS", "NATURAL", "OUTER", "ON", "USING", "RIGHT", "FULL"};
const std::initializer_list<std::string_view> kAggregates = {"COUNT", "SUM",   "MIN",         "MAX",
                                                             "AVG",   "TOTAL", "GROUP_CONCAT"};

// Reads the shape of a plain SELECT over tables; nullopt when the rows are not table rows.
std::optional<QueryShape> readShape(std::string_view sql) {
    auto t = tokenize(sql);
    if (t.empty() || !isWordToken(t[0], "SELECT")) return std::nullopt;
    QueryShape shape;
    size_t i = 1;
    if (i < t.size() && isWordToken(t[i], "DISTINCT")) return std::nullopt;
    if (i < t.size() && isWordToken(t[i], "ALL")) ++i;
    shape.insertAt = t[i - 1].end;
    int depth = 0;
    size_t from = 0, fromEnd = t.size();
    for (; i < t.size(); ++i) {
        const auto& k = t[i];
        if (k.kind == Token::Punct && k.text == "(")
            ++depth;
        else if (k.kind == Token::Punct && k.text == ")")
            --depth;
        else if (depth == 0 && from == 0 && isWordToken(k, "FROM"))
            from = i;
        else if (depth == 0 && from == 0 && isAnyWord(k, kAggregates) && i + 1 < t.size() &&
                 t[i + 1].text == "(")
            return std::nullopt;
        else if (depth == 0 && from != 0 && fromEnd == t.size() &&
                 (isAnyWord(k, kClauseEnd) || k.text == ";"))
            fromEnd = i;
        if (depth == 0 && isAnyWord(k, {"GROUP", "HAVING", "UNION", "INTERSECT", "EXCEPT"}))
            return std::nullopt;
    }
    if (from == 0 || from + 1 >= fromEnd) return std::nullopt;
    size_t fromBegin = t[from].end;
    size_t fromStop = fromEnd < t.size() ? t[fromEnd].begin : sql.size();
    shape.from = std::string(sql.substr(fromBegin, fromStop - fromBegin));

    bool expectRef = true;
    depth = 0;
    for (size_t j = from + 1; j < fromEnd;) {
        const auto& k = t[j];
        if (expectRef) {
            if (k.kind != Token::Word && k.kind != Token::Ident) return std::nullopt;
            if (k.kind == Token::Word && isAnyWord(k, kJoinWords)) {
                ++j;
                continue;
            }
            TableRef ref{k.text, k.text};
            ++j;
            if (j + 1 < fromEnd && t[j].text == ".") {
                ref.table = ref.qualifier = t[j + 1].text;
                j += 2;
            }
            if (j < fromEnd && t[j].text == "(") return std::nullopt; // table-valued function
            if (j + 1 < fromEnd && isWordToken(t[j], "AS")) {
                ref.qualifier = t[j + 1].text;
                j += 2;
            } else if (j < fromEnd && (t[j].kind == Token::Ident ||
                                       (t[j].kind == Token::Word && !isAnyWord(t[j], kJoinWords) &&
                                        !isAnyWord(t[j], {"INDEXED", "NOT"})))) {
                ref.qualifier = t[j].text;
                ++j;
            }
            shape.refs.push_back(std::move(ref));
            expectRef = false;
            continue;
        }
        if (k.text == "(")
            ++depth;
        else if (k.text == ")")
            --depth;
        else if (depth == 0 && (k.text == "," || isWordToken(k, "JOIN")))
            expectRef = true;
        ++j;
    }
    if (shape.refs.empty() || expectRef) return std::nullopt;

    const size_t listBegin = isWordToken(t[1], "ALL") ? 2 : 1;
    bool ordinal = false;
    depth = 0;
    for (size_t j = fromEnd, order = 0; j < t.size(); ++j) {
        if (t[j].kind == Token::Punct && t[j].text == "(") ++depth;
        if (t[j].kind == Token::Punct && t[j].text == ")") --depth;
        if (depth != 0) continue;
        if (isWordToken(t[j], "ORDER")) order = j;
        if (isWordToken(t[j], "LIMIT")) order = 0;
        if (order && t[j].kind == Token::Literal &&
            std::isdigit(static_cast<unsigned char>(t[j].text[0])))
            ordinal = true;
    }
    if (from == listBegin + 1 && t[listBegin].kind == Token::Punct && t[listBegin].text == "*" &&
        !ordinal)
        shape.keysAloneFrom = t[from].begin;

    shape.clauseEnd = sql.size();
    size_t whereToken = 0;
    depth = 0;
    for (size_t j = fromEnd; j < t.size(); ++j) {
        const auto& k = t[j];
        const bool punct = k.kind == Token::Punct;
        if (punct && k.text == "(") ++depth;
        if (punct && k.text == ")") --depth;
        if (punct && k.text == "?" && whereToken && shape.orderAt == std::string::npos)
            ++shape.whereMarks;
        if (depth != 0) continue;
        if (isWordToken(k, "WHERE") && !whereToken) {
            whereToken = j;
            shape.whereAt = k.end;
        } else if (isWordToken(k, "ORDER") && shape.orderAt == std::string::npos) {
            shape.orderAt = k.begin;
        } else if (isWordToken(k, "LIMIT") || (punct && k.text == ";")) {
            shape.limited = !punct;
            shape.clauseEnd = k.begin;
            break;
        }
    }
    return shape;
}

// The shape of a query, read once per query text: the pages open the same few queries on
// every request. Shared by every connection of the process, so guarded.
std::optional<QueryShape> shapeOf(const std::string& sql) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<QueryShape>> shapes;
    std::lock_guard lock(mutex);
    if (auto it = shapes.find(sql); it != shapes.end()) return it->second;
    // Queries whose text a caller composed with values would pile up over a long run.
    if (shapes.size() >= 256) shapes.clear();
    return shapes.emplace(sql, readShape(sql)).first->second;
}

FieldType typeOf(std::string_view declared, const Variant& sample) {
    std::string d;
    for (char c : declared)
        d += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
    if (!d.empty()) {
        if (has("BIT") || has("BOOL")) return FieldType::Boolean;
        if (has("INT")) return FieldType::Long;
        if (has("DATE") || has("TIME")) return FieldType::Date;
        if (has("CHAR")) return FieldType::Text;
        if (has("MEMO") || has("TEXT") || has("CLOB")) return FieldType::Memo;
        if (has("REAL") || has("FLOA") || has("DOUB") || has("NUM") || has("DEC") || has("CURR"))
            return FieldType::Double;
        return FieldType::LongBinary;
    }
    const auto& v = sample.data();
    if (std::holds_alternative<int64_t>(v)) return FieldType::Long;
    if (std::holds_alternative<double>(v)) return FieldType::Double;
    return FieldType::Text;
}

} // namespace

struct FieldInfo {
    std::string name;   // as the query names it
    std::string table;  // the table it comes from, or empty for an expression
    std::string column; // the table's column
    int ref = -1;       // the FROM entry it is read and written through; -1: fixed value
    int fixed = -1;     // its slot among a row's fixed values, when ref is -1
    FieldType type = FieldType::Text;
};

// A row of the recordset; its rowids are kept apart (Recordset::Impl::keys), so that a row
// of a one-table query holds nothing on the heap.
struct Row {
    std::vector<Variant> fixed; // values of the fields that are not read live
    uint64_t fixedAt = 0;       // the connection's moment when the row joined the recordset
    bool deleted = false;
};

// The values of consecutive rows as read at one version of the database.
struct Window {
    size_t start = 0;
    std::vector<std::vector<Variant>> values; // per row from `start`, per field
    std::vector<char> gone;                   // per row: a table no longer holds it
    Version version;                          // what the values stand for

    bool holds(size_t i) const { return i >= start && i - start < values.size(); }
    size_t end() const { return start + values.size(); }
};

enum class Mode { None, Edit, Add };

// Field names compared and hashed without regard to ASCII case; other texts as they are.
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
        size_t h = 1469598103934665603ull;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) *
                1099511628211ull;
        return h;
    }
};
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return sameName(a, b); }
};

// The hash of a row's keys, for finding a row by its keys.
uint64_t hashKeys(std::span<const int64_t> keys) {
    uint64_t h = 1469598103934665603ull;
    for (int64_t k : keys)
        h = (h ^ static_cast<uint64_t>(k)) * 1099511628211ull + (h >> 29);
    return h;
}

struct Recordset::Impl {
    std::shared_ptr<Connection> conn;
    std::string sql;
    std::vector<Variant> params;
    std::optional<QueryShape> shape;          // empty: a snapshot
    std::string keyedSql;                     // the query with the rowid columns in front
    std::string keysSql;                      // the query of the rowids alone, or empty
    std::vector<std::string> liveSql;         // per FROM entry: its fields of one row by rowid
    std::vector<std::string> pageSql;         // per FROM entry: rowid and fields of a page
    std::vector<std::vector<int>> liveFields; // per FROM entry: the fields it fills
    std::vector<FieldInfo> fields;
    std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> byName; // first field of a name
    std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> byQualified; // "Table.column"
    // The names asked for lately, by where the caller's text lies: pages ask for the same few
    // names, written as literals, for every row. The text is kept to check a hit.
    struct RecentName {
        const char* at = nullptr;
        std::string text;
        int index = -1;
    };
    std::array<RecentName, 64> recentNames;
    std::vector<std::string> reusing; // per FROM entry: its table in lower case when
                                      // the table may reuse rowids, else empty
    std::vector<Row> rows;
    std::vector<int64_t> keys; // per row, the rowid of each FROM entry (kNoRow for an empty
                               // outer join side), row after row
    size_t deletedRows = 0;    // rows marked deleted
    size_t pos = 0;
    size_t lastModified = SIZE_MAX;
    Mode mode = Mode::None;
    std::map<int, Variant> pending;
    Version openedAt;    // the version the rows were fixed at
    Window window;       // the values of the rows around the current one
    size_t pageRows = 1; // rows the next page of a walk fetches
    std::unordered_multimap<uint64_t, size_t> byKeys; // row positions by hashKeys
    // The statement of each find condition used lately.
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> findSql;
    bool indexed = false;          // byKeys holds every row
    FixRows fix = FixRows::AtOpen; // as opened
    // A cursor that waits for its first walk (rule 10). While it waits, `rows` holds at most
    // the row a find made current.
    bool waits = false;                     // it was opened to wait (or requeried)
    bool keyed = true;                      // its rows are fixed
    bool atStart = false;                   // waiting, with the query's first row current
    std::optional<int64_t> lastModifiedKey; // waiting: the row last added or edited
    std::string walkKeysSql;                // the rowids in the order of a walk
    std::string findHead, findTail;         // a find's statement around its condition

    size_t keyCount() const { return shape ? shape->refs.size() : 0; }
    std::span<const int64_t> keysOf(size_t i) const {
        return std::span<const int64_t>(keys).subspan(i * keyCount(), keyCount());
    }
    int64_t keyOf(size_t i, size_t k) const { return keys[i * keyCount() + k]; }

    void open();
    uint64_t beginFixing();
    void readKeys(const std::string& query, uint64_t fixedAt);
    void prepareWaiting();
    void fixRows();
    bool findWaiting(std::string_view condition, const std::vector<Variant>& condParams);
    int fieldIndex(std::string_view name);
    void prepareFetches();
    bool fetch(size_t i, bool walking);
    void loadWindow(size_t first, size_t count, const Version& version);
    void loadTable(size_t k, size_t first, size_t count);
    bool reused(size_t k, size_t i) const;
    void settle(size_t from, bool walking) {
        dropEdit();
        seek(from, walking);
    }
    void seek(size_t from, bool walking);
    const std::vector<Variant>& currentValues();
    void markDeleted(size_t i) {
        if (!rows[i].deleted) ++deletedRows;
        rows[i].deleted = true;
    }
    void addRow(Row row, int64_t key) {
        rows.push_back(std::move(row));
        keys.push_back(key);
        if (indexed) byKeys.emplace(hashKeys(keysOf(rows.size() - 1)), rows.size() - 1);
    }
    std::vector<size_t> positionsOf(const std::set<std::vector<int64_t>>& wanted);
    void dropEdit() {
        mode = Mode::None;
        pending.clear();
    }
    void requireUpdatable(bool singleTable) const {
        if (!shape || (singleTable && shape->refs.size() != 1))
            throw Error(errReadOnly, kRecordset, "Cannot update. Database or object is read-only.");
    }
};

void Recordset::Impl::open() {
    rows.clear();
    keys.clear();
    deletedRows = 0;
    fields.clear();
    byName.clear();
    byQualified.clear();
    recentNames.fill({});
    liveSql.clear();
    pageSql.clear();
    liveFields.clear();
    window = Window{};
    byKeys.clear();
    indexed = false;
    dropEdit();
    lastModified = SIZE_MAX;
    keyed = true;
    waits = atStart = false;
    lastModifiedKey.reset();
    if (!shape) shape = shapeOf(sql);
    if (shape) {
        // Views and other non-tables have no rowids to keep: they give snapshots.
        reusing.clear();
        for (const auto& ref : shape->refs) {
            const std::optional<bool> reuses = conn->tableReusesRowids(ref.table);
            if (!reuses) {
                shape.reset();
                reusing.clear();
                break;
            }
            reusing.push_back(*reuses ? lowerName(ref.table) : std::string());
        }
    }
    size_t nk = 0;
    std::string run = sql;
    if (shape) {
        nk = shape->refs.size();
        if (keyedSql.empty()) {
            std::string keyList;
            for (size_t k = 0; k < nk; ++k)
                keyList += " " + quoteIdent(shape->refs[k].qualifier) + ".rowid AS " +
                           quoteIdent("__bvs_key" + std::to_string(k)) + ",";
            keyedSql = sql.substr(0, shape->insertAt) + keyList + sql.substr(shape->insertAt);
            if (shape->keysAloneFrom) {
                keyList.back() = ' ';
                keysSql =
                    sql.substr(0, shape->insertAt) + keyList + sql.substr(shape->keysAloneFrom);
            }
        }
        run = keyedSql;
    }
    // The key query is read to its end and let go before any row is fetched (connection.h).
    bool keysAlone = false;
    uint64_t fixedAt = 0;
    {
        sqlite3_stmt* st = conn->prepare(run, kRecordset);
        StatementUse use(st);
        conn->bind(st, params, kRecordset);
        int columns = sqlite3_column_count(st);
        int fixedCount = 0;
        for (int c = static_cast<int>(nk); c < columns; ++c) {
            FieldInfo f;
            f.name = sqlite3_column_name(st, c);
            const char* table = sqlite3_column_table_name(st, c);
            const char* column = sqlite3_column_origin_name(st, c);
            if (table && column) {
                f.table = table;
                f.column = column;
            }
            if (shape && table && column) {
                int match = -1, count = 0;
                for (size_t k = 0; k < nk; ++k)
                    if (sameName(shape->refs[k].table, table)) match = static_cast<int>(k), ++count;
                if (count == 1) f.ref = match;
            }
            if (f.ref < 0) f.fixed = fixedCount++;
            byName.emplace(f.name, static_cast<int>(fields.size()));
            fields.push_back(std::move(f));
        }
        // SQLite's texts about the statement (names, declared types) last only until it is
        // prepared again, which a step does after any change of the schema: they are copied
        // before the first step.
        std::vector<std::string> declared(fields.size());
        for (size_t f = 0; f < fields.size(); ++f)
            if (const char* d = sqlite3_column_decltype(st, static_cast<int>(f + nk)))
                declared[f] = d;
        // When every field is a table's column of a declared type, the rowids alone fix the
        // rows: the query itself is only read for its fields, and the key query runs below.
        keysAlone = !keysSql.empty() && fixedCount == 0 &&
                    std::none_of(declared.begin(), declared.end(),
                                 [](const std::string& d) { return d.empty(); });
        // Such a query of one table can also wait for its first walk (rule 10).
        waits = fix == FixRows::WhenWalked && keysAlone && nk == 1 && !shape->limited;
        if (!waits) fixedAt = beginFixing();
        std::vector<Variant> samples(fields.size());
        while (!keysAlone && conn->step(st, kRecordset)) {
            ++rowsRead;
            Row row;
            row.fixedAt = fixedAt;
            for (size_t k = 0; k < nk; ++k)
                keys.push_back(sqlite3_column_type(st, static_cast<int>(k)) == SQLITE_NULL
                                   ? kNoRow
                                   : sqlite3_column_int64(st, static_cast<int>(k)));
            // The first rows' values are kept as the query gave them: a walk right after
            // opening reads them without fetching them again.
            const bool keep = rows.size() < kSeedRows;
            if (keep) window.values.emplace_back().reserve(fields.size());
            for (size_t f = 0; f < fields.size(); ++f) {
                const bool fixed = fields[f].fixed >= 0;
                if (!fixed && !keep && !samples[f].isNull()) continue;
                Variant v = columnValue(st, static_cast<int>(f + nk));
                if (samples[f].isNull()) samples[f] = v;
                if (fixed) row.fixed.push_back(v);
                if (keep) window.values.back().push_back(std::move(v));
            }
            rows.push_back(std::move(row));
        }
        for (size_t f = 0; f < fields.size(); ++f)
            fields[f].type = typeOf(declared[f], samples[f]);
    }
    if (waits) {
        keyed = false;
        atStart = true;
        prepareWaiting();
        return;
    }
    if (keysAlone) readKeys(keysSql, fixedAt);
    window.gone.assign(window.values.size(), 0);
    pageRows = kPageRows;
    settle(0, true);
}

// Begins fixing rows: from now on the rows added to the tables that may reuse rowids are told
// apart from the rows fixed (rule 3). Gives the moment the rows are fixed at.
uint64_t Recordset::Impl::beginFixing() {
    for (const auto& table : reusing)
        if (!table.empty()) conn->trackInserts(table);
    const uint64_t fixedAt = ++conn->moment;
    // Read before the query runs, so that a commit of another program during it makes the
    // values older than their version, never newer.
    window.version = openedAt = conn->version();
    return fixedAt;
}

// Fixes the rows of a query whose rowids alone give them, in its order.
void Recordset::Impl::readKeys(const std::string& query, uint64_t fixedAt) {
    const size_t nk = keyCount();
    sqlite3_stmt* st = conn->prepare(query, kRecordset);
    StatementUse use(st);
    conn->bind(st, params, kRecordset);
    while (conn->step(st, kRecordset)) {
        ++rowsRead;
        rows.emplace_back().fixedAt = fixedAt;
        for (size_t k = 0; k < nk; ++k)
            keys.push_back(sqlite3_column_type(st, static_cast<int>(k)) == SQLITE_NULL
                               ? kNoRow
                               : sqlite3_column_int64(st, static_cast<int>(k)));
    }
}

// The statements of a cursor that waits: its rowids in the query's order with rowid after it,
// so that a walk and a find order rows that the query orders alike the same way, and a find's
// statement around its condition, which joins the query's own WHERE condition.
void Recordset::Impl::prepareWaiting() {
    if (!walkKeysSql.empty()) return;
    const std::string key = quoteIdent(shape->refs[0].qualifier) + ".rowid";
    const size_t npos = std::string::npos;
    std::string where;
    if (shape->whereAt != npos)
        where =
            sql.substr(shape->whereAt, std::min(shape->orderAt, shape->clauseEnd) - shape->whereAt);
    const std::string order =
        shape->orderAt == npos
            ? " ORDER BY " + key
            : " " + sql.substr(shape->orderAt, shape->clauseEnd - shape->orderAt) + ", " + key;
    const std::string from = "SELECT " + key + " FROM" + shape->from;
    walkKeysSql = from + (where.empty() ? "" : " WHERE" + where) + order;
    findHead = from + " WHERE " + (where.empty() ? "" : "(" + where + ") AND ");
    findTail = order + " LIMIT 1";
}

// Fixes the rows of a cursor that waited (rule 10). The row a find made current stays current
// (none when it has gone meanwhile), the first row when none was found; a row added or edited
// meanwhile stays LastModified.
void Recordset::Impl::fixRows() {
    if (keyed) return;
    std::optional<int64_t> current;
    if (!atStart && pos < rows.size() && !rows[pos].deleted) current = keys[pos];
    rows.clear();
    keys.clear();
    deletedRows = 0;
    window = Window{};
    readKeys(walkKeysSql, beginFixing());
    keyed = true;
    pageRows = kPageRows;
    const auto positionOf = [&](int64_t key) {
        const auto it = std::find(keys.begin(), keys.end(), key);
        return it == keys.end() ? SIZE_MAX : static_cast<size_t>(it - keys.begin());
    };
    lastModified = lastModifiedKey ? positionOf(*lastModifiedKey) : SIZE_MAX;
    lastModifiedKey.reset();
    if (atStart) {
        atStart = false;
        seek(0, true);
    } else {
        pos = current ? std::min(positionOf(*current), rows.size()) : rows.size();
    }
}

// A find of a cursor that waits: the first match in the query's order, read from the table,
// becomes the one row it holds. False when no row matches.
bool Recordset::Impl::findWaiting(std::string_view condition,
                                  const std::vector<Variant>& condParams) {
    // The query's marks before the condition's stand in its WHERE clause, the rest after it.
    const size_t before = std::min(shape->whereMarks, params.size());
    std::vector<Variant> all(params.begin(), params.begin() + static_cast<ptrdiff_t>(before));
    all.insert(all.end(), condParams.begin(), condParams.end());
    all.insert(all.end(), params.begin() + static_cast<ptrdiff_t>(before), params.end());
    std::optional<int64_t> key;
    {
        sqlite3_stmt* st =
            conn->prepare(findHead + "(" + std::string(condition) + ")" + findTail, kRecordset);
        StatementUse use(st);
        conn->bind(st, all, kRecordset);
        if (conn->step(st, kRecordset)) key = sqlite3_column_int64(st, 0);
    }
    rows.clear();
    keys.clear();
    deletedRows = 0;
    window = Window{};
    atStart = false;
    pos = 0;
    if (!key) return false;
    Row row;
    row.fixedAt = ++conn->moment;
    addRow(std::move(row), *key);
    ++rowsVisited;
    if (fetch(0, false)) return true;
    markDeleted(0);
    return false;
}

// The statements that fetch the fields of each FROM entry by rowid, made when first needed:
// a recordset whose rows all came with its query never needs them.
void Recordset::Impl::prepareFetches() {
    const size_t nk = keyCount();
    liveSql.assign(nk, {});
    pageSql.assign(nk, {});
    liveFields.assign(nk, {});
    std::string marks;
    for (size_t m = 0; m < kPageRows; ++m)
        marks += m ? ", ?" : "?";
    for (size_t k = 0; k < nk; ++k) {
        std::string cols;
        for (size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].ref != static_cast<int>(k)) continue;
            cols += ", " + quoteIdent(fields[f].column);
            liveFields[k].push_back(static_cast<int>(f));
        }
        const std::string table = quoteIdent(shape->refs[k].table);
        liveSql[k] = "SELECT rowid" + cols + " FROM " + table + " WHERE rowid = ?";
        pageSql[k] = "SELECT rowid" + cols + " FROM " + table + " WHERE rowid IN (" + marks + ")";
    }
}

// True when row's key of FROM entry k now names a row added through this connection after the
// row joined the recordset: the row it named was deleted and its rowid given to the new one.
bool Recordset::Impl::reused(size_t k, size_t i) const {
    if (reusing[k].empty() || conn->added.empty()) return false;
    auto it = conn->added.find({reusing[k], keyOf(i, k)});
    return it != conn->added.end() && it->second > rows[i].fixedAt;
}

// Makes the window hold row i's values as the database has them now; false when a table no
// longer holds the row. A walk fetches a page of rows at a time, growing the page while it
// runs on through unchanged rows; a jump (find, bookmark) or a change fetches few.
bool Recordset::Impl::fetch(size_t i, bool walking) {
    const Version now = conn->version();
    if (window.holds(i) && window.version == now) return !window.gone[i - window.start];
    size_t count = 1;
    if (walking) {
        const bool runsOn = window.version == now && i == window.end();
        pageRows = runsOn ? std::min(pageRows * 2, kPageRows) : 1;
        count = pageRows;
    }
    loadWindow(i, count, now);
    return !window.gone[0];
}

// Fetches the values of `count` rows from row `first` on (fewer at the end), read at `version`.
void Recordset::Impl::loadWindow(size_t first, size_t count, const Version& version) {
    count = std::min(count, rows.size() - first);
    window.start = first;
    window.version = version;
    window.values.resize(count);
    window.gone.assign(count, 0);
    for (size_t r = 0; r < count; ++r) {
        const Row& row = rows[first + r];
        auto& out = window.values[r];
        out.assign(fields.size(), Variant());
        for (size_t f = 0; f < fields.size(); ++f)
            if (fields[f].fixed >= 0) out[f] = row.fixed[static_cast<size_t>(fields[f].fixed)];
        if (row.deleted) window.gone[r] = 1;
    }
    if (liveSql.size() != keyCount()) prepareFetches();
    for (size_t k = 0; k < keyCount(); ++k)
        loadTable(k, first, count);
}

// Fills the window's fields of FROM entry k: one statement for the whole page.
void Recordset::Impl::loadTable(size_t k, size_t first, size_t count) {
    std::vector<std::pair<int64_t, size_t>> wanted; // rowid, row of the window
    for (size_t r = 0; r < count; ++r) {
        const int64_t key = keyOf(first + r, k);
        if (window.gone[r] || key == kNoRow) continue;
        if (reused(k, first + r))
            window.gone[r] = 1;
        else
            wanted.emplace_back(key, r);
    }
    if (wanted.empty()) return;
    std::sort(wanted.begin(), wanted.end());
    std::vector<int64_t> rowids;
    for (const auto& w : wanted)
        if (rowids.empty() || rowids.back() != w.first) rowids.push_back(w.first);
    const auto& fs = liveFields[k];
    std::vector<char> found(wanted.size(), 0);
    std::vector<Variant> values(fs.size());
    for (size_t b = 0; b < rowids.size(); b += kPageRows) {
        const size_t n = std::min(kPageRows, rowids.size() - b);
        sqlite3_stmt* st = conn->prepare(n == 1 ? liveSql[k] : pageSql[k], kRecordset);
        StatementUse use(st);
        // A short page repeats its last key in the marks left over.
        for (size_t m = 0, marks = n == 1 ? 1 : kPageRows; m < marks; ++m)
            sqlite3_bind_int64(st, static_cast<int>(m + 1), rowids[b + std::min(m, n - 1)]);
        while (conn->step(st, kRecordset)) {
            ++rowsRead;
            const int64_t rowid = sqlite3_column_int64(st, 0);
            for (size_t c = 0; c < fs.size(); ++c)
                values[c] = columnValue(st, static_cast<int>(c + 1));
            auto [lo, hi] =
                std::equal_range(wanted.begin(), wanted.end(), std::pair<int64_t, size_t>(rowid, 0),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto it = lo; it != hi; ++it) {
                found[static_cast<size_t>(it - wanted.begin())] = 1;
                auto& out = window.values[it->second];
                for (size_t c = 0; c < fs.size(); ++c)
                    out[static_cast<size_t>(fs[c])] = values[c];
            }
        }
    }
    for (size_t w = 0; w < wanted.size(); ++w)
        if (!found[w]) window.gone[wanted[w].second] = 1;
}

// Makes the first existing row at or after `from` current.
void Recordset::Impl::seek(size_t from, bool walking) {
    for (pos = from; pos < rows.size(); ++pos) {
        ++rowsVisited;
        if (rows[pos].deleted) continue;
        if (fetch(pos, walking)) return;
        markDeleted(pos);
    }
}

const std::vector<Variant>& Recordset::Impl::currentValues() {
    conn->ensureOpen(kRecordset);
    if (atStart) fixRows();
    if (pos >= rows.size()) throw Error(errNoCurrentRecord, kRecordset, "No current record.");
    if (rows[pos].deleted) throw Error(errRecordDeleted, kRecordset, "Record is deleted.");
    if (!fetch(pos, false)) {
        markDeleted(pos);
        throw Error(errRecordDeleted, kRecordset, "Record is deleted.");
    }
    return window.values[pos - window.start];
}

// The positions of the rows with these keys, in the recordset's order.
std::vector<size_t> Recordset::Impl::positionsOf(const std::set<std::vector<int64_t>>& wanted) {
    if (!indexed) {
        byKeys.clear();
        byKeys.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            byKeys.emplace(hashKeys(keysOf(i)), i);
        indexed = true;
    }
    std::vector<size_t> out;
    for (const auto& key : wanted) {
        auto [lo, hi] = byKeys.equal_range(hashKeys(key));
        for (auto it = lo; it != hi; ++it)
            if (std::ranges::equal(keysOf(it->second), key)) out.push_back(it->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the recordset --------------------------------------------------------------------------

Recordset::Recordset(std::shared_ptr<Connection> conn, std::string sql, std::vector<Variant> params,
                     FixRows fix)
    : impl_(std::make_unique<Impl>()) {
    impl_->conn = std::move(conn);
    impl_->fix = fix;
    // A bare table name opens the whole table, as Jet's table recordsets do.
    if (sql.find_first_of(" \t\r\n") == std::string::npos || sql.size() < 64) {
        auto tokens = tokenize(sql);
        if (tokens.size() == 1 && (tokens[0].kind == Token::Word || tokens[0].kind == Token::Ident))
            sql = "SELECT * FROM " + quoteIdent(tokens[0].text);
    }
    impl_->sql = std::move(sql);
    impl_->params = std::move(params);
    impl_->open();
}

Recordset::~Recordset() = default;

Recordset::Impl& Recordset::use(const char* source) const {
    if (!impl_) throw Error(errObjectClosed, source, "Object invalid or no longer set.");
    impl_->conn->ensureOpen(source);
    return *impl_;
}

bool Recordset::isEOF() const {
    auto& I = use(kRecordset);
    if (I.atStart) I.fixRows();
    return I.pos >= I.rows.size();
}

void Recordset::MoveFirst() {
    auto& I = use(kRecordset);
    I.fixRows();
    I.settle(0, true);
}

void Recordset::MoveNext() {
    auto& I = use(kRecordset);
    if (!I.keyed) {
        const bool found = !I.atStart && I.pos < I.rows.size();
        I.fixRows();
        // The row found has gone since: the walk has nowhere to go on from.
        if (found && I.pos >= I.rows.size()) {
            I.dropEdit();
            return;
        }
    }
    if (I.pos >= I.rows.size()) throw Error(errNoCurrentRecord, kRecordset, "No current record.");
    I.settle(I.pos + 1, true);
}

long Recordset::RecordCount() const {
    auto& I = use(kRecordset);
    I.fixRows();
    return static_cast<long>(I.rows.size() - I.deletedRows);
}

void Recordset::Requery() {
    auto& I = use(kRecordset);
    noMatch_ = false;
    // A cursor that waited lets its rows go and waits again.
    if (I.waits) {
        I.open();
        return;
    }
    // Nothing has changed the database since the rows were fixed: running the query again would
    // fix the same rows, so the recordset only starts again from its first row.
    if (I.conn->version() == I.openedAt) {
        I.lastModified = SIZE_MAX;
        I.settle(0, true);
        return;
    }
    I.open();
}

void Recordset::FindFirst(std::string_view condition, const std::vector<Variant>& params) {
    auto& I = use(kRecordset);
    if (!I.shape)
        throw Error(errNotSupported, kRecordset,
                    "Operation is not supported for this type of object.");
    I.dropEdit();
    if (!I.keyed) {
        noMatch_ = !I.findWaiting(condition, params);
        if (noMatch_) I.pos = I.rows.size();
        return;
    }
    auto found = I.findSql.find(condition);
    if (found == I.findSql.end()) {
        std::string keys;
        for (size_t k = 0; k < I.keyCount(); ++k)
            keys += (k ? ", " : "") + quoteIdent(I.shape->refs[k].qualifier) + ".rowid";
        // Conditions a caller composed with values would pile up over a long run.
        if (I.findSql.size() >= 64) I.findSql.clear();
        found = I.findSql
                    .emplace(std::string(condition), "SELECT " + keys + " FROM" + I.shape->from +
                                                         " WHERE (" + std::string(condition) + ")")
                    .first;
    }
    std::set<std::vector<int64_t>> matches;
    {
        sqlite3_stmt* st = I.conn->prepare(found->second, kRecordset);
        StatementUse use(st);
        I.conn->bind(st, params, kRecordset);
        while (I.conn->step(st, kRecordset)) {
            std::vector<int64_t> key;
            for (size_t k = 0; k < I.keyCount(); ++k)
                key.push_back(sqlite3_column_type(st, static_cast<int>(k)) == SQLITE_NULL
                                  ? kNoRow
                                  : sqlite3_column_int64(st, static_cast<int>(k)));
            matches.insert(std::move(key));
        }
    }
    // The matching rows are looked up by their keys, not by walking the recordset.
    for (size_t i : I.positionsOf(matches)) {
        ++rowsVisited;
        if (I.rows[i].deleted) continue;
        I.pos = i;
        if (I.fetch(i, false)) {
            noMatch_ = false;
            return;
        }
        I.markDeleted(i);
    }
    noMatch_ = true;
    I.pos = I.rows.size();
}

int Recordset::FieldCount() const {
    return static_cast<int>(use(kFields).fields.size());
}

Field Recordset::Fields(int index) {
    auto& I = use(kFields);
    if (index < 0 || index >= static_cast<int>(I.fields.size()))
        throw Error(errItemNotFound, kFields, "Item not found in this collection.");
    return Field(this, index);
}

Field Recordset::Fields(std::string_view name) {
    auto& I = use(kFields);
    const auto at = reinterpret_cast<uintptr_t>(name.data());
    auto& recent = I.recentNames[(at * 0x9E3779B97F4A7C15ull) >> 58];
    if (recent.at == name.data() && recent.text == name) return Field(this, recent.index);
    const int index = I.fieldIndex(name);
    recent = {name.data(), std::string(name), index};
    return Field(this, index);
}

// The position of a field by name (see Fields); raises 3265 when there is none.
int Recordset::Impl::fieldIndex(std::string_view name) {
    if (auto it = byName.find(name); it != byName.end()) return it->second;
    if (auto it = byQualified.find(name); it != byQualified.end()) return it->second;
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        auto table = name.substr(0, dot), column = name.substr(dot + 1);
        for (size_t f = 0; f < fields.size(); ++f) {
            const auto& fi = fields[f];
            bool tableMatch = sameName(fi.table, table) ||
                              (fi.ref >= 0 &&
                               sameName(shape->refs[static_cast<size_t>(fi.ref)].qualifier, table));
            if (tableMatch && (sameName(fi.column, column) || sameName(fi.name, column))) {
                byQualified.emplace(name, static_cast<int>(f));
                return static_cast<int>(f);
            }
        }
    }
    throw Error(errItemNotFound, kFields, "Item not found in this collection.");
}

void Recordset::Edit() {
    auto& I = use(kRecordset);
    I.requireUpdatable(false);
    I.currentValues();
    I.pending.clear();
    I.mode = Mode::Edit;
}

void Recordset::AddNew() {
    auto& I = use(kRecordset);
    I.requireUpdatable(true);
    I.pending.clear();
    I.mode = Mode::Add;
}

void Recordset::Update() {
    auto& I = use(kRecordset);
    if (I.mode == Mode::None)
        throw Error(errUpdateWithoutEdit, kRecordset,
                    "Update or CancelUpdate without AddNew or Edit.");
    // One column may stand in the query twice; the last assignment to it wins.
    std::vector<std::map<std::string, Variant>> perTable(I.keyCount());
    for (const auto& [f, v] : I.pending) {
        const auto& fi = I.fields[static_cast<size_t>(f)];
        perTable[static_cast<size_t>(fi.ref)][fi.column] = v;
    }
    if (I.mode == Mode::Add) {
        const auto& cols = perTable[0];
        std::string names, marks;
        std::vector<Variant> values;
        for (const auto& [c, v] : cols) {
            names += (names.empty() ? "" : ", ") + quoteIdent(c);
            marks += values.empty() ? "?" : ", ?";
            values.push_back(v);
        }
        std::string table = quoteIdent(I.shape->refs[0].table);
        I.conn->run(values.empty()
                        ? "INSERT INTO " + table + " DEFAULT VALUES"
                        : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")",
                    values, kRecordset);
        if (!I.keyed) {
            // A cursor that waits keeps nothing of the row but where LastModified leads.
            I.lastModifiedKey = sqlite3_last_insert_rowid(I.conn->db);
            I.dropEdit();
            return;
        }
        Row row;
        row.fixedAt = I.conn->moment; // the moment the insert was recorded at, if it was
        row.fixed.assign(
            static_cast<size_t>(std::count_if(I.fields.begin(), I.fields.end(),
                                              [](const FieldInfo& f) { return f.fixed >= 0; })),
            Variant());
        bool atEnd = I.pos >= I.rows.size();
        I.addRow(std::move(row), sqlite3_last_insert_rowid(I.conn->db));
        I.lastModified = I.rows.size() - 1;
        if (atEnd) I.pos = I.rows.size();
    } else {
        if (I.pos >= I.rows.size())
            throw Error(errNoCurrentRecord, kRecordset, "No current record.");
        for (size_t k = 0; k < perTable.size(); ++k) {
            if (perTable[k].empty()) continue;
            const int64_t key = I.keyOf(I.pos, k);
            if (key == kNoRow)
                throw Error(errReadOnly, kRecordset,
                            "Cannot update. Database or object is read-only.");
            std::string sets;
            std::vector<Variant> values;
            for (const auto& [c, v] : perTable[k]) {
                sets += (sets.empty() ? "" : ", ") + quoteIdent(c) + " = ?";
                values.push_back(v);
            }
            values.emplace_back(static_cast<long long>(key));
            I.conn->run("UPDATE " + quoteIdent(I.shape->refs[k].table) + " SET " + sets +
                            " WHERE rowid = ?",
                        values, kRecordset);
            if (sqlite3_changes(I.conn->db) == 0) {
                I.markDeleted(I.pos);
                I.dropEdit();
                throw Error(errRecordDeleted, kRecordset, "Record is deleted.");
            }
        }
        if (I.keyed)
            I.lastModified = I.pos;
        else
            I.lastModifiedKey = I.keyOf(I.pos, 0);
    }
    I.dropEdit();
}

void Recordset::CancelUpdate() {
    auto& I = use(kRecordset);
    if (I.mode == Mode::None)
        throw Error(errUpdateWithoutEdit, kRecordset,
                    "Update or CancelUpdate without AddNew or Edit.");
    I.dropEdit();
}

void Recordset::Delete() {
    auto& I = use(kRecordset);
    I.requireUpdatable(true);
    I.dropEdit();
    I.fixRows();
    I.currentValues();
    I.conn->run("DELETE FROM " + quoteIdent(I.shape->refs[0].table) + " WHERE rowid = ?",
                {Variant(static_cast<long long>(I.keyOf(I.pos, 0)))}, kRecordset);
    I.markDeleted(I.pos);
}

bool Recordset::Updatable() const {
    return use(kRecordset).shape.has_value();
}

long Recordset::Bookmark() const {
    auto& I = use(kRecordset);
    I.fixRows();
    I.currentValues();
    return static_cast<long>(I.pos);
}

void Recordset::setBookmark(long bookmark) {
    auto& I = use(kRecordset);
    I.fixRows();
    if (bookmark < 0 || static_cast<size_t>(bookmark) >= I.rows.size())
        throw Error(3159, kRecordset, "Not a valid bookmark.");
    I.dropEdit();
    I.pos = static_cast<size_t>(bookmark);
    I.currentValues();
}

long Recordset::LastModified() const {
    auto& I = use(kRecordset);
    I.fixRows();
    if (I.lastModified >= I.rows.size())
        throw Error(errNoCurrentRecord, kRecordset, "No current record.");
    return static_cast<long>(I.lastModified);
}

void Recordset::Close() {
    impl_.reset();
}

Variant Recordset::fieldValue(int index) {
    auto& I = use(kField);
    if (I.mode != Mode::None) {
        if (auto it = I.pending.find(index); it != I.pending.end()) return it->second;
        if (I.mode == Mode::Add) return Variant();
    }
    return I.currentValues()[static_cast<size_t>(index)];
}

void Recordset::setFieldValue(int index, const Variant& v) {
    auto& I = use(kField);
    if (I.mode == Mode::None)
        throw Error(errUpdateWithoutEdit, kField, "Update or CancelUpdate without AddNew or Edit.");
    const auto& fi = I.fields[static_cast<size_t>(index)];
    if (fi.ref < 0) throw Error(3164, kField, "Field can't be updated.");
    I.pending[index] = v;
}

// ---- fields ---------------------------------------------------------------------------------

std::string Field::Name() const {
    return rs_->use(kField).fields[index_].name;
}

FieldType Field::Type() const {
    return rs_->use(kField).fields[index_].type;
}

std::string Field::SourceTable() const {
    return rs_->use(kField).fields[index_].table;
}

std::string Field::SourceField() const {
    return rs_->use(kField).fields[index_].column;
}

Variant Field::Value() const {
    return rs_->fieldValue(index_);
}

void Field::setValue(const Variant& v) {
    rs_->setFieldValue(index_, v);
}

} // namespace bvs::dao
