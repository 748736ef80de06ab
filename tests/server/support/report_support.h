// The reports' test server: the status board's test server (board_support.h) with viewers of
// every report level logged in from their own addresses, and helpers that fill the status log,
// the address table and the archive and count what a report page shows.
#pragma once

#include "board_support.h"

#include <filesystem>
#include <string>
#include <tuple>

namespace bvs::test {

/// The addresses of the report viewers (Gil, level 3, is the board fixture's kGil).
inline constexpr const char* kKim = "127.0.4.1"; ///< user 10, level 4, group 1
inline constexpr const char* kLou = "127.0.5.1"; ///< user 11, level 5, group 1
inline constexpr const char* kHal = "127.0.6.1"; ///< user 7, level 6, group 2

/// A log row as the tests write it.
struct LogRow {
    int userId;
    std::string last, first; ///< stored with the trailing blank the server writes
    std::string status;
    dao::Variant remarks;
    std::string date; ///< "YYYY-MM-DD HH:MM:SS"
};

class ReportServer : public BoardServer {
  protected:
    void SetUp() override {
        BoardServer::SetUp();
        // Kim and Lou have no status row, so the status reports and user lists leave them out.
        for (auto [id, level, first, address] :
             {std::tuple{10, 4, "Kim", kKim}, std::tuple{11, 5, "Lou", kLou}})
            dbMain->Execute("INSERT INTO usertable (iuserid, suserlogin, sufirstname, sulastname, "
                            "iugroup, iusecuritylevel, slastipaddress) VALUES (?, ?, ?, 'Viewer', "
                            "1, ?, ?)",
                            {id, first, first, level, address});
        dbMain->Execute("UPDATE usertable SET slastipaddress = ? WHERE iuserid = 7", {kHal});
    }

    /// Adds a row to the log of `db` (the main database when none is given).
    void addLog(const LogRow& row, dao::Database* db = nullptr) {
        (db ? *db : *dbMain)
            .Execute(
                "INSERT INTO log (iuserid, sLastName, sFirstName, sstatus, sipaddress, "
                "sRemarks, sreturn, ddate) VALUES (?, ?, ?, ?, '127.0.0.1 ', ?, ' ', ?)",
                {row.userId, row.last + " ", row.first + " ", row.status, row.remarks, row.date});
    }

    /// Adds `count` log rows written as Ann Brown to the log of `db` (the main database when
    /// none is given), one a second after `from` (by default 08:00:00 on 5 January 2006): rows
    /// of user 1 (group 1), or of users 1 to `users` in turn, user 2 first.
    void addLogRows(int count, dao::Database* db = nullptr,
                    const std::string& from = "2006-01-05 08:00:00", int users = 1) {
        (db ? *db : *dbMain)
            .Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                     "INSERT INTO log (iuserid, sLastName, sFirstName, sstatus, sipaddress, "
                     "sRemarks, sreturn, ddate) SELECT 1 + i % ?, 'Brown ', 'Ann ', 'In', "
                     "'127.0.0.1 ', 'r' || i, ' ', datetime(?, '+' || i || ' seconds') FROM n",
                     {count, users, from});
    }

    /// A date-range post as the form sends it, from `from`.
    Reply rangeReport(const std::string& start, const std::string& end, const std::string& report,
                      const std::string& from = kKim) {
        return post("00000035.htm",
                    "DateSelect=&startdate=" + start + "&enddate=" + end + "&report=" + report,
                    from);
    }

    /// The path of archive.mdb in the program folder.
    std::filesystem::path archivePath() const { return folder / "archive.mdb"; }

    /// Writes an empty archive (the log table as the shipped archive has it) and opens it for
    /// the test to fill; the caller closes it before the server reads it.
    std::shared_ptr<dao::Database> newArchive(dao::Workspace& ws) {
        std::filesystem::remove(archivePath());
        auto db = ws.CreateDatabase(archivePath());
        shipdb::createArchiveSchema(*db);
        return db;
    }
};

/// A data cell of a report page.
inline std::string cell(const std::string& text) {
    return "<td><font size=1>" + text + "</font></td>";
}

/// The data rows of a report page.
inline int reportRows(const Reply& reply) {
    return occurrences(reply.body, "<tr><td><font size=1>");
}

/// The text a message page carries, between its font tag and the line break after it.
inline std::string messageOf(const Reply& reply) {
    static const std::string open = "size=3 color=Black>";
    const size_t at = reply.body.find(open);
    if (at == std::string::npos) return {};
    const size_t from = at + open.size();
    return reply.body.substr(from, reply.body.find("<br>", from) - from);
}

/// How many descriptors of this process are open on `file`.
inline int openDescriptors(const std::filesystem::path& file) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target == file) ++n;
    }
    return n;
}

} // namespace bvs::test
