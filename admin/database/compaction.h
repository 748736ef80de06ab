// Compacting a database file in place without ever leaving fewer good copies than before.
//
// The database is the board's only record, so the steps are ordered such that at every moment,
// a crash included, the database's own name holds a complete database:
//   1. The database must open with its password and pass the engine's integrity check, and no
//      other program may hold it (a write-ahead log or journal left after it was closed).
//      Leftovers of an interrupted run (the compacted file, an unfinished backup) go.
//   2. The backup is made through the engine's online backup (a raw copy could take in a
//      half-done transaction) under a name of its own, synced, checked, and only then renamed
//      over the old backup: the old backup stays until the new one is complete.
//   3. The compacted file is written beside the database, synced, opened and checked (the
//      integrity check, and every table with the database's number of rows), and only then
//      renamed over the database; the rename is atomic and the folder is synced after it.
// A step that fails removes what the run wrote and leaves the database as it was; the failure's
// text says which file holds what.
//
// The files are opened, synced and renamed only while this process has no connection to them
// open: closing a file drops the engine's locks of the whole process on it.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bvs::admin {

/// The points between the steps of a compaction, at which a caller is called before the step.
enum class CompactionStep {
    Backup,      ///< before the backup is written
    PlaceBackup, ///< the backup is written and checked, before it takes the backup's name
    Compact,     ///< the backup is in place, before the compacted file is written
    Check,       ///< the compacted file is written, before it is checked
    Replace,     ///< the compacted file is checked, before it is renamed over the database
    Replaced,    ///< the compacted file is the database, before the folder is synced
    Restart,     ///< the database is compacted, before the service is started again
};

/// The files of one compaction.
struct CompactionFiles {
    std::filesystem::path database;  ///< the database, compacted in place
    std::filesystem::path backup;    ///< its copy from before the compaction
    std::filesystem::path compacted; ///< the compacted file, until it replaces the database
    std::string connect;             ///< the connect text: ";pwd=" and the password, or empty

    /// bvs2k.mdb, bvsbak.mdb and bvscomp.mdb of `folder`, with the database password.
    static CompactionFiles primary(const std::filesystem::path& folder,
                                   std::string_view dbPassword);
    /// archive.mdb, ARCbak.mdb and ARCcomp.mdb of `folder`, without a password.
    static CompactionFiles archive(const std::filesystem::path& folder);
    /// Where a new backup is written before it takes the backup's name.
    std::filesystem::path unfinishedBackup() const;
};

/// A compaction that did not finish. Its text says why, and which file holds what.
class CompactionFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Called before each step; it may throw to stop the compaction there (the caller's own last
/// checks, and the faults of the tests).
using CompactionHook = std::function<void(CompactionStep)>;

/// Compacts `files.database` in place, keeping its password, with the backup beside it (see
/// the head of this file). Throws CompactionFailure.
void compactDatabaseFile(const CompactionFiles& files, const CompactionHook& beforeStep = {});

} // namespace bvs::admin
