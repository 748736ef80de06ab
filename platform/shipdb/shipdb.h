// The databases the product ships: the main database `bvs2k.mdb` (encrypted with the database
// password) and the archive `archive.mdb` (no password), with their tables and the rows a
// fresh installation needs. bvsmkdb writes them; tests build their fixtures from the same
// schema, so the server, the administration program and the tests agree on one set of tables.
#pragma once

#include "dao/dao.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace bvs::shipdb {

inline constexpr std::string_view kMainFile = "bvs2k.mdb";
inline constexpr std::string_view kArchiveFile = "archive.mdb";
/// The folder tools/layout-board lays the board out in, whose databases share the machine's key
/// with those of the board its setup installs.
inline constexpr std::string_view kLaidOutFolder = "C:\\Program Files\\BVS";

/// The installer default of the `dbpassword` setting, for a machine where the setting is not
/// written yet. Nothing else in the code holds a database password.
inline constexpr std::string_view kDbPasswordSettingDefault = "Fennix";

/// The database password with which every program opens the main database: the machine's
/// `dbpassword` setting under HKLM\SOFTWARE\BVS as it stands (an empty one included), or
/// kDbPasswordSettingDefault when the setting is missing. Throws the registry's
/// std::runtime_error when the registry cannot be read.
std::string databasePassword();

/// The file in the machine root that the machine's key lock is held on: tools/layout-board
/// holds it too (flock), by this name.
inline constexpr std::string_view kKeyLockFile = "dbpassword.lock";
/// The environment variable through which a holder of the lock that starts a program hands it
/// the descriptor it holds the lock on (tools/layout-board, for bvsmkdb).
inline constexpr std::string_view kKeyLockDescriptor = "BVS_KEY_LOCK_FD";

/// The machine's key lock, held (flock) for as long as the object lives by a program that
/// decides the key of board databases and records it in `dbpassword`: the board's setup while
/// it gives a database its key, tools/layout-board while it lays a board out. Taken in turn,
/// each one reads the setting that the one before it left, so that two of them at once never
/// make databases with two keys. Waits for a holder; throws std::runtime_error when the lock
/// cannot be taken.
class KeyLock {
  public:
    KeyLock();
    ~KeyLock();
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;

  private:
    int fd_ = -1;
};

/// The default of the `resetpassword` setting: the password that the administration program's
/// administrator recovery gives an administrator when the setting is not written.
inline constexpr std::string_view kResetPasswordSettingDefault = "Tulipbed";

/// The password the administrator recovery sets: the machine's `resetpassword` setting under
/// HKLM\SOFTWARE\BVS as it stands (an empty one included), or kResetPasswordSettingDefault when
/// the setting is missing. Throws the registry's std::runtime_error when the registry cannot be
/// read.
std::string resetPassword();

/// The index of the address table by time that the address report walks for the newest
/// addresses (those without a time last), and the statement that makes it: part of the main
/// schema, and added by the server to a database made before it was.
inline constexpr std::string_view kAddressTimesIndex = "iplookup_times";
inline constexpr std::string_view kAddressTimesIndexSql =
    "CREATE INDEX iplookup_times ON iplookup (dIptime IS NULL, dIptime DESC)";

/// Creates the tables of the main database in an empty database.
void createMainSchema(dao::Database& db);
/// Creates the archive's one table `log` in an empty database.
void createArchiveSchema(dao::Database& db);
/// Adds the rows a fresh installation needs: the status codes, the colours, one group, the
/// administrator `admin` (level 6, its password hashed) and the guest account `anonymous`.
void addInstallRows(dao::Database& db, std::string_view adminPassword);
/// The same with the administrator's password in its stored form (crypto::hashPassword).
void addInstallRowsHashed(dao::Database& db, std::string_view adminPasswordHash);

/// Why the board cannot keep its databases in the host folder `folder`, "" when it can: every
/// database file the board makes there (the longest of them the main database's rekey file)
/// must have a path within the engine's limit (dao::maxDatabasePathBytes). The reason names the
/// folder's length and the limit, both in bytes.
std::string folderFault(const std::filesystem::path& folder);

/// Writes a fresh main database to `file`, which must not exist.
void createMainDatabase(const std::filesystem::path& file, std::string_view dbPassword,
                        std::string_view adminPassword);
/// The same with the administrator's password in its stored form (crypto::hashPassword); raises
/// std::invalid_argument for anything else.
void createMainDatabaseHashed(const std::filesystem::path& file, std::string_view dbPassword,
                              std::string_view adminPasswordHash);
/// Gives the main database `file` a new database password (`oldPassword` opens it; empty for a
/// plain file) and the administrator `admin` the password whose stored form
/// (crypto::hashPassword) is `adminPasswordHash`: the database is compacted under the new
/// password into a file beside it, which then replaces it, so the file is never half changed.
/// `record`, when given, is called once the new file is complete and before it replaces the old
/// one: it keeps the new password (a failure there leaves the old file as it was), so that a run
/// that dies before the replacement leaves a password that opens the new file, which
/// completeRekey() then puts in place. Raises dao::Error (3031 for a wrong old password) and
/// std::invalid_argument for an empty new password or no hash.
void rekeyMainDatabase(const std::filesystem::path& file, std::string_view oldPassword,
                       std::string_view newPassword, std::string_view adminPasswordHash,
                       const std::function<void()>& record = {});
/// The first half of a rekey: the complete new file, under `newPassword`, lies beside `file`
/// under the name completeRekey() looks for (made under another name first, so the new password
/// may be the one already recorded). An empty `adminPasswordHash` keeps the administrator's
/// password. Raises as rekeyMainDatabase, and leaves no new file when it fails.
void prepareRekey(const std::filesystem::path& file, std::string_view oldPassword,
                  std::string_view newPassword, std::string_view adminPasswordHash = {});
/// Puts the new file of a rekey of `file` in place (the old file's log files go). False when
/// there was none. Call it only where the rekey is pending (rekeyWith), so that the database
/// stays readable and is the one the new file was made from.
bool completeRekey(const std::filesystem::path& file);
/// The new file of a rekey of `file`, beside it.
std::filesystem::path rekeyFile(const std::filesystem::path& file);
/// Whether a new file of a rekey of `file` lies beside it.
bool rekeyPending(const std::filesystem::path& file);
/// How the new file of a rekey of `file` to `password` stands beside it.
enum class Rekey {
    None,    ///< none that opens with `password` (a regular file, never a link)
    Pending, ///< one holding the rows `file` holds (a board database with the shipped key or
             ///< none, which a rekey starts from), the administrator's password aside, or the
             ///< data of a `file` that is gone (missing or empty): completeRekey puts it in place
    Stale,   ///< one made from another database: one made or copied there since, or one written
             ///< to since; never put in place
};
/// Throws std::runtime_error where the database or the new file cannot be read for another
/// reason than its key (a link beside it, a lock held): that tells nothing of the new file.
Rekey rekeyWith(const std::filesystem::path& file, std::string_view password);
/// Moves a stale new file of a rekey of `file` aside, under a name of its own beside it
/// ("bvs2k.mdb.rekey.stale", ".stale2", ...) that no later run writes, and gives that name.
std::filesystem::path setRekeyAside(const std::filesystem::path& file);
/// Removes the files SQLite keeps beside the database `file` (write-ahead log, shared memory,
/// rollback journal), left by a database that is gone: SQLite would read them into a new file
/// of that name.
void removeLeftLogs(const std::filesystem::path& file);
/// Whether the database `file` exists and opens with `password`: a file with a key when
/// `password` is one, a plain file when it is empty. A plain file opens whatever password is
/// given (as Jet opens a database without one), so it never counts as opening with a key.
bool opensWith(const std::filesystem::path& file, std::string_view password);
/// Whether `file` opens with `password` as opensWith tells and holds the board's table of users:
/// a board database, not any SQLite file.
bool isBoardDatabase(const std::filesystem::path& file, std::string_view password);
/// opensWith, or isBoardDatabase when `board`, that raises the engine's dao::Error where the file
/// cannot be read for another reason than its key (a link beside it, a lock held, a fault of the
/// disk), which tells nothing of its key.
bool opensWithOrRaises(const std::filesystem::path& file, std::string_view password, bool board);
/// Whether the main database `file` is missing: no file there, or an empty one, which holds
/// nothing and which no key opens (a file of another kind there is not missing).
bool mainDatabaseMissing(const std::filesystem::path& file);
/// Writes the database `file` by `build` into a file beside it, then moves that into place, so
/// that a failure never leaves a half-made database under the name and the file replaced is
/// kept until the new one is complete; the log files the old one left go first.
void writeDatabase(const std::filesystem::path& file,
                   const std::function<void(const std::filesystem::path&)>& build);
/// Writes a fresh, empty archive database to `file`, which must not exist.
void createArchiveDatabase(const std::filesystem::path& file);

} // namespace bvs::shipdb
