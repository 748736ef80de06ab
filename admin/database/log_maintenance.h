// The status log's upkeep: deleting the old rows of the main database's `log` table, or moving
// them into the archive database `archive.mdb`, and the maintenance session those operations
// (and the administrator recovery) work in.
//
// A row is old when its `ddate` is not later than the cut-off, the midnight that starts the day
// chosen in the form's calendar; a row without a date is never old. Both operations work in
// transactions of a few hundred rows, so that thousands of rows take a moment rather than a
// minute, and a failure keeps what the finished transactions did. The archive commits each
// batch in the archive before it deletes the same rows from the main database, so that an
// interruption leaves every row in at least one of the two.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bvs::dao {
class Database;
class Workspace;
} // namespace bvs::dao

namespace bvs::admin {

/// Rows handled in one transaction.
inline constexpr long kLogBatchRows = 500;

/// Reports how far an operation is: rows done of the rows it began with.
using LogProgress = std::function<void(long done, long total)>;

/// A session of the engine for one maintenance operation: a new workspace of its own for the
/// engine's user "admin", with the main database of the program folder open in it. Ending the
/// session closes the workspace and everything opened in it.
class MaintenanceSession {
  public:
    /// Opens bvs2k.mdb of `folder` with the database password; throws dao::Error (3024 missing
    /// file, 3031 wrong password).
    MaintenanceSession(const std::filesystem::path& folder, std::string_view dbPassword);
    ~MaintenanceSession();
    MaintenanceSession(const MaintenanceSession&) = delete;
    MaintenanceSession& operator=(const MaintenanceSession&) = delete;

    dao::Database& main() { return *main_; }
    /// Opens archive.mdb of the program folder in the same session (it has no password).
    dao::Database& openArchive();
    /// Closes the workspace; the databases are closed from then on.
    void close();

  private:
    std::filesystem::path folder_;           ///< the program folder
    std::shared_ptr<dao::Workspace> ws_;     ///< the session's own workspace
    std::shared_ptr<dao::Database> main_;    ///< bvs2k.mdb
    std::shared_ptr<dao::Database> archive_; ///< archive.mdb, once opened
};

/// The archive's `log` table does not have the main table's columns.
class ArchiveMismatch : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The cut-off of a chosen day, as the engine writes date-times: "YYYY-MM-DD 00:00:00".
std::string logCutOff(std::chrono::year_month_day day);

/// The number of old rows in the `log` table.
long countOldLogRows(dao::Database& main, std::string_view cutOff);

/// Deletes the old rows of the `log` table, a batch a transaction; gives how many.
long deleteOldLogRows(dao::Database& main, std::string_view cutOff,
                      const LogProgress& progress = {});

/// Moves the old rows of the main database's `log` table into the archive's, a batch a
/// transaction: the archive's row gets, by column name, the values of the third to the last
/// column; its first two columns (the row's own key and the user id) take the archive's own
/// defaults. Raises ArchiveMismatch, before it moves anything, when the two tables' columns
/// differ in name or order. Gives how many rows moved.
long archiveOldLogRows(dao::Database& main, dao::Database& archive, std::string_view cutOff,
                       const LogProgress& progress = {});

} // namespace bvs::admin
