// The status log, address table and last-activity writers (see activity.h).
//
// Values from a request never enter a condition's text: the finds bind them as parameters.
#include "state/activity.h"

#include "state/database.h"
#include "text/page_text.h"

#include "listener/client.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

using bvs::dao::Variant;

namespace {

/// Entries a lookup table holds before it starts afresh: they are looked up again on demand.
constexpr std::size_t kLookupLimit = 65536;

/// What the activity records noted and have not written yet, and what saves them from asking
/// the database again.
struct Noted {
    std::map<std::int32_t, Variant> stamps; ///< last-activity time by user id
    std::vector<NotedAddress> addresses;    ///< new client addresses, oldest first
    /// Addresses the address table holds or that are noted, as the connection `knownOn` saw it.
    std::unordered_set<std::string> known;
    std::weak_ptr<bvs::dao::Database> knownOn;
    /// The user logged in from an address (0: nobody), for the data generation `loginsAt`.
    std::unordered_map<std::string, std::int32_t> logins;
    std::uint64_t loginsAt = 0;
};
Noted noted;

/// The time written into rows: the database engine's clock, as grooming uses it.
Variant nowValue() {
    return bvs::dao::now();
}

/// The user whose login record holds the address: the first in address order, among equal
/// addresses the one of the lowest id; 0 for none. Kept until the data changes.
std::int32_t loginUserOf(std::string_view address) {
    const std::uint64_t generation = dataGeneration();
    if (generation != noted.loginsAt || noted.logins.size() >= kLookupLimit) {
        noted.logins.clear();
        noted.loginsAt = generation;
    }
    const std::string key(address);
    if (const auto it = noted.logins.find(key); it != noted.logins.end()) return it->second;
    auto rs = dbMain->OpenRecordset(
        "SELECT iuserid FROM usertable WHERE slastipaddress = ? ORDER BY iuserid LIMIT 1",
        {Variant(address)});
    const std::int32_t user =
        rs->isEOF() ? 0 : static_cast<std::int32_t>(rs->Fields(0).Value().toLong());
    noted.logins.emplace(key, user);
    return user;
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
    // The table is asked once per address and connection; what it holds stays there.
    if (!isMainDatabase(noted.knownOn) || noted.known.size() >= kLookupLimit) {
        noted.known.clear();
        for (const NotedAddress& a : noted.addresses)
            noted.known.insert(a.address);
        noted.knownOn = dbMain;
    }
    std::string address(clientAddress);
    if (noted.known.count(address)) return;
    auto rs = dbMain->OpenRecordset("SELECT sipaddress FROM iplookup WHERE sipaddress = ?",
                                    {Variant(clientAddress)});
    // The row gets the time the address was first seen, so that the address report's newest
    // rows are the newest addresses; the host name is not looked up and stays a single blank.
    if (rs->isEOF()) noted.addresses.push_back({address, nowValue()});
    noted.known.insert(std::move(address));
}

void stampLastActivity(const bvs::listener::Client& client) {
    stampLastActivity(client.address());
}

void stampLastActivity(std::string_view clientAddress) {
    if (const std::int32_t user = loginUserOf(clientAddress)) noted.stamps[user] = nowValue();
}

long long writeNotedActivity(bvs::dao::Database& db) {
    long long rows = 0;
    for (const auto& [user, time] : noted.stamps)
        rows +=
            db.Execute("UPDATE usertable SET dtime = ? WHERE iuserid = ?", {time, Variant(user)});
    for (const NotedAddress& a : noted.addresses)
        rows += db.Execute("INSERT INTO iplookup (sipaddress, sresolved, dIptime) SELECT ?, ' ', ? "
                           "WHERE NOT EXISTS (SELECT 1 FROM iplookup WHERE sipaddress = ?)",
                           {Variant(a.address), a.time, Variant(a.address)});
    return rows;
}

void forgetNotedActivity() {
    noted.stamps.clear();
    noted.addresses.clear();
}

void writeActivity() {
    if (!dbMain || !activityUnwritten()) return;
    const std::shared_ptr<bvs::dao::Database> db = dbMain;
    db->BeginTrans();
    long long rows = 0;
    try {
        rows = writeNotedActivity(*db);
        db->CommitTrans();
    } catch (const bvs::dao::Error&) {
        try {
            db->Rollback();
        } catch (const bvs::dao::Error&) {
            // A failed commit has rolled back and ended the transaction already.
        }
        throw;
    }
    forgetNotedActivity();
    discountActivityChanges(db, rows);
}

bool activityUnwritten() {
    return !noted.stamps.empty() || !noted.addresses.empty();
}

std::vector<NotedAddress> unwrittenAddresses() {
    return noted.addresses;
}
