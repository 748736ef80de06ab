// The status-log reports and the date-range form over loopback sockets: the row limit, the
// range bounds, the order and group headings, the rights, the cells and the report time form.
#include "report_support.h"

#include "pages/report_frame.h"

#include <functional>
#include <map>

namespace {

using bvs::dao::Variant;
using bvs::test::cell;
using bvs::test::expectInOrder;
using bvs::test::golden;
using bvs::test::kGil;
using bvs::test::kHal;
using bvs::test::kKim;
using bvs::test::kLou;
using bvs::test::LogRow;
using bvs::test::messageOf;
using bvs::test::occurrences;
using bvs::test::Reply;
using bvs::test::reportRows;
using bvs::test::ReportServer;

constexpr const char* kLimitText =
    "This report has returned more than 1500 records please refine your search criteria";
constexpr const char* kNoActivityForUser = "No logged activity for this user";

TEST_F(ReportServer, LogReportsRowLimit) {
    struct Report {
        std::string name;
        std::function<Reply()> run;
        std::string emptyText;
    };
    const Report reports[] = {
        {"21", [&] { return get("00000021.htm", kKim); }, kNoActivityForUser},
        {"26", [&] { return get("000000261.htm", kKim); }, kNoActivityForUser},
        {"27", [&] { return get("00000027.htm", kKim); }, "No logged activity "},
        {"dslrua", [&] { return rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslrua"); },
         kNoActivityForUser},
        {"dslre2", [&] { return rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslre2"); },
         "No logged activity "},
    };
    int written = 0;
    for (int count : {0, 1500, 1501}) {
        if (count > written) addLogRows(count - written);
        written = count;
        for (const Report& r : reports) {
            SCOPED_TRACE(r.name + " with " + std::to_string(count) + " rows");
            const Reply reply = r.run();
            if (count == 0) {
                EXPECT_EQ(messageOf(reply), r.emptyText);
            } else if (count == 1500) {
                EXPECT_EQ(reportRows(reply), 1500);
                EXPECT_FALSE(reply.has(kLimitText));
            } else {
                EXPECT_EQ(messageOf(reply), kLimitText);
                EXPECT_EQ(reportRows(reply), 0);
            }
        }
    }
}

TEST_F(ReportServer, ReportsOnALongHistoryWorkOnlyThroughTheirRows) {
    // Every report with a limit, the address report and the archive report, once on long tables
    // and once each table has grown by as much again outside the rows the reports show: the
    // database's work for each report stays the same, so none reads or sorts a whole table to
    // find its rows, or to find that there are too many.
    constexpr int kRows = 8000;
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    auto archive = newArchive(*ws);
    ws->Close();
    // Log rows of Ann (user 1) and Carl (user 2, both group 1), one a second from `from` on;
    // addresses a minute apart up to `from`; archive rows.
    const auto grow = [&](const char* from) {
        addLogRows(kRows, nullptr, from, 2);
        dbMain->Execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO iplookup (sipaddress, sresolved, dIptime) SELECT '10.' || i, ' ', "
            "datetime(?, '-' || i || ' minutes') FROM n",
            {kRows, from});
        auto archiveWs = bvs::dao::CreateWorkspace("", "admin", "");
        auto db = archiveWs->OpenDatabase(archivePath());
        addLogRows(kRows, db.get());
        archiveWs->Close();
    };
    addLog({5, "Young", "Finn", "In", "finn", "2006-01-05 10:00:00"});
    addLog({5, "Young", "Finn", "Out", "finn-later", "2006-01-05 11:00:00"});
    struct Report {
        std::string name;
        std::function<Reply()> run;
        int rows; // 0: the limit message
    };
    const Report reports[] = {
        {"21", [&] { return get("00000021.htm", kKim); }, 0},
        {"27", [&] { return get("00000027.htm", kKim); }, 0},
        {"26 of Ann", [&] { return get("000000261.htm", kKim); }, 0},
        {"26 of Finn", [&] { return get("000000265.htm", kHal); }, 2},
        {"dslrua, a year", [&] { return rangeReport("1%2F1%2F2006", "1%2F1%2F2007", "dslrua"); },
         0},
        {"dslre2, a year", [&] { return rangeReport("1%2F1%2F2006", "1%2F1%2F2007", "dslre2"); },
         0},
        // The rows of the first day from 01:00:00 to 01:10:00, both ends included.
        {"dslrua, ten minutes",
         [&] { return rangeReport("1%2F5%2F2006+01%3A00", "1%2F5%2F2006+01%3A10", "dslrua"); },
         601},
        {"dslre2, ten minutes",
         [&] { return rangeReport("1%2F5%2F2006+01%3A00", "1%2F5%2F2006+01%3A10", "dslre2"); },
         601},
        {"33", [&] { return get("00000033.htm", kHal); }, 600},
        {"34", [&] { return get("00000034.htm", kHal); }, 0},
    };
    std::map<std::string, std::uint64_t> work;
    for (const char* from : {"2006-01-05 00:00:00", "2006-03-01 00:00:00"}) {
        grow(from);
        for (const Report& r : reports) {
            SCOPED_TRACE(r.name + " from " + from);
            r.run(); // statements and pages prepared once
            const std::uint64_t before = bvs::dao::engineCounts().steps;
            const Reply reply = r.run();
            const std::uint64_t steps = bvs::dao::engineCounts().steps - before;
            if (r.rows == 0) {
                EXPECT_EQ(messageOf(reply), kLimitText);
            } else {
                EXPECT_EQ(reportRows(reply), r.rows);
            }
            // A little room for what else the request reads (its viewer, the pages' texts).
            if (work.count(r.name)) {
                EXPECT_LT(steps, work[r.name] + kRows / 4);
            }
            work[r.name] = steps;
        }
    }
}

TEST_F(ReportServer, DateRangeBoundsAndDeletedUsers) {
    const LogRow rows[] = {
        {1, "Brown", "Ann", "In", "before", "2006-01-04 23:59:59"},
        {1, "Brown", "Ann", "In", "start", "2006-01-05 00:00:00"},
        {1, "Brown", "Ann", "Out", "noon", "2006-01-05 12:00:00"},
        {5, "Young", "Finn", "In", "endmidnight", "2006-01-06 00:00:00"},
        {5, "Young", "Finn", "Out", "after", "2006-01-06 00:00:01"},
        {77, "Gone", "Old", "In", "deleted", "2006-01-05 10:00:00"}, // no user row holds 77
    };
    for (const LogRow& row : rows)
        addLog(row);
    struct Case {
        std::string name;
        Reply reply;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"dslrua 1/5-1/6",
         rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslrua"),
         {"start", "noon", "endmidnight", "deleted"}},
        {"dslre2 1/5-1/6",
         rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslre2"),
         {"start", "noon", "endmidnight"}},
        {"dslrua 1/6-1/6",
         rangeReport("01%2F06%2F2006", "01%2F06%2F2006", "dslrua"),
         {"endmidnight"}},
        // Times after the dates, as a browser sends them: the bounds are those moments.
        {"dslrua 1/5 12:00-1/6 0:00:01",
         rangeReport("01%2F05%2F2006+12%3A00", "01%2F06%2F2006+00%3A00%3A01", "dslrua"),
         {"noon", "endmidnight", "after"}},
        {"21", get("00000021.htm", kKim), {"before", "start", "noon", "endmidnight", "after"}},
        {"27", get("00000027.htm", kKim), {"before", "start", "noon", "endmidnight", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const LogRow& row : rows) {
            const bool listed =
                std::find(c.listed.begin(), c.listed.end(), row.remarks.text()) != c.listed.end();
            EXPECT_EQ(c.reply.has(cell(row.remarks.text())), listed) << row.remarks.text();
        }
        EXPECT_EQ(reportRows(c.reply), static_cast<int>(c.listed.size()));
    }
    EXPECT_EQ(messageOf(rangeReport("1%2F7%2F2006", "1%2F7%2F2006", "dslrua")), kNoActivityForUser);
}

TEST_F(ReportServer, LogReportOrderAndGroupHeadings) {
    addLog({1, "Brown", "Ann", "In", "ann-old", "2006-01-05 08:00:00"});
    addLog({1, "Brown", "Ann", "Out", "ann-new", "2006-01-05 17:00:00"});
    addLog({2, "Adams", "Carl", "In", "carl-tie", "2006-01-05 09:00:00"});
    addLog({1, "Brown", "Ann", "In", "ann-tie", "2006-01-05 09:00:00"});
    addLog({5, "Young", "Finn", "In", "finn", "2006-01-05 10:00:00"});
    const std::string sales = "<tr><td bgcolor=\"dcdcdc\"><b>Sales</b></td>";
    const std::string support = "<tr><td bgcolor=\"dcdcdc\"><b>Support</b></td>";

    // Lastfirst on: by last name, newest first; groups by description, ties by last name.
    expectInOrder(get("00000021.htm", kKim).body,
                  {cell("Adams, Carl"), cell("Brown, Ann"), cell("ann-new"), cell("ann-tie"),
                   cell("ann-old"), cell("Young, Finn")});
    Reply byGroup = get("00000027.htm", kKim);
    expectInOrder(byGroup.body, {sales, cell("ann-new"), cell("carl-tie"), cell("ann-tie"),
                                 cell("ann-old"), support, cell("finn")});
    EXPECT_EQ(occurrences(byGroup.body, "bgcolor=\"dcdcdc\"><b>"), 2);

    // Lastfirst off: by first name, first name first; page 27 still breaks ties by last name,
    // its range twin by first name.
    serverSettings.Lastfirst = false;
    expectInOrder(get("00000021.htm", kKim).body,
                  {cell("Ann Brown"), cell("ann-new"), cell("Carl Adams"), cell("Finn Young")});
    expectInOrder(get("00000027.htm", kKim).body, {cell("carl-tie"), cell("ann-tie")});
    expectInOrder(rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslre2").body,
                  {cell("ann-tie"), cell("carl-tie")});
    expectInOrder(rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslrua").body,
                  {cell("Ann Brown"), cell("Carl Adams"), cell("Finn Young")});

    // Two groups of one description share one heading, their rows mixed by date.
    dbMain->Execute("UPDATE groups SET sgroupdescription = 'Sales' WHERE igroupid = 2");
    byGroup = get("00000027.htm", kKim);
    EXPECT_EQ(occurrences(byGroup.body, "bgcolor=\"dcdcdc\"><b>"), 1);
    expectInOrder(byGroup.body, {sales, cell("ann-new"), cell("finn"), cell("carl-tie")});
}

TEST_F(ReportServer, LogReportCellsAreEscapedAndNullsBlank) {
    addLog({1, "Brown", "Ann", "<i>In</i>", "<script>alert(1)</script>", "2006-01-05 08:00:00"});
    addLog({1, "Brown", "Ann", "Out", nullptr, "2006-01-05 09:00:00"});
    addLog({1, "Brown", "Ann", "In", "", "2006-01-05 10:00:00"});
    dbMain->Execute("INSERT INTO log (iuserid, sLastName, sFirstName, sstatus, sRemarks, ddate) "
                    "VALUES (1, NULL, 'Ann ', 'In', 'nullname', NULL)");
    const Reply report = get("000000261.htm", kKim);
    EXPECT_FALSE(report.has("<script>alert"));
    EXPECT_FALSE(report.has("<i>In"));
    EXPECT_TRUE(
        report.has(cell("&lt;i&gt;In&lt;/i&gt;") + cell("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(report.has(cell("Out") + cell(" ")));                          // a Null remark
    EXPECT_TRUE(report.has(cell("01/05/2006 10:00") + cell("In") + cell(""))); // an empty one
    // A Null name and a Null date give blank cells instead of ending the report.
    EXPECT_TRUE(report.has("<tr>" + cell(" ") + cell(" ") + cell("In") + cell("nullname")));
    EXPECT_EQ(reportRows(report), 4);
}

TEST_F(ReportServer, ReportRights) {
    addLog({5, "Young", "Finn", "In", "finn", "2006-01-05 10:00:00"});
    addLog({77, "Gone", "Old", "In", "deleted", "2006-01-05 10:00:00"});
    struct Case {
        std::string path;
        const char* from;
        std::string answer; // "denied", or a text the answer holds
    };
    const Case cases[] = {
        {"00000021.htm", kGil, "denied"},
        {"00000027.htm", kGil, "denied"},
        {"00000035.htm", kGil, "denied"},
        {"000000265.htm", kGil, "denied"},
        {"00000021.htm", kKim, cell("finn")},
        {"00000035.htm", kKim, "Date Range Reports"},
        {"000000265.htm", kKim, "denied"}, // Finn is in group 2, Kim in group 1
        {"000000265.htm", kHal, cell("finn")},
        {"0000002677.htm", kKim, "denied"}, // no user row holds 77
        {"0000002677.htm", kLou, "denied"},
        {"0000002677.htm", kHal, cell("deleted")},
        {"0000002678.htm", kHal, std::string(">") + kNoActivityForUser + "<br>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " from " + c.from);
        const Reply reply = get(c.path, c.from);
        if (c.answer == "denied")
            EXPECT_EQ(messageOf(reply), "Permission denied");
        else
            EXPECT_TRUE(reply.has(c.answer));
    }
    EXPECT_EQ(messageOf(rangeReport("1%2F5%2F2006", "1%2F6%2F2006", "dslrua", kGil)),
              "Permission denied");
}

TEST_F(ReportServer, LogReportAndFormGoldens) {
    addLog({1, "Brown", "Ann", "In", "Back at desk", "2006-01-05 08:00:00"});
    addLog({2, "Adams", "Carl", "Out", nullptr, "2006-01-05 15:07:00"});
    addLog({5, "Young", "Finn", "Out", "Client \"Acme\"", "2006-01-04 17:30:00"});
    EXPECT_EQ(get("00000027.htm", kKim).body, golden("log_by_group_report.txt"));
    EXPECT_EQ(get("00000035.htm", kKim).body, golden("date_range_form.txt"));
}

TEST(ReportTime, TwentyFourHourAndTwelveHourClock) {
    struct Case {
        const char* stored;
        bool military;
        const char* shown;
    };
    const Case cases[] = {
        {"2006-01-05 15:07:59", true, "01/05/2006 15:07"},
        {"2006-01-05 15:07:59", false, "01/05/2006 03:07 PM"},
        {"2006-01-05 00:20:00", true, "01/05/2006 00:20"},
        {"2006-01-05 00:20:00", false, "01/05/2006 12:20 AM"},
        {"2006-01-05 12:00:00", false, "01/05/2006 12:00 PM"},
        {"2006-12-31 23:59:00", false, "12/31/2006 11:59 PM"},
    };
    for (const Case& c : cases) {
        serverSettings.MilitaryTime = c.military;
        EXPECT_EQ(formatReportTime(Variant(c.stored)), c.shown) << c.stored << " " << c.military;
    }
    EXPECT_EQ(formatReportTime(Variant()), "");
    serverSettings = ServerSettings{};
}

} // namespace
