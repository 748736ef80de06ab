// The status log's upkeep. See log_maintenance.h.
#include "database/log_maintenance.h"

#include "dao/dao.h"
#include "shipdb/shipdb.h"
#include "text/ascii.h"
#include "text/sql_names.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bvs::admin {
namespace {

// A NULL ddate makes the comparison NULL, so a row without a date never matches.
constexpr const char* kOld = "ddate <= ?";

// The column names of a database's `log` table, in their order; empty without the table.
std::vector<std::string> logColumns(dao::Database& db) {
    // table_info gives one row per column in declared order. A missing table gives no rows, so the
    // list is empty.
    std::vector<std::string> names;
    for (auto rs = db.OpenRecordset("PRAGMA table_info(log)"); !rs->isEOF(); rs->MoveNext())
        names.push_back(rs->Fields("name").Value().text());
    return names;
}

// Both the length and the order must match; names compare without regard to case, so "ID, uid"
// equals "id, UID".
bool sameColumns(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return text::iequals(x, y); });
}

// Joins the names with ", " for the mismatch message; an empty list reads "no log table".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "no log table" : out;
}

// Runs `work` in one transaction of `db`; a failure rolls it back and passes on.
template <typename Work> void inTransaction(dao::Database& db, Work work) {
    // IMMEDIATE takes the write lock at the start, so a database busy with another writer fails
    // before any row changes.
    db.Execute("BEGIN IMMEDIATE");
    try {
        work();
        db.Execute("COMMIT");
    } catch (...) {
        // A failing ROLLBACK is swallowed so that the original exception is the one rethrown.
        try {
            db.Execute("ROLLBACK");
        } catch (const dao::Error&) {
            // A failed COMMIT has rolled the transaction back itself.
        }
        throw;
    }
}

} // namespace

// If opening the main database throws, the object never exists and its destructor does not run, so
// close() is not called for this workspace.
MaintenanceSession::MaintenanceSession(const std::filesystem::path& folder,
                                       std::string_view dbPassword)
    : folder_(folder), ws_(dao::CreateWorkspace("", "admin", "")) {
    main_ = ws_->OpenDatabase(folder / shipdb::kMainFile, false, false,
                              ";pwd=" + std::string(dbPassword));
}

// Closing the workspace also closes main_ and any archive_ opened in it.
MaintenanceSession::~MaintenanceSession() {
    close();
}

// No connect text is passed, since the archive has no password. A second call replaces archive_
// with a new connection.
dao::Database& MaintenanceSession::openArchive() {
    archive_ = ws_->OpenDatabase(folder_ / shipdb::kArchiveFile);
    return *archive_;
}

void MaintenanceSession::close() {
    ws_->Close();
}

// The year is padded to four digits, the month and day to two. The 32 bytes hold even a negative
// five-digit year.
std::string logCutOff(std::chrono::year_month_day day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u 00:00:00", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

// The cut-off is bound as text and compared against ddate with kOld.
long countOldLogRows(dao::Database& main, std::string_view cutOff) {
    auto rs = main.OpenRecordset(std::string("SELECT count(*) FROM log WHERE ") + kOld,
                                 {std::string(cutOff)});
    return static_cast<long>(rs->Fields(0).Value().toLong());
}

long deleteOldLogRows(dao::Database& main, std::string_view cutOff, const LogProgress& progress) {
    // The count is run only when someone takes progress; otherwise total stays 0 and is never
    // reported.
    const long total = progress ? countOldLogRows(main, cutOff) : 0;
    // Each pass deletes at most kLogBatchRows old rows, lowest rowid first, chosen through a rowid
    // subquery.
    const std::string batch = std::string("DELETE FROM log WHERE rowid IN (SELECT rowid FROM log "
                                          "WHERE ") +
                              kOld + " ORDER BY rowid LIMIT " + std::to_string(kLogBatchRows) + ")";
    long deleted = 0;
    for (;;) {
        long n = 0;
        inTransaction(main, [&] { n = main.Execute(batch, {std::string(cutOff)}); });
        // The loop ends at the first empty batch. If old rows are added after the count, deleted
        // can pass total.
        if (n == 0) break;
        deleted += n;
        if (progress) progress(deleted, total);
    }
    return deleted;
}

long archiveOldLogRows(dao::Database& main, dao::Database& archive, std::string_view cutOff,
                       const LogProgress& progress) {
    const std::vector<std::string> columns = logColumns(main);
    const std::vector<std::string> archived = logColumns(archive);
    // The first two columns are skipped, so fewer than three leaves nothing to copy. A missing
    // table on either side gives an empty list and fails here.
    if (columns.size() < 3 || !sameColumns(columns, archived))
        throw ArchiveMismatch("The log table of archive.mdb does not have the columns of the log "
                              "table of bvs2k.mdb, so no row was archived.\n\nbvs2k.mdb: " +
                              listed(columns) + "\narchive.mdb: " + listed(archived));
    // The third to the last column, by name in both tables.
    std::string names, marks;
    // For columns id, uid, ddate, msg this builds names as the quoted ddate and msg, and marks as
    // "?, ?".
    for (size_t i = 2; i < columns.size(); ++i) {
        names += (i > 2 ? ", " : "") + text::quoteIdent(columns[i]);
        marks += i > 2 ? ", ?" : "?";
    }
    // Rows are read by rowid after the last one moved, so each batch picks up where the previous
    // one ended.
    const std::string select = "SELECT rowid, " + names + " FROM log WHERE " + kOld +
                               " AND rowid > ? ORDER BY rowid LIMIT " +
                               std::to_string(kLogBatchRows);
    const std::string insert = "INSERT INTO log (" + names + ") VALUES (" + marks + ")";
    const long total = progress ? countOldLogRows(main, cutOff) : 0;

    long moved = 0;
    long long after = -1; // the last row moved: each batch goes on behind it
    for (;;) {
        std::vector<long long> rowids;
        std::vector<std::vector<dao::Variant>> rows;
        // The whole batch is read, and its recordset closed at the end of the loop, before either
        // transaction writes.
        for (auto rs = main.OpenRecordset(select, {std::string(cutOff), after}); !rs->isEOF();
             rs->MoveNext()) {
            rowids.push_back(rs->Fields(0).Value().toLong());
            std::vector<dao::Variant> values;
            // Field 0 is the rowid, so values start at field 1, in the same order as the insert's
            // placeholders.
            for (int i = 1; i < rs->FieldCount(); ++i)
                values.push_back(rs->Fields(i).Value());
            rows.push_back(std::move(values));
        }
        if (rows.empty()) break;
        // The archive commits first. If the delete then fails, the batch sits in both databases
        // rather than in neither.
        inTransaction(archive, [&] {
            for (const auto& values : rows)
                archive.Execute(insert, values);
        });
        inTransaction(main, [&] {
            for (long long rowid : rowids)
                main.Execute("DELETE FROM log WHERE rowid = ?", {rowid});
        });
        // Rows come in rowid order, so back() is the highest rowid of the batch.
        after = rowids.back();
        moved += static_cast<long>(rows.size());
        if (progress) progress(moved, total);
    }
    return moved;
}

} // namespace bvs::admin
