// General functions of the server: the main database's opening and grooming. See
// ModGeneralFunctions.h.
#include "ModGeneralFunctions.h"

#include "Declarations.h"

using bvs::dao::FieldType;
using bvs::dao::Recordset;
using bvs::dao::Variant;

void openMainDatabase(const std::filesystem::path& programFolder, const std::string& dbPassword,
                      bool lastFirst) {
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(programFolder / "bvs2k.mdb", false, false, ";pwd=" + dbPassword);
    // lastFirst picks the sort column of both the users and the log recordsets, last name when
    // true and first name when false.
    auto users = db->OpenRecordset(lastFirst ? "Select * from [usertable] order by [sulastname]"
                                             : "Select * from [usertable] order by [sufirstname]");
    auto groups = db->OpenRecordset("Select * from [groups] order by [sgroupdescription]");
    auto status = db->OpenRecordset("Select * from [status] order by [iuserid]");
    auto codes = db->OpenRecordset("Select * from [statuscodes] order by [istatusid]");
    auto addresses = db->OpenRecordset("Select * from [iplookup] order by [sipaddress]");
    auto log = db->OpenRecordset(lastFirst ? "Select * from [log] order by [slastname]"
                                           : "Select * from [log] order by [sfirstname]");
    // Every slot row, with the Hex of the colour of its name (Null when there is none).
    auto colours = db->OpenRecordset(
        "SELECT SelectedColors.UID, Color.ColorName, Color.Hex FROM SelectedColors "
        "LEFT JOIN Color ON Color.ColorName = SelectedColors.Color order by [UID]");

    // Reached only once every open above has succeeded, so an open that throws leaves the previous
    // workspace, database and recordsets in place; rsWork is not replaced here.
    wsMain = std::move(ws);
    dbMain = std::move(db);
    rsUsers = std::move(users);
    rsGroups = std::move(groups);
    rsStatus = std::move(status);
    rsStatusCodes = std::move(codes);
    rsAddresses = std::move(addresses);
    rsLog = std::move(log);
    rsColours = std::move(colours);
}

// Each row whose Text or Date fields hold Null gets one Edit and one Update; its Null texts become
// a single blank and its Null dates the current time. Rows without Nulls are not edited. The log
// line is written even for an empty recordset.
void groomRecordset(Recordset& rs, const LogLine& log) {
    // MoveFirst is called only when rows exist; an empty recordset is left as it is.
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
    // All six recordsets are checked before any is groomed, so a missing one throws
    // errObjectClosed with nothing groomed. rsColours is neither checked nor groomed.
    for (auto* rs : {&rsStatus, &rsUsers, &rsGroups, &rsStatusCodes, &rsAddresses, &rsLog})
        if (!*rs)
            throw bvs::dao::Error(bvs::dao::errObjectClosed, "groomRecordsets",
                                  "Object invalid or no longer set.");
    for (auto* rs : {&rsStatus, &rsUsers, &rsGroups, &rsStatusCodes, &rsAddresses, &rsLog})
        groomRecordset(**rs, log);

    // A status row for every user. The conditions hold only ids read from the database.
    if (rsUsers->RecordCount() == 0)
        rsUsers->Requery();
    else
        rsUsers->MoveFirst();
    // Grooming left rsUsers at EOF, so the pass starts again from its first row.
    for (; !rsUsers->isEOF(); rsUsers->MoveNext()) {
        Variant id = rsUsers->Fields("iuserid").Value();
        // A user with no status row gets a new one that sets only iuserid.
        rsStatus->FindFirst("iuserid = ?", {id});
        if (rsStatus->NoMatch()) {
            rsStatus->AddNew();
            rsStatus->Fields("iuserid") = id;
            rsStatus->Update();
        }
    }

    // No status row without its user.
    rsStatus->MoveFirst();
    // Status rows whose iuserid matches no user are deleted, and MoveNext then steps past the
    // deleted row. The rows just added always match their users, so they stay.
    while (!rsStatus->isEOF()) {
        rsUsers->FindFirst("iuserid = ?", {rsStatus->Fields("iuserid").Value()});
        if (rsUsers->NoMatch()) rsStatus->Delete();
        rsStatus->MoveNext();
    }
}
