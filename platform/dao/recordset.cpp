// Recordsets: Jet's dynasets over SQLite. See dao.h for the interface.
//
// The dynaset rules, which every caller relies on:
//  1. The rows are fixed when the recordset opens or is requeried: the query runs once and
//     the recordset keeps, per row, the rowid of every table of its FROM clause, in the query's
//     order. Rows that other writers add later are not part of it until Requery.
//  2. Field values are read live: a row's values are fetched from its tables by rowid when it
//     becomes current (move, find, bookmark), and fetched again on the next read once anything
//     has been written through this connection (by any of its recordsets) or a short refresh
//     time has passed. So a change written through another recordset is seen at once, and one
//     written by another program as soon as the row is visited again, or within the refresh
//     time, without Requery. Columns that are not a table's column (expressions) keep the
//     value they had when the rows were fixed.
//  3. A row that no longer exists in its table is skipped by every move; if it is current,
//     reading it raises 3167 "Record is deleted.".
//  4. AddNew ... Update inserts into the recordset's one table and appends the new row at the
//     end of the recordset; the current row stays what it was (EOF stays EOF), and
//     LastModified leads to the new row.
//  5. Delete removes the current row from its table; it stays current as a deleted row until
//     MoveNext carries the walk on to the row after it.
//  6. Edit ... Update writes only the fields assigned in between, each to its own table's row.
//     Moving, finding or requerying drops unsaved assignments.
//  7. FindFirst evaluates its condition on the tables' current values and lands on the first
//     matching row in the recordset's order; without one, NoMatch is true and there is no
//     current row (EOF).
//  8. Without a current row, reading a field raises 3021 "No current record.".
//  9. A query whose rows are not table rows (DISTINCT, GROUP BY, aggregates, compound
//     queries, views, subqueries in FROM, PRAGMA) gives a read-only snapshot: its values are
//     fixed at opening and FindFirst is not supported.
// Only the FROM clause is read out of the query text (to name the tables whose rowids are
// kept); everything else passes to SQLite unchanged.
#include "dao/connection.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>

namespace bvs::dao {
namespace {

constexpr char kRecordset[] = "DAO.Recordset";
constexpr char kField[] = "DAO.Field";
constexpr char kFields[] = "DAO.Fields";
constexpr int64_t kNoRow = INT64_MIN; // key of a table that an outer join left empty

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
    return shape;
}

FieldType typeOf(const char* declared, const Variant& sample) {
    std::string d;
    for (const char* p = declared ? declared : ""; *p; ++p)
        d += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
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

struct Row {
    std::vector<int64_t> keys;  // rowid per FROM entry (kNoRow for an empty outer join side)
    std::vector<Variant> fixed; // values of the fields that are not read live
    bool deleted = false;
};

enum class Mode { None, Edit, Add };

struct Recordset::Impl {
    std::shared_ptr<Connection> conn;
    std::string sql;
    std::vector<Variant> params;
    std::optional<QueryShape> shape;          // empty: a snapshot
    std::string keyedSql;                     // the query with the rowid columns in front
    std::vector<std::string> liveSql;         // per FROM entry: its fields by rowid
    std::vector<std::vector<int>> liveFields; // per FROM entry: the fields it fills
    std::vector<FieldInfo> fields;
    std::vector<Row> rows;
    size_t pos = 0;
    size_t lastModified = SIZE_MAX;
    Mode mode = Mode::None;
    std::map<int, Variant> pending;
    std::vector<Variant> current; // the cached values of rows[currentPos]
    size_t currentPos = SIZE_MAX;
    Stamp currentStamp{};

    size_t keyCount() const { return shape ? shape->refs.size() : 0; }

    void open();
    bool load(size_t i, std::vector<Variant>& out);
    void settle(size_t from);
    const std::vector<Variant>& currentValues();
    void dropEdit() {
        mode = Mode::None;
        pending.clear();
    }
    void invalidate() { currentPos = SIZE_MAX; }
    void requireUpdatable(bool singleTable) const {
        if (!shape || (singleTable && shape->refs.size() != 1))
            throw Error(errReadOnly, kRecordset, "Cannot update. Database or object is read-only.");
    }
};

void Recordset::Impl::open() {
    rows.clear();
    fields.clear();
    liveSql.clear();
    liveFields.clear();
    invalidate();
    dropEdit();
    lastModified = SIZE_MAX;
    if (!shape) shape = readShape(sql);
    if (shape) {
        // Views and other non-tables have no rowids to keep: they give snapshots.
        for (const auto& ref : shape->refs) {
            sqlite3_stmt* st = conn->prepare(
                "SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE "
                "UNION ALL SELECT type FROM sqlite_temp_master WHERE name = ? COLLATE NOCASE",
                kRecordset);
            StatementUse use(st);
            conn->bind(st, {ref.table, ref.table}, kRecordset);
            if (!conn->step(st, kRecordset) || std::string_view(reinterpret_cast<const char*>(
                                                   sqlite3_column_text(st, 0))) != "table") {
                shape.reset();
                break;
            }
        }
    }
    size_t nk = 0;
    std::string run = sql;
    if (shape) {
        nk = shape->refs.size();
        std::string keys;
        for (size_t k = 0; k < nk; ++k)
            keys += " " + quoteIdent(shape->refs[k].qualifier) + ".rowid AS " +
                    quoteIdent("__bvs_key" + std::to_string(k)) + ",";
        keyedSql = sql.substr(0, shape->insertAt) + keys + sql.substr(shape->insertAt);
        run = keyedSql;
    }
    // The key query is read to its end and let go before any row is fetched (connection.h).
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
            if (shape && table && column) {
                f.table = table;
                f.column = column;
                int match = -1, count = 0;
                for (size_t k = 0; k < nk; ++k)
                    if (sameName(shape->refs[k].table, table)) match = static_cast<int>(k), ++count;
                if (count == 1) f.ref = match;
            }
            if (f.ref < 0) f.fixed = fixedCount++;
            fields.push_back(std::move(f));
        }
        std::vector<const char*> declared(fields.size());
        for (size_t f = 0; f < fields.size(); ++f)
            declared[f] = sqlite3_column_decltype(st, static_cast<int>(f + nk));
        // The declared types live as long as the statement; the types are taken while it is held.
        std::vector<Variant> samples(fields.size());
        while (conn->step(st, kRecordset)) {
            Row row;
            for (size_t k = 0; k < nk; ++k)
                row.keys.push_back(sqlite3_column_type(st, static_cast<int>(k)) == SQLITE_NULL
                                       ? kNoRow
                                       : sqlite3_column_int64(st, static_cast<int>(k)));
            for (size_t f = 0; f < fields.size(); ++f) {
                if (samples[f].isNull()) samples[f] = columnValue(st, static_cast<int>(f + nk));
                if (fields[f].fixed >= 0)
                    row.fixed.push_back(columnValue(st, static_cast<int>(f + nk)));
            }
            rows.push_back(std::move(row));
        }
        for (size_t f = 0; f < fields.size(); ++f)
            fields[f].type = typeOf(declared[f], samples[f]);
    }
    liveSql.resize(nk);
    liveFields.resize(nk);
    for (size_t k = 0; k < nk; ++k) {
        std::string cols;
        for (size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].ref != static_cast<int>(k)) continue;
            cols += (cols.empty() ? "" : ", ") + quoteIdent(fields[f].column);
            liveFields[k].push_back(static_cast<int>(f));
        }
        liveSql[k] = "SELECT " + (cols.empty() ? std::string("1") : cols) + " FROM " +
                     quoteIdent(shape->refs[k].table) + " WHERE rowid = ?";
    }
    settle(0);
}

// Fetches row i's values from its tables; false when a table no longer holds its row.
bool Recordset::Impl::load(size_t i, std::vector<Variant>& out) {
    const Row& row = rows[i];
    out.assign(fields.size(), Variant());
    for (size_t f = 0; f < fields.size(); ++f)
        if (fields[f].fixed >= 0) out[f] = row.fixed[static_cast<size_t>(fields[f].fixed)];
    for (size_t k = 0; k < keyCount(); ++k) {
        if (row.keys[k] == kNoRow) continue;
        sqlite3_stmt* st = conn->prepare(liveSql[k], kRecordset);
        StatementUse use(st);
        sqlite3_bind_int64(st, 1, row.keys[k]);
        if (!conn->step(st, kRecordset)) return false;
        const auto& fs = liveFields[k];
        for (size_t c = 0; c < fs.size(); ++c)
            out[static_cast<size_t>(fs[c])] = columnValue(st, static_cast<int>(c));
    }
    return true;
}

// Makes the first existing row at or after `from` current.
void Recordset::Impl::settle(size_t from) {
    dropEdit();
    pos = from;
    for (; pos < rows.size(); ++pos) {
        if (rows[pos].deleted) continue;
        Stamp s = conn->stamp();
        if (load(pos, current)) {
            currentPos = pos;
            currentStamp = s;
            return;
        }
        rows[pos].deleted = true;
    }
    invalidate();
}

const std::vector<Variant>& Recordset::Impl::currentValues() {
    conn->ensureOpen(kRecordset);
    if (pos >= rows.size()) throw Error(errNoCurrentRecord, kRecordset, "No current record.");
    if (rows[pos].deleted) throw Error(errRecordDeleted, kRecordset, "Record is deleted.");
    if (currentPos == pos && conn->fresh(currentStamp)) return current;
    Stamp s = conn->stamp();
    if (!load(pos, current)) {
        rows[pos].deleted = true;
        invalidate();
        throw Error(errRecordDeleted, kRecordset, "Record is deleted.");
    }
    currentPos = pos;
    currentStamp = s;
    return current;
}

// ---- the recordset --------------------------------------------------------------------------

Recordset::Recordset(std::shared_ptr<Connection> conn, std::string sql, std::vector<Variant> params)
    : impl_(std::make_unique<Impl>()) {
    impl_->conn = std::move(conn);
    // A bare table name opens the whole table, as Jet's table recordsets do.
    auto tokens = tokenize(sql);
    if (tokens.size() == 1 && (tokens[0].kind == Token::Word || tokens[0].kind == Token::Ident))
        sql = "SELECT * FROM " + quoteIdent(tokens[0].text);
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
    return use(kRecordset).pos >= impl_->rows.size();
}

void Recordset::MoveFirst() {
    use(kRecordset).settle(0);
}

void Recordset::MoveNext() {
    auto& I = use(kRecordset);
    if (I.pos >= I.rows.size()) throw Error(errNoCurrentRecord, kRecordset, "No current record.");
    I.settle(I.pos + 1);
}

long Recordset::RecordCount() const {
    auto& I = use(kRecordset);
    return static_cast<long>(
        std::count_if(I.rows.begin(), I.rows.end(), [](const Row& r) { return !r.deleted; }));
}

void Recordset::Requery() {
    use(kRecordset).open();
    noMatch_ = false;
}

void Recordset::FindFirst(std::string_view condition, const std::vector<Variant>& params) {
    auto& I = use(kRecordset);
    if (!I.shape)
        throw Error(errNotSupported, kRecordset,
                    "Operation is not supported for this type of object.");
    I.dropEdit();
    std::string keys;
    for (size_t k = 0; k < I.keyCount(); ++k)
        keys += (k ? ", " : "") + quoteIdent(I.shape->refs[k].qualifier) + ".rowid";
    std::string sql =
        "SELECT " + keys + " FROM" + I.shape->from + " WHERE (" + std::string(condition) + ")";
    std::set<std::vector<int64_t>> matches;
    {
        sqlite3_stmt* st = I.conn->prepare(sql, kRecordset);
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
    for (size_t i = 0; i < I.rows.size(); ++i) {
        if (I.rows[i].deleted || !matches.count(I.rows[i].keys)) continue;
        I.settle(i);
        if (I.pos == i) {
            noMatch_ = false;
            return;
        }
    }
    noMatch_ = true;
    I.pos = I.rows.size();
    I.invalidate();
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
    for (size_t f = 0; f < I.fields.size(); ++f)
        if (sameName(I.fields[f].name, name)) return Field(this, static_cast<int>(f));
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        auto table = name.substr(0, dot), column = name.substr(dot + 1);
        for (size_t f = 0; f < I.fields.size(); ++f) {
            const auto& fi = I.fields[f];
            bool tableMatch =
                sameName(fi.table, table) ||
                (fi.ref >= 0 &&
                 sameName(I.shape->refs[static_cast<size_t>(fi.ref)].qualifier, table));
            if (tableMatch && (sameName(fi.column, column) || sameName(fi.name, column)))
                return Field(this, static_cast<int>(f));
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
        Row row;
        row.keys.push_back(sqlite3_last_insert_rowid(I.conn->db));
        row.fixed.assign(
            static_cast<size_t>(std::count_if(I.fields.begin(), I.fields.end(),
                                              [](const FieldInfo& f) { return f.fixed >= 0; })),
            Variant());
        bool atEnd = I.pos >= I.rows.size();
        I.rows.push_back(std::move(row));
        I.lastModified = I.rows.size() - 1;
        if (atEnd) I.pos = I.rows.size();
    } else {
        if (I.pos >= I.rows.size())
            throw Error(errNoCurrentRecord, kRecordset, "No current record.");
        const Row& row = I.rows[I.pos];
        for (size_t k = 0; k < perTable.size(); ++k) {
            if (perTable[k].empty()) continue;
            if (row.keys[k] == kNoRow)
                throw Error(errReadOnly, kRecordset,
                            "Cannot update. Database or object is read-only.");
            std::string sets;
            std::vector<Variant> values;
            for (const auto& [c, v] : perTable[k]) {
                sets += (sets.empty() ? "" : ", ") + quoteIdent(c) + " = ?";
                values.push_back(v);
            }
            values.emplace_back(static_cast<long long>(row.keys[k]));
            I.conn->run("UPDATE " + quoteIdent(I.shape->refs[k].table) + " SET " + sets +
                            " WHERE rowid = ?",
                        values, kRecordset);
            if (sqlite3_changes(I.conn->db) == 0) {
                I.rows[I.pos].deleted = true;
                I.dropEdit();
                throw Error(errRecordDeleted, kRecordset, "Record is deleted.");
            }
        }
        I.lastModified = I.pos;
    }
    I.dropEdit();
    I.invalidate();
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
    I.currentValues();
    I.conn->run("DELETE FROM " + quoteIdent(I.shape->refs[0].table) + " WHERE rowid = ?",
                {Variant(static_cast<long long>(I.rows[I.pos].keys[0]))}, kRecordset);
    I.rows[I.pos].deleted = true;
    I.invalidate();
}

bool Recordset::Updatable() const {
    return use(kRecordset).shape.has_value();
}

long Recordset::Bookmark() const {
    auto& I = use(kRecordset);
    I.currentValues();
    return static_cast<long>(I.pos);
}

void Recordset::setBookmark(long bookmark) {
    auto& I = use(kRecordset);
    if (bookmark < 0 || static_cast<size_t>(bookmark) >= I.rows.size())
        throw Error(3159, kRecordset, "Not a valid bookmark.");
    I.dropEdit();
    I.pos = static_cast<size_t>(bookmark);
    I.invalidate();
    I.currentValues();
}

long Recordset::LastModified() const {
    auto& I = use(kRecordset);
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

Variant Field::Value() const {
    return rs_->fieldValue(index_);
}

void Field::setValue(const Variant& v) {
    rs_->setFieldValue(index_, v);
}

} // namespace bvs::dao
