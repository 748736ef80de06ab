// Grooming of the standing recordsets (see grooming.h).
#include "state/grooming.h"

#include "state/database.h"
#include "state/globals.h"

#include "text/sql_names.h"

#include <string>
#include <utility>
#include <vector>

using bvs::dao::FieldType;
using bvs::dao::Recordset;
using bvs::dao::Variant;
using bvs::text::quoteIdent;

namespace {

/// Gives `table` the index of its rows that hold a Null in a groomed column, unless it has it:
/// the index's condition is the grooming statement's own (`nulls`), which lets the database
/// read those rows alone, so that grooming a table costs the same however many rows it holds
/// (the log and the address table only grow). Its key, the first groomed column, only gives it
/// one.
void indexNulls(const std::string& table, const std::string& firstColumn,
                const std::string& nulls) {
    const std::string name = table + "_nulls";
    ensureIndex(name, "CREATE INDEX " + quoteIdent(name) + " ON " + quoteIdent(table) + " (" +
                          quoteIdent(firstColumn) + ") WHERE " + nulls);
}

} // namespace

void groomRecordset(Recordset& rs, const LogLine& log) {
    // One statement per table that the recordset reads: in every row that has a Null text or
    // date-time column, each Null text becomes a single blank and each Null date-time the
    // current time. The database finds those rows through the table's index of them, and the
    // recordset reads nothing: its values are read afresh when next visited.
    std::vector<std::string> tables;
    std::vector<std::vector<std::pair<std::string, FieldType>>> columns;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        const auto field = rs.Fields(i);
        const FieldType type = field.Type();
        if (type != FieldType::Text && type != FieldType::Date) continue;
        const std::string table = field.SourceTable(), column = field.SourceField();
        if (table.empty() || column.empty()) continue;
        std::size_t t = 0;
        while (t < tables.size() && tables[t] != table)
            ++t;
        if (t == tables.size()) tables.push_back(table), columns.emplace_back();
        columns[t].emplace_back(column, type);
    }
    const Variant now = bvs::dao::now();
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::string sets, nulls;
        std::vector<Variant> params;
        for (const auto& [column, type] : columns[t]) {
            const std::string name = quoteIdent(column);
            if (!sets.empty()) sets += ", ", nulls += " OR ";
            sets += name + " = COALESCE(" + name + ", ?)";
            nulls += name + " IS NULL";
            params.push_back(type == FieldType::Text ? Variant(" ") : now);
        }
        indexNulls(tables[t], columns[t].front().first, nulls);
        dbMain->Execute("UPDATE " + quoteIdent(tables[t]) + " SET " + sets + " WHERE " + nulls,
                        params);
    }
    log("Grooming recordsets");
}

void groomRecordsets(const LogLine& log) {
    for (auto* rs : {&rsStatus, &rsUsers, &rsGroups, &rsStatusCodes, &rsAddresses, &rsLog})
        if (!*rs)
            throw bvs::dao::Error(bvs::dao::errObjectClosed, "groomRecordsets",
                                  "Object invalid or no longer set.");
    // One transaction: what is groomed before a failure stays groomed (see MainTransaction).
    MainTransaction transaction;
    for (auto* rs : {&rsStatus, &rsUsers, &rsGroups, &rsStatusCodes, &rsAddresses, &rsLog})
        groomRecordset(**rs, log);

    // A status row for every user, and no status row without its user: two statements that
    // look the ids up by key, so that start-up stays linear in the number of users. Only
    // whole-number ids are keys (a Null id matches no row).
    const long long before = dbMain->TotalChanges();
    dbMain->Execute("INSERT INTO status (iuserid) SELECT u.iuserid FROM usertable u "
                    "WHERE typeof(u.iuserid) = 'integer' AND NOT EXISTS "
                    "(SELECT 1 FROM status s WHERE s.iuserid = u.iuserid) ORDER BY u.iuserid");
    dbMain->Execute("DELETE FROM status WHERE typeof(iuserid) <> 'integer' OR NOT EXISTS "
                    "(SELECT 1 FROM usertable u WHERE u.iuserid = status.iuserid)");
    // The standing status recordset holds the rows as they are now.
    if (dbMain->TotalChanges() != before) rsStatus->Requery();
    transaction.commit();
}
