// The status board over loopback sockets: the four boards, the status-change page, the in/out
// toggles and the status form posts, answered by the real packet entry from a small database.
#include "board_support.h"

#include "state/activity.h"

#include <functional>
#include <regex>

namespace {

namespace dao = bvs::dao;
using bvs::test::BoardServer;
using bvs::test::expectInOrder;
using bvs::test::golden;
using bvs::test::kAnn;
using bvs::test::kCarl;
using bvs::test::kFinn;
using bvs::test::kGil;
using bvs::test::kGuest;
using bvs::test::occurrences;
using bvs::test::Reply;

// ---- Boards ------------------------------------------------------------------------------------

TEST_F(BoardServer, GroupBoardGolden) {
    const Reply reply = get("000000041.html|2|1", kCarl);
    EXPECT_EQ(reply.body, golden("group_board.txt"));
    EXPECT_NE(reply.head.find("Date: Mon, 05 Jan 2026 14:05:09 GMT"), std::string::npos);
}

TEST_F(BoardServer, GroupBoardRowsColoursAndOrder) {
    // Lastfirst on: by last name; the member with an unknown status code is not listed.
    Reply board = get("000000041.html|2|1", kCarl);
    expectInOrder(board.body,
                  {"statchoice0\" title=\"No Remarks\" bgcolor=\"c1\"", ">Adams, Carl<",
                   "statchoice1\" title=\"Lunch\" bgcolor=\"c2\"", "color=\"c6\">Brown, Ann<",
                   "statchoice2", "bgcolor=\"c3\"", "color=\"c7\">Clark, Dora<", "statchoice3",
                   "bgcolor=\"c4\"", "color=\"c8\">Stone, Eve<"});
    EXPECT_FALSE(board.has("Hidden"));
    EXPECT_TRUE(board.has("02:05 PM 6/3/04"));
    EXPECT_TRUE(board.has("/00000007|1|.htm|"));
    EXPECT_TRUE(board.has("href=\"mailto:ann@example.com\""));

    // Lastfirst off: by first name, first name first.
    serverSettings.Lastfirst = false;
    board = get("000000041.html|2|1", kCarl);
    expectInOrder(board.body, {">Ann Brown<", ">Carl Adams<", ">Dora Clark<", ">Eve Stone<"});
}

TEST_F(BoardServer, GuestAndEmptyGroupBoards) {
    // An unknown user id, and a token without "|", both give the guest's page.
    for (const char* path : {"000000041.html|77|1", "000000041.htm"}) {
        const Reply board = get(path);
        EXPECT_TRUE(board.has("var userlvl = 0;\r\nvar userid = \"0\";")) << path;
        EXPECT_TRUE(board.has("Brown, Ann")) << path;
    }
    // An empty group: the head row and no member rows.
    const Reply empty = get("000000043.htm");
    EXPECT_TRUE(empty.has("<title>Empty</title>"));
    EXPECT_TRUE(empty.has(">Time Stamp</th>"));
    EXPECT_FALSE(empty.has("statchoice"));
}

TEST_F(BoardServer, PopupBoard) {
    serverSettings.Lastfirst = false;
    const Reply popup = get("000000112.htm|6", kGil);
    EXPECT_TRUE(popup.has("<title>PopUp Brivasta Internet Edition Return</title>"));
    // Always by last name, names first name first; an icon link on every row.
    expectInOrder(popup.body, {">Hal Moss<", ">Finn Young<", ">Gil Zed<"});
    EXPECT_EQ(occurrences(popup.body, "href=\"00000062|"), 3);
    EXPECT_TRUE(popup.has("/00000082|5|.htm|'"));
    EXPECT_TRUE(popup.has("var group= \"2\";"));
    EXPECT_FALSE(popup.has("Nostatus"));
    EXPECT_TRUE(popup.has(">Time Stamp</th></tr>"));

    const Reply empty = get("000000113.htm|6", kGil);
    EXPECT_TRUE(empty.has("<Title>No users exist in this group</Title>"));
    EXPECT_FALSE(empty.has("statchoice"));
}

TEST_F(BoardServer, AllUsersBoard) {
    const Reply all = get("000000251.htm|2");
    expectInOrder(all.body, {">Adams, Carl<", ">Brown, Ann<", ">Clark, Dora<", ">Moss, Hal<",
                             ">Stone, Eve<", ">Young, Finn<", ">Zed, Gil<"});
    EXPECT_TRUE(all.has("<title>All Brivasta Internet Edition Return</title>"));
    EXPECT_TRUE(all.has("<b>All User Display</b>"));
    EXPECT_TRUE(all.has("/000000251|2.htm|"));      // the reload keeps the ids as received
    EXPECT_TRUE(all.has("title=\"(No Remarks)\"")); // Null remark
    EXPECT_TRUE(all.has("href=\"00000060|1|.htm|\""));
    EXPECT_TRUE(all.has("/00000080|1|.htm|'"));
    EXPECT_EQ(occurrences(all.body, "statchoice"), 7);
}

TEST_F(BoardServer, MiniDisplayFourToARow) {
    const Reply mini = get("00000003.htm");
    EXPECT_TRUE(mini.has("<title>Mini Display All Users </title>"));
    EXPECT_TRUE(mini.has("onload=\"lpage1();\""));
    // Seven users: a row of four and a row of three.
    EXPECT_EQ(occurrences(mini.body, "id=\"statchoice0\""), 4);
    EXPECT_EQ(occurrences(mini.body, "id=\"statchoice1\""), 3);
    EXPECT_TRUE(mini.has("title=\"1 PM(Lunch)\""));
    EXPECT_TRUE(mini.has("title=\" (No Remarks)\""));
    EXPECT_TRUE(mini.has("/00000081|2|.htm|'"));

    dbMain->Execute("DELETE FROM status");
    for (const char* path : {"00000003.htm", "000000251.htm|2"})
        EXPECT_TRUE(get(path).has("No users exist in this group")) << path;
}

TEST_F(BoardServer, HostileTextsAreEscaped) {
    dbMain->Execute("UPDATE usertable SET sulastname = '</script><i>' WHERE iuserid = 3");
    for (const char* path : {"000000041.htm", "000000111.htm|0", "000000251.htm|0", "00000003.htm",
                             "00000007|3|.htm|"}) {
        const Reply page = get(path);
        EXPECT_FALSE(page.has("<b>bold</b>")) << path;
        EXPECT_FALSE(page.has("</script><i>")) << path;
        EXPECT_FALSE(page.has("Fri's")) << path;
        EXPECT_TRUE(page.has("&lt;/script&gt;&lt;i&gt;")) << path;
    }
    const Reply board = get("000000041.htm");
    EXPECT_TRUE(board.has("title=\"&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; \\&#39; x\""));
    // Inside the status page's script strings the escaped text is escaped once more.
    const Reply status = get("00000007|3|.htm|");
    EXPECT_TRUE(status.has("&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; \\\\&#39; x\\x3C/textarea>"));
    EXPECT_TRUE(status.has("value=\\\"Fri&#39;s\\\""));
}

// ---- Status-change page ------------------------------------------------------------------------

TEST_F(BoardServer, StatusPageGolden) {
    const Reply page = get("00000007|1|.htm|", kAnn);
    EXPECT_EQ(page.body, golden("status_page.txt"));
}

TEST_F(BoardServer, StatusPageVariantsDifferOnlyInHeadTargetAndField) {
    const std::string board = get("00000007|2|.htm|").body;
    struct Case {
        const char* path;
        const char* action;
        const char* field;
    };
    for (const Case& c : {Case{"00000080|2|.htm|", "00000090", "ALLuser"},
                          Case{"00000081|2|.htm|", "00000091", "MINIuser"},
                          Case{"00000082|2|.htm|", "00000092", "POPuser"}}) {
        std::string page = get(c.path).body;
        EXPECT_TRUE(page.find(std::string("action=\"") + c.action + "1.htm\"") != std::string::npos)
            << c.path;
        page = std::regex_replace(page, std::regex(std::string("action=\"") + c.action),
                                  "action=\"00000004");
        page = std::regex_replace(page, std::regex(c.field), "BVSuser");
        page =
            std::regex_replace(page, std::regex("<Title> Change Status Brivasta</title>\r\n"), "");
        const size_t cut = page.find("<SCRIPT"), boardCut = board.find("<SCRIPT");
        EXPECT_EQ(page.substr(cut), board.substr(boardCut)) << c.path;
    }
    EXPECT_EQ(get("00000082|2|.htm|").body.rfind("<HTML>\r\n<HEAD>\r\n<SCRIPT", 0), 0u);
}

TEST_F(BoardServer, PagesEightToTenShowTheGroupBoardStatusPage) {
    const std::string page07 = get("00000007|1|.htm|").body;
    for (const char* path : {"00000008|1|.htm|", "00000009|1|.htm|", "00000010|1|.htm|"})
        EXPECT_EQ(get(path).body, page07) << path;
}

TEST_F(BoardServer, StatusPageCardByStatus) {
    // In: "N/A" on the card, the stored texts in the fields, code 2 chosen.
    dbMain->Execute("UPDATE status SET sRemark = 'Desk', sReturnDesc = 'Now' WHERE iuserid = 2");
    Reply page = get("00000007|2|.htm|");
    EXPECT_TRUE(page.has("<b>N/A</b>"));
    EXPECT_TRUE(page.has("value=\\\"Now\\\""));
    EXPECT_TRUE(page.has(">Desk\\x3C/textarea>"));
    EXPECT_TRUE(page.has("value=\\\"2\\\" checked>"));
    EXPECT_TRUE(page.has("<td bgcolor=\"c1\"><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" "
                         "color=\"c5\"><b>Adams, Carl"));

    // A stored code without a choice: no choice checked, empty card colours.
    dbMain->Execute("INSERT INTO statuscodes (istatusid, sstatusdescription) VALUES (5, '')");
    dbMain->Execute("UPDATE status SET iStatus = 5 WHERE iuserid = 8");
    page = get("00000007|8|.htm|");
    EXPECT_FALSE(page.has(" checked>"));
    EXPECT_TRUE(page.has(
        "<td bgcolor=\"\"><font face=\"Arial,Helvetica,Sans Serif\" size=\"2\" color=\"\">"));

    // 12-hour time stamps with MilitaryTime off.
    serverSettings.MilitaryTime = false;
    EXPECT_TRUE(get("00000007|2|.htm|").has("Time Stamp: 06/03/2004 02:05 PM"));

    // A user id that no row holds: a message, no card.
    page = get("00000007|99|.htm|");
    EXPECT_TRUE(page.has("Error the user 99 could not be located in the data base."));
    EXPECT_FALSE(page.has("name=\"USER\""));
}

// ---- Toggles -----------------------------------------------------------------------------------

TEST_F(BoardServer, ToggleChecksInAndLogs) {
    const Reply board = get("00000005|1|.htm|1", kAnn);
    EXPECT_TRUE(board.has("<title>Sales</title>"));
    EXPECT_TRUE(board.has("title=\"none\" bgcolor=\"c1\""));
    EXPECT_EQ(statusField(1, "iStatus").toLong(), 2);
    EXPECT_EQ(statusField(1, "sRemark").text(), "none");
    EXPECT_EQ(statusField(1, "sReturnDesc").text(), " ");
    EXPECT_EQ(statusField(1, "dTimeStamp").text(), "2026-01-05 14:05:09");
    EXPECT_EQ(logRows(), std::vector<std::string>{"1|In|N/A|Checked In"});

    // Each toggle answers with its own board; codes 1 and 3 are checked in as well.
    EXPECT_TRUE(get("00000060|3|.htm|", kGil).has("<b>All User Display</b>"));
    EXPECT_TRUE(get("00000062|4|.htm|", kGil).has("PopUp Brivasta"));
    EXPECT_TRUE(get("00000006|5|.htm|", kFinn).has("PopUp Brivasta"));
    for (int user : {3, 4, 5})
        EXPECT_EQ(statusField(user, "iStatus").toLong(), 2) << user;
    EXPECT_EQ(logRows().size(), 4u);
}

TEST_F(BoardServer, ToggleRefusedAndMissingUsers) {
    struct Case {
        const char* path;
        const char* from;
        const char* text;
    };
    for (const Case& c : {
             Case{"00000005|5|.htm|2", kCarl, "Permission denied"}, // level 2, other group
             Case{"00000005|3|.htm|1", kAnn, "Permission denied"},  // level 1, not own
             Case{"00000005|3|.htm|", kGuest, "Permission denied"}, // guest
             Case{"00000005|50|.htm|", kGil,
                  "Error the user 50 could not be located in the data base."},
             Case{"00000005|9|.htm|", kGil,
                  "Error the user 9 could not be located in the data base."},
             Case{"00000005.htm", kGil, "Error the user 0 could not be located in the data base."},
         }) {
        EXPECT_TRUE(get(c.path, c.from).has(c.text)) << c.path << " from " << c.from;
    }
    EXPECT_EQ(statusField(5, "iStatus").toLong(), 0);
    EXPECT_EQ(statusField(3, "iStatus").toLong(), 1);
    EXPECT_EQ(statusField(50, "iStatus").toLong(), 0);
    EXPECT_TRUE(logRows().empty());
}

TEST_F(BoardServer, ToggleOnUserWhoIsInShowsStatusPageWithOutChosen) {
    struct Case {
        const char* path;
        const char* field;
    };
    for (const Case& c :
         {Case{"00000005|2|.htm|2", "BVSuser"}, Case{"00000060|2|.htm|", "ALLuser"},
          Case{"00000062|2|.htm|", "POPuser"}, Case{"00000006|2|.htm|", "BVSuser"}}) {
        const Reply page = get(c.path, kCarl);
        EXPECT_TRUE(page.has("value=\\\"0\\\" checked>")) << c.path;
        EXPECT_TRUE(page.has("value=\\\"2\\\">")) << c.path;
        EXPECT_TRUE(page.has(std::string("name=\"") + c.field + "\" value=\"2\"")) << c.path;
        EXPECT_FALSE(page.has("statchoice")) << c.path;
    }
    EXPECT_EQ(statusField(2, "iStatus").toLong(), 2);

    // A stored code outside 0 to 3 is not checked in either: the status page lets the
    // requester choose.
    EXPECT_TRUE(get("00000005|8|.htm|6", kGil).has("value=\\\"0\\\" checked>"));
    EXPECT_EQ(statusField(8, "iStatus").toLong(), 9);
    EXPECT_TRUE(logRows().empty());
}

// ---- Status posts ------------------------------------------------------------------------------

TEST_F(BoardServer, EachKeywordAnswersWithItsBoard) {
    struct Case {
        const char* keyword;
        const char* mark;
    };
    for (const Case& c :
         {Case{"BVSuser", "<title>Sales</title>"}, Case{"ALLuser", "<b>All User Display</b>"},
          Case{"POPuser", "PopUp Brivasta"}, Case{"MINIuser", "Mini Display All Users "}}) {
        const Reply reply = post("000000041.htm",
                                 std::string("status=1&") + c.keyword +
                                     "=1&BVSgroup=1&returntime=3+PM&remarks=Dentist",
                                 kAnn);
        EXPECT_TRUE(reply.has(c.mark)) << c.keyword;
    }
    EXPECT_EQ(statusField(1, "iStatus").toLong(), 1);
    EXPECT_EQ(statusField(1, "sReturnDesc").text(), "3 PM");
    EXPECT_EQ(statusField(1, "sRemark").text(), "Dentist");
    EXPECT_EQ(logRows().size(), 4u);
    EXPECT_EQ(logRows()[0], "1|Meeting|3 PM|Dentist");
}

TEST_F(BoardServer, ReturnTimeRule) {
    serverSettings.returnreq = true;
    Reply reply =
        post("000000041.htm", "status=0&BVSuser=2&BVSgroup=1&returntime=+++&remarks=x", kCarl);
    EXPECT_TRUE(reply.has("You are required to enter a return time"));
    EXPECT_EQ(statusField(2, "iStatus").toLong(), 2);
    EXPECT_TRUE(logRows().empty());

    // Other codes pass with an empty return time, stored as a single blank.
    reply = post("000000041.htm", "status=3&BVSuser=2&BVSgroup=1&returntime=&remarks=", kCarl);
    EXPECT_TRUE(reply.has("<title>Sales</title>"));
    EXPECT_EQ(statusField(2, "sReturnDesc").text(), " ");
    EXPECT_EQ(statusField(2, "sRemark").text(), " ");

    serverSettings.returnreq = false;
    post("000000041.htm", "status=0&BVSuser=2&BVSgroup=1&returntime=&remarks=", kCarl);
    EXPECT_EQ(statusField(2, "iStatus").toLong(), 0);
}

TEST_F(BoardServer, PostedTextsAreCutFlattenedAndBlanked) {
    // 300 characters are cut to 250; a CR LF pair becomes two blanks in the status row and stays
    // in the log row.
    const std::string remarks(300, 'r');
    post("000000041.htm", "status=0&BVSuser=1&BVSgroup=1&returntime=a%0D%0Ab&remarks=" + remarks,
         kAnn);
    EXPECT_EQ(statusField(1, "sRemark").text(), std::string(250, 'r'));
    EXPECT_EQ(statusField(1, "sReturnDesc").text(), "a  b");
    EXPECT_EQ(logRows().back(), "1|Out|a\r\nb|" + std::string(250, 'r'));

    // Status 2 stores blanks and logs what the form carried.
    post("000000041.htm", "status=2&BVSuser=1&BVSgroup=1&returntime=soon&remarks=back+at+desk",
         kAnn);
    EXPECT_EQ(statusField(1, "sReturnDesc").text(), " ");
    EXPECT_EQ(statusField(1, "sRemark").text(), " ");
    EXPECT_EQ(logRows().back(), "1|In|soon|back at desk");
}

TEST_F(BoardServer, PostsRefusedOrAnsweredWithAMessage) {
    struct Case {
        const char* body;
        const char* from;
        const char* text;
    };
    for (const Case& c : {
             Case{"status=1&BVSuser=5&BVSgroup=2&returntime=x&remarks=y", kCarl,
                  "Permission denied"},
             Case{"status=1&BVSuser=50&BVSgroup=1&returntime=x&remarks=y", kGil,
                  "Error the user 50 could not be located in the data base."},
             Case{"status=1&BVSuser=9&BVSgroup=2&returntime=x&remarks=y", kGil,
                  "Error the user 9 could not be located in the data base."},
             Case{"BVSuser=1&BVSgroup=1&returntime=x&remarks=y", kAnn, // no status chosen
                  "Error the user 0 could not be located in the data base."},
             Case{"status=7&BVSuser=1&BVSgroup=1&returntime=x&remarks=y", kAnn,
                  "Error the status 7 could not be located in the data base."},
         }) {
        const Reply reply = post("000000041.htm", c.body, c.from);
        EXPECT_TRUE(reply.has(c.text)) << c.body;
        EXPECT_FALSE(reply.has("statchoice")) << c.body;
    }
    EXPECT_EQ(statusField(1, "iStatus").toLong(), 0);
    EXPECT_EQ(statusField(5, "iStatus").toLong(), 0);
    EXPECT_EQ(statusField(50, "iStatus").toLong(), 0);
    EXPECT_TRUE(logRows().empty());

    // A level-3 viewer may change anyone's status.
    EXPECT_TRUE(post("000000092.htm", "status=3&POPuser=1&BVSgroup=1&returntime=x&remarks=y", kGil)
                    .has("PopUp"));
    EXPECT_EQ(statusField(1, "iStatus").toLong(), 3);
}

// ---- Boards kept from one change to the next ---------------------------------------------------

TEST_F(BoardServer, EveryChangeShowsOnTheNextView) {
    const char* const boards[] = {"000000041.html|2|1", "000000251.htm|2", "000000111.htm|2",
                                  "00000003.htm"};
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* shows;
    };
    const Change changes[] = {
        {"a status post",
         [&] {
             post("000000041.htm", "status=1&BVSuser=1&BVSgroup=1&returntime=3+PM&remarks=Dentist",
                  kAnn);
         },
         "Dentist"},
        {"a user edit",
         [] { dbMain->Execute("UPDATE usertable SET sulastname = 'Browning' WHERE iuserid = 1"); },
         "Browning, Ann"},
        {"a group rename",
         [] {
             dbMain->Execute("UPDATE groups SET sgroupdescription = 'Field' WHERE igroupid = 1");
         },
         "Field"},
        {"a colour change (a re-initialisation reloads them)", [] { pageColours[3] = "teal"; },
         "bgcolor=\"teal\""},
        {"a write of another program",
         [&] {
             asAnotherProgram("UPDATE status SET sRemark = 'Set by BVSAdmin' WHERE iuserid = 1");
         },
         "Set by BVSAdmin"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const char* board : boards)
            EXPECT_FALSE(get(board, kCarl).has(change.shows)) << board;
        change.make();
        for (const char* board : boards) {
            // A group's name shows on the boards of one group.
            if (std::string(change.shows) == "Field" && board != boards[0] && board != boards[2])
                continue;
            EXPECT_TRUE(get(board, kCarl).has(change.shows)) << board;
        }
    }
}

TEST_F(BoardServer, AUserAddedByAnotherProgramIsCheckedInAtOnce) {
    // Added with its status row through a connection of its own, as sqlcipher or the
    // administration program would, while the server runs.
    asAnotherProgram(
        "INSERT INTO usertable (iuserid, suserlogin, sufirstname, sulastname, iugroup, "
        "iusecuritylevel, slastipaddress) VALUES (10, 'Kiml', 'Kim', 'New', 1, 1, ' ')");
    asAnotherProgram("INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
                     "VALUES (10, 0, ' ', ' ', '2004-06-03 14:05:00')");
    const Reply toggled = get("00000005|10|.htm|6", kGil);
    EXPECT_FALSE(toggled.has("could not be located"));
    EXPECT_EQ(statusField(10, "iStatus").toLong(), 2);
    const Reply posted =
        post("000000041.htm", "status=1&BVSuser=10&BVSgroup=1&returntime=3+PM&remarks=x", kGil);
    EXPECT_FALSE(posted.has("could not be located"));
    EXPECT_TRUE(posted.has("New, Kim"));
    EXPECT_EQ(statusField(10, "iStatus").toLong(), 1);
    EXPECT_EQ(logRows(), (std::vector<std::string>{"10|In|N/A|Checked In", "10|Meeting|3 PM|x"}));
}

TEST_F(BoardServer, ARequestThatCannotFollowAnotherProgramHoldsNoLock) {
    // Another program takes the status table away for a moment, as a tool rebuilding it
    // statement by statement does: the request in between fails, and neither the program nor
    // the next request waits for the server's write lock afterwards.
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto other = ws->OpenDatabase(folder / "bvs2k.mdb");
    other->Execute("ALTER TABLE status RENAME TO status_kept");
    EXPECT_EQ(get("000000041.html|1|1", kAnn).head.substr(0, 12), "HTTP/1.1 500");
    other->Execute("ALTER TABLE status_kept RENAME TO status");
    ws->Close();
    EXPECT_TRUE(get("000000041.html|1|1", kAnn).has("statchoice"));
}

TEST_F(BoardServer, ControlCharactersPostedNeverStandRawInAPage) {
    post("000000041.htm", "status=1&BVSuser=1&BVSgroup=1&returntime=r%01&remarks=a%00b%1Bc%7F",
         kAnn);
    const auto rawControl = [](const std::string& text) {
        for (char ch : text)
            if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\r' && ch != '\n' && ch != '\t') ||
                ch == 0x7F)
                return true;
        return false;
    };
    for (const char* path : {"000000041.html|1|1", "000000251.htm|1", "000000111.htm|1",
                             "00000003.htm", "00000007|1|.htm|"}) {
        const Reply page = get(path, kAnn);
        EXPECT_FALSE(rawControl(page.body)) << path;
    }
    EXPECT_TRUE(get("000000041.html|1|1", kAnn).has("a&#65533;b&#27;c&#127;"));
    EXPECT_TRUE(get("00000007|1|.htm|", kAnn).has("a&#65533;b&#27;c&#127;"));
}

TEST_F(BoardServer, KeptRowsCarryNoOtherReadersPieces) {
    // With the proxy on, a reader outside the server's network gets the proxy's host.
    serverSettings.proxyenabled = true;
    struct Reader {
        const char* path;
        const char* from;
        const char* cookie;    ///< the page's variables of its reader
        const char* iconLink;  ///< the first row's icon link, which names the reader
        const char* otherLink; ///< another reader's
        const char* host;
    };
    const Reader readers[] = {
        {"000000041.html|2|1", kCarl, "var userlvl = 2;\r\nvar userid = \"2\";",
         "00000005|2|.htm|2", "00000005|2|.htm|6", "203.0.113.9:8080"},
        {"000000041.html|6|1", kGil, "var userlvl = 3;\r\nvar userid = \"6\";", "00000005|2|.htm|6",
         "00000005|2|.htm|2", "203.0.113.9:8080"},
        {"000000041.htm", "127.0.0.5", "var userlvl = 0;\r\nvar userid = \"0\";",
         "00000005|2|.htm|0", "00000005|2|.htm|6", "127.0.0.1:8080"},
    };
    std::vector<std::string> first;
    for (int round = 0; round < 2; ++round)
        for (const Reader& r : readers) {
            SCOPED_TRACE(r.path);
            const Reply page = get(r.path, r.from);
            EXPECT_TRUE(page.has(r.cookie));
            EXPECT_TRUE(page.has(r.iconLink));
            EXPECT_FALSE(page.has(r.otherLink));
            EXPECT_TRUE(page.has("http://" + std::string(r.host) + "/graphics/mail.gif"));
            const std::string otherHost = r.host[0] == '1' ? "203.0.113.9:8080/graphics/mail"
                                                           : "127.0.0.1:8080/graphics/mail";
            EXPECT_FALSE(page.has(otherHost));
            // The same reader gets the same page again after the others.
            if (round == 0)
                first.push_back(page.body);
            else
                EXPECT_EQ(page.body, first[static_cast<size_t>(&r - readers)]);
        }
    // The all-users board by two hosts.
    EXPECT_TRUE(get("000000251.htm|2", kCarl).has("http://203.0.113.9:8080/graphics/inicon.gif"));
    EXPECT_TRUE(
        get("000000251.htm|2", "127.0.0.5").has("http://127.0.0.1:8080/graphics/inicon.gif"));
}

TEST_F(BoardServer, ABoardViewWritesNothing) {
    // Another connection watches the file: SQLite's data version moves with every commit of
    // another connection, and the log file grows with every write.
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto watcher = ws->OpenDatabase(folder / "bvs2k.mdb");
    const std::filesystem::path wal = folder / "bvs2k.mdb-wal";
    const auto walSize = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(wal, ec);
        return ec ? 0 : size;
    };
    get("000000041.html|2|1", kCarl); // the first view of the address notes it
    writeActivity();
    const dao::Version before = watcher->ContentVersion();
    const auto walBefore = walSize();
    fixedNow += 60;
    dao::setFixedTime(fixedNow);
    for (const char* path : {"000000041.html|2|1", "000000251.htm|2", "000000111.htm|2",
                             "00000003.htm", "000000041.html|2|1"})
        EXPECT_TRUE(get(path, kCarl).has("statchoice")) << path;
    get("000000041.htm", "127.0.7.7"); // a new address is noted, not written
    EXPECT_EQ(watcher->ContentVersion().data, before.data);
    EXPECT_EQ(walSize(), walBefore);

    // The activity is written apart, in one transaction: Carl's time and the new address.
    writeActivity();
    EXPECT_NE(watcher->ContentVersion().data, before.data);
    auto user = watcher->OpenRecordset("SELECT dtime FROM usertable WHERE iuserid = 2");
    EXPECT_EQ(user->Fields(0).Value(), dao::Variant::dateTime(fixedNow));
    EXPECT_FALSE(
        watcher->OpenRecordset("SELECT * FROM iplookup WHERE sipaddress = '127.0.7.7'")->isEOF());
    ws->Close();
}

} // namespace

namespace {

TEST_F(BoardServer, ARepeatedViewReadsNoMembersAgainNorDoesTheActivityWrite) {
    struct Board {
        const char* path;
        std::uint64_t members; ///< rows of its members query
    };
    for (const Board board : {Board{"000000041.html|2|1", 5}, Board{"000000251.htm|2", 8}}) {
        SCOPED_TRACE(board.path);
        // The rows a view reads from the database.
        const auto rowsOfAView = [&] {
            const std::uint64_t before = dao::engineCounts().rowsRead;
            EXPECT_TRUE(get(board.path, kCarl).has("statchoice"));
            return dao::engineCounts().rowsRead - before;
        };
        rowsOfAView();
        writeActivity(); // Carl's last-activity time, noted by the view
        const std::uint64_t afterTheWrite = rowsOfAView();
        const std::uint64_t repeated = rowsOfAView();
        // The write lets the standing recordsets read their current rows again, no more.
        EXPECT_LT(afterTheWrite, repeated + board.members);
        // A change of the database is read by the next view, its members with it.
        dbMain->Execute("UPDATE status SET sRemark = 'Back soon' WHERE iuserid = 1");
        EXPECT_GE(rowsOfAView(), repeated + board.members);
        EXPECT_EQ(rowsOfAView(), repeated);
    }
}

} // namespace
