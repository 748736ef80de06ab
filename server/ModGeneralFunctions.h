// General functions of the server: opening the main database with its standing cursors, the
// grooming that repairs Null values and keeps one status row per user, and the writers of the
// status log, the address table and the last-activity time.
#pragma once

#include "Declarations.h"

#include <string>
#include <string_view>

namespace bvs::listener {
class Client;
}

namespace bvs::dao {
class Recordset;
}

/// Opens bvs2k.mdb in the program folder with the dbpassword setting, and the seven standing
/// cursors; they replace the previous ones only once all of them are open.
void openMainDatabase();
/// Repairs Null values of one cursor (text to a single blank, dates to now) and writes the
/// line "Grooming recordsets".
void groomRecordset(bvs::dao::Recordset& rs);
/// Grooms the six data cursors, adds missing status rows and deletes orphan ones.
void groomRecordsets();

/// Adds a status log row for the record while logusers is on.
void writeStatusLog(const UserRecord& record, const bvs::listener::Client& client);
void writeStatusLog(const UserRecord& record, std::string_view clientAddress);
/// Records a new client address in the address table while logip is on.
void logClientIp(const bvs::listener::Client& client);
void logClientIp(std::string_view clientAddress);
/// Sets the last-activity time of the user logged in from the client's address.
void stampLastActivity(const bvs::listener::Client& client);
void stampLastActivity(std::string_view clientAddress);
