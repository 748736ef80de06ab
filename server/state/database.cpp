// General functions of the server: the main database's opening and grooming, and the status
// log, address table and last-activity writers. See ModGeneralFunctions.h.
//
// Values from a request never enter a condition's text: the finds bind them as parameters.
#include "state/database.h"

#include "state/globals.h"
#include "service/startup.h"

#include "listener/client.h"

using bvs::dao::FieldType;
using bvs::dao::Recordset;
using bvs::dao::Variant;

namespace {

/// The time written into rows: the database engine's clock, as grooming uses it.
Variant nowValue() {
    return bvs::dao::now();
}

/// A single blank for empty text, as every writer stores it.
std::string blankIfEmptyText(std::string_view s) {
    return s.empty() ? std::string(" ") : std::string(s);
}

/// The first `count` characters of UTF-8 text (a character is never cut in two).
std::string firstCharacters(std::string_view s, size_t count) {
    size_t i = 0, chars = 0;
    while (i < s.size() && chars < count) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += len;
        ++chars;
    }
    return std::string(s.substr(0, std::min(i, s.size())));
}

} // namespace

void openMainDatabase(const std::filesystem::path& programFolder, const std::string& dbPassword,
                      bool lastFirst) {
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(programFolder / "bvs2k.mdb", false, false, ";pwd=" + dbPassword);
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
}

// ---- Status log, address table, last activity ----------------------------------------------

void writeStatusLog(const UserRecord& record, const bvs::listener::Client& client) {
    writeStatusLog(record, client.address());
}

void writeStatusLog(const UserRecord& record, std::string_view clientAddress) {
    if (!serverSettings.logusers) return;
    rsStatusCodes->FindFirst("istatusid = ?", {Variant(record.statusCode)});
    // A code without a row is logged by its number, so that no change goes unrecorded.
    std::string statusText = rsStatusCodes->NoMatch()
                                 ? std::to_string(record.statusCode)
                                 : rsStatusCodes->Fields("sstatusdescription").Value().text();
    rsLog->AddNew();
    rsLog->Fields("iuserid") = Variant(record.userId);
    rsLog->Fields("sFirstName") = Variant(record.firstName + " ");
    rsLog->Fields("sLastName") = Variant(record.lastName + " ");
    rsLog->Fields("sstatus") = Variant(statusText);
    rsLog->Fields("sipaddress") = Variant(std::string(clientAddress) + " ");
    rsLog->Fields("sRemarks") = Variant(firstCharacters(blankIfEmptyText(record.remarks), 250));
    rsLog->Fields("sreturn") = Variant(firstCharacters(blankIfEmptyText(record.returnTime), 250));
    rsLog->Fields("ddate") = nowValue();
    rsLog->Update();
}

void logClientIp(const bvs::listener::Client& client) {
    logClientIp(client.address());
}

void logClientIp(std::string_view clientAddress) {
    if (!serverSettings.logip) return;
    rsAddresses->Requery();
    rsAddresses->FindFirst("sipaddress = ?", {Variant(clientAddress)});
    if (!rsAddresses->NoMatch()) return;
    rsAddresses->AddNew();
    rsAddresses->Fields("sipaddress") = Variant(clientAddress);
    rsAddresses->Update();
}

void stampLastActivity(const bvs::listener::Client& client) {
    stampLastActivity(client.address());
}

void stampLastActivity(std::string_view clientAddress) {
    auto rs = dbMain->OpenRecordset(
        "Select [slastipaddress],[dtime] from [usertable] order by [slastipaddress]");
    rs->FindFirst("slastipaddress = ?", {Variant(clientAddress)});
    if (!rs->NoMatch()) {
        rs->Edit();
        rs->Fields("dtime") = nowValue();
        rs->Update();
    }
    rs->Close();
}
