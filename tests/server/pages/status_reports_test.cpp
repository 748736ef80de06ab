// The status reports and user lists over loopback sockets: who is in each, their titles and
// order, the cells, the empty answer and the rights.
#include "report_support.h"

namespace {

using bvs::test::cell;
using bvs::test::expectInOrder;
using bvs::test::golden;
using bvs::test::kGil;
using bvs::test::kKim;
using bvs::test::messageOf;
using bvs::test::Reply;
using bvs::test::reportRows;
using bvs::test::ReportServer;

constexpr const char* kReports[] = {"00000018", "00000019", "00000020",
                                    "00000022", "00000023", "00000024"};

TEST_F(ReportServer, StatusReportsMembersAndTitles) {
    // Eve's group is gone: she stays in the reports that do not go by group.
    dbMain->Execute("UPDATE usertable SET iugroup = 99 WHERE iuserid = 4");
    struct Case {
        const char* page;
        const char* title;
        bool byGroup;
    };
    const Case cases[] = {
        {"00000018", "Status Report by User", false},
        {"00000019", "Status Report by Status", false},
        {"00000020", "Status Report by Group ", true},
        {"00000022", "Master User List", false},
        {"00000023", "Master User List by Level", false},
        {"00000024", "Master User List by Group", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Reply reply = get(std::string(c.page) + ".htm", kKim);
        EXPECT_TRUE(reply.has(std::string("<b>") + c.title + "</b>"));
        // Ann, Carl, Dora, Finn, Gil, Hal, and Eve unless the report goes by group; never Ida
        // (status code without a row), Jon (no status row), Kim and Lou (no status row).
        EXPECT_EQ(reply.has("Stone, Eve"), !c.byGroup);
        for (const char* absent : {"Hidden", "Nostatus", "Viewer"})
            EXPECT_FALSE(reply.has(absent)) << absent;
        EXPECT_EQ(reportRows(reply), c.byGroup ? 6 : 7);
    }
    // The user lists show a single blank for the missing group.
    EXPECT_TRUE(get("00000022.htm", kKim)
                    .has(cell("Stone, Eve") + cell("1") + cell("555-0100") + cell(" ") + cell(" ") +
                         "</tr>"));
}

TEST_F(ReportServer, StatusReportsOrder) {
    // Two users named Brown: by first name within the last name.
    dbMain->Execute("UPDATE usertable SET sulastname = 'Brown' WHERE iuserid = 4");
    expectInOrder(get("00000018.htm", kKim).body,
                  {cell("Adams, Carl"), cell("Brown, Ann"), cell("Brown, Eve"), cell("Clark, Dora"),
                   cell("Moss, Hal"), cell("Young, Finn"), cell("Zed, Gil")});
    // By status code, out (0) first; by level; by group, the group in its own column.
    expectInOrder(get("00000019.htm", kKim).body,
                  {cell("Brown, Ann"), cell("Young, Finn"), cell("Clark, Dora"),
                   cell("Adams, Carl"), cell("Moss, Hal"), cell("Zed, Gil"), cell("Brown, Eve")});
    expectInOrder(get("00000023.htm", kKim).body,
                  {cell("Brown, Ann") + cell("1"), cell("Adams, Carl") + cell("2"),
                   cell("Zed, Gil") + cell("3"), cell("Moss, Hal") + cell("6")});
    expectInOrder(get("00000020.htm", kKim).body,
                  {cell("Sales") + cell("Adams, Carl"), cell("Sales") + cell("Clark, Dora"),
                   cell("Support") + cell("Moss, Hal")});

    serverSettings.Lastfirst = false;
    expectInOrder(get("00000022.htm", kKim).body,
                  {cell("Ann Brown"), cell("Carl Adams"), cell("Dora Clark"), cell("Eve Brown"),
                   cell("Finn Young")});
    expectInOrder(get("00000024.htm", kKim).body,
                  {cell("Ann Brown"), cell("Eve Brown"), cell("Finn Young"), cell("Gil Zed")});
}

TEST_F(ReportServer, StatusReportCells) {
    dbMain->Execute("UPDATE usertable SET suphone = '' WHERE iuserid = 1");
    dbMain->Execute("UPDATE status SET dTimeStamp = NULL WHERE iuserid = 5");
    dbMain->Execute("UPDATE usertable SET sufirstname = NULL WHERE iuserid = 6");
    const Reply status = get("00000018.htm", kKim);
    // Carl's Null remark is blank; Dora's remark and return come back escaped.
    EXPECT_TRUE(status.has(cell("Adams, Carl") + cell("In") + cell(" ") + cell(" ") +
                           cell("06/03/2004 14:05")));
    EXPECT_TRUE(status.has(cell("Clark, Dora") + cell("Meeting") + cell("Fri&#39;s") +
                           cell("&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; \\&#39; x")));
    EXPECT_FALSE(status.has("<b>bold</b>"));
    // A Null time stamp and a Null name give blank cells instead of ending the report.
    EXPECT_TRUE(
        status.has(cell("Young, Finn") + cell("Out") + cell("Mon") + cell("Away") + cell(" ")));
    EXPECT_TRUE(status.has("<tr>" + cell(" ") + cell("In")));
    // An empty telephone is a single blank; the e-mail address is escaped.
    dbMain->Execute("UPDATE usertable SET semailaddress = '<a@x>' WHERE iuserid = 1");
    EXPECT_TRUE(
        get("00000022.htm", kKim)
            .has(cell("Brown, Ann") + cell("1") + cell(" ") + cell("&lt;a@x&gt;") + cell("Sales")));
}

TEST_F(ReportServer, StatusReportsEmptyAndRefused) {
    for (const char* page : kReports) {
        SCOPED_TRACE(page);
        EXPECT_EQ(messageOf(get(std::string(page) + ".htm", kGil)), "Permission denied");
    }
    // Only Kim, the viewer, is left, and Kim has no status row.
    dbMain->Execute("DELETE FROM usertable WHERE iuserid <> 10");
    for (const char* page : kReports) {
        SCOPED_TRACE(page);
        EXPECT_EQ(messageOf(get(std::string(page) + ".htm", kKim)), "No activity logged");
    }
}

TEST_F(ReportServer, StatusReportGoldens) {
    EXPECT_EQ(get("00000020.htm", kKim).body, golden("status_by_group_report.txt"));
    EXPECT_EQ(get("00000022.htm", kKim).body, golden("master_user_list.txt"));
}

} // namespace
