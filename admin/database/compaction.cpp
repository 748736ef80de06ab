// Compacting a database file in place. See compaction.h.
#include "database/compaction.h"

#include "dao/dao.h"
#include "shipdb/shipdb.h"
#include "text/sql_names.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace bvs::admin {
namespace fs = std::filesystem;
namespace {

// What the engine leaves beside a database while a connection has it open, or after a crash.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

std::string nameOf(const fs::path& file) {
    return file.filename().string();
}

[[noreturn]] void raiseSystem(const std::string& what, const fs::path& file) {
    throw std::system_error(errno, std::generic_category(), what + " " + nameOf(file));
}

// Brings a file's contents, or a folder's entries, onto the disk.
void syncToDisk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raiseSystem("Cannot open", path);
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    if (!ok) raiseSystem("Cannot write to the disk", path);
}

// Gives `from` the name `to` in one step, replacing `to`.
void renameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        raiseSystem("Cannot rename " + nameOf(from) + " to", to);
}

// Removes a file that this run may have written, with the engine's files beside it.
void removeWritten(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    for (const char* side : kSideFiles)
        fs::remove(file.string() + side, ec);
}

// Raises when the engine's files beside a closed database show that a program has it open.
void ensureNotInUse(const fs::path& database) {
    for (const char* side : kSideFiles)
        if (fs::exists(database.string() + side))
            throw std::runtime_error(nameOf(database) + " is in use by another program (" +
                                     nameOf(database) + side + " is there).");
}

// The engine's integrity check of an open database: empty when it is sound, else what it found.
std::string integrityProblems(dao::Database& db) {
    std::string problems;
    for (auto rs = db.OpenRecordset("PRAGMA integrity_check(10)"); !rs->isEOF(); rs->MoveNext()) {
        const std::string line = rs->Fields(0).Value().text();
        if (line != "ok") problems += (problems.empty() ? "" : "\n") + line;
    }
    return problems;
}

// Every table of an open database with its number of rows, by name.
std::vector<std::pair<std::string, long long>> tableRows(dao::Database& db) {
    std::vector<std::pair<std::string, long long>> out;
    for (auto rs = db.OpenRecordset(
             "SELECT DISTINCT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
         !rs->isEOF(); rs->MoveNext())
        out.emplace_back(rs->Fields(0).Value().text(), 0);
    for (auto& [table, rows] : out)
        rows = db.OpenRecordset("SELECT count(*) FROM " + text::quoteIdent(table))
                   ->Fields(0)
                   .Value()
                   .toLong();
    return out;
}

// Opens the database and makes sure it is sound before anything is written from it.
void checkDatabase(const fs::path& database, std::string_view connect) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(database, false, false, connect);
    if (auto problems = integrityProblems(*db); !problems.empty())
        throw std::runtime_error(nameOf(database) + " is damaged: " + problems);
    ws->Close();
}

// Opens a copy with the database's password and makes sure it is sound and holds every table
// of the database with the same number of rows.
void checkCopy(const fs::path& database, const fs::path& copy, std::string_view connect) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto original = ws->OpenDatabase(database, false, false, connect);
    auto written = ws->OpenDatabase(copy, false, false, connect);
    if (auto problems = integrityProblems(*written); !problems.empty())
        throw std::runtime_error("The copy " + nameOf(copy) + " is damaged: " + problems);
    if (tableRows(*original) != tableRows(*written))
        throw std::runtime_error("The copy " + nameOf(copy) + " does not hold the rows of " +
                                 nameOf(database) + ".");
    ws->Close();
}

} // namespace

CompactionFiles CompactionFiles::primary(const fs::path& folder, std::string_view dbPassword) {
    return {folder / shipdb::kMainFile, folder / "bvsbak.mdb", folder / "bvscomp.mdb",
            ";pwd=" + std::string(dbPassword)};
}

CompactionFiles CompactionFiles::archive(const fs::path& folder) {
    return {folder / shipdb::kArchiveFile, folder / "ARCbak.mdb", folder / "ARCcomp.mdb", {}};
}

fs::path CompactionFiles::unfinishedBackup() const {
    return backup.string() + ".new";
}

void compactDatabaseFile(const CompactionFiles& files, const CompactionHook& beforeStep) {
    const fs::path unfinished = files.unfinishedBackup();
    auto step = [&](CompactionStep s) {
        if (beforeStep) beforeStep(s);
    };
    // How far the run got: what a failure leaves depends on it.
    enum class Stage { Checking, Writing, BackedUp, Replaced } stage = Stage::Checking;
    try {
        checkDatabase(files.database, files.connect);
        ensureNotInUse(files.database);
        // What an interrupted run left: with the database sound, neither is the only copy of
        // anything.
        stage = Stage::Writing;
        removeWritten(files.compacted);
        removeWritten(unfinished);

        step(CompactionStep::Backup);
        dao::BackupDatabase(files.database, unfinished, files.connect);
        syncToDisk(unfinished);
        checkCopy(files.database, unfinished, files.connect);
        step(CompactionStep::PlaceBackup);
        renameOver(unfinished, files.backup);
        stage = Stage::BackedUp;
        syncToDisk(files.backup.parent_path());

        step(CompactionStep::Compact);
        dao::CompactDatabase(files.database, files.compacted, files.connect);
        syncToDisk(files.compacted);
        step(CompactionStep::Check);
        checkCopy(files.database, files.compacted, files.connect);

        step(CompactionStep::Replace);
        ensureNotInUse(files.database);
        renameOver(files.compacted, files.database);
        stage = Stage::Replaced;
        step(CompactionStep::Replaced);
        syncToDisk(files.database.parent_path());
    } catch (const std::exception& e) {
        const std::string db = nameOf(files.database), bak = nameOf(files.backup);
        if (stage == Stage::Replaced)
            throw CompactionFailure("The compaction of " + db + " did not finish: " + e.what() +
                                    "\n\n" + db + " holds the compacted database, " + bak +
                                    " the copy from before the compaction.");
        std::string where;
        if (stage == Stage::Checking) {
            // Nothing was touched, not even what an earlier run left.
            where = "No file was changed.";
            if (fs::exists(files.backup))
                where += " " + bak + " holds the copy from the last compaction.";
            if (fs::exists(files.compacted))
                where += " " + nameOf(files.compacted) + " is left from an interrupted compaction.";
        } else {
            removeWritten(unfinished);
            removeWritten(files.compacted);
            where = db + " was not changed and holds the database.";
            if (stage == Stage::BackedUp)
                where += " " + bak + " holds a copy of it made just now.";
            else if (fs::exists(files.backup))
                where += " " + bak + " still holds the copy from the last compaction.";
        }
        throw CompactionFailure(db + " was not compacted: " + e.what() + "\n\n" + where);
    }
}

} // namespace bvs::admin
