// The activity records of the server: the status log, the table of client addresses and the
// last-activity time of the user logged in from an address.
//
// A status change is written at once, in its request's transaction. The last-activity times and
// the new client addresses are noted in memory instead, so that a request that only reads (a
// board view) writes nothing, and writeActivity writes what was noted in one transaction: the
// service calls it every few seconds and at a clean stop. A process that is killed loses at
// most the times and addresses noted since the last write; what the server shows of them reads
// the noted values with the stored ones.
#pragma once

#include "state/globals.h"

#include "dao/dao.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bvs::listener {
class Client;
}

/// Adds a status log row for the record while logusers is on. A status code without a
/// statuscodes row is logged by its number.
void writeStatusLog(const UserRecord& record, const bvs::listener::Client& client);
void writeStatusLog(const UserRecord& record, std::string_view clientAddress);
/// Notes a client address that the address table does not hold yet, with the time it was first
/// seen, while logip is on.
void logClientIp(const bvs::listener::Client& client);
void logClientIp(std::string_view clientAddress);
/// Notes the current time as the last activity of the user logged in from the client's
/// address (the login record as it stands now); nothing when no user is logged in from it.
void stampLastActivity(const bvs::listener::Client& client);
void stampLastActivity(std::string_view clientAddress);

/// Writes the last-activity times and client addresses noted since the last write to the main
/// database, in one transaction of its own (never call it inside a request's). An address that
/// the table has meanwhile got is not added twice. When the write fails, what was noted is kept
/// for the next call and the error is raised. Without an open database it does nothing.
void writeActivity();
/// Writes what was noted through `db` inside a transaction that is open there and keeps it
/// noted; gives the rows written. A transaction that writes anyway carries the noted records
/// this way (MainTransaction) and calls forgetNotedActivity once it has committed.
long long writeNotedActivity(bvs::dao::Database& db);
/// Forgets what was noted, now that it is written.
void forgetNotedActivity();
/// Whether anything noted waits for writeActivity.
bool activityUnwritten();

/// A client address noted and not yet written, with the time it was first seen.
struct NotedAddress {
    std::string address;
    bvs::dao::Variant time;
};
/// The addresses noted and not yet written, oldest first.
std::vector<NotedAddress> unwrittenAddresses();

