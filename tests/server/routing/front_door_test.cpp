// The server's front door in process: post keywords as form fields, the Host check of the
// requests that change something, the brake on password guessing (hashes counted through the
// login's password-check seam), and the server log's safety, cap and streamed page.
#include "road_support.h"

#include "access/lapsing_map.h"
#include "access/login_throttle.h"
#include "state/server_log.h"

#include <sys/stat.h>

#include <sstream>

using namespace bvs::test;
using namespace std::chrono_literals;
using namespace std::string_literals;
using bvs::LoginThrottle;

namespace {

std::string http(const std::string& method, const std::string& target, const std::string& body,
                 const std::string& headers) {
    return method + " " + target + " HTTP/1.1\r\n" + headers +
           (method == "POST" ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
           "\r\n" + body;
}

std::string post(const std::string& body, const std::string& host = "127.0.0.1") {
    return http("POST", "/", body, "Host: " + host + "\r\n");
}

std::string loginPost(const std::string& name, const std::string& password) {
    return post("BVSpage=BVSLogin&ipaddress=x&lname=" + name + "&pword=" + password);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FrontDoorTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        bvs::loginThrottle().clear();
        // The time stands still, so that a loaded machine cannot let a wait run out mid-test.
        bvs::loginThrottle().setClock([] { return bvs::LoginThrottle::Clock::time_point{} + 1h; });
        setPasswordCheck([this](std::string_view password, std::string_view stored) {
            ++hashes;
            return bvs::crypto::checkPassword(password, stored);
        });
    }
    void TearDown() override {
        setPasswordCheck({});
        bvs::loginThrottle().clear();
        bvs::loginThrottle().setClock({});
        RoadTest::TearDown();
    }
    std::string log() const { return readFileText(folder / "BVS.log"); }
    /// The log's lines without their line ends.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    static std::string readFileText(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    int hashes = 0; ///< passwords compared with their stored hash
};

} // namespace

TEST_F(FrontDoorTest, PostKeywordsAreFormFieldsNeverPartsOfOtherText) {
    const std::string l41 = addressOf(1, 4), l61 = addressOf(1, 6);
    const std::string u11 = std::to_string(idOf("u11"));
    struct Case {
        std::string body;
        std::string expect; // the handler called, "login" for the login answer, or "" for none
    };
    const Case cases[] = {
        // The status form, whose remark or return time holds another keyword.
        {"status=0&BVSuser=" + u11 + "&BVSgroup=1&returntime=&remarks=see+BVSpage", "statusPost1"},
        {"status=0&ALLuser=" + u11 + "&BVSgroup=1&returntime=BVSpage&remarks=x", "statusPost2"},
        {"status=0&POPuser=" + u11 + "&BVSgroup=1&returntime=&remarks=postadduser", "statusPost3"},
        {"status=0&MINIuser=" + u11 + "&BVSgroup=1&returntime=&remarks=masscheckout",
         "statusPost4"},
        // Every keyword as the name or the value of a field.
        {"DateSelect=&startdate=1%2F1%2F2007&enddate=1%2F2%2F2007&report=dslrua",
         "logByUserRangeReport:1/1/2007-1/2/2007"},
        {"Page=postaddgroup&name=BVSuser", "addGroup"},
        {"Page=posteditgroup&name=x", "editGroup"},
        {"masscheckout=masscheckout", "masscheckout"},
        {"BVSpage=BVSLogin&ipaddress=x&lname=&pword=", "login"},
        // Keywords inside other values or names are no keywords.
        {"remarks=BVSpage&x=BVSuserx", ""},
        {"searchtext=DateSelect+postedituser", ""},
        {"xBVSpage=1&Page=posteditgroupx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Outcome o = request(post(c.body), l61);
        if (c.expect.empty()) {
            EXPECT_EQ(o.sent.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
        } else if (c.expect == "login") {
            EXPECT_EQ(o.calls, std::vector<std::string>{"groupBoard 1 " +
                                                        std::to_string(idOf("anonymous"))});
            request(post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw"), l61);
        } else if (c.expect == "masscheckout") {
            EXPECT_TRUE(has(o.sent, "<Title>Brivasta Internet Edition</Title>"));
        } else {
            ASSERT_EQ(o.calls.size(), 1u);
            EXPECT_EQ(o.calls[0].substr(0, c.expect.size()), c.expect);
        }
    }
    // A keyword in a header or a GET's query is no post; a search for it is a search.
    EXPECT_EQ(request(http("POST", "/", "a=1", "Host: 127.0.0.1\r\nX-Note: BVSpage\r\n"), l41)
                  .sent.rfind("HTTP/1.1 404 Not Found\r\n", 0),
              0u);
    EXPECT_EQ(request(http("GET", "/00000016BVSpage.htm", "", "Host: 127.0.0.1\r\n"), l41).calls,
              std::vector<std::string>{"searchUsers:BVSpage"});
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin = 'u14'"), l41);
    // A level-6 search for "masscheckout" searches and checks nobody out.
    EXPECT_EQ(
        request(http("GET", "/00000016masscheckout.htm", "", "Host: 127.0.0.1\r\n"), l61).calls,
        std::vector<std::string>{"searchUsers:masscheckout"});
}

TEST_F(FrontDoorTest, ChangesNeedTheServersOwnHost) {
    // Links go to 10.0.0.5:8080 on the server's network and to the proxy outside it.
    serverSettings.IPaddress = "10.0.0.5";
    serverSettings.Port = "8080";
    serverSettings.Proxy = "203.0.113.9";
    serverSettings.Class = "C";
    serverSettings.proxyenabled = true;
    serverSettings.linkHostText = "203.0.113.9:8080";
    struct Case {
        const char* host; // nullptr: no Host line
        const char* from; // the client's address
        bool allowed;
    };
    const Case cases[] = {
        {"10.0.0.5:8080", "10.0.0.77", true},       {"10.0.0.5:08080", "10.0.0.77", true},
        {"203.0.113.9:8080", "10.0.0.77", true}, // the page scripts' host
        {"203.0.113.9:8080", "198.51.100.7", true}, {"localhost:8080", "10.0.0.77", true},
        {"LOCALHOST", "198.51.100.7", true},        {"127.0.0.1", "10.0.0.77", true},
        {"127.1.2.3:9", "10.0.0.77", true},         {"[::1]:8080", "10.0.0.77", true},
        {"10.0.0.5", "10.0.0.77", false}, // port 80 is not the server's
        {"10.0.0.5:8081", "10.0.0.77", false},      {"10.0.0.5:", "10.0.0.77", false}, // port 80
        {"evil.example:8080", "10.0.0.77", false},  {"board.example", "10.0.0.77", false},
        {"128.0.0.1:8080", "10.0.0.77", false},     {nullptr, "10.0.0.77", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host ? c.host : "(none)") + " from " + c.from);
        const std::string host = c.host ? std::string("Host: ") + c.host + "\r\n" : "";
        // Without a Host line only HTTP/1.0 is read.
        auto ask = [&](const std::string& path) {
            std::string text = http("GET", path, "", host);
            if (!c.host) text.replace(text.find("HTTP/1.1"), 8, "HTTP/1.0");
            return request(text, c.from);
        };
        const Outcome toggle = ask("/00000005|7|.htm|1");
        EXPECT_EQ(toggle.calls.size(), c.allowed ? 1u : 0u);
        EXPECT_EQ(has(toggle.sent, "Permission denied"), !c.allowed);
        const Outcome logout = ask("/00000002.htm");
        EXPECT_EQ(has(logout.sent, "You have been logged out"), c.allowed);
        // The boards are served whatever the Host.
        EXPECT_EQ(ask("/00000003.htm").calls, std::vector<std::string>{"miniDisplay"});
    }
}

TEST_F(FrontDoorTest, RebindingPageCannotReadWhatTheBoardsDoNotShow) {
    // The administrator's address asks under another site's name (a page of evil.example whose
    // name now points at the board): every page beyond the boards is refused, the boards, the
    // login page and the pictures are served.
    const std::string admin = addressOf(1, 6);
    const std::string id12 = std::to_string(idOf("u12"));
    struct Case {
        std::string path;
        std::string served; // the handler called or a text of the page when served
    };
    const Case cases[] = {
        {"/bvs.log", "</HTML>"},
        {"/00000013.htm", "page00000013"},
        {"/00000018.htm", "page00000018"},
        {"/00000033.htm", "page00000033"},
        {"/00000035.htm", "page00000035"},
        {"/00000029.htm", "page00000029"},
        {"/00000026" + id12 + ".htm", "userLogReport " + id12},
        {"/00000014" + id12 + ".htm", "editUserPage " + id12},
        {"/00000015" + id12, "deleteUserPage " + id12},
        {"/hb41.htm", "editGroupPage 1"},
        {"/00000032.htm", "Check Everyone Out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome foreign = request(http("GET", c.path, "", "Host: evil.example\r\n"), admin);
        EXPECT_TRUE(has(foreign.sent, "Permission denied"));
        EXPECT_TRUE(foreign.calls.empty());
        const Outcome own = request(http("GET", c.path, "", "Host: 127.0.0.1\r\n"), admin);
        EXPECT_FALSE(has(own.sent, "Permission denied"));
        EXPECT_TRUE(has(own.sent, c.served) || own.calls == std::vector<std::string>{c.served});
    }
    for (const std::string& path :
         std::vector<std::string>{"/00000004.htm", "/00000003.htm", "/", "/graphics/home.gif",
                                  "/00000007|" + id12 + "|", "/00000016Last.htm"}) {
        SCOPED_TRACE(path);
        const Outcome o = request(http("GET", path, "", "Host: evil.example:8080\r\n"), admin);
        EXPECT_FALSE(has(o.sent, "Permission denied"));
        EXPECT_EQ(o.sent.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    }
}

TEST_F(FrontDoorTest, RequestsTheServerCannotReadGetTheirStatusAtOnce) {
    struct Case {
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found"},
        {"GET /graphics/nonexistent.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found"},
        {"GET /zzz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found"},
        {"DELETE /00000004.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "501 Not Implemented"},
        {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "501 Not Implemented"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 200-ok\r\n\r\n", "417 Expectation Failed"},
        {"PRI * HTTP/2.0\r\n\r\n", "505 HTTP Version Not Supported"},
        {"GET /\0x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"s, "400 Bad Request"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: a\0b\r\n\r\n"s, "400 Bad Request"},
        {"GET / HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400 Bad Request"},
        {"GET  / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.1 x\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0\r\n\r\n", "200 OK"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-Continue\r\n\r\n", "200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Outcome o = request(c.request, addressOf(1, 1));
        EXPECT_EQ(o.sent.rfind("HTTP/1.1 " + std::string(c.status) + "\r\n", 0), 0u) << o.sent;
        EXPECT_TRUE(has(o.sent, "\r\nConnection: close\r\n"));
        EXPECT_TRUE(o.closed);
        EXPECT_TRUE(o.calls.empty());
    }
}

TEST_F(FrontDoorTest, RebindingPageCannotPostForItsVictim) {
    const std::string from = addressOf(1, 1);
    const std::string u11 = std::to_string(idOf("u11"));
    const Outcome o = request(
        http("POST", "/00000004", "status=0&BVSuser=" + u11 + "&BVSgroup=1&returntime=&remarks=x",
             "Host: evil.example:8080\r\nOrigin: http://evil.example:8080\r\n"),
        from);
    EXPECT_TRUE(has(o.sent, "Permission denied"));
    EXPECT_TRUE(o.calls.empty());
    const Outcome logout = request(
        http("GET", "/00000002.htm", "", "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n"),
        from);
    EXPECT_TRUE(has(logout.sent, "Permission denied"));
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin = 'u11'"), from);
}

TEST_F(FrontDoorTest, GuessingIsBrakedBeforeAnyHash) {
    const std::string guesser = "127.0.8.1", owner = "127.0.8.2";
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(has(request(loginPost("admin", "guess" + std::to_string(i)), guesser).sent,
                        "Password invalid"));
    EXPECT_EQ(hashes, 5);
    // The sixth guess waits: refused without a hash, even with the right password.
    EXPECT_TRUE(has(request(loginPost("admin", "guess6"), guesser).sent,
                    "Too many failed logins. Please wait 1 seconds and try again."));
    EXPECT_TRUE(has(request(loginPost("admin", "adminpw"), guesser).sent, "Too many failed"));
    EXPECT_EQ(hashes, 5);
    // Unknown names from the waiting address are refused too; the guest account is not braked.
    EXPECT_TRUE(has(request(loginPost("nobody", "x"), guesser).sent, "Too many failed"));
    EXPECT_FALSE(request(loginPost("", ""), guesser).calls.empty());
    // The account's owner, from another address, still logs in.
    EXPECT_EQ(request(loginPost("admin", "adminpw"), owner).calls,
              std::vector<std::string>{"groupBoard 1 " + std::to_string(idOf("admin"))});
    EXPECT_EQ(hashes, 6);
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin = 'admin'"), owner);
}

TEST_F(FrontDoorTest, GuessingSpreadOverAddressesMeetsTheUsersBrake) {
    for (int i = 0; i < 20; ++i)
        request(loginPost("u11", "guess"), "127.0.9." + std::to_string(i + 10));
    EXPECT_EQ(hashes, 20);
    EXPECT_TRUE(has(request(loginPost("u11", "pwu11"), "127.0.9.99").sent, "Too many failed"));
    EXPECT_EQ(hashes, 20);
    // Other users are not held up.
    EXPECT_FALSE(request(loginPost("u12", "pwu12"), "127.0.9.99").calls.empty());
}

TEST(LoginThrottle, WaitsDoubleUpToTheLongestAndEndWithSuccess) {
    LoginThrottle t;
    const auto start = LoginThrottle::Clock::time_point{} + 1h;
    auto now = start;
    std::vector<long> waits;
    for (int failure = 1; failure <= 15; ++failure) {
        t.failed("10.0.0.1", 7, now);
        const auto wait = t.addressWait("10.0.0.1", now);
        waits.push_back(static_cast<long>(wait.count()));
        now += wait; // the next try comes as soon as it may
    }
    EXPECT_EQ(waits, (std::vector<long>{0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
    EXPECT_EQ(t.addressWait("10.0.0.2", now).count(), 0);
    EXPECT_EQ(t.userWait(8, "10.0.0.1", false, now).count(), 0);
    t.succeeded("10.0.0.1", 7, now);
    EXPECT_EQ(t.addressWait("10.0.0.1", now).count(), 0);
    // Failures against a user at an address wait alike when another user logs in from it after
    // each of them.
    LoginThrottle office;
    office.succeeded("10.0.0.5", 7, start);
    now = start;
    waits.clear();
    for (int failure = 1; failure <= 15; ++failure) {
        office.failed("10.0.0.5", 7, now);
        office.succeeded("10.0.0.5", 8, now);
        const auto wait = office.userWait(7, "10.0.0.5", true, now);
        waits.push_back(static_cast<long>(wait.count()));
        now += wait;
    }
    EXPECT_EQ(waits, (std::vector<long>{0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
    // A failure long after the last one starts counting afresh.
    for (int i = 0; i < 5; ++i)
        t.failed("10.0.0.3", 0, start);
    t.failed("10.0.0.3", 0, start + 16min);
    EXPECT_EQ(t.addressWait("10.0.0.3", start + 16min).count(), 0);
}

TEST(LoginThrottle, AKnownAddressIsNotHeldByTheUsersWait) {
    const auto start = LoginThrottle::Clock::time_point{} + 1h;
    struct Case {
        const char* what;
        std::chrono::hours knownSince; // how long before the guessing the user logged in there
        const char* asking;            // the address that logs in after the guessing
        std::int32_t user;             // the user it logs in as
        bool waits;                    // whether the user's wait holds it
        bool loginMidway = false;      // user 7 logs in from 10.0.0.1 after ten of the guesses
    };
    // Before each case user 7 logs in from 10.0.0.1, then 20 other addresses guess user 7's
    // password (the twentieth failure starts the user's wait).
    const Case cases[] = {
        {"the address logged in from lately", 0h, "10.0.0.1", 7, false},
        {"a month ago, less a day", 24h * 29, "10.0.0.1", 7, false},
        {"more than a month ago", 24h * 31, "10.0.0.1", 7, true},
        {"an address never logged in from", 0h, "10.0.0.2", 7, true},
        {"known for another user only", 0h, "10.0.0.1", 8, true},
        // The user's own login gives the guessers no free guesses again.
        {"after a login of the user's own midway", 0h, "10.0.0.2", 7, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginThrottle t;
        t.succeeded("10.0.0.1", 7, start);
        const auto now = start + c.knownSince;
        for (int i = 0; i < 20; ++i) {
            if (c.loginMidway && i == 10) t.succeeded("10.0.0.1", 7, now);
            t.failed("10.9.0." + std::to_string(i), 7, now);
            t.failed("10.9.1." + std::to_string(i), 8, now);
        }
        EXPECT_EQ(t.userWait(c.user, c.asking, t.isKnown(c.user, c.asking, now), now).count() > 0,
                  c.waits);
    }
    // A known address that guesses is held by its own waits: the address's, and the user's
    // there.
    LoginThrottle t;
    t.succeeded("10.0.0.1", 7, start);
    for (int i = 0; i < 5; ++i)
        t.failed("10.0.0.1", 7, start);
    EXPECT_EQ(t.addressWait("10.0.0.1", start).count(), 1);
    EXPECT_EQ(t.userWait(7, "10.0.0.1", true, start).count(), 1);
}

TEST(LoginThrottle, GuessesFromAnAddressAreHeldWhoeverElseLogsInThere) {
    const auto now = LoginThrottle::Clock::time_point{} + 1h;
    const std::string office = "10.0.0.1", home = "10.0.0.2", colleagues = "10.0.0.3";
    struct Case {
        const char* what;
        std::int32_t victim;  // the user whose password is guessed 5 times
        std::string from;     // the address guessed from
        std::int32_t between; // who logs in from there after each guess (0: no one)
        std::int32_t after;   // who logs in from there after the guessing (0: no one)
        bool flood;           // 2,000 guesses against the victim from new addresses follow
        std::int32_t asker;   // the user who logs in then
        std::string at;       // from where
        bool waits;           // whether the login waits
    };
    // Users 7 and 8 work at the office behind one address; user 7 also from home, user 8 also
    // from an address of its own.
    const Case cases[] = {
        {"the victim where the guessing came from", 7, office, 8, 0, false, 7, office, true},
        {"the victim at its colleague's address", 7, colleagues, 8, 0, false, 7, colleagues, true},
        {"the colleague logging in there", 7, office, 8, 0, false, 8, office, false},
        {"the victim at its other known address", 7, office, 8, 0, false, 7, home, false},
        {"the victim after its own login there", 7, office, 8, 7, false, 7, office, false},
        {"the victim after its colleague's login", 7, office, 0, 8, false, 7, office, true},
        {"the colleague after its own login", 8, office, 0, 8, false, 8, office, false},
        // A flood of new addresses makes the throttle forget neither the count at the office
        // nor the victim's known addresses.
        {"the victim at the office after a flood", 7, office, 8, 0, true, 7, office, true},
        {"the victim at home after a flood", 7, office, 8, 0, true, 7, home, false},
        {"the victim at a new address after a flood", 7, office, 8, 0, true, 7, "10.0.0.9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginThrottle t;
        for (const auto& [user, address] : {std::pair{7, office}, std::pair{8, office},
                                            std::pair{7, home}, std::pair{8, colleagues}})
            t.succeeded(address, user, now);
        for (int i = 0; i < 5; ++i) {
            t.failed(c.from, c.victim, now);
            if (c.between) t.succeeded(c.from, c.between, now);
        }
        if (c.flood)
            for (int i = 0; i < 2000; ++i)
                t.failed("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                         c.victim, now);
        if (c.after) t.succeeded(c.from, c.after, now);
        const bool waits =
            t.addressWait(c.at, now).count() > 0 ||
            t.userWait(c.asker, c.at, t.isKnown(c.asker, c.at, now), now).count() > 0;
        EXPECT_EQ(waits, c.waits);
    }
}

TEST(LoginThrottle, ComparisonsUnderWayCountAgainstTheUser) {
    // Passwords are compared several at once: guesses from many addresses must not all be
    // compared before the first of them fails.
    const auto now = LoginThrottle::Clock::time_point{} + 1h;
    LoginThrottle t;
    t.succeeded("10.0.0.1", 7, now);
    for (int i = 0; i < 15; ++i)
        t.failed("10.9.0." + std::to_string(i), 7, now);
    for (int i = 0; i < 4; ++i)
        t.comparisonBegun(7);
    EXPECT_EQ(t.userWait(7, "10.9.1.1", false, now).count(), 0); // 15 failed, 4 under way: one more
    t.comparisonBegun(7);
    EXPECT_EQ(t.userWait(7, "10.9.1.1", false, now).count(), 1); // the 20th may be under way
    EXPECT_EQ(t.userWait(7, "10.0.0.1", true, now).count(), 0);  // a known address is never held
    EXPECT_EQ(t.userWait(8, "10.9.1.1", false, now).count(), 0); // nor another user
    t.comparisonEnded(7);
    EXPECT_EQ(t.userWait(7, "10.9.1.1", false, now).count(), 0);
    // Comparisons alone hold the user only as many as the free failures.
    LoginThrottle fresh;
    for (int i = 0; i < 19; ++i)
        fresh.comparisonBegun(7);
    EXPECT_EQ(fresh.userWait(7, "10.9.1.1", false, now).count(), 0);
    fresh.comparisonBegun(7);
    EXPECT_EQ(fresh.userWait(7, "10.9.1.1", false, now).count(), 1);
}

TEST(LoginThrottle, TablesHoldWhatHasNotLapsed) {
    const auto start = LoginThrottle::Clock::time_point{} + 1h;
    auto address = [](int n) {
        return "10." + std::to_string(n / 62500) + "." + std::to_string(n / 250 % 250) + "." +
               std::to_string(n % 250);
    };
    {
        // A new address fails each second, every other one against user 7: the tables hold the
        // counts of the last 15 minutes (900 addresses, 450 of them with user 7) and user 7's.
        LoginThrottle t;
        std::size_t most = 0;
        for (int i = 0; i < 3000; ++i) {
            t.failed(address(i), i % 2 ? 7 : 0, start + i * 1s);
            most = std::max(most, t.entries());
        }
        EXPECT_EQ(t.entries(), 900u + 450u + 1u);
        EXPECT_EQ(most, 900u + 450u + 1u);
    }
    {
        // Waits outlast the forgetting: a count goes only once its wait is over too. Each second
        // a new address fails once (a wait of 100 s), every tenth twice (200 s), and user 8 logs
        // in from another new address (known for an hour).
        LoginThrottle::Policy policy;
        policy.addressFailures = 1;
        policy.firstWait = 100s;
        policy.longestWait = 3600s;
        policy.forgetAfter = 60s;
        policy.knownFor = 1h;
        LoginThrottle t(policy);
        std::size_t most = 0;
        const int seconds = 5000;
        for (int i = 0; i < seconds; ++i) {
            const auto now = start + i * 1s;
            t.failed(address(i), 0, now);
            if (i % 10 == 0) t.failed(address(i), 0, now);
            t.succeeded(address(100000 + i), 8, now);
            most = std::max(most, t.entries());
        }
        const auto now = start + (seconds - 1) * 1s;
        EXPECT_EQ(t.entries(), 100u + 10u + 3600u);
        EXPECT_EQ(most, 100u + 10u + 3600u);
        // Failed twice 159 s ago, well past the forgetting, and its wait of 200 s still holds.
        EXPECT_EQ(t.addressWait(address(seconds - 160), now).count(), 41);
        EXPECT_TRUE(t.isKnown(8, address(100000 + seconds - 3600), now));
        EXPECT_FALSE(t.isKnown(8, address(100000 + seconds - 3601), now));
    }
    {
        // 2,000 new addresses fail at once; once they have lapsed, each further failure leaves
        // fewer entries than before it until none of them is left.
        LoginThrottle t;
        for (int i = 0; i < 2000; ++i)
            t.failed(address(i), 0, start);
        std::size_t before = t.entries();
        int step = 0;
        for (; step < 2000 && before > static_cast<std::size_t>(step); ++step) {
            t.failed(address(10000 + step), 0, start + 15min + step * 1s);
            EXPECT_LT(t.entries(), before);
            before = t.entries();
        }
        EXPECT_EQ(before, static_cast<std::size_t>(step));
        EXPECT_LE(step, 2000 / 7 + 1);
    }
    {
        // A quiet board: what a burst left goes by the server's timer, a bounded batch a tick,
        // with no login at all, and nothing before it lapsed.
        LoginThrottle t;
        for (int i = 0; i < 2000; ++i)
            t.failed(address(i), 0, start);
        t.forgetLapsed(start + 15min - 1s, 4096);
        EXPECT_EQ(t.entries(), 2000u);
        t.forgetLapsed(start + 15min, 1500);
        EXPECT_EQ(t.entries(), 500u);
        t.forgetLapsed(start + 15min, 1500);
        EXPECT_EQ(t.entries(), 0u);
    }
}

// More distances than the map keeps lines for: one far entry holds no later entry back, so the
// map still holds about what has not lapsed.
TEST(LapsingMap, MoreDistancesThanLinesStayBounded) {
    using Clock = std::chrono::steady_clock;
    bvs::LapsingMap<int, int> map;
    Clock::time_point now{};
    const auto lapsingIn = [&](Clock::duration distance) {
        return [&now, distance](int&) { return now + distance; };
    };
    for (int d = 1; d <= 64; ++d)
        map.change(d, now, lapsingIn(d * 1s));
    map.change(1000, now, lapsingIn(100000s));
    for (int i = 0; i < 3600; ++i) {
        now += 1s;
        map.change(2000 + i, now, lapsingIn(70s));
        map.dropLapsed(now, 8);
    }
    EXPECT_LE(map.size(), 1u + 71u) << "the far entry and the last 70 seconds' entries";
    EXPECT_NE(map.find(1000), nullptr);
}

TEST_F(FrontDoorTest, GuessersElsewhereCannotKeepTheAdministratorOut) {
    // The administrator logged in from the office address before and has logged out since.
    const std::string office = "127.0.8.7";
    EXPECT_FALSE(request(loginPost("admin", "adminpw"), office).calls.empty());
    request(http("GET", "/00000002.htm", "", "Host: 127.0.0.1\r\n"), office);
    EXPECT_EQ(valueOf("SELECT slastipaddress FROM usertable WHERE suserlogin = 'admin'"), " ");
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 20; ++i)
            request(loginPost("admin", "guess"), "127.0.10." + std::to_string(i + 1));
    EXPECT_TRUE(has(request(loginPost("admin", "adminpw"), "127.0.8.8").sent, "Too many failed"));
    EXPECT_EQ(request(loginPost("admin", "adminpw"), office).calls,
              std::vector<std::string>{"groupBoard 1 " + std::to_string(idOf("admin"))});
}

TEST_F(FrontDoorTest, LogLinesCannotForgeEntries) {
    struct Case {
        std::string message, logged;
    };
    const Case cases[] = {
        {"one line", "one line"},
        {"head\r\nsecond\nthird", "head\r\n    second\r\n    third"},
        {"a\rb\x1b[2J\x7f", "a\\x0Db\\x1B[2J\\x7F"},
        {"tab\there \xC2\x85 and \xC3\xA9", "tab\\x09here \\x85 and \xC3\xA9"},
        {"ends\r\n", "ends\r\n    "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logSafeText(c.message), c.logged) << c.message;
    // A request head with a line that looks like an entry stays under its own entry.
    RecordingClient client("127.0.5.5");
    handlePacket(client,
                 "GET /00000004.htm|5 HTTP/1.1\r\nHost: 127.0.0.1\r\nX: 1\r01/01/2030 00:00:00 "
                 "Kicking off the server \r\n\r\n");
    for (const std::string& line : logLines()) {
        EXPECT_NE(line.rfind("01/01/2030", 0), 0u) << line;
        if (line.rfind("    ", 0) != 0) {
            EXPECT_EQ(line[2], '/') << line; // an entry's time stamp
        }
    }
    EXPECT_TRUE(has(log(), "    X: 1\\x0D01/01/2030 00:00:00 Kicking off the server "));
}

TEST_F(FrontDoorTest, LoggedHeadsAreCutAndTheLogIsCappedAndPrivate) {
    serverSettings.maxLogBytes = 16 * 1024;
    const std::string pad(20000, 'p');
    for (int i = 0; i < 20; ++i)
        request(http("GET", "/00000004.htm|5", "", "Host: 127.0.0.1\r\nX-Pad: " + pad + "\r\n"),
                addressOf(1, 1));
    const auto size = std::filesystem::file_size(folder / "BVS.log");
    const auto moved = std::filesystem::file_size(folder / "BVS.log.1");
    EXPECT_LE(size, 16u * 1024);
    EXPECT_LE(moved, 16u * 1024);
    EXPECT_GT(moved, 8u * 1024);
    for (const std::string& line : logLines())
        EXPECT_LE(line.size(), kLoggedHeadLimit + 64);
    const size_t headSize =
        std::string("GET /00000004.htm|5 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ").size() +
        pad.size();
    EXPECT_TRUE(has(log(), "... (" + std::to_string(headSize - kLoggedHeadLimit) +
                               " more bytes not logged)"));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "BVS.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "BVS.log.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FrontDoorTest, LogPageStreamsTheWholeLog) {
    // Many lines, one longer than a streamed piece, characters to escape and one of two bytes.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " <b>&amp;\r\n";
    text += std::string(100000, 'L') + "\xC3\xA9\r\nlast";
    writeFile(folder / "BVS.log", text);
    const Outcome o = request(http("GET", "/bvs.log", "", "Host: 127.0.0.1\r\n"), addressOf(1, 6));
    ASSERT_TRUE(o.closed);
    const size_t end = o.sent.find("\r\n\r\n");
    const std::string head = o.sent.substr(0, end), body = o.sent.substr(end + 4);
    EXPECT_TRUE(has(head + "\r\n", "Content-Length: " + std::to_string(body.size()) + "\r\n"));
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += "line " + std::to_string(i) + " &lt;b&gt;&amp;amp;<br>\r\n";
    lines += std::string(100000, 'L') + "\xC3\xA9<br>\r\nlast<br>\r\n";
    EXPECT_TRUE(has(body, lines));
}
