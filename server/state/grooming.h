// Grooming of the standing recordsets: Null texts become a single blank, Null dates now, and
// every user gets one status row. Initialisation grooms after the listener has started.
#pragma once

#include "dao/dao.h"

#include <functional>
#include <string>

/// Where grooming writes its server-log lines (initialisation passes writeLog).
using LogLine = std::function<void(const std::string&)>;

/// Repairs the Null values of one standing recordset: Null text becomes a single blank, a Null
/// date-time the current time; numbers and long texts stay. Writes "Grooming recordsets". The
/// rows with a Null are found through an index of them (`<table>_nulls`), which it adds to a
/// table that lacks it, so that a long table costs no more than a short one.
void groomRecordset(bvs::dao::Recordset& rs, const LogLine& log);

/// Grooms status, users, groups, status codes, addresses and log in that order, adds a status
/// row for every user without one and deletes the status rows whose user is gone.
void groomRecordsets(const LogLine& log);
