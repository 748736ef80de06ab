// The group administration through the server's socket: adding, editing and deleting groups,
// their messages, the pages, and the re-initialisation a deletion runs. The fixture's groups are
// 1 "Sales" and 2 "Support" (with users) and 3 "Empty" (admin_support.h).
#include "admin_support.h"

namespace {

using bvs::test::AdminServer;
using bvs::test::Reply;
using bvs::test::userAddress;

const std::string kGroupAdmin = userAddress(2, 5);

} // namespace

TEST_F(AdminServer, AddAndEditGroupPosts) {
    auto groups = [&] {
        return valueOf("SELECT group_concat(igroupid || ':' || sgroupdescription || '|' || "
                       "sgroupremarks || '|', ' ') FROM (SELECT * FROM groups ORDER BY igroupid)");
    };
    struct Case {
        std::string body;
        std::string answer; // the message, or "page:" and a text of the answer
        std::string stored; // the groups afterwards ("" when unchanged)
    };
    const std::string initial = "1:Sales| | 2:Support| | 3:Empty| |";
    ASSERT_EQ(groups(), initial);
    const Case cases[] = {
        {"Page=postaddgroup&groupname=&remarks=r", "<br> No Group Name Entered", ""},
        {"Page=postaddgroup&groupname=+sales+&remarks=r", "<br> Group Already Exists", ""},
        {"Page=postaddgroup&groupname=Lab&remarks=r", "page:Existing Groups",
         initial + " 4:Lab |r |"},
        {"Page=postaddgroup&groupname=LAB&remarks=", "<br> Group Already Exists", ""},
        // Saving the edit form unchanged (it shows the stored texts) changes nothing.
        {"Page=posteditgroup&groupname=Lab+&remarks=r+&userid=4",
         "Successful edit of Lab  there are 4 groups.<p>", ""},
        {"Page=posteditgroup&groupname=Lab+&remarks=r++&userid=4",
         "Successful edit of Lab  there are 4 groups.<p>", ""},
        {"Page=posteditgroup&groupname=Lab2&remarks=&userid=4",
         "Successful edit of Lab2 there are 4 groups.<p>", initial + " 4:Lab2| |"},
        {"Page=posteditgroup&groupname=support&remarks=x&userid=4", "<br> Group Already Exists",
         ""},
        {"Page=posteditgroup&groupname=&remarks=x&userid=4", "<br> No Group Name Entered", ""},
        {"Page=posteditgroup&groupname=Gone&remarks=x&userid=99", "Group not found", ""},
        {"Page=posteditgroup&groupname=%3Cb%3E%22&remarks=x&userid=3",
         "Successful edit of &lt;b&gt;&quot; there are 4 groups.<p>",
         "1:Sales| | 2:Support| | 3:<b>\"|x | 4:Lab2| |"},
        // Posts the forms cannot make get the forms' messages: no id, an id that is no number,
        // no fields at all, texts longer than the fields (50 characters, two-byte ones here).
        {"Page=posteditgroup&groupname=Gone&remarks=x", "Group not found", ""},
        {"Page=posteditgroup&groupname=Gone&remarks=x&userid=abc", "Group not found", ""},
        {"Page=postaddgroup", "<br> No Group Name Entered", ""},
        {"Page=postaddgroup&groupname=" + std::string(51, 'g') + "&remarks=" +
             [] {
                 std::string r;
                 for (int i = 0; i < 51; ++i)
                     r += "%C3%A9";
                 return r;
             }(),
         "<br> Group Name longer than 50 characters<br> Remarks longer than 50 characters", ""},
        {"Page=posteditgroup&groupname=" + std::string(51, 'g') + "&remarks=&userid=4",
         "<br> Group Name longer than 50 characters", ""},
    };
    std::string expected = initial;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Reply reply = postForm(c.body, kGroupAdmin);
        if (c.answer.rfind("page:", 0) == 0)
            EXPECT_TRUE(reply.has(c.answer.substr(5))) << reply.body;
        else
            EXPECT_EQ(messageOf(reply).substr(0, c.answer.size()), c.answer);
        if (!c.stored.empty()) expected = c.stored;
        EXPECT_EQ(groups(), expected);
    }
    // The added group is on the add page's list and in the menu, escaped where it has markup.
    const Reply added = get("00000028.htm", kGroupAdmin);
    EXPECT_TRUE(added.has("Lab2</font></td></tr>"));
    EXPECT_TRUE(added.has("&lt;b&gt;&quot;</font></td></tr>"));
    EXPECT_TRUE(added.has("action=\"http://127.0.0.1:8080/000000042.htm\""));
    EXPECT_EQ(reinitialisations, 0);
}

TEST_F(AdminServer, GroupPagesListEveryGroup) {
    const Reply menu = get("00000029.htm", kGroupAdmin);
    EXPECT_TRUE(menu.has("<TITLE>Edit Groups</TITLE>"));
    EXPECT_TRUE(menu.has("<b>Group Edit Menu</b>"));
    // By name, rows in colour 10 and white in turn, each with its delete and edit links.
    bvs::test::expectInOrder(menu.body,
                             {"<tr><td width=\"5%\" bgcolor=\"c10\">", "/hb53.htm\">Delete</a>",
                              "/hb43.htm\">Empty</a>", "<tr><td width=\"5%\" bgcolor=\"white\">",
                              "/hb51.htm\">Delete</a>", "/hb41.htm\">Sales</a>",
                              "<tr><td width=\"5%\" bgcolor=\"c10\">",
                              "<a href=\"http://127.0.0.1:8080/hb42.htm\">Support</a>"});

    const Reply edit = get("hb42.htm", kGroupAdmin);
    EXPECT_TRUE(edit.has("name=\"groupname\" style=\"font-size: 8pt; font-family: Arial\" "
                         "maxlength=\"50\" Size=\"50\" value=\"Support\""));
    EXPECT_TRUE(edit.has("name=\"remarks\" style=\"font-size: 8pt; font-family: Arial\" "
                         "maxlength=\"50\" Size=\"50\" value=\" \""));
    EXPECT_TRUE(edit.has("Name=\"userid\" Value=\"2\""));
    EXPECT_TRUE(edit.has("<B>Empty</B><br>\r\n<B>Sales</B><br>\r\n<B>Support</B><br>"));
    EXPECT_EQ(messageOf(get("hb499.htm", kGroupAdmin)), "Group not found");

    // Without any group the add page's list is empty.
    dbMain->Execute("DELETE FROM groups");
    reinitialiseServer();
    const Reply add = get("00000028.htm", kGroupAdmin);
    EXPECT_TRUE(add.has("<b>Existing Groups</b></font></td></tr>\r\n</tr></table>"));
}

TEST_F(AdminServer, DeleteOnlyEmptyGroups) {
    const std::string hasUsers =
        "There are users in this group, remove all users prior to deleting";
    const std::string before = fingerprint();
    EXPECT_EQ(messageOf(get("hb51.htm", kGroupAdmin)), hasUsers);
    EXPECT_EQ(messageOf(get("hb599.htm", kGroupAdmin)), hasUsers);
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(reinitialisations, 0);

    const Reply deleted = get("hb53.htm", kGroupAdmin);
    EXPECT_EQ(messageOf(deleted), "Successfully deleted Empty\r\n\r\n");
    EXPECT_TRUE(deleted.has("ALT=\"GoHome|\"")); // the home link in place of the Back button
    EXPECT_EQ(valueOf("SELECT count(*) FROM groups WHERE igroupid = 3"), "0");
    EXPECT_EQ(reinitialisations, 1);

    // Once its users have moved, a group can go.
    dbMain->Execute("UPDATE usertable SET iugroup = 2 WHERE iugroup = 1");
    EXPECT_EQ(messageOf(get("hb51.htm", kGroupAdmin)), "Successfully deleted Sales\r\n\r\n");
    EXPECT_EQ(valueOf("SELECT group_concat(sgroupdescription) FROM groups"), "Support");
}
