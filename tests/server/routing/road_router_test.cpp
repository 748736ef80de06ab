// The request road in process: the packet entry and the router against a real database, with
// recording handlers standing in for the boards and the user, group and report pages.
#include "road_support.h"

#include "access/login_record.h"
#include "access/rights.h"

using namespace bvs::test;

namespace {

std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra + "\r\n";
}

std::string post(const std::string& body, const std::string& extra = "") {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

constexpr const char* kGuest = "127.9.9.9";

} // namespace

class RouterTest : public RoadTest {};

TEST_F(RouterTest, PageCodesAndTokens) {
    struct Case {
        std::string request;
        std::string address;
        std::string expect; // a handler call, "login", "home", "denied", "none" (404), "error"
                            // (400, a value that cannot be read) or "text:..."
    };
    const std::string l41 = RoadTest::addressOf(1, 4), l51 = RoadTest::addressOf(1, 5),
                      l61 = RoadTest::addressOf(1, 6), l31 = RoadTest::addressOf(1, 3);
    const std::string id12 = std::to_string(idOf("u12")), id22 = std::to_string(idOf("u22"));
    const Case cases[] = {
        {get("/"), kGuest, "login"},
        {get("/00000001.htm"), kGuest, "login"},
        {get("/00000048.htm"), kGuest, "login"},
        {get("/?00000036.htm"), kGuest, "home"},
        {get("/00000004.htm"), kGuest, "groupBoard 0 0"},
        {get("/000000043.html|12|3"), kGuest, "groupBoard 3 12"},
        {get("/00000004.htm|5"), kGuest, "error"},
        {get("/00000004.htm|x|3"), kGuest, "error"},
        {get("/00000003.htm"), kGuest, "miniDisplay"},
        {get("/000000113.htm|12"), kGuest, "popupBoard 3 12"},
        {get("/000000113.htm|12|4|5"), kGuest, "popupBoard 3 4"},
        {get("/000000113.htm|x"), kGuest, "login"},
        {get("/000000113.htm|12|x|5"), kGuest, "login"},
        {get("/000000113.htm"), kGuest, "error"},
        {get("/0000002553.htm|12"), kGuest, "allUsersBoard 53 12"},
        {get("/0000002553.htm|12|7|x"), kGuest, "allUsersBoard 53 7"},
        {get("/00000025"), kGuest, "error"},
        {get("/00000005|7|.htm|12"), kGuest, "toggle00000005 7"},
        {get("/00000060%7C8%7C.htm"), kGuest, "toggle00000060 8"},
        {get("/00000007|9|"), kGuest, "statusPage00000007 9"},
        {get("/00000009|9|"), kGuest, "showStatusPage 9"},
        {get("/00000030.htm"), kGuest, "none"},
        {get("/99999999.htm"), kGuest, "none"},
        {get("/00000012.htm"), l31, "denied"},
        {get("/00000012.htm"), l41, "page00000012"},
        {get("/00000018.htm"), kGuest, "denied"},
        {get("/00000028.htm"), l41, "denied"},
        {get("/00000028.htm"), l51, "page00000028"},
        {get("/00000033.htm"), l51, "denied"},
        {get("/00000033.htm"), l61, "page00000033"},
        {get("/00000032.htm"), l51, "denied"},
        {get("/00000032.htm"), l61, "text:Check Everyone Out"},
        {get("/00000031"), kGuest, "text:name=\"CW\" value=\"Close\""},
        {get("/00000014" + id12 + ".htm"), l41, "editUserPage " + id12},
        {get("/00000014" + id22 + ".htm"), l41, "denied"},
        {get("/00000014" + id22 + ".htm"), l61, "editUserPage " + id22},
        {get("/000000149999.htm"), l61, "denied"},
        {get("/00000014"), l61, "login"},
        {get("/00000014.htm"), l61, "error"},
        {get("/00000014x.htm"), l61, "error"},
        {get("/00000015" + id12), l41, "deleteUserPage " + id12},
        {get("/00000026" + id12 + ".htm"), l41, "userLogReport " + id12},
        {get("/00000016Smi.htm"), kGuest, "searchUsers:Smi"},
        {get("/00000016.htm"), kGuest, "login"},
        {get("/00000017.htm?searchtext=Smith"), kGuest, "searchUsers:Smith"},
        {get("/00000017.htm?searchtext="), kGuest, "text:User not found"},
        // Beyond the 30th character the search form is no search: its token starts after the "?".
        {get("/abc/0123456789012345678901234/00000017.htm?searchtext=Jo+Ann"), kGuest, "none"},
        {get("/00000017.htm?searchtext=Jo+Ann"), kGuest, "searchUsers:Jo Ann"},
        {get("/00000017.htm?searchtext=O%27Brien+"), kGuest, "searchUsers:O'Brien"},
        {get("/00000016O%27Brien.htm"), kGuest, "searchUsers:O'Brien"},
        {get("/00000017.htm?searchtext=+"), kGuest, "text:User not found"},
        // The text is the query's first field with an "=": a field without one is passed over,
        // a field after it is no part of the text, an escape that cannot be read fails.
        {get("/00000017.htm?go&searchtext=Jo&x=1"), kGuest, "searchUsers:Jo"},
        {get("/00000017.htm?searchtext=%zz"), kGuest, "error"},
        {get("/00000017.htm?searchtext=ab%4"), kGuest, "error"},
        {get("/00000017.htm?searchtext=ab%"), kGuest, "error"},
        {get("/00000016ab%4.htm"), kGuest, "error"},
        // Control characters an escape spells reach the handler, never the page raw.
        {get("/00000017.htm?searchtext=a%00b%01c%7F"), kGuest,
         std::string("searchUsers:a\0b\x01"
                     "c\x7F",
                     18)},
        {post("BVSpage=BVSLogin&ipaddress=x&lname=a%00b%1Fc&pword=x"), kGuest,
         "text:User login: a&#65533;b&#31;c was not found"},
        // A header line that is no header line.
        {get("/00000004.htm", "Garbage\r\n"), kGuest, "error"},
        {get("/00000017.htm"), kGuest, "text:User not found"},
        {get("/hb47.htm"), l41, "denied"},
        {get("/hb47.htm"), l51, "editGroupPage 7"},
        {get("/hb57.htm"), l51, "deleteGroup 7"},
        {get("/hb97.htm"), l51, "none"},
        {get("/hb4x.htm"), l51, "error"},
        {get("/searchtext.gif"), kGuest, "none"},
        {"GET /abc", kGuest, "error"}, // no version: no request the server can read
        // A target is a path or a whole http address, which stands for its path and whose host
        // is the request's host: a foreign one is refused as a foreign Host line is.
        {"GET http://127.0.0.1:8080/00000004.htm HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest,
         "groupBoard 0 0"},
        {"GET HTTP://LOCALHOST:8080 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "login"},
        {"GET http://127.0.0.1:8080?00000036.htm HTTP/1.0\r\n\r\n", kGuest, "home"},
        {"GET http://127.0.0.1:8080/00000012.htm HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", l41,
         "page00000012"},
        {"GET http://board.example/00000012.htm HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", l41,
         "denied"},
        {"GET http://127.0.0.1:8080/00000012.htm HTTP/1.1\r\n\r\n", l41, "error"}, // no Host line
        {"GET http:///00000004.htm HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        {"GET http://x@127.0.0.1:8080/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        // A host and port that are none, in a whole address or in a Host line.
        {"GET http://[::1]:8080/00000012.htm HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", l41,
         "page00000012"},
        {"GET http://127.0.0.1%:8080/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        {"GET http://[::1/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        {"GET http://127.0.0.1:8080x/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        {"GET /00000004.htm HTTP/1.1\r\nHost: 127.0.0.1%\r\n\r\n", kGuest, "error"},
        {"GET https://127.0.0.1:8080/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        {"GET * HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        {"GET 00000004.htm HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", kGuest, "error"},
        // A "%" that starts no escape of two hex digits is refused in every form and field, a
        // field the page reads or one it passes over.
        {post("Page=postadduser&loginname=n&password=p&Vpassword=p&firstname=f&lastname=ab%4"), l41,
         "error"},
        {post("Page=postadduser&loginname=n&password=p&Vpassword=p&firstname=f&zz=%4"), l41,
         "error"},
        {post("status=0&BVSuser=1&BVSgroup=1&returntime=&remarks=&zz=%4"), l41, "error"},
        {post("Page=postaddgroup&groupname=Lab&remarks=r&zz=%4"), l51, "error"},
        {post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=a%"), kGuest, "error"},
        {post("Page=DateSelect&startdate=1%2F1%2F2007&enddate=1%2G2%2F2007"), l41, "error"},
        {get("/00000004.htm?x=%4"), kGuest, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + " from " + c.address);
        const Outcome o = request(c.request, c.address);
        if (c.expect == "none") {
            EXPECT_EQ(o.sent.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << o.sent;
            EXPECT_TRUE(o.calls.empty());
        } else if (c.expect == "error") {
            EXPECT_EQ(o.sent.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << o.sent;
            EXPECT_TRUE(o.calls.empty());
        } else if (c.expect == "login") {
            EXPECT_NE(o.sent.find("<TITLE>Brivasta Internet Edition Login</TITLE>"),
                      std::string::npos);
        } else if (c.expect == "home") {
            EXPECT_NE(o.sent.find("<Title>Brivasta Internet Edition</Title>"), std::string::npos);
        } else if (c.expect == "denied") {
            EXPECT_NE(o.sent.find("Permission denied"), std::string::npos);
            EXPECT_TRUE(o.calls.empty());
        } else if (c.expect.rfind("text:", 0) == 0) {
            EXPECT_NE(o.sent.find(c.expect.substr(5)), std::string::npos);
        } else {
            EXPECT_EQ(o.calls, std::vector<std::string>{c.expect});
        }
        EXPECT_TRUE(o.closed); // every request is answered, and its answer closes
        // No control character but line breaks and tabs stands raw in an answer.
        for (char ch : o.sent)
            EXPECT_FALSE(
                (static_cast<unsigned char>(ch) < 0x20 && ch != '\r' && ch != '\n' && ch != '\t') ||
                ch == 0x7F)
                << static_cast<int>(ch);
    }
}

TEST_F(RouterTest, PicturesAndHelpDocument) {
    std::string big(250000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    writeFile(folder / "graphics" / "Big.GIF", big);
    writeFile(folder / "graphics" / "exact.gif", std::string(100000, 'e'));
    writeFile(folder / "x.gif", "outside");

    RecordingClient client(kGuest);
    handlePacket(client, get("/graphics/big.gif"));
    EXPECT_EQ(client.sends, 3);
    const std::string head = "HTTP/1.1 200 OK\r\nServer: BVSServer 1.2\r\nContent-type: image/*\r\n"
                             "Content-Length: 250000\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(client.sent, head + big);
    EXPECT_TRUE(client.closed);

    RecordingClient exact(kGuest);
    handlePacket(exact, get("/graphics/EXACT.GIF"));
    EXPECT_EQ(exact.sends, 1);
    EXPECT_EQ(exact.sent.size(), 100000 + head.size());

    for (const char* path :
         {"/graphics/../x.gif", "/graphics/*.gif", "/x.gif", "/graphics/missing.gif",
          "/graphics/%2e%2e/x.gif", "/graphics/..%5cx.gif", "/other/home.gif"}) {
        SCOPED_TRACE(path);
        const Outcome o = request(get(path), kGuest);
        EXPECT_EQ(o.sent.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << o.sent;
    }
    for (const char* path : {"/help.pdf", "/anything.pdf"}) {
        const Outcome o = request(get(path), kGuest);
        EXPECT_EQ(o.sent,
                  "HTTP/1.1 200 OK\r\nServer: BVSServer 1.2\r\nContent-type: application/pdf\r\n"
                  "Content-Length: 13\r\nConnection: close\r\n\r\n%PDF-1.4 help");
    }
    std::filesystem::remove(folder / "graphics" / "help.PDF");
    EXPECT_EQ(request(get("/help.pdf"), kGuest).sent.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

TEST_F(RouterTest, AKeptPictureFollowsItsFile) {
    // Rewritten with another content of the same size, and replaced by another file: each time
    // the next request sends what the file now holds.
    const auto picture = folder / "graphics" / "home.gif";
    const std::string head = "HTTP/1.1 200 OK\r\nServer: BVSServer 1.2\r\nContent-type: image/*\r\n"
                             "Content-Length: 11\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(request(get("/graphics/home.gif"), kGuest).sent, head + "GIF89a-home");
    EXPECT_EQ(request(get("/graphics/HOME.GIF"), kGuest).sent, head + "GIF89a-home");
    writeFile(picture, "GIF89a-away");
    EXPECT_EQ(request(get("/graphics/home.gif"), kGuest).sent, head + "GIF89a-away");
    writeFile(folder / "graphics" / "next.gif", "GIF89a-next");
    std::filesystem::rename(folder / "graphics" / "next.gif", picture);
    EXPECT_EQ(request(get("/graphics/home.gif"), kGuest).sent, head + "GIF89a-next");
    std::filesystem::remove(picture);
    EXPECT_EQ(request(get("/graphics/home.gif"), kGuest).sent.rfind("HTTP/1.1 404 Not Found", 0),
              0u);
}

TEST_F(RouterTest, LoginAndLogout) {
    const std::string from = "127.0.5.1";
    auto login = [&](const std::string& name, const std::string& password,
                     const std::string& address) {
        return request(post("BVSpage=BVSLogin&ipaddress=x&lname=" + name + "&pword=" + password),
                       address);
    };
    // Unknown login, wrong password: the login record stays as it was.
    EXPECT_NE(login("nobody", "x", from).sent.find("User login: nobody was not found"),
              std::string::npos);
    EXPECT_NE(login("%3Cb%3E", "x", from).sent.find("User login: &lt;b&gt; was not found"),
              std::string::npos);
    EXPECT_NE(login("admin", "wrong", from).sent.find("Password invalid"), std::string::npos);
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin='admin'"), " ");
    // The administrator's password: the board of the administrator's group answers.
    const Outcome ok = login("admin", "adminpw", from);
    EXPECT_EQ(ok.calls, std::vector<std::string>{"groupBoard 1 " + std::to_string(idOf("admin"))});
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin='admin'"), from);
    EXPECT_EQ(bvs::findViewer(RecordingClient(from)).securityLevel, 6);
    // A plain stored password is accepted once and replaced by its hash.
    EXPECT_FALSE(login("u13", "pwu13", from).calls.empty());
    EXPECT_EQ(valueOf("SELECT supassword FROM usertable WHERE suserlogin='u13'").substr(0, 3),
              "$y$");
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin='admin'"), " ");
    // Blank fields: the guest account, without a password.
    EXPECT_EQ(login("", "", from).calls,
              std::vector<std::string>{"groupBoard 1 " + std::to_string(idOf("anonymous"))});
    EXPECT_EQ(request(post("BVSpage=x&ipaddress=x"), "127.0.5.2").calls.size(), 1u);
    // Logout clears the record and resets the cookie.
    const Outcome out = request(get("/00000002.htm"), from);
    EXPECT_NE(out.sent.find("You have been logged out"), std::string::npos);
    EXPECT_NE(out.sent.find("document.cookie = \"BVS=x\";"), std::string::npos);
    EXPECT_EQ(valueOf("SELECT count(*) FROM usertable WHERE slastipaddress = ?", {from}), "0");
    EXPECT_NE(request(get("/00000002.htm"), "127.0.5.9").sent.find("You have been logged out"),
              std::string::npos);
    // The password never reaches the server log.
    const std::string log = [&] {
        std::ifstream in(folder / "BVS.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_NE(log.find("POST / HTTP/1.1"), std::string::npos);
    EXPECT_EQ(log.find("adminpw"), std::string::npos);
    EXPECT_EQ(log.find("pword"), std::string::npos);
}

TEST_F(RouterTest, CrossSiteRequestsAreRefused) {
    const std::string from = RoadTest::addressOf(1, 6);
    const Outcome o = request(post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw",
                                   "Origin: http://evil.example\r\n"),
                              "127.0.5.1");
    EXPECT_NE(o.sent.find("Permission denied"), std::string::npos);
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin='admin'"), " ");
    EXPECT_NE(
        request(get("/masscheckout?masscheckout=masscheckout", "Sec-Fetch-Site: cross-site\r\n"),
                from)
            .sent.find("Permission denied"),
        std::string::npos);
    // Browsers may send the mark after the Referer line, which the router's tests leave out.
    EXPECT_NE(request(get("/masscheckout?masscheckout=masscheckout",
                          "Referer: http://evil.example/\r\nSec-Fetch-Site: cross-site\r\n"),
                      from)
                  .sent.find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(valueOf("SELECT count(*) FROM status WHERE iStatus <> 0"), "12");
    EXPECT_NE(request(get("/00000005|7|.htm|1", "Origin: http://evil.example\r\n"), from)
                  .sent.find("Permission denied"),
              std::string::npos);
    // The same request from the board's own pages passes.
    EXPECT_EQ(
        request(get("/00000005|7|.htm|1", "Origin: http://127.0.0.1:8080\r\n"), from).calls.size(),
        1u);
}

TEST_F(RouterTest, ServerLogPage) {
    writeFile(folder / "BVS.log", "first line\r\n<script>x</script>\r\n");
    EXPECT_NE(request(get("/bvs.log"), RoadTest::addressOf(1, 5)).sent.find("Permission denied"),
              std::string::npos);
    const Outcome o = request(get("/bvs.log"), RoadTest::addressOf(1, 6));
    EXPECT_NE(o.sent.find("first line<br>\r\n&lt;script&gt;x&lt;/script&gt;<br>\r\n"),
              std::string::npos);
    EXPECT_TRUE(o.closed);
}

TEST_F(RouterTest, MassCheckout) {
    const std::string admin = RoadTest::addressOf(1, 6);
    dbMain->Execute(
        "UPDATE status SET iStatus = 0, sRemark = 'gone', sReturnDesc = 'later' WHERE iuserid = ?",
        {idOf("u11")});
    dbMain->Execute("UPDATE status SET iStatus = 3 WHERE iuserid = ?", {idOf("u12")});
    dbMain->Execute("INSERT INTO status (iuserid, iStatus) VALUES (9999, 1)");
    openRecordsets();
    EXPECT_NE(request(get("/masscheckout?masscheckout=masscheckout&ipaddress=x"),
                      RoadTest::addressOf(2, 5))
                  .sent.find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(valueOf("SELECT count(*) FROM log"), "0");
    const Outcome o = request(get("/masscheckout?masscheckout=masscheckout&ipaddress=x"), admin);
    EXPECT_NE(o.sent.find("Brivasta Internet Edition Login"), std::string::npos);
    EXPECT_EQ(valueOf("SELECT count(*) FROM status WHERE iStatus <> 0"), "0");
    EXPECT_EQ(valueOf("SELECT sRemark FROM status WHERE iuserid = ?", {idOf("u12")}),
              "Out by Mass Checkout ");
    EXPECT_EQ(valueOf("SELECT sReturnDesc FROM status WHERE iuserid = ?", {idOf("u12")}),
              "Unknown");
    EXPECT_EQ(valueOf("SELECT sRemark FROM status WHERE iuserid = ?", {idOf("u11")}), "gone");
    EXPECT_EQ(valueOf("SELECT iStatus FROM status WHERE iuserid = 9999"), "0");
    // One log row per changed user with a user row: 11 of the 12 test users (the shipped
    // administrator and guest rows start out).
    EXPECT_EQ(valueOf("SELECT count(*) FROM log"), "11");
    EXPECT_EQ(valueOf("SELECT sRemarks FROM log WHERE iuserid = ?", {idOf("u12")}),
              "Out by Mass Checkout");
    EXPECT_EQ(valueOf("SELECT sipaddress FROM log WHERE iuserid = ?", {idOf("u12")}), admin + " ");
    EXPECT_EQ(valueOf("SELECT sstatus FROM log WHERE iuserid = ?", {idOf("u12")}), "Out");
    // Run by a post, the answer is the home page.
    const Outcome p = request(post("masscheckout=masscheckout&ipaddress=x"), admin);
    EXPECT_NE(p.sent.find("<Title>Brivasta Internet Edition</Title>"), std::string::npos);
    // With user logging off the rows change and no log rows appear.
    serverSettings.logusers = false;
    dbMain->Execute("UPDATE status SET iStatus = 2");
    openRecordsets();
    request(get("/masscheckout?masscheckout=masscheckout"), admin);
    EXPECT_EQ(valueOf("SELECT count(*) FROM status WHERE iStatus <> 0"), "0");
    EXPECT_EQ(valueOf("SELECT count(*) FROM log"), "11");
}

TEST_F(RouterTest, PostsByKeyword) {
    const std::string l41 = RoadTest::addressOf(1, 4), l51 = RoadTest::addressOf(1, 5);
    const int u12 = idOf("u12");
    // A status post: five values; the group board's keyword.
    const Outcome s = request(post("status=0&BVSuser=" + std::to_string(u12) +
                                   "&BVSgroup=1&returntime=3pm&remarks=GET+x"),
                              l41);
    EXPECT_EQ(s.calls, std::vector<std::string>{"statusPost1 " + std::to_string(u12) + " 0"});
    EXPECT_EQ(request(post("BVSuser=5&BVSgroup=1&returntime=3pm&remarks=x"), l41).calls,
              std::vector<std::string>{"statusPost1 0 0"});
    // Date-range report posts.
    auto range = [&](const std::string& start, const std::string& end, const std::string& report) {
        return request(
            post("Page=DateSelect&startdate=" + start + "&enddate=" + end + "&report=" + report),
            l41);
    };
    EXPECT_EQ(range("1%2F1%2F2007", "1%2F15%2F2007", "dslrua").calls,
              std::vector<std::string>{"logByUserRangeReport:1/1/2007-1/15/2007"});
    EXPECT_EQ(range("2007-01-01", "2007-01-15", "dslre2").calls,
              std::vector<std::string>{"logByGroupRangeReport:1/1/2007-1/15/2007"});
    EXPECT_NE(range("1%2F15%2F2007", "1%2F14%2F2007", "dslrua")
                  .sent.find("End date less than start date"),
              std::string::npos);
    EXPECT_NE(range("1+15", "1%2F14%2F2007", "dslrua").sent.find("Start date invalid"),
              std::string::npos);
    EXPECT_NE(range("1%2F15%2F2007", "x", "dslrua").sent.find("End date invalid"),
              std::string::npos);
    // The form's placeholder choice and a post without its end date get the form's messages;
    // dates as browsers send them, with a time after the date or blanks, are read.
    EXPECT_NE(range("1%2F1%2F2007", "1%2F15%2F2007", "").sent.find("Please choose a report"),
              std::string::npos);
    EXPECT_NE(
        request(post("Page=DateSelect&startdate=1%2F1%2F2007"), l41).sent.find("End date invalid"),
        std::string::npos);
    EXPECT_EQ(range("01%2F06%2F2026+08%3A30", "01%2F06%2F2026+12%3A00", "dslrua").calls,
              std::vector<std::string>{"logByUserRangeReport:1/6/2026 8:30:00-1/6/2026 12:00:00"});
    EXPECT_EQ(range("Jan+5+2026", "Jan+6+2026", "dslre2").calls,
              std::vector<std::string>{"logByGroupRangeReport:1/5/2026-1/6/2026"});
    EXPECT_NE(
        request(post("Page=DateSelect&startdate=1%2F1%2F2007&enddate=1%2F2%2F2007&report=dslrua"),
                RoadTest::addressOf(1, 3))
            .sent.find("Permission denied"),
        std::string::npos);
    // Add and edit user: the posted level and group against the viewer's.
    auto userForm = [](const std::string& page, int group, int level, const std::string& id) {
        return "Page=" + page +
               "&login=n&pw=p&pw2=p&first=f&last=l&title=t&ph=1&ext=2&mob=3&pag=4&fax=5&mail=m&"
               "group=" +
               std::to_string(group) + "&level=" + std::to_string(level) +
               (id.empty() ? "" : "&id=" + id);
    };
    EXPECT_EQ(request(post(userForm("postadduser", 1, 4, "")), l41).calls,
              std::vector<std::string>{"addUser 1 4"});
    EXPECT_NE(request(post(userForm("postadduser", 2, 3, "")), l41).sent.find("Permission denied"),
              std::string::npos);
    EXPECT_NE(request(post(userForm("postadduser", 1, 5, "")), l41).sent.find("Permission denied"),
              std::string::npos);
    // A form that cannot be read, or whose level or id is no number, cannot pass the rights.
    EXPECT_NE(request(post(userForm("postadduser", 1, 0, "").substr(0, 40)), l41)
                  .sent.find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(request(post(userForm("postedituser", 1, 2, std::to_string(u12))), l41).calls,
              std::vector<std::string>{"editUser " + std::to_string(u12) + " 2"});
    EXPECT_NE(request(post(userForm("postedituser", 2, 2, std::to_string(u12))), l41)
                  .sent.find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(request(post(userForm("postedituser", 2, 2, std::to_string(u12))), l51).calls.size(),
              1u);
    // Posts that cannot be read each get a page, never a closed connection: the edit form of a
    // level-5 user as a level-4 viewer gets it (no level to choose, so none is posted), a level
    // or an id that is no number, a deletion without a number.
    std::string noLevel = userForm("postedituser", 1, 5, std::to_string(idOf("u15")));
    noLevel.erase(noLevel.find("&level=5"), 8);
    std::string wordLevel = userForm("postadduser", 1, 4, "");
    wordLevel.replace(wordLevel.find("&level=4"), 8, "&level=abc");
    for (const std::string& body : {noLevel, wordLevel, userForm("postedituser", 1, 2, "abc"),
                                    std::string("Page=postpickkilluser&x=%7Cabc"),
                                    std::string("Page=confirmuserdelete&x=y")}) {
        SCOPED_TRACE(body);
        const Outcome o = request(post(body), l41);
        EXPECT_NE(o.sent.find("Permission denied"), std::string::npos) << o.sent;
        EXPECT_TRUE(o.calls.empty());
    }
    EXPECT_EQ(request(post("status=2&BVSuser=abc&BVSgroup=1&returntime=&remarks="), l41).calls,
              std::vector<std::string>{"statusPost1 0 2"});
    // Pick and confirm deletion: the user id at the end of the post; deleting needs the level.
    const int u15 = idOf("u15");
    EXPECT_EQ(request(post("Page=postpickkilluser&x=%7C" + std::to_string(u12)), l41).calls,
              std::vector<std::string>{"deleteUserPage " + std::to_string(u12)});
    EXPECT_EQ(
        request(post("Page=postpickkilluser&x=Adams%2C+Carl%7C" + std::to_string(u12)), l41).calls,
        std::vector<std::string>{"deleteUserPage " + std::to_string(u12)});
    EXPECT_NE(request(post("Page=confirmuserdelete&x=%7C" + std::to_string(u15)), l41)
                  .sent.find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(request(post("Page=confirmuserdelete&x=%7C" + std::to_string(u15)), l51).calls,
              std::vector<std::string>{"deleteUser " + std::to_string(u15)});
    EXPECT_EQ(request(get("/confirmuserdelete?confirmuserdelete=x&ipaddress=y&iuser=" +
                          std::to_string(u15)),
                      l51)
                  .calls,
              std::vector<std::string>{"deleteUser " + std::to_string(u15)});
    EXPECT_NE(
        request(get("/confirmuserdelete?confirmuserdelete=x&iuser=" + std::to_string(u15)), l41)
            .sent.find("Permission denied"),
        std::string::npos);
    // Groups need level 5; a post that matches nothing gets 404.
    EXPECT_NE(request(post("Page=postaddgroup&name=x"), l41).sent.find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(request(post("Page=posteditgroup&name=x"), l51).calls,
              std::vector<std::string>{"editGroup"});
    const Outcome none = request(post("nothing=here"), l51);
    EXPECT_EQ(none.sent.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    EXPECT_TRUE(none.closed);
    // A GET that holds a keyword goes to the router.
    EXPECT_EQ(request(get("/00000003.htm", "X-Note: BVSuser\r\n"), l41).calls,
              std::vector<std::string>{"miniDisplay"});
}

TEST_F(RouterTest, FailuresAreLoggedWithoutTheBody) {
    const Outcome o = request("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nKeep-Alive: abc\r\n\r\n"
                              "BVSpage=BVSLogin&lname=a&pword=secret",
                              kGuest);
    EXPECT_EQ(o.sent.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    EXPECT_TRUE(o.closed);
    std::ifstream in(folder / "BVS.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    // The entries' further lines are indented under them.
    EXPECT_NE(log.find("error #13source BVSServerdescription:Error parsing packet \r\n    \r\n"
                       "    Type mismatch"),
              std::string::npos);
    EXPECT_NE(log.find("POST / HTTP/1.1\r\n    Host: 127.0.0.1\r\n    Keep-Alive: abc"),
              std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    // The next request is served normally.
    EXPECT_NE(request(get("/"), kGuest).sent.find("Login"), std::string::npos);
}

TEST_F(RouterTest, AboutPageShowsTheAnnouncementFile) {
    const std::string without = request(get("/00000031"), kGuest).sent;
    EXPECT_NE(without.find("value=\"Close\""), std::string::npos);
    EXPECT_EQ(without.find("<br>\r\n<br>\r\n"), std::string::npos);
    writeFile(folder / "mod.txt", "one\r\ntwo\n");
    EXPECT_NE(request(get("/00000031"), kGuest).sent.find("<br>\r\nonetwo<br>\r\n"),
              std::string::npos);
}

TEST_F(RouterTest, FixedPagesInTheBrowser) {
    if (!haveNode()) GTEST_SKIP() << "node is not available";
    auto body = [](const std::string& answer) {
        return answer.substr(answer.find("\r\n\r\n") + 4);
    };
    // The login and logout pages reset the cookie to the not-logged-in value.
    for (const char* path : {"/", "/00000002.htm"}) {
        SCOPED_TRACE(path);
        const ScriptRun run = runScripts(body(request(get(path), kGuest).sent), "BVS=7+6+1");
        ASSERT_FALSE(run.cookieWrites.empty());
        EXPECT_EQ(run.cookieWrites.front(), "BVS=x");
    }
    // The home page's drop-downs by the level the cookie carries.
    struct Case {
        const char* cookie;
        bool admin, reports, ipLookup;
    };
    const Case cases[] = {
        {"BVS=x", false, false, false},
        {"BVS=7+3+1", true, false, false},
        {"BVS=7+4+1", true, true, false},
        {"BVS=7+6+1", true, true, true},
    };
    const std::string home = body(request(get("/00000036.htm"), kGuest).sent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        const ScriptRun run = runScripts(home, c.cookie);
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_EQ(run.output.find("name='adminjavaform'") != std::string::npos, c.admin);
        EXPECT_EQ(run.output.find("00000018") != std::string::npos, c.reports);
        EXPECT_EQ(run.output.find("IP Lookup Report") != std::string::npos, c.ipLookup);
    }
}
