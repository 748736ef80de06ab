// Shared declarations of the server: the state that every module reads and that the start-up
// fills at each (re-)initialisation. The server does all its work on one thread, so none of
// it is locked.
#pragma once

#include "dao/dao.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ---- Settings and page state -----------------------------------------------------------------

/// The cap of the server log (setting maxlogsize, in kilobytes) when none is set, and the largest.
inline constexpr std::uint64_t kDefaultLogKilobytes = 10240;
inline constexpr std::uint64_t kMaxLogKilobytes = 4u * 1024 * 1024;

/// The settings as converted at the last initialisation (names as the settings spell them).
struct ServerSettings {
    std::string IPaddress;          ///< local address the listener binds to
    std::string Port;               ///< listening port, as text
    std::string Proxy;              ///< outside address of the firewall
    std::string Class;              ///< network class "A", "B" or "C"
    std::string mainlogo;           ///< logo at the top of the pages
    std::string smalllogo;          ///< small logo (per-user setting)
    bool proxyenabled = false;      ///< links may use Proxy
    bool extendedlogging = true;    ///< general lines reach the server log
    bool logusers = true;           ///< status changes are written to the status log
    bool logip = true;              ///< client addresses are recorded
    bool MilitaryTime = true;       ///< 24-hour time stamps
    bool returnreq = false;         ///< a check-out must carry a return time
    bool Lastfirst = true;          ///< last name first, lists sorted by last name
    int16_t refresh = 60;           ///< board reload interval in seconds
    std::string refreshText = "60"; ///< refresh as decimal text
    std::string linkHostText;       ///< host and port of the page scripts' server address
    std::string dbpassword;         ///< main database password; never logged or shown
    std::uint64_t maxLogBytes = kDefaultLogKilobytes * 1024; ///< BVS.log moves to BVS.log.1 past it
};

/// The process's settings record; rewritten in full by every initialisation.
extern ServerSettings serverSettings;

/// Colour slots 1 to 10 (slot 0 unused): 1-4 row backgrounds and 5-8 row texts for the status
/// codes 2, 0, 1, 3; 9 bars and menus; 10 head rows and side columns.
extern std::array<std::string, 11> pageColours;

/// The per-group array, indexed by group number: its bound is kept as a number and only the
/// slots that hold something are stored, so a huge group number costs nothing.
struct GroupPages {
    long long upperBound = -1;              ///< the highest index (loadGroupArray sets it)
    std::map<long long, std::string> slots; ///< the slots that hold something
};
/// The process's per-group array; sized and emptied by loadGroupArray.
extern GroupPages groupPages;

/// One posted user or status form, as the request parser fills it.
struct UserRecord {
    int32_t userId = 0;
    std::string login;
    std::string firstName;
    std::string lastName;
    std::string title;
    std::string password;
    std::string verifyPassword;
    int32_t securityLevel = 0;
    int32_t groupId = 0;
    int32_t statusCode = 0;
    std::string returnTime;
    std::string email;
    std::string phone;
    std::string extension;
    std::string mobile;
    std::string pager;
    std::string fax;
    std::string remarks;
    std::time_t timeStamp = 0; ///< 0: no time
};

// ---- Database -------------------------------------------------------------------------------
// The connection to the main database and its standing recordsets, opened afresh at every
// initialisation (state/database.h: openMainDatabase) and kept until the next one replaces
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

// ---- Program folder and clock ----------------------------------------------------------------

/// The folder of the server's executable: BVS.log, bvs2k.mdb, archive.mdb, graphics/, mod.txt.
std::filesystem::path programFolder();
/// Puts the program folder elsewhere (tests); an empty path returns to the executable's folder.
void setProgramFolder(const std::filesystem::path& folder);

/// The current time as the server sees it.
std::time_t serverNow();
/// Replaces the server's clock (tests); an empty function returns to the system clock.
void setServerClock(std::function<std::time_t()> clock);

// ---- Re-initialisation -----------------------------------------------------------------------

/// Sets what reinitialiseServer runs: the start-up sets the full initialisation (settings,
/// database, recordsets, colours, group array, grooming); tests set their own.
void setServerReinitialisation(std::function<void()> reinitialise);
/// Re-initialises the whole server from inside a request (adding a user, deleting a group).
/// Throws std::logic_error when nothing has been set.
void reinitialiseServer();

// ---- Ending the process ----------------------------------------------------------------------

/// Thrown to end the process with an exit code, through every handler up to Main. It is not a
/// std::exception, so no error trap takes it for a run-time failure.
struct EndProcess {
    int exitCode = 0;
};
