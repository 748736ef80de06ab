// The server's shared declarations: the process-wide state that initialisation fills and every
// page reads. The server does all its work on one thread, so none of it is locked.
#pragma once

#include "dao/dao.h"

#include <memory>

// ---- Database -------------------------------------------------------------------------------
// The connection to the main database and its standing recordsets, opened afresh at every
// initialisation (ModGeneralFunctions: openMainDatabase) and kept until the next one replaces
// them. Page builders open recordsets of their own on dbMain, among them the shared scratch
// recordset rsWork.

extern std::shared_ptr<bvs::dao::Workspace> wsMain;        ///< the workspace of the main database
extern std::shared_ptr<bvs::dao::Database> dbMain;         ///< bvs2k.mdb, opened shared
extern std::unique_ptr<bvs::dao::Recordset> rsUsers;       ///< usertable, by last or first name
extern std::unique_ptr<bvs::dao::Recordset> rsGroups;      ///< groups, by description
extern std::unique_ptr<bvs::dao::Recordset> rsStatus;      ///< status, by user id
extern std::unique_ptr<bvs::dao::Recordset> rsStatusCodes; ///< statuscodes, by code
extern std::unique_ptr<bvs::dao::Recordset> rsAddresses;   ///< iplookup, by address
extern std::unique_ptr<bvs::dao::Recordset> rsLog;         ///< log, by last or first name
extern std::unique_ptr<bvs::dao::Recordset> rsColours;     ///< the ten colour slots, by UID
extern std::unique_ptr<bvs::dao::Recordset> rsWork;        ///< scratch recordset of the pages
