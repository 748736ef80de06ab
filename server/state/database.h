// General functions of the server: opening the main database with its standing recordsets,
// and grooming them (Null texts to a single blank, Null dates to now, one status row per user).
// Initialisation calls them in this order: openMainDatabase, then, after the listener has
// started, groomRecordsets. Also the writers of the status log, the address table and the
// last-activity time.
#pragma once

#include "state/globals.h"

#include "dao/dao.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace bvs::listener {
class Client;
}

/// Where grooming writes its server-log lines (initialisation passes writeLog).
using LogLine = std::function<void(const std::string&)>;

/// Opens a workspace and bvs2k.mdb in `programFolder`, shared, with the database password
/// `dbPassword`, then the seven standing recordsets (users, groups, status, status codes,
/// addresses, log, colours); users and log are sorted by last name when `lastFirst` is on,
/// else by first name. Everything opens before anything is replaced: when opening fails
/// (a missing file raises 3024, a wrong password 3031, a missing table or column its own
/// error) the previous connection and recordsets stay in place. The previous ones are released
/// without being written through.
void openMainDatabase(const std::filesystem::path& programFolder, const std::string& dbPassword,
                      bool lastFirst);

/// Repairs the Null values of one standing recordset: Null text becomes a single blank, a Null
/// date-time the current time; numbers and long texts stay. Writes "Grooming recordsets".
void groomRecordset(bvs::dao::Recordset& rs, const LogLine& log);

/// Grooms status, users, groups, status codes, addresses and log in that order, adds a status
/// row for every user without one and deletes the status rows whose user is gone.
void groomRecordsets(const LogLine& log);

/// Adds a status log row for the record while logusers is on. A status code without a
/// statuscodes row is logged by its number.
void writeStatusLog(const UserRecord& record, const bvs::listener::Client& client);
void writeStatusLog(const UserRecord& record, std::string_view clientAddress);
/// Records a new client address in the address table while logip is on.
void logClientIp(const bvs::listener::Client& client);
void logClientIp(std::string_view clientAddress);
/// Sets the last-activity time of the user logged in from the client's address.
void stampLastActivity(const bvs::listener::Client& client);
void stampLastActivity(std::string_view clientAddress);
