// The server's process-wide state (see globals.h).
#include "state/globals.h"

#include <system_error>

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

// ---- Program folder and clock --------------------------------------------------------------

namespace {

std::filesystem::path programFolderOverride;
std::function<std::time_t()> clockOverride;

} // namespace

std::filesystem::path programFolder() {
    if (!programFolderOverride.empty()) return programFolderOverride;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

void setProgramFolder(const std::filesystem::path& folder) {
    programFolderOverride = folder;
}

std::time_t serverNow() {
    return clockOverride ? clockOverride() : std::time(nullptr);
}

void setServerClock(std::function<std::time_t()> clock) {
    clockOverride = std::move(clock);
}
