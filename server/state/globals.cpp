// The server's process-wide state (see globals.h).
#include "state/globals.h"

#include "state/database.h"

#include <stdexcept>
#include <system_error>

// ---- Settings and page state --------------------------------------------------------------
ServerSettings serverSettings;
std::array<std::string, 11> pageColours;
GroupPages groupPages;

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
std::function<void()> reinitialisation;

} // namespace

std::filesystem::path programFolder() {
    if (!programFolderOverride.empty()) return programFolderOverride;
    // Asked for on every request: the executable's folder is looked up once.
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::current_path() : exe.parent_path();
    }();
    return folder;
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

void setServerReinitialisation(std::function<void()> reinitialise) {
    reinitialisation = std::move(reinitialise);
}

void reinitialiseServer() {
    if (!reinitialisation) throw std::logic_error("The server's re-initialisation is not set.");
    // The request's changes so far are committed before the database is opened anew.
    MainTransaction::interruptFor(reinitialisation);
}
