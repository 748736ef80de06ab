// The user administration through the server's socket: the add and edit forms' messages, adding
// a user who can then log in, the rights over levels and groups for every page and post, the
// deletion, and the search. Requests come from 127.0.<group>.<level>, each the user of that
// level and group (admin_support.h).
#include "admin_support.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using bvs::test::AdminServer;
using bvs::test::Reply;
using bvs::test::userAddress;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A value as a form sends it: blanks as "+", everything else outside letters and digits as %XX.
std::string formEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

/// An add-user or edit-user post with its fields in the forms' order.
struct UserForm {
    int userId = 0; ///< 0: the add form; else the edit form of this user
    std::string login = "newbie", password = "pw1", verify = "pw1", first = "New", last = "Person",
                title, phone, extension, mobile, pager, fax, email;
    int group = 1, level = 1;

    std::string body() const {
        std::string b = std::string("Page=") + (userId ? "postedituser" : "postadduser");
        const std::pair<const char*, std::string> fields[] = {
            {"loginname", login},
            {"password", password},
            {"Vpassword", verify},
            {"firstname", first},
            {"lastname", last},
            {"title", title},
            {"phone", phone},
            {"extension", extension},
            {"mobile", mobile},
            {"pager", pager},
            {"fax", fax},
            {"Email", email},
            {"group", std::to_string(group)},
            {"sec", std::to_string(level)},
        };
        for (const auto& [name, value] : fields)
            b += std::string("&") + name + "=" + formEncode(value);
        if (userId) b += "&Userid=" + std::to_string(userId);
        return b;
    }
};

const std::string kAdmin = userAddress(1, 6);

} // namespace

TEST_F(AdminServer, FormMessagesInTheirOrderWriteNothing) {
    const int ann = idOf("Annl");
    UserForm empty;
    empty.login = empty.password = empty.verify = empty.first = empty.last = "";
    UserForm blanks; // blanks are not empty; passwords compare with case
    blanks.last = blanks.first = " ";
    blanks.verify = "PW1";
    UserForm taken; // another user's login in other letters, and a mismatch
    taken.login = "ANNL";
    taken.verify = "pw2";
    UserForm keepLogin; // an edit without passwords keeps the stored one: only the login counts
    keepLogin.userId = ann;
    keepLogin.login = keepLogin.password = keepLogin.verify = "";
    UserForm oneEmpty;
    oneEmpty.userId = ann;
    oneEmpty.login = "Annl";
    oneEmpty.verify = "";
    UserForm rename; // renaming to a login that another user holds
    rename.userId = ann;
    rename.login = "CARLL";
    rename.password = rename.verify = "";
    // Every text one character beyond its field (counted in characters, not bytes), but the
    // first name, which fills its field exactly.
    auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    UserForm tooLong;
    tooLong.login = repeat("\xC3\xA9", 15);
    tooLong.password = tooLong.verify = repeat("p", 15);
    tooLong.first = repeat("\xC3\xA9", 50);
    tooLong.last = tooLong.title = tooLong.email = repeat("x", 51);
    tooLong.phone = tooLong.mobile = tooLong.pager = tooLong.fax = repeat("1", 21);
    tooLong.extension = repeat("2", 11);

    struct Case {
        const char* what;
        UserForm form;
        std::string messages;
    };
    const Case cases[] = {
        {"all empty", empty,
         "<br> No Login Name Entered<br> No Last Name Entered<br> No First Name Entered"
         "<br> No Password Entered<br> No Verify Password Entered"},
        {"blanks", blanks, "<br> Passwords do not Match"},
        {"login taken", taken,
         "<br> Passwords do not Match"
         "<br> A user with this login already exists please select another login"},
        {"edit without login", keepLogin, "<br> No Login Name Entered"},
        {"edit with one password", oneEmpty,
         "<br> No Verify Password Entered<br> Passwords do not Match"},
        {"edit to a taken login", rename,
         "<br> A user with this login already exists please select another login"},
        {"too long", tooLong,
         "<br> Login Name longer than 14 characters<br> Password longer than 14 characters"
         "<br> Verify Password longer than 14 characters<br> Last Name longer than 50 characters"
         "<br> Title longer than 50 characters<br> Phone longer than 20 characters"
         "<br> Extension longer than 10 characters<br> Mobile longer than 20 characters"
         "<br> Pager longer than 20 characters<br> Fax longer than 20 characters"
         "<br> Email Address longer than 50 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = fingerprint();
        EXPECT_EQ(messageOf(postForm(c.form.body(), kAdmin)), c.messages);
        EXPECT_EQ(fingerprint(), before);
    }
    EXPECT_EQ(reinitialisations, 0);
}

TEST_F(AdminServer, AddedUserIsOutAndLogsInFromAnotherAddress) {
    UserForm form;
    form.login = "pat";
    form.password = form.verify = "s3cret Pass";
    form.first = "Pat";
    form.last = "Quinn";
    form.email = "pat@example.com";
    form.group = 2;
    form.level = 3;
    const Reply added = postForm(form.body(), kAdmin);
    EXPECT_EQ(reinitialisations, 1); // before the answer was built
    const int pat = idOf("pat");
    ASSERT_GT(pat, 0);
    // The answer is the new user's status page; the user is out as of the add.
    EXPECT_TRUE(added.has("Quinn, Pat")) << added.body;
    EXPECT_TRUE(added.has("value=\"" + std::to_string(pat) + "\""));
    EXPECT_EQ(valueOf("SELECT substr(supassword, 1, 3) FROM usertable WHERE iuserid = ?", {pat}),
              "$y$");
    EXPECT_EQ(valueOf("SELECT suTitle || '|' || suphone || '|' || semailaddress || '|' || iugroup "
                      "|| '|' || iusecuritylevel FROM usertable WHERE iuserid = ?",
                      {pat}),
              " | |pat@example.com|2|3");
    EXPECT_EQ(statusField(pat, "iStatus").toLong(), 0);
    EXPECT_EQ(statusField(pat, "dTimeStamp"), bvs::dao::Variant::dateTime(fixedNow));

    // The new user logs in from an address of its own and gets the board of the group.
    const Reply board =
        post("", "BVSpage=BVSLogin&ipaddress=x&lname=PAT&pword=s3cret+Pass", "127.0.3.3");
    EXPECT_TRUE(board.has("<title>Support</title>")) << board.body;
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE iuserid = ?", {pat}),
              "127.0.3.3");

    // Saved without passwords, the hash stays; the edit form never shows it.
    const std::string hash = valueOf("SELECT supassword FROM usertable WHERE iuserid = ?", {pat});
    form.userId = pat;
    form.password = form.verify = "";
    form.title = "Cl\xC3\xA9rk \xCE\xA9"; // sent in UTF-8, stored and shown as typed
    EXPECT_TRUE(postForm(form.body(), kAdmin).has("Quinn, Pat"));
    EXPECT_EQ(valueOf("SELECT supassword || suTitle FROM usertable WHERE iuserid = ?", {pat}),
              hash + "Cl\xC3\xA9rk \xCE\xA9");
    const Reply edit = get("00000014" + std::to_string(pat) + ".htm", kAdmin);
    EXPECT_TRUE(edit.has("Cl\xC3\xA9rk \xCE\xA9")) << edit.body;
    EXPECT_TRUE(edit.has("Name=\"Userid\" Value=\"" + std::to_string(pat) + "\""));
    EXPECT_FALSE(edit.has("$y$"));
    EXPECT_FALSE(edit.has("s3cret"));
    EXPECT_FALSE(has(fileText(folder / "BVS.log"), "s3cret"));
    EXPECT_TRUE(has(fileText(folder / "BVS.log"), "POST /000000041.htm"));
}

TEST_F(AdminServer, RightsOverLevelsAndGroups) {
    const std::string ann = std::to_string(idOf("Annl"));   // level 1, group 1
    const std::string l6 = std::to_string(idOf("g16"));     // level 6, group 1
    const std::string l5 = std::to_string(idOf("g15"));     // level 5, group 1
    const std::string finn = std::to_string(idOf("Finnl")); // level 2, group 2
    const std::string g14 = userAddress(1, 4), g15 = userAddress(1, 5), g24 = userAddress(2, 4),
                      g25 = userAddress(2, 5), g13 = userAddress(1, 3), guest = "127.0.9.9";
    auto edit = [](const std::string& id, const std::string& login, int group, int level) {
        UserForm f;
        f.userId = std::stoi(id);
        f.login = login;
        f.password = f.verify = "";
        f.title = "changed";
        f.group = group;
        f.level = level;
        return "POST " + f.body();
    };
    auto add = [](int group, int level) {
        UserForm f;
        f.group = group;
        f.level = level;
        return "POST " + f.body();
    };
    struct Case {
        std::string from;
        std::string request; // a path to GET, or "POST " and a form body
        bool denied;
        bool changes;
    };
    const Case cases[] = {
        {guest, "00000012.htm", true, false},
        {g13, "00000012.htm", true, false},
        {g14, "00000012.htm", false, false},
        {g13, "00000013.htm", true, false},
        {g14, "00000013.htm", false, false},
        {g14, "00000014" + ann + ".htm", false, false},
        {g14, "00000014" + l6 + ".htm", false, false}, // shown; its post is refused
        {g24, "00000014" + ann + ".htm", true, false},
        {kAdmin, "00000014" + finn + ".htm", false, false},
        {kAdmin, "000000149999.htm", true, false},
        {g14, "00000015" + ann, false, false},
        {g14, "00000015" + l6, true, false},
        {g24, "00000015" + ann, true, false},
        {g14, "confirmuserdelete?confirmuserdelete=confirmuserdelete&ipaddress=x&iuser=" + l6, true,
         false},
        {g14, "POST Page=postpickkilluser&x=%7C" + l6, true, false},
        // Add posts: level from 1 to the requester's, the requester's group below level 6, a
        // group that exists.
        {g14, add(1, 0), true, false},
        {g14, add(1, 5), true, false},
        {kAdmin, add(1, 7), true, false},
        {g14, add(2, 1), true, false},
        {kAdmin, add(99, 1), true, false},
        {g13, add(1, 1), true, false},
        // Edit posts: never a user above the requester, never a group change below level 5.
        {g14, edit(l6, "g16", 1, 1), true, false},
        {g14, edit(l5, "g15", 1, 4), true, false},
        {g14, edit(ann, "Annl", 2, 1), true, false},
        {g15, edit(ann, "Annl", 99, 1), true, false},
        {kAdmin, edit(ann, "Annl", 1, 0), true, false},
        {kAdmin, edit("9999", "x", 1, 1), true, false},
        {g24, edit(ann, "Annl", 1, 1), true, false},
        {g14, edit(ann, "Annl", 1, 4), false, true},
        {g15, edit(ann, "Annl", 2, 1), false, true},
        // Group pages and posts need level 5.
        {g24, "00000028.htm", true, false},
        {g24, "00000029.htm", true, false},
        {g24, "hb41.htm", true, false},
        {g24, "hb53.htm", true, false},
        {g24, "POST Page=postaddgroup&groupname=New&remarks=r", true, false},
        {g24, "POST Page=posteditgroup&groupname=New&remarks=r&userid=3", true, false},
        {g25, "00000028.htm", false, false},
        {g25, "00000029.htm", false, false},
        {g25, "hb41.htm", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + " from " + c.from);
        const std::string before = fingerprint();
        const Reply reply = c.request.rfind("POST ", 0) == 0 ? postForm(c.request.substr(5), c.from)
                                                             : get(c.request, c.from);
        EXPECT_FALSE(reply.body.empty());
        EXPECT_EQ(messageOf(reply) == "Permission denied", c.denied) << reply.body;
        EXPECT_EQ(fingerprint() != before, c.changes);
    }
}

TEST_F(AdminServer, EditFormOfAHigherUserHidesTheDetails) {
    // A level-4 requester's form of a level-6 user: no detail rows, levels 1 to 4, none chosen.
    const std::string l6 = std::to_string(idOf("g16"));
    const Reply form = get("00000014" + l6 + ".htm", userAddress(1, 4));
    EXPECT_TRUE(form.has("if (userlevel >= 6 || usernumber == " + l6 + "){"));
    EXPECT_TRUE(form.has("<TITLE> Edit  Level16, First16 </TITLE>"));
    EXPECT_TRUE(form.has("Name=\\\"password\\\" Value=\\\"\\\""));
    if (!bvs::test::haveNode()) GTEST_SKIP() << "node is not available";
    const std::string page =
        bvs::test::runScripts(form.body, "BVS=" + std::to_string(idOf("g14")) + "+4+1", {}).output;
    EXPECT_FALSE(has(page, "type=\"password\""));
    EXPECT_TRUE(has(page, "name=\"sec\" value=\"4\">"));
    EXPECT_FALSE(has(page, "name=\"sec\" value=\"5\""));
    EXPECT_FALSE(has(page, " checked><font face=\"Arial,Helvetica,Sans Serif\" size=1>Level"));
}

TEST_F(AdminServer, DeleteConfirmationAndDeletion) {
    const int eve = idOf("Evel"); // level 1, group 1
    const Reply page = get("00000015" + std::to_string(eve), userAddress(1, 4));
    bvs::test::expectInOrder(page.body, {"<TITLE>Delete Stone, Eve </TITLE>",
                                         " <FORM action=\"confirmuserdelete\" Method=\"get\" >",
                                         "Name=\"confirmuserdelete\" Value=\"confirmuserdelete\"",
                                         "Name=\"ipaddress\" Value=\"127.0.1.4\"",
                                         "Name=\"iuser\" Value=\"" + std::to_string(eve) + "\"",
                                         "VALUE=\"Confirm Delete\""});

    const std::string query =
        "confirmuserdelete?confirmuserdelete=confirmuserdelete&ipaddress=x&iuser=" +
        std::to_string(eve);
    const Reply board = get(query, userAddress(1, 4));
    EXPECT_TRUE(board.has("<title>Sales</title>"));
    EXPECT_FALSE(board.has("Stone"));
    EXPECT_EQ(idOf("Evel"), 0);
    EXPECT_EQ(statusField(eve, "iStatus").toLong(), 3); // kept until the next grooming
    // A second confirmation finds nobody to delete.
    EXPECT_EQ(messageOf(get(query, userAddress(1, 4))), "Permission denied");
}

TEST_F(AdminServer, SearchByTheBeginningOfTheLastName) {
    for (const char* last : {"Smith", "Smithers", "O'Brien", "50%Off", "Jo Ann",
                             "\xC3\x91\xC3\xBA\xC3\xB1"
                             "ez",
                             "x#y+z?"})
        dbMain->Execute("INSERT INTO usertable (suserlogin, sufirstname, sulastname, iugroup, "
                        "iusecuritylevel) VALUES (?, 'X', ?, 2, 1)",
                        {std::string("s") + last, last});
    reinitialiseServer(); // the boards find users in the standing recordset
    const std::string smithers = std::to_string(idOf("sSmithers"));
    struct Case {
        std::string path;
        std::string expect; // "list:" names, "board:" a user's login, or the message
    };
    const Case cases[] = {
        {"00000016Smi.htm", "list:Smith, X|Smithers, X"},
        {"00000016smi.htm", "list:Smith, X|Smithers, X"},
        {"00000017.htm?searchtext=smi", "list:Smith, X|Smithers, X"},
        {"00000017.htm?searchtext=smithers", "board:sSmithers"},
        {"00000016SMITHERS.htm", "board:sSmithers"},
        {"00000016O'Brien.htm", "board:sO'Brien"},
        {"00000017.htm?searchtext=O%27Brien", "board:sO'Brien"},
        {"00000017.htm?searchtext=Jo+Ann", "board:sJo Ann"},
        {"00000016Jo%20A.htm", "board:sJo Ann"},
        {"00000016Zz.htm", "Unable to locate <b>Zz</B>"},
        {"00000016%25.htm", "Unable to locate <b>%</B>"},
        {"00000016_mith.htm", "Unable to locate <b>_mith</B>"},
        {"0000001650%25.htm", "board:s50%Off"},
        {"00000016Zz%3Cb%3E.htm", "Unable to locate <b>Zz&lt;b&gt;</B>"},
        {"00000017.htm?searchtext=%22%3E%3Cimg", "Unable to locate <b>&quot;&gt;&lt;img</B>"},
        // Text outside ASCII as browsers send it in UTF-8 (the search script's escapes, the
        // form's query), and as an older client sends it in Windows-1252.
        {"00000016%C3%91%C3%BA.htm", "board:s\xC3\x91\xC3\xBA\xC3\xB1"
                                     "ez"},
        {"00000017.htm?searchtext=%C3%91%C3%BA", "board:s\xC3\x91\xC3\xBA\xC3\xB1"
                                                 "ez"},
        {"00000017.htm?searchtext=%D1%FA", "board:s\xC3\x91\xC3\xBA\xC3\xB1"
                                           "ez"},
        {"00000016%C3%A9.htm", "Unable to locate <b>\xC3\xA9</B>"},
        // "#", "+" and "?" escaped by the search script, and by the form.
        {"00000016x%23y%2Bz%3F.htm", "board:sx#y+z?"},
        {"00000017.htm?searchtext=x%23y%2Bz%3F", "board:sx#y+z?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply reply = get(c.path);
        if (c.expect.rfind("list:", 0) == 0) {
            EXPECT_TRUE(reply.has("Multiple Users Found"));
            std::string names;
            for (size_t at = 0; (at = reply.body.find("|.htm|\">", at)) != std::string::npos;) {
                at += 8;
                names += (names.empty() ? "" : "|") +
                         reply.body.substr(at, reply.body.find("</a>", at) - at);
            }
            EXPECT_EQ("list:" + names, c.expect);
            EXPECT_TRUE(
                reply.has("<a href=\"http://127.0.0.1:8080/00000007|" + smithers + "|.htm|\">"));
        } else if (c.expect.rfind("board:", 0) == 0) {
            EXPECT_TRUE(
                reply.has("var userid = \"" + std::to_string(idOf(c.expect.substr(6))) + "\";"))
                << reply.body;
            EXPECT_TRUE(reply.has("<title>Support</title>"));
        } else {
            EXPECT_EQ(messageOf(reply), c.expect);
        }
    }
}

TEST_F(AdminServer, EditMenuListsEveryUserWithLinksByTheCookie) {
    const Reply menu = get("00000013.htm", userAddress(1, 4));
    EXPECT_TRUE(menu.has("<b>User Edit Menu</b>"));
    // One row script per user, in name order; links are written for level 6 or the same group.
    EXPECT_TRUE(menu.has("if (userlevel >= 6 || usergroup == 2 ){"));
    if (!bvs::test::haveNode()) GTEST_SKIP() << "node is not available";
    const int ann = idOf("Annl"), finn = idOf("Finnl");
    auto links = [&](const std::string& cookie) {
        return bvs::test::runScripts(menu.body, cookie, {}).output;
    };
    const std::string group1 = links("BVS=" + std::to_string(idOf("g14")) + "+4+1");
    EXPECT_TRUE(has(group1, "/00000014" + std::to_string(ann) + ".htm\">Brown, Ann</a>"));
    EXPECT_TRUE(has(group1, "/00000015" + std::to_string(ann) + "\">Delete</a>"));
    EXPECT_FALSE(has(group1, "/00000014" + std::to_string(finn) + ".htm"));
    EXPECT_TRUE(has(group1, ">Young, Finn</font>"));
    const std::string admin = links("BVS=" + std::to_string(idOf("g16")) + "+6+1");
    EXPECT_TRUE(has(admin, "/00000014" + std::to_string(finn) + ".htm\">Young, Finn</a>"));
    // Rows alternate colour 10 and white.
    EXPECT_TRUE(has(admin, "<tr><td width=\"5%\" bgcolor=\"c10\">"));
    EXPECT_TRUE(has(admin, "<tr><td width=\"5%\" bgcolor=\"white\">"));
}
