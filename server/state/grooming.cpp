// Grooming of the standing recordsets (see grooming.h).
#include "state/grooming.h"

#include "state/database.h"
#include "state/globals.h"

using bvs::dao::FieldType;
using bvs::dao::Recordset;
using bvs::dao::Variant;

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

    // A status row for every user. The conditions hold only ids read from the database.
    if (rsUsers->RecordCount() == 0)
        rsUsers->Requery();
    else
        rsUsers->MoveFirst();
    for (; !rsUsers->isEOF(); rsUsers->MoveNext()) {
        Variant id = rsUsers->Fields("iuserid").Value();
        rsStatus->FindFirst("iuserid = ?", {id});
        if (rsStatus->NoMatch()) {
            rsStatus->AddNew();
            rsStatus->Fields("iuserid") = id;
            rsStatus->Update();
        }
    }

    // No status row without its user.
    rsStatus->MoveFirst();
    while (!rsStatus->isEOF()) {
        rsUsers->FindFirst("iuserid = ?", {rsStatus->Fields("iuserid").Value()});
        if (rsUsers->NoMatch()) rsStatus->Delete();
        rsStatus->MoveNext();
    }
    transaction.commit();
}
