// Patch files and their merge into a package. See patch.h.
#include "msi/patch.h"

#include "msi/package.h"
#include "text/ascii.h"
#include "text/split.h"
#include "text/sql_names.h"

#include <algorithm>
#include <map>
#include <optional>

namespace bvs::msi {
namespace {

using text::quoteIdent;

std::vector<std::string> columnsOf(sql::Connection& db, std::string_view schema,
                                   std::string_view table) {
    std::vector<std::string> out;
    // In table_info, column 1 is the column name. A schema without the table yields no rows, and
    // mergePatch reads the empty result as "the patch has no such table".
    sql::Statement st(db,
                      "PRAGMA " + quoteIdent(schema) + ".table_info(" + quoteIdent(table) + ")");
    while (st.step())
        out.push_back(st.text(1));
    return out;
}

// The tables whose rows are a file's: its File row, its data and its checksum.
bool isFileTable(std::string_view table) {
    return table == "File" || table == "_FileData" || table == "_FileHash";
}

bool hasColumn(const std::vector<std::string>& columns, std::string_view name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

} // namespace

// In table_info, column 5 is a column's 1-based position in the primary key, or 0 for a non-key
// column. The map sorts by that position, so FeatureComponents gives {Feature_, Component_}, and a
// table without a declared key gives an empty list.
std::vector<std::string> keyColumns(sql::Connection& db, std::string_view table,
                                    std::string_view schema) {
    std::map<int64_t, std::string> keys;
    sql::Statement st(db,
                      "PRAGMA " + quoteIdent(schema) + ".table_info(" + quoteIdent(table) + ")");
    while (st.step())
        if (st.integer(5) > 0) keys[st.integer(5)] = st.text(1);
    std::vector<std::string> out;
    for (auto& [order, name] : keys)
        out.push_back(std::move(name));
    return out;
}

sql::Connection createPatchFile(const std::filesystem::path& file) {
    // A patch starts as a full empty package (every package table) and then gains the deletion and
    // target tables.
    sql::Connection db = createPackage(file);
    db.exec("CREATE TABLE _PatchDelete (\"Table\" TEXT NOT NULL, Key TEXT NOT NULL, "
            "PRIMARY KEY (\"Table\", Key));"
            "CREATE TABLE _PatchTarget (ProductCode TEXT NOT NULL PRIMARY KEY, "
            "ProductVersion TEXT NOT NULL)");
    return db;
}

std::optional<PatchInfo> readPatchInfo(sql::Connection& patch) {
    // Both tables are required, so a plain package (which has no _PatchDelete) reads as no patch.
    if (!patch.hasTable("_SummaryInformation") || !patch.hasTable("_PatchDelete"))
        return std::nullopt;
    PatchInfo info;
    sql::Statement st(patch, "SELECT PID, Value FROM _SummaryInformation WHERE PID IN (?, ?)");
    st.bind(1, int64_t{PID_TEMPLATE}).bind(2, int64_t{PID_REVNUMBER});
    while (st.step()) {
        const std::string value = st.text(1);
        // PID 9 fills the patch code, and the only other PID the query selects, 7, is split at ";"
        // into the target product codes.
        if (st.integer(0) == PID_REVNUMBER) {
            info.code = value;
            continue;
        }
        info.targets = text::split(value, ';', false);
    }
    if (patch.hasTable("_PatchTarget")) {
        sql::Statement t(patch, "SELECT ProductCode, ProductVersion FROM _PatchTarget");
        while (t.step())
            info.targetVersions[text::upper(t.text(0))] = t.text(1);
    }
    return info;
}

MergedPatch mergePatch(sql::Connection& package, const std::filesystem::path& patchFile) {
    MergedPatch merged;
    std::set<std::string>& touched = merged.components;
    {
        // The patch is attached before BEGIN because SQLite refuses ATTACH inside an open
        // transaction. It is detached on both the success and the failure path.
        sql::Statement attach(package, "ATTACH DATABASE ? AS patch");
        attach.bind(1, patchFile.string()).run();
    }
    try {
        package.exec("BEGIN");
        const auto& tables = packageTables();
        for (const auto& table : tables) {
            // Summary information is never copied, so the package keeps its own package code and
            // template.
            if (table == "_SummaryInformation") continue;
            const auto columns = columnsOf(package, "patch", table);
            if (columns.empty()) continue;
            // The first steps record which files and components the patch brings, and the INSERT
            // then copies the rows.
            const std::string from = "patch." + quoteIdent(table);
            // The checksums a newer build brings reach a package built before they were kept.
            // A patch between two such builds brings none, and the package stays one whose
            // files are checked by size (a package with the table needs a checksum per file).
            if (table == "_FileHash" && !package.hasTable(table) &&
                sql::Statement(package, "SELECT 1 FROM " + from + " LIMIT 1").step())
                addPackageTable(package, table);
            // A table that the older package lacks (other than _FileHash just added) is skipped,
            // and that table's patch rows are not merged.
            if (!package.hasTable(table)) continue;
            if (isFileTable(table)) {
                // File is keyed by File, while _FileData and _FileHash are keyed by File_.
                const std::string key = table == "File" ? "File" : "File_";
                sql::Statement st(package, "SELECT " + quoteIdent(key) + " FROM " + from);
                while (st.step())
                    merged.files.insert(st.text(0));
            }
            if (hasColumn(columns, "Component_")) {
                sql::Statement st(package, "SELECT DISTINCT Component_ FROM " + from);
                while (st.step())
                    touched.insert(st.text(0));
            }
            std::string list;
            for (const auto& c : columns)
                list += (list.empty() ? "" : ", ") + quoteIdent(c);
            package.exec("INSERT OR REPLACE INTO main." + quoteIdent(table) + " (" + list +
                         ") SELECT " + list + " FROM " + from);
        }
        {
            // This runs after the copy, so it sees File rows the patch added. It catches
            // components whose data changed even when the patch brought no File row for them.
            sql::Statement st(package, "SELECT f.Component_ FROM main.File f JOIN "
                                       "patch._FileData d ON d.File_ = f.File");
            while (st.step())
                touched.insert(st.text(0));
        }
        sql::Statement deletes(package, "SELECT \"Table\", Key FROM patch._PatchDelete");
        while (deletes.step()) {
            const std::string table = deletes.text(0);
            // The table name later goes into SQL text, so only package tables that the package
            // actually has are accepted.
            if (std::find(tables.begin(), tables.end(), table) == tables.end() ||
                !package.hasTable(table))
                continue;
            const auto keys = keyColumns(package, table);
            // The key text is the key values joined by tabs, as in "F\tC" for FeatureComponents. A
            // count that differs from the table's key columns skips the row without any error.
            const auto values = text::split(deletes.text(1), '\t');
            if (keys.empty() || keys.size() != values.size()) continue;
            // Each file table has the single key column File or File_, so the first value is the
            // file key.
            if (isFileTable(table)) merged.files.insert(values.front());
            std::string where;
            for (const auto& k : keys)
                where += (where.empty() ? "" : " AND ") + quoteIdent(k) + " = ?";
            const std::string target = "main." + quoteIdent(table);
            // Components are read before the DELETE, since afterwards the row is gone.
            if (hasColumn(columnsOf(package, "main", table), "Component_")) {
                sql::Statement st(package, "SELECT Component_ FROM " + target + " WHERE " + where);
                for (size_t i = 0; i < values.size(); ++i)
                    st.bind(static_cast<int>(i + 1), values[i]);
                while (st.step())
                    touched.insert(st.text(0));
            }
            sql::Statement del(package, "DELETE FROM " + target + " WHERE " + where);
            for (size_t i = 0; i < values.size(); ++i)
                del.bind(static_cast<int>(i + 1), values[i]);
            del.run();
        }
        package.exec("COMMIT");
    } catch (...) {
        // ROLLBACK and DETACH errors are swallowed so that the exception that stopped the merge is
        // the one rethrown.
        try {
            package.exec("ROLLBACK");
            package.exec("DETACH DATABASE patch");
        } catch (const sql::Error&) {
        }
        throw;
    }
    package.exec("DETACH DATABASE patch");
    return merged;
}

} // namespace bvs::msi
