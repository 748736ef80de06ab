// The administrator's walk in a real browser: headless Chromium logs in as an administrator,
// goes through the board's status walk, then adds a user through the add form, edits the user
// from the user edit menu, deletes the user through the confirmation page, and adds, edits and
// deletes a group; between the edit and the deletion the new user logs in from another loopback
// address. Skipped where Chromium or Node is not installed.
#include "admin_support.h"

namespace {

using bvs::test::AdminServer;
using bvs::test::runProcess;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(AdminServer, HeadlessChromiumAdministersUsersAndGroups) {
    const std::string chromium = readyForBrowser();
    if (chromium.empty()) GTEST_SKIP() << "chromium or node is not installed";
    const int admin = idOf("g16"); // level 6, group 1
    dbMain->Execute("UPDATE usertable SET supassword = 'admin-pw', slastipaddress = ' ' "
                    "WHERE iuserid = ?",
                    {admin});

    const std::string support = std::string(BVS_SOURCE_DIR) + "/tests/server/support/";
    const auto walk = runProcess(
        "node", {support + "browser_walk.js", chromium, "http://127.0.0.1:" + std::to_string(port),
                 "g16", "admin-pw", std::to_string(admin), support + "admin_walk.js"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err;
    const std::string& out = walk.out;

    // Added: the status page of the new user; edited from the menu; logged in from elsewhere.
    // (The page texts stand JSON-escaped in the output.)
    EXPECT_TRUE(has(out, "\"added\":\"\\tWalker, Wendy\\t")) << out;
    EXPECT_TRUE(has(out, "Group:\\tSupport\\tOut\\nTitle:\\tGuide\\t")) << out;
    EXPECT_TRUE(has(out, "\"editForm\":\"Edit Walker, Wendy\"")) << out;
    EXPECT_TRUE(has(out, "Title:\\tHead guide\\t")) << out;
    EXPECT_TRUE(has(out, "<title>Support</title>")) << out; // the board at the other address
    // Deleted through the confirmation page: the group's board no longer lists the user.
    EXPECT_TRUE(has(out, "This action will delete this user from the system.")) << out;
    const size_t deleted = out.find("\"deleted\":\"");
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_FALSE(has(out.substr(deleted, out.find("\",\"", deleted) - deleted), "Walker"));
    EXPECT_EQ(idOf("wendy"), 0);
    // The group: added, renamed and deleted.
    EXPECT_TRUE(has(out, "Existing Groups")) << out;
    EXPECT_TRUE(has(out, "Successful edit of Striders there are 4 groups.")) << out;
    EXPECT_TRUE(has(out, "Successfully deleted Striders")) << out;
    EXPECT_EQ(valueOf("SELECT count(*) FROM groups"), "3");
    EXPECT_TRUE(has(out, "\"groupForm\":\"from the walk — ça va \"")) << out;

    // Text outside ASCII is stored as typed and shown as stored.
    EXPECT_EQ(valueOf("SELECT sufirstname || '|' || sulastname || '|' || sutitle FROM usertable "
                      "WHERE suserlogin = 'jose'"),
              "José|Ñúñez|Jefe de guías");
    EXPECT_TRUE(has(out, "\"nonAsciiAdded\":\"\\tÑúñez, José\\t")) << out;
    EXPECT_TRUE(has(out, "Title:\\tJefe de guías\\t")) << out;
    // Found by the button and by Enter: one user, so the board of the user's group.
    for (const char* road : {"\"byButton\":{\"text\":\"", "\"byEnter\":{\"text\":\""}) {
        const size_t at = out.find(road);
        ASSERT_NE(at, std::string::npos) << road;
        const std::string page = out.substr(at, out.find("\"cookie\"", at) - at);
        EXPECT_TRUE(has(page, "Ñúñez, José")) << page;
        EXPECT_FALSE(has(page, "Unable to locate")) << page;
    }
    // "x#y" reaches the server whole on both roads, and the viewer's cookie stays.
    for (const char* road : {"\"hashByButton\":{\"text\":\"", "\"hashByEnter\":{\"text\":\""}) {
        const size_t at = out.find(road);
        ASSERT_NE(at, std::string::npos) << road;
        EXPECT_TRUE(has(out.substr(at, 400), "Unable to locate x#y")) << out.substr(at, 400);
    }
    EXPECT_TRUE(has(out, "\"cookieKept\":true")) << out;
    EXPECT_EQ(reinitialisations, 3); // the users' additions and the group's deletion
}

} // namespace
