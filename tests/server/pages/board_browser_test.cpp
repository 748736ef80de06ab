// One walk through the board in a real browser: headless Chromium logs in on the login page,
// lands on the group board, whose scripts write the login cookie and show the in/out icons by
// it, clicks the user's own icon to check in, clicks it again and posts the status form.
// Skipped where Chromium or Node is not installed.
#include "board_support.h"

namespace {

using bvs::test::BoardServer;
using bvs::test::runProcess;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(BoardServer, HeadlessChromiumLogsInChecksInAndPostsStatus) {
    const std::string chromium = readyForBrowser();
    if (chromium.empty()) GTEST_SKIP() << "chromium or node is not installed";
    // Finn (user 5, level 2, group 2, out) logs in with a password stored from before hashing.
    dbMain->Execute(
        "UPDATE usertable SET supassword = 'finn-pw', slastipaddress = ' ' WHERE iuserid = 5");

    const auto walk =
        runProcess("node", {std::string(BVS_SOURCE_DIR) + "/tests/server/support/browser_walk.js", chromium,
                            "http://127.0.0.1:" + std::to_string(port), "Finnl", "finn-pw", "5"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err;
    const std::string& out = walk.out;
    // The login page wrote "x"; the board of the user's group wrote the full cookie over it.
    EXPECT_TRUE(has(out, "\"cookie\":\"BVS=x\"")) << out;
    EXPECT_TRUE(has(out, "\"title\":\"Support\"")) << out;
    EXPECT_TRUE(has(out, "\"cookie\":\"BVS=5+2+2\"")) << out;
    EXPECT_TRUE(has(out, "\"icon\":\"00000005|5|.htm|5\"")) << out;
    // After the click the board shows Finn checked in.
    EXPECT_TRUE(has(out, "title=\\\"none\\\" bgcolor=\\\"c1\\\"")) << out;

    // The second click opened the status page with "out" chosen; its post checked Finn out.
    EXPECT_TRUE(has(out, "\"chosen\":\"0\"")) << out;
    EXPECT_TRUE(has(out, "title=\\\"Visiting &quot;Acme&quot; &lt;Ltd&gt;\\\" bgcolor=\\\"c2\\\""))
        << out;

    EXPECT_EQ(statusField(5, "iStatus").toLong(), 0);
    EXPECT_EQ(statusField(5, "sReturnDesc").text(), "Friday 9 AM");
    EXPECT_EQ(statusField(5, "sRemark").text(), "Visiting \"Acme\" <Ltd>");
    EXPECT_EQ(logRows(), (std::vector<std::string>{"5|In|N/A|Checked In",
                                                   "5|Out|Friday 9 AM|Visiting \"Acme\" <Ltd>"}));
}

} // namespace
