// The address lookup report and the archive report over loopback sockets: the newest 600
// addresses, the archive's row limit, that the archive is closed after every request and may be
// replaced between two, and the rights.
#include "report_support.h"

#include "state/activity.h"

#include <fstream>
#include <iterator>
#include <tuple>

namespace {

using bvs::test::cell;
using bvs::test::golden;
using bvs::test::kHal;
using bvs::test::kLou;
using bvs::test::LogRow;
using bvs::test::messageOf;
using bvs::test::openDescriptors;
using bvs::test::Reply;
using bvs::test::reportRows;
using bvs::test::ReportServer;

TEST_F(ReportServer, AddressReportShowsTheNewest600) {
    // The viewer's own address is not recorded, so that the table holds only the rows below.
    serverSettings.logip = false;
    dbMain->Execute("DELETE FROM iplookup");
    // 700 addresses a minute apart, and one older row without a time.
    dbMain->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                    "INSERT INTO iplookup (sipaddress, sresolved, dIptime) SELECT '10.0.' || "
                    "(i / 256) || '.' || (i % 256), 'host' || i, datetime('2006-01-05 "
                    "00:00:00', '+' || i || ' minutes') FROM n");
    dbMain->Execute("INSERT INTO iplookup (sipaddress, sresolved, dIptime) VALUES ('10.9.9.9', "
                    "'untimed', NULL)");
    const Reply report = get("00000033.htm", kHal);
    EXPECT_EQ(reportRows(report), 600);
    EXPECT_FALSE(report.has("1500"));
    // Newest first: host700 (11:40) down to host101; host100 and the untimed row are cut off.
    const size_t newest = report.body.find(cell("host700"));
    const size_t oldest = report.body.find(cell("host101"));
    ASSERT_NE(oldest, std::string::npos);
    EXPECT_LT(newest, oldest);
    EXPECT_FALSE(report.has(cell("host100")));
    EXPECT_FALSE(report.has("untimed"));

    // With room for it, the row without a time comes last.
    dbMain->Execute("DELETE FROM iplookup WHERE sresolved <> 'untimed' AND sresolved <> 'host5'");
    const Reply few = get("00000033.htm", kHal);
    ASSERT_TRUE(few.has("untimed"));
    EXPECT_LT(few.body.find(cell("host5")), few.body.find("untimed"));
}

TEST_F(ReportServer, AddressReportCellsAndGolden) {
    serverSettings.logip = false;
    dbMain->Execute("DELETE FROM iplookup");
    for (auto [address, host, time] :
         {std::tuple<const char*, bvs::dao::Variant, bvs::dao::Variant>{" 10.0.0.1 ", "pc1.example",
                                                                        "2006-01-05 15:07:09"},
          {"10.0.0.2", "", "2006-01-05 00:00:00"},
          {"10.0.0.3", nullptr, "2006-01-04 09:05:00"},
          {"10.0.0.4", "<b>x</b>", nullptr}})
        dbMain->Execute("INSERT INTO iplookup (sipaddress, sresolved, dIptime) VALUES (?, ?, ?)",
                        {address, host, time});
    // The address trimmed; an empty or Null host and a Null time blank; midnight the date alone.
    EXPECT_EQ(get("00000033.htm", kHal).body, golden("address_report.txt"));
    dbMain->Execute("DELETE FROM iplookup");
    EXPECT_EQ(messageOf(get("00000033.htm", kHal)), "No activity logged");
}

TEST_F(ReportServer, NewAddressesShowAtOnceAndAreWrittenWithTheTimeFirstSeen) {
    dbMain->Execute("DELETE FROM iplookup");
    dbMain->Execute("INSERT INTO iplookup (sipaddress, sresolved, dIptime) VALUES "
                    "('10.0.0.1', ' ', '2006-01-05 15:07:09'), ('10.0.0.2', ' ', NULL)");
    get("00000036.htm", "127.0.3.3");
    const auto stored = [&] {
        return dbMain->OpenRecordset("SELECT count(*) FROM iplookup")->Fields(0).Value().toLong();
    };
    // Not written yet, but the report shows the new addresses by their time, the stored rows
    // after them.
    EXPECT_EQ(stored(), 2);
    const Reply report = get("00000033.htm", kHal);
    bvs::test::expectInOrder(report.body,
                             {cell("127.0.3.3"), cell(kHal), cell("10.0.0.1"), cell("10.0.0.2")});

    writeActivity();
    EXPECT_EQ(stored(), 4);
    auto rs = dbMain->OpenRecordset("SELECT * FROM iplookup WHERE sipaddress = '127.0.3.3'");
    ASSERT_FALSE(rs->isEOF());
    EXPECT_EQ(rs->Fields("sresolved").Value().text(), " ");
    EXPECT_EQ(rs->Fields("dIptime").Value(), bvs::dao::Variant::dateTime(fixedNow));
    EXPECT_EQ(reportRows(get("00000033.htm", kHal)), 4);
}

TEST_F(ReportServer, ArchiveRowLimitAndClosedAfterEveryAnswer) {
    const char* limit =
        "This report has returned more than 1500 records please refine your search criteria";
    struct Case {
        int rows;
        std::string message; // empty: a page of that many rows
    };
    for (const Case& c : {Case{0, "No logged activity"}, Case{1500, ""}, Case{1501, limit}}) {
        SCOPED_TRACE(c.rows);
        {
            auto ws = bvs::dao::CreateWorkspace("", "admin", "");
            auto archive = newArchive(*ws);
            if (c.rows > 0) addLogRows(c.rows, archive.get());
            ws->Close();
        }
        const Reply reply = get("00000034.htm", kHal);
        if (c.message.empty()) {
            EXPECT_EQ(reportRows(reply), c.rows);
            EXPECT_TRUE(reply.has("<b>Master Archive Report Sorted by User and Date</b>"));
        } else {
            EXPECT_EQ(messageOf(reply), c.message);
        }
        EXPECT_EQ(openDescriptors(archivePath()), 0);
    }
}

TEST_F(ReportServer, ArchiveReplacedBetweenRequestsAndOrderedByName) {
    auto fill = [&](std::initializer_list<LogRow> rows) {
        auto ws = bvs::dao::CreateWorkspace("", "admin", "");
        auto archive = newArchive(*ws);
        for (const LogRow& row : rows)
            addLog(row, archive.get());
        ws->Close();
    };
    fill({{1, "Brown", "Ann", "In", "first archive", "2005-03-01 08:00:00"}});
    EXPECT_TRUE(get("00000034.htm", kHal).has(cell("first archive")));

    // The file is replaced while the server runs; the next request reads the new one.
    fill({{2, "Adams", "Carl", "Out", nullptr, "2005-02-01 17:00:00"},
          {5, "Young", "Finn", "In", "<i>finn</i>", "2005-02-02 08:00:00"},
          {2, "Adams", "Carl", "In", "carl-new", "2005-02-03 09:30:00"}});
    Reply report = get("00000034.htm", kHal);
    EXPECT_FALSE(report.has("first archive"));
    EXPECT_EQ(report.body, golden("archive_report.txt"));

    serverSettings.Lastfirst = false;
    report = get("00000034.htm", kHal);
    const size_t carl = report.body.find(cell("Carl Adams"));
    EXPECT_NE(carl, std::string::npos);
    EXPECT_LT(carl, report.body.find(cell("Finn Young")));
}

TEST_F(ReportServer, MissingArchiveFailsTheRequestAndLevel5IsRefused) {
    std::filesystem::remove(archivePath());
    // Level 5 is refused before the archive would be opened.
    for (const char* page : {"00000033.htm", "00000034.htm"})
        EXPECT_EQ(messageOf(get(page, kLou)), "Permission denied") << page;
    // Level 6: the server's failure as its status, and in the server log.
    const Reply reply = get("00000034.htm", kHal);
    EXPECT_EQ(reply.head.rfind("HTTP/1.1 500 Internal Server Error", 0), 0u) << reply.head;
    std::ifstream file(folder / "BVS.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("error #3024"), std::string::npos) << log;
}

} // namespace
