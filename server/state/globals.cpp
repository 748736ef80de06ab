// The server's process-wide state. See Declarations.h.
#include "state/globals.h"

// ---- Settings and page state --------------------------------------------------------------
ServerSettings serverSettings;
std::array<std::string, 11> pageColours;
std::vector<std::string> groupPages;

// ---- Database -------------------------------------------------------------------------------
std::shared_ptr<bvs::dao::Workspace> wsMain;
std::shared_ptr<bvs::dao::Database> dbMain;
std::unique_ptr<bvs::dao::Recordset> rsUsers;
std::unique_ptr<bvs::dao::Recordset> rsGroups;
std::unique_ptr<bvs::dao::Recordset> rsStatus;
std::unique_ptr<bvs::dao::Recordset> rsStatusCodes;
std::unique_ptr<bvs::dao::Recordset> rsAddresses;
std::unique_ptr<bvs::dao::Recordset> rsLog;
std::unique_ptr<bvs::dao::Recordset> rsColours;
std::unique_ptr<bvs::dao::Recordset> rsWork;
