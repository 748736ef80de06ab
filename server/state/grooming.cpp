// Grooming of the standing recordsets (see grooming.h).
#include "state/grooming.h"

#include "state/database.h"
#include "state/globals.h"

#include <optional>
#include <unordered_set>

using bvs::dao::FieldType;
using bvs::dao::Recordset;
using bvs::dao::Variant;

namespace {

/// The id as a key: a whole number, or nothing for any other value.
std::optional<long long> keyOf(const Variant& id) {
    if (const auto* n = std::get_if<int64_t>(&id.data())) return *n;
    return std::nullopt;
}

/// The user ids of every row of a recordset, in one walk from its first row.
std::unordered_set<long long> userIds(Recordset& rs) {
    std::unordered_set<long long> ids;
    for (rs.MoveFirst(); !rs.isEOF(); rs.MoveNext())
        if (const std::optional<long long> key = keyOf(rs.Fields("iuserid").Value()))
            ids.insert(*key);
    return ids;
}

} // namespace

void groomRecordset(Recordset& rs, const LogLine& log) {
    if (rs.RecordCount() > 0) {
        rs.MoveFirst();
        while (!rs.isEOF()) {
            bool editing = false;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                auto field = rs.Fields(i);
                FieldType type = field.Type();
                if (type != FieldType::Text && type != FieldType::Date) continue;
                if (!field.Value().isNull()) continue;
                if (!editing) rs.Edit();
                editing = true;
                field = type == FieldType::Text ? Variant(" ") : bvs::dao::now();
            }
            if (editing) rs.Update();
            rs.MoveNext();
        }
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

    // A status row for every user, and no status row without its user. Each side is looked up
    // by key in the set of the other side's ids, read in one walk, instead of a find in the
    // other recordset for every row: start-up stays linear in the number of users. A find
    // compares the whole-number ids, so only whole numbers are keys (a Null id matches none).
    if (rsUsers->RecordCount() == 0)
        rsUsers->Requery();
    else
        rsUsers->MoveFirst();
    std::unordered_set<long long> statusUsers = userIds(*rsStatus);
    std::unordered_set<long long> users;
    for (; !rsUsers->isEOF(); rsUsers->MoveNext()) {
        const Variant id = rsUsers->Fields("iuserid").Value();
        const std::optional<long long> key = keyOf(id);
        if (key) users.insert(*key);
        if (key && statusUsers.count(*key)) continue;
        rsStatus->AddNew();
        rsStatus->Fields("iuserid") = id;
        rsStatus->Update();
        if (key) statusUsers.insert(*key);
    }

    rsStatus->MoveFirst();
    while (!rsStatus->isEOF()) {
        const std::optional<long long> key = keyOf(rsStatus->Fields("iuserid").Value());
        if (!key || !users.count(*key)) rsStatus->Delete();
        rsStatus->MoveNext();
    }
    transaction.commit();
}
