// The status log, address table and last-activity writers (see activity.h).
//
// Values from a request never enter a condition's text: the finds bind them as parameters.
#include "state/activity.h"

#include "text/page_text.h"

#include "listener/client.h"

using bvs::dao::Variant;

namespace {

long long activityRows = 0; ///< see activityRowsWritten

/// The time written into rows: the database engine's clock, as grooming uses it.
Variant nowValue() {
    return bvs::dao::now();
}

} // namespace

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
    rsLog->Fields("sRemarks") = Variant(firstCharacters(blankIfEmpty(record.remarks), 250));
    rsLog->Fields("sreturn") = Variant(firstCharacters(blankIfEmpty(record.returnTime), 250));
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
    // The row gets its time when it is written, so that the address report's newest rows are
    // the newest addresses; the host name is not looked up and stays a single blank.
    rsAddresses->AddNew();
    rsAddresses->Fields("sipaddress") = Variant(clientAddress);
    rsAddresses->Fields("sresolved") = Variant(" ");
    rsAddresses->Fields("dIptime") = nowValue();
    rsAddresses->Update();
    ++activityRows;
}

void stampLastActivity(const bvs::listener::Client& client) {
    stampLastActivity(client.address());
}

void stampLastActivity(std::string_view clientAddress) {
    // The first row in address order that holds the address, among equal addresses the one of
    // the lowest id; one statement, so that no board page opens a recordset of every user.
    activityRows += dbMain->Execute(
        "UPDATE usertable SET dtime = ? WHERE iuserid = (SELECT iuserid FROM usertable "
        "WHERE slastipaddress = ? ORDER BY iuserid LIMIT 1)",
        {nowValue(), Variant(clientAddress)});
}

long long activityRowsWritten() {
    return activityRows;
}
