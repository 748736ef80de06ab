// Measures the database engine on an encrypted main database of realistic size: opening the
// standing log recordset, walking it while reading every field (what grooming does), and the
// finds that pages make on the users recordset.
//
//   dao_bench [LOG_ROWS] [USERS]      (defaults 100000 and 500; works in a temporary folder)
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

// Uses the steady clock, so changes to the wall clock do not distort the timings.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    // atol gives 0 for text that is not a number, so a bad argument builds no rows of that kind.
    long logRows = argc > 1 ? std::atol(argv[1]) : 100000;
    long users = argc > 2 ? std::atol(argv[2]) : 500;
    std::string tmpl = (fs::temp_directory_path() / "bvs-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl then names the created folder; failure
    // exits with 1.
    if (!::mkdtemp(tmpl.data())) return 1;
    fs::path folder = tmpl;
    {
        auto ws = dao::CreateWorkspace("", "admin", "");
        auto db = ws->CreateDatabase(folder / "bvs2k.mdb", ";pwd=bench");
        bvs::shipdb::createMainSchema(*db);
        // One transaction around every insert, so building the data does not commit row by row.
        db->Execute("BEGIN");
        for (long i = 0; i < users; ++i)
            db->Execute("INSERT INTO usertable (suserlogin, sulastname, sufirstname) "
                        "VALUES (?, ?, 'First')",
                        {"user" + std::to_string(i), "Last" + std::to_string(i)});
        for (long i = 0; i < logRows; ++i)
            db->Execute("INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, sipaddress, "
                        "sRemarks, sreturn, ddate) VALUES (?, 'First ', 'Last ', 'In', "
                        "'10.0.0.1 ', ' ', ' ', '2026-01-01 08:00:00')",
                        {i % (users ? users : 1)});
        db->Execute("COMMIT");

        auto t = std::chrono::steady_clock::now();
        auto log = db->OpenRecordset("Select * from [log] order by [slastname]");
        std::printf("open log recordset (%ld rows): %.3f s\n", logRows, seconds(t));
        t = std::chrono::steady_clock::now();
        long nulls = 0;
        // Reads every field of every row and counts the Nulls, so each read has a result that gets
        // printed.
        for (log->MoveFirst(); !log->isEOF(); log->MoveNext())
            for (int f = 0; f < log->FieldCount(); ++f)
                nulls += log->Fields(f).Value().isNull();
        std::printf("walk and read every field: %.3f s (%ld Null)\n", seconds(t), nulls);

        auto rs = db->OpenRecordset("Select * from [usertable] order by [sulastname]");
        t = std::chrono::steady_clock::now();
        // Cycles the searched id through 1 to users: with 500 users, i = 499 searches for 500 and
        // i = 500 wraps back to 1.
        for (long i = 0; i < 1000; ++i)
            rs->FindFirst("iuserid = ?", {i % users + 1});
        std::printf("1000 finds on %ld users: %.3f s\n", users, seconds(t));
    }
    // Removes the database file along with the folder, so nothing built here is left behind.
    fs::remove_all(folder);
    return 0;
}
