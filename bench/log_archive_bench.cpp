// Measures archiving old status-log rows from an encrypted main database into the archive
// database: the batched archive of the administration program against the same work done one
// row a transaction (an insert, then a delete, each committed on its own), on fresh copies of
// the same files, and prints the time per row of each and their ratio.
//
//   log_archive_bench [ROWS] [PEER_ROWS]   (defaults 10000 and 500; works in a temporary folder)
//
// The row-by-row peer waits for the disk twice a row, so it runs on PEER_ROWS rows only.
#include "database/log_maintenance.h"
#include "dao/dao.h"
#include "shipdb/shipdb.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace dao = bvs::dao;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = ";pwd=bench";
constexpr const char* kCutOff = "2026-03-10 00:00:00";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A folder with a main database holding `rows` old log rows and an empty archive.
void makeFolder(const fs::path& folder, long rows) {
    fs::create_directories(folder);
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->CreateDatabase(folder / bvs::shipdb::kMainFile, kPassword);
    bvs::shipdb::createMainSchema(*db);
    db->Execute("BEGIN");
    for (long i = 0; i < rows; ++i)
        db->Execute("INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, sipaddress, "
                    "sRemarks, sreturn, ddate) VALUES (?, 'First', 'Last', 'In', '10.0.0.1', "
                    "'Remark', 'Soon', '2026-01-15 08:30:00')",
                    {i % 50});
    db->Execute("COMMIT");
    ws->Close();
    bvs::shipdb::createArchiveDatabase(folder / bvs::shipdb::kArchiveFile);
}

// The batched archive; gives its seconds.
double batched(const fs::path& folder) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto main = ws->OpenDatabase(folder / bvs::shipdb::kMainFile, false, false, kPassword);
    auto archive = ws->OpenDatabase(folder / bvs::shipdb::kArchiveFile);
    const auto t = std::chrono::steady_clock::now();
    bvs::admin::archiveOldLogRows(*main, *archive, kCutOff);
    const double s = seconds(t);
    ws->Close();
    return s;
}

// The same rows moved one a transaction; gives its seconds.
double rowByRow(const fs::path& folder) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto main = ws->OpenDatabase(folder / bvs::shipdb::kMainFile, false, false, kPassword);
    auto archive = ws->OpenDatabase(folder / bvs::shipdb::kArchiveFile);
    const auto t = std::chrono::steady_clock::now();
    for (auto rs = main->OpenRecordset("SELECT logid, sFirstName, sLastName, sstatus, sipaddress, "
                                       "sRemarks, sreturn, ddate FROM log WHERE ddate <= ?",
                                       {std::string(kCutOff)});
         !rs->isEOF(); rs->MoveNext()) {
        std::vector<dao::Variant> values;
        for (int i = 1; i < rs->FieldCount(); ++i)
            values.push_back(rs->Fields(i).Value());
        archive->Execute("INSERT INTO log (sFirstName, sLastName, sstatus, sipaddress, sRemarks, "
                         "sreturn, ddate) VALUES (?, ?, ?, ?, ?, ?, ?)",
                         values);
        main->Execute("DELETE FROM log WHERE logid = ?", {rs->Fields(0).Value()});
    }
    const double s = seconds(t);
    ws->Close();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 10000;
    const long peerRows = argc > 2 ? std::atol(argv[2]) : 500;
    if (rows <= 0 || peerRows <= 0) {
        std::fprintf(stderr, "usage: log_archive_bench [ROWS] [PEER_ROWS]\n");
        return 2;
    }
    std::string tmpl = (fs::temp_directory_path() / "bvs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    // The settings the engine may read stay in the temporary folder.
    ::setenv("BVS_MACHINE", (root / "machine").c_str(), 1);

    makeFolder(root / "batched", rows);
    const double batchedSeconds = batched(root / "batched");
    makeFolder(root / "peer", peerRows);
    const double peerSeconds = rowByRow(root / "peer");

    const double batchedPerRow = batchedSeconds / static_cast<double>(rows);
    const double peerPerRow = peerSeconds / static_cast<double>(peerRows);
    std::printf("archive in batches of %ld: %ld rows in %.3f s (%.1f us a row)\n",
                bvs::admin::kLogBatchRows, rows, batchedSeconds, batchedPerRow * 1e6);
    std::printf("one row a transaction:  %ld rows in %.3f s (%.1f us a row)\n", peerRows,
                peerSeconds, peerPerRow * 1e6);
    std::printf("row by row takes %.0f times as long a row\n", peerPerRow / batchedPerRow);
    fs::remove_all(root);
    return 0;
}
