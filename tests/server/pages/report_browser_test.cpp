// The reports in a real browser: headless Chromium logs in as a viewer of level 4, changes the
// viewer's status twice on the board (which writes two log rows), opens the date-range form from
// the board's reports menu, submits it and gets the log report of the range. Skipped where
// Chromium or Node is not installed.
#include "board_support.h"

namespace {

using bvs::test::BoardServer;
using bvs::test::runProcess;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(BoardServer, HeadlessChromiumRunsTheDateRangeReportFromTheMenu) {
    const std::string chromium = readyForBrowser();
    if (chromium.empty()) GTEST_SKIP() << "chromium or node is not installed";
    // Finn (user 5, group 2) runs reports at level 4.
    dbMain->Execute("UPDATE usertable SET supassword = 'finn-pw', slastipaddress = ' ', "
                    "iusecuritylevel = 4 WHERE iuserid = 5");

    const std::string support = std::string(BVS_SOURCE_DIR) + "/tests/server/support/";
    const auto walk = runProcess("node", {support + "browser_walk.js", chromium,
                                          "http://127.0.0.1:" + std::to_string(port), "Finnl",
                                          "finn-pw", "5", support + "report_walk.js"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err;
    const std::string& out = walk.out;
    EXPECT_TRUE(has(out, "\"title\":\"Brivasta Internet Edition Report DateRange\"")) << out;
    EXPECT_TRUE(has(out, "\"focused\":\"startdate\"")) << out;
    // The two status changes the walk made, at the fixed clock's 5 January 2026, newest first.
    EXPECT_TRUE(has(out, "<b>Master Report Sorted by User and Date</b>")) << out;
    EXPECT_TRUE(has(out, "<td><font size=\\\"1\\\">Young, Finn</font></td><td><font "
                         "size=\\\"1\\\">01/05/2026 14:05</font></td><td><font "
                         "size=\\\"1\\\">Out</font></td><td><font size=\\\"1\\\">Visiting "
                         "\\\"Acme\\\" &lt;Ltd&gt;</font></td>"))
        << out;
    EXPECT_TRUE(has(out, "Checked In")) << out;
}

} // namespace
