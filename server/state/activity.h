// The activity records of the server: the status log, the table of client addresses and the
// last-activity time of the user logged in from an address.
#pragma once

#include "state/globals.h"

#include <string_view>

namespace bvs::listener {
class Client;
}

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

/// Rows the address table and the last-activity time have written since the process began.
/// Losing the last of these to a power loss costs nothing (the next request writes them again),
/// so a request that changed nothing else answers without waiting for the disk.
long long activityRowsWritten();
