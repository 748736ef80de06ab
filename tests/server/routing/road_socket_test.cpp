// The request road through the real server: BVSServer runs as a process on a fixture machine
// with the shipped databases, our pictures and help document, and users of every level; the
// tests speak HTTP to it over loopback sockets, from several addresses in 127.0.0.0/8 so that
// each plays its own user.
#include "dao/dao.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
namespace dao = bvs::dao;
using namespace bvs::test;

namespace {

/// One connection to the server from a chosen local address.
class Conn {
  public:
    // Binding to `from` before connecting makes that address the source the server sees, and a
    // seeded user whose last address matches it is taken as that user. The local port stays zero,
    // so the kernel picks one. Failures are recorded with EXPECT, not ASSERT, so the test goes on
    // and later sends and reads on this socket simply fail.
    Conn(const std::string& from, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    // Closing the socket is the end of the connection as the server sees it; each Conn owns its
    // descriptor, hence the deleted copies.
    ~Conn() { ::close(fd_); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // One ::send may take only part of the text, so the loop resends the rest. MSG_NOSIGNAL keeps
    // a peer that already closed from raising SIGPIPE, which would end the whole test process.
    void send(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            // On an error or a zero-byte send the rest is dropped without notice; the test then
            // sees it only through the answer it reads.
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    /// Everything the server sends until it closes the connection (at most 20 s).
    std::string readToClose() {
        // Each poll waits up to 20 s for the next bytes, so the bound is on one silence, not on
        // the whole answer. Reading stops on that silence, on an error or on recv returning 0 when
        // the server closes, and the answer read so far is returned.
        std::string out;
        char buf[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    /// The socket.
    int fd() const { return fd_; }
    /// True when bytes or the close are waiting to be read.
    bool readable() {
        // A zero timeout makes this a check that never blocks; a closed peer also counts as
        // readable, since recv would return 0 at once.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

  private:
    int fd_ = -1;
};

std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Every form is posted to "/"; the length is the byte count of the body, so a body "a=b" gives
// "Content-Length: 3". Extra lines come before Content-Type.
std::string post(const std::string& body, const std::string& extra = "") {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// The body of an answer, checked against its Content-Length.
std::string bodyOf(const std::string& answer) {
    // The head ends at the first blank line; without one, as on a refused or silent connection,
    // the body is "", which several tests read as no answer.
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return "";
    const std::string head = answer.substr(0, end);
    // The search is case-sensitive and wants one blank after the colon; 16 is the length of that
    // prefix, and stoul stops at the CR after the digits. Without the header the body goes
    // unchecked, and a mismatch fails the test without stopping it.
    const size_t at = head.find("Content-Length: ");
    const std::string body = answer.substr(end + 4);
    if (at != std::string::npos) {
        EXPECT_EQ(std::stoul(head.substr(at + 16)), body.size());
    }
    return body;
}

std::string address(int group, int level) {
    return "127.0." + std::to_string(group) + "." + std::to_string(level);
}

// Each test gets its own fixture machine and server process, seeded the same way, so no state
// carries between tests.
class RoadSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pictures have to be in place before the server is spawned.
        fs::copy(fs::path(BVS_SOURCE_DIR) / "data" / "graphics", m.folder / "graphics");
        // A 250000-byte picture whose bytes come from i * 7 % 251 (for i = 37: 259 % 251 = 8)
        // holds zero bytes and non-text values. An answer that stopped at a NUL, changed a byte or
        // lost a piece between reads would therefore differ from the copy kept in bigPicture.
        std::string big(250000, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 7 % 251);
        std::ofstream(m.folder / "graphics" / "big.gif", std::ios::binary) << big;
        bigPicture = big;
        {
            // Seeds a second group and twelve users, u11 to u16 and u21 to u26, named "u" + group
            // + level, with levels 1 to 6 and the address from address(group, level) as their last
            // address.
            auto ws = dao::CreateWorkspace("", "admin", "");
            auto db = ws->OpenDatabase(m.folder / "bvs2k.mdb", false, false, ";pwd=Fennix");
            db->Execute(
                "INSERT INTO groups (sgroupdescription, sgroupremarks) VALUES ('Second', ' ')");
            for (int group = 1; group <= 2; ++group)
                for (int level = 1; level <= 6; ++level) {
                    const std::string login = "u" + std::to_string(group) + std::to_string(level);
                    db->Execute("INSERT INTO usertable (suserlogin, supassword, sufirstname, "
                                "sulastname, iugroup, "
                                "iusecuritylevel, slastipaddress) VALUES (?, ' ', ?, ?, ?, ?, ?)",
                                {login, "First" + login, "Last" + login, group, level,
                                 address(group, level)});
                    // last_insert_rowid() ties this status row to the user just inserted, so it
                    // must follow that insert directly. Every seeded user starts with iStatus 2;
                    // MassCheckout counts these as the 12 rows not out.
                    db->Execute("INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc) "
                                "VALUES (last_insert_rowid(), 2, 'in', 'soon')");
                }
            // The seed is written and the workspace closed before the server starts and opens the
            // same file.
            ws->Close();
        }
        // pid is set before the wait, so TearDown ends the server even when the ASSERT below stops
        // the test.
        pid = m.spawnServer();
        // The server is polled for up to 400 × 25 ms = 10 s until it accepts connections.
        for (int i = 0; i < 400 && !canConnect(m.port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(canConnect(m.port));
    }
    // SIGTERM followed by waiting for the exit, so the process is gone before the fixture's
    // machine is dropped.
    void TearDown() override {
        // No server when the set-up failed before spawning it: kill(0) would signal the whole
        // process group, the test runner and every test running beside this one.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ServerMachine::waitExit(pid);
    }

    /// One request from `from`; the whole answer up to the close.
    std::string ask(const std::string& request, const std::string& from = "127.0.0.1") {
        // Each request opens a fresh connection, and the answer ends when the server closes it;
        // that close is what readToClose relies on to know the answer is complete.
        Conn c(from, m.port);
        c.send(request);
        return c.readToClose();
    }

    /// The status line of the answer to one request from `from`.
    std::string statusOf(const std::string& request, const std::string& from = "127.0.0.1") {
        // Text up to the first CRLF; an empty answer gives "", since find returns npos.
        const std::string answer = ask(request, from);
        return answer.substr(0, answer.find("\r\n"));
    }

    /// A value of the main database, read while the server runs.
    std::string value(const std::string& sql, const std::vector<dao::Variant>& params = {}) {
        auto ws = dao::CreateWorkspace("", "admin", "");
        auto db = ws->OpenDatabase(m.folder / "bvs2k.mdb", false, false, ";pwd=Fennix");
        auto rs = db->OpenRecordset(sql, params);
        std::string out = rs->isEOF() ? "<none>" : rs->Fields(0).Value().text();
        rs->Close();
        ws->Close();
        return out;
    }

    /// Changes the main database while the server runs.
    void execute(const std::string& sql, const std::vector<dao::Variant>& params = {}) {
        // Opened and closed around one statement, as in value(), so nothing stays open while the
        // server runs.
        auto ws = dao::CreateWorkspace("", "admin", "");
        auto db = ws->OpenDatabase(m.folder / "bvs2k.mdb", false, false, ";pwd=Fennix");
        db->Execute(sql, params);
        ws->Close();
    }

    ServerMachine m;
    // Zero until a server is spawned; tests that restart the server store the new pid here so
    // TearDown ends that one.
    pid_t pid = 0;
    std::string bigPicture;
};

} // namespace

TEST_F(RoadSocketTest, LoginPageLoginAndLogout) {
    const std::string page = ask(get("/"));
    // 17 is the length of "HTTP/1.1 200 OK\r\n".
    ASSERT_EQ(page.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    const std::string body = bodyOf(page);
    EXPECT_NE(body.find("<TITLE>Brivasta Internet Edition Login</TITLE>"), std::string::npos);
    // The login page writes the caller's address into the form; the ipaddress field posted later
    // is "x", and the address stored at login is the socket's.
    EXPECT_NE(body.find("name=\"ipaddress\" value=\"127.0.0.1\""), std::string::npos);
    EXPECT_NE(body.find("/graphics/favicon.ico"), std::string::npos);

    const std::string from = "127.0.7.1";
    auto login = [&](const std::string& name, const std::string& password) {
        return bodyOf(
            ask(post("BVSpage=BVSLogin&ipaddress=x&lname=" + name + "&pword=" + password), from));
    };
    EXPECT_NE(login("nobody", "x").find("User login: nobody was not found"), std::string::npos);
    EXPECT_NE(login("admin", "wrong").find("Password invalid"), std::string::npos);
    // The failed logins leave admin's stored address at the single blank it starts with.
    EXPECT_EQ(value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'admin'"), " ");
    EXPECT_FALSE(login("admin", "adminpw").empty());
    EXPECT_EQ(value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'admin'"), from);
    // The administrator may now read the server log; it never holds the password.
    const std::string log = bodyOf(ask(get("/bvs.log"), from));
    EXPECT_NE(log.find("POST / HTTP/1.1"), std::string::npos);
    EXPECT_EQ(log.find("adminpw"), std::string::npos);
    // Blank fields log in as the guest account from another address.
    EXPECT_FALSE(
        bodyOf(ask(post("BVSpage=BVSLogin&ipaddress=x&lname=&pword="), "127.0.7.2")).empty());
    // The guest account is found by its stored address after a login with both fields blank.
    EXPECT_EQ(value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'anonymous'"),
              "127.0.7.2");
    // Logout clears the login record.
    EXPECT_NE(bodyOf(ask(get("/00000002.htm"), from)).find("You have been logged out"),
              std::string::npos);
    // After logout no user holds `from`, so the next log request is refused.
    EXPECT_EQ(value("SELECT count(*) FROM usertable WHERE slastipaddress = ?", {from}), "0");
    EXPECT_NE(bodyOf(ask(get("/bvs.log"), from)).find("Permission denied"), std::string::npos);
}

TEST_F(RoadSocketTest, RightsOverLevels) {
    const std::string same = value("SELECT iuserid FROM usertable WHERE suserlogin = 'u11'");
    const std::string other = value("SELECT iuserid FROM usertable WHERE suserlogin = 'u21'");
    struct Req {
        std::string path;
        int minLevel; // refused below this level, answered from it
    };
    const Req reqs[] = {
        {"/bvs.log", 6},
        {"/00000032.htm", 6},
        {"/00000012.htm", 4},
        {"/00000028.htm", 5},
        {"/00000014" + same + ".htm", 4},  // a user of the viewer's group
        {"/00000014" + other + ".htm", 6}, // a user of another group
        {"/000000149999.htm", 7},          // no such user: refused at every level
    };
    for (int level = 0; level <= 6; ++level) {
        const std::string from = level == 0 ? "127.0.9.9" : address(1, level);
        for (const Req& r : reqs) {
            SCOPED_TRACE(r.path + " at level " + std::to_string(level));
            const std::string answer = ask(get(r.path), from);
            // A refusal is itself a page answered with 200 OK, so it shows only through its text.
            // For each path it appears exactly when the level is below minLevel; minLevel 7 means
            // it appears at every level.
            EXPECT_NE(answer.find("200 OK"), std::string::npos);
            EXPECT_EQ(answer.find("Permission denied") == std::string::npos, level >= r.minLevel);
        }
    }
}

TEST_F(RoadSocketTest, StatusTogglesOverLevels) {
    // The toggle of page 05 from each level of group 1 and from a guest: the own row, a row of
    // the same group, a row of the other group. Everybody starts out, so an allowed toggle
    // checks the user in; a refused one changes nothing.
    const std::string other = value("SELECT iuserid FROM usertable WHERE suserlogin = 'u21'");
    for (int level = 0; level <= 6; ++level) {
        const std::string from = level == 0 ? "127.0.9.9" : address(1, level);
        // A guest has no row of its own, so no own case is added for level 0.
        const std::string own = level == 0
                                    ? ""
                                    : value("SELECT iuserid FROM usertable WHERE suserlogin = ?",
                                            {"u1" + std::to_string(level)});
        // At level 1, u11 is the caller itself, so u12 stands for the same group.
        const std::string same = value("SELECT iuserid FROM usertable WHERE suserlogin = ?",
                                       {level == 1 ? "u12" : "u11"});
        struct Case {
            std::string user;
            bool allowed;
        };
        // From the expectations: a same-group row can be toggled from level 2 up, a row of the
        // other group only at levels 3 and 6, and the caller's own row at any level.
        std::vector<Case> cases = {{same, level >= 2}, {other, level == 3 || level == 6}};
        if (level > 0) cases.push_back({own, true});
        for (const Case& c : cases) {
            SCOPED_TRACE("user " + c.user + " at level " + std::to_string(level));
            // The seeded status is 2, and an allowed toggle earlier in the loop also leaves 2, so
            // each case first sets the row to 0. An allowed toggle then shows as 2 and a refused
            // one as 0.
            execute("UPDATE status SET iStatus = 0 WHERE iuserid = ?", {c.user});
            const std::string answer = ask(get("/00000005|" + c.user + "|.htm|1"), from);
            EXPECT_EQ(answer.find("Permission denied") == std::string::npos, c.allowed);
            EXPECT_EQ(value("SELECT iStatus FROM status WHERE iuserid = ?", {c.user}),
                      c.allowed ? "2" : "0");
        }
    }
}

TEST_F(RoadSocketTest, AnsweredStatusPostsOutliveSigkill) {
    // Status posts of a user from its own address, each answered with the board; the server is
    // then killed at once. Every answered post is in the status log after the restart.
    const std::string from = address(1, 2);
    const std::string user = value("SELECT iuserid FROM usertable WHERE suserlogin = 'u12'");
    for (int i = 0; i < 20; ++i) {
        const std::string remark = "kill" + std::to_string(i);
        // A post counts only once its answer holds the board's "statchoice"; ASSERT stops at the
        // first post not answered, so all 20 are answered before the kill.
        ASSERT_NE(bodyOf(ask(post("status=1&BVSuser=" + user +
                                  "&BVSgroup=1&returntime=soon&remarks=" + remark),
                             from))
                      .find("statchoice"),
                  std::string::npos)
            << remark;
    }
    ::kill(pid, SIGKILL);
    // SIGKILL gives the server no chance to clean up; what is found after the restart was stored
    // before the answer.
    ServerMachine::waitExit(pid);
    // The new pid replaces the killed one so TearDown ends the restarted server.
    pid = m.spawnServer();
    for (int i = 0; i < 400 && !canConnect(m.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // A non-empty login page shows the restarted server answers; the wait above has no ASSERT of
    // its own.
    EXPECT_FALSE(bodyOf(ask(get("/"))).empty());
    // All 20 posts are in the log, and the status row holds the last remark, kill19.
    EXPECT_EQ(value("SELECT count(*) FROM log WHERE iuserid = ? AND sRemarks LIKE 'kill%'", {user}),
              "20");
    EXPECT_EQ(value("SELECT sRemark FROM status WHERE iuserid = ?", {user}), "kill19");
}

TEST_F(RoadSocketTest, PicturesAndHelpDocument) {
    const std::string icon = ask(get("/graphics/ICONBACK.GIF"));
    EXPECT_EQ(icon.substr(0, icon.find("\r\n\r\n")),
              "HTTP/1.1 200 OK\r\nServer: BVSServer 1.2\r\nContent-type: image/*\r\n"
              "Content-Length: " +
                  std::to_string(fs::file_size(m.folder / "graphics" / "iconback.gif")) +
                  "\r\nConnection: close");
    EXPECT_EQ(bodyOf(icon).substr(0, 6), "GIF89a");
    // 250000 bytes need several reads, so this also checks that readToClose joins them without
    // loss.
    EXPECT_EQ(bodyOf(ask(get("/graphics/big.gif"))), bigPicture);
    // /help.pdf at the root is served from graphics/help.PDF, checked by its start and its exact
    // size.
    const std::string help = bodyOf(ask(get("/help.pdf")));
    EXPECT_EQ(help.substr(0, 8), "%PDF-1.4");
    EXPECT_EQ(help.size(), fs::file_size(m.folder / "graphics" / "help.PDF"));
    // Each path is refused with 404: a path leaving the folder, a wildcard, a picture outside
    // /graphics, a missing file, the icon at the root and an unknown page.
    for (const char* path : {"/graphics/../x.gif", "/graphics/*.gif", "/x.gif",
                             "/graphics/missing.gif", "/favicon.ico", "/zzz"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(statusOf(get(path)), "HTTP/1.1 404 Not Found");
    }
}

TEST_F(RoadSocketTest, MassCheckout) {
    const std::string admin = address(1, 6);
    // Group 2 level 5 is refused, and the count below shows the refusal changed no status.
    EXPECT_NE(ask(get("/masscheckout?masscheckout=masscheckout&ipaddress=x"), address(2, 5))
                  .find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(value("SELECT count(*) FROM status WHERE iStatus <> 0"), "12");
    const std::string answer =
        bodyOf(ask(get("/masscheckout?masscheckout=masscheckout&ipaddress=x"), admin));
    EXPECT_NE(answer.find("Brivasta Internet Edition Login"), std::string::npos);
    EXPECT_EQ(value("SELECT count(*) FROM status WHERE iStatus <> 0"), "0");
    // The status remark is stored with a trailing blank, the log remark without one, and the log
    // address as the admin's address plus a blank; the three checks pin each of these.
    EXPECT_EQ(value("SELECT count(*) FROM status WHERE sRemark = 'Out by Mass Checkout '"), "12");
    EXPECT_EQ(
        value("SELECT count(*) FROM log WHERE sRemarks = 'Out by Mass Checkout' AND sipaddress = ?",
              {admin + " "}),
        "12");
}

TEST_F(RoadSocketTest, MalformedSplitAndCrossSiteRequests) {
    // Every request gets its status at once.
    EXPECT_EQ(statusOf("HELLO\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    // Page 30 is not served, though page 31 is used below.
    EXPECT_EQ(statusOf(get("/00000030.htm")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusOf("DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              "HTTP/1.1 501 Not Implemented");
    EXPECT_EQ(statusOf("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"),
              "HTTP/1.1 505 HTTP Version Not Supported");
    EXPECT_EQ(statusOf(std::string("GET /") + '\0' + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(statusOf("GET / HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(statusOf(get("/", "Expect: 200-ok\r\n")), "HTTP/1.1 417 Expectation Failed");
    // A request pipelined behind another is not handled: one answer, which says the connection
    // closes.
    const std::string pipelined =
        ask(get("/00000031") + post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw"),
            "127.0.7.9");
    // The search starts at offset 1 to skip the first status line; any second answer would show
    // another "HTTP/1.1". The login behind it never runs, so no user gets 127.0.7.9.
    EXPECT_EQ(pipelined.find("HTTP/1.1", 1), std::string::npos);
    EXPECT_NE(pipelined.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(value("SELECT count(*) FROM usertable WHERE slastipaddress = '127.0.7.9'"), "0");
    // A request that fails is answered with its status and logged with its head only.
    const std::string failed =
        ask("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nKeep-Alive: abc\r\n"
            "Content-Length: 37\r\n\r\nBVSpage=BVSLogin&lname=a&pword=secret");
    // The 37 in Content-Length matches the body exactly: 16 + 8 + 13 bytes. The whole body is
    // therefore sent, and the 400 comes from the malformed Keep-Alive value, not from a short
    // body.
    EXPECT_EQ(failed.substr(0, failed.find("\r\n")), "HTTP/1.1 400 Bad Request");
    // The log is read from disk directly, not through the log page, which needs an administrator.
    const std::string log = readFile(m.folder / "BVS.log");
    EXPECT_NE(log.find("description:Error parsing packet"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    // Nor is the body of a request whose lines end in LF alone.
    const std::string lfBody = "BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=lfsecret";
    // Lines ending in LF alone are still read as a request, and a non-empty answer shows this.
    EXPECT_FALSE(bodyOf(ask("POST / HTTP/1.1\nHost: 127.0.0.1\nContent-Length: " +
                            std::to_string(lfBody.size()) + "\n\n" + lfBody))
                     .empty());
    EXPECT_EQ(readFile(m.folder / "BVS.log").find("lfsecret"), std::string::npos);
    // A request split across three segments is one request.
    {
        // The request goes out as its first 10 bytes, its middle size - 20 bytes and its last 10,
        // with pauses between. The server must keep reading until Content-Length is met before it
        // answers.
        Conn c("127.0.0.1", m.port);
        const std::string body = "BVSpage=BVSLogin&ipaddress=x&lname=nobody&pword=x";
        const std::string req = post(body);
        c.send(req.substr(0, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.send(req.substr(10, req.size() - 20));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.send(req.substr(req.size() - 10));
        EXPECT_NE(bodyOf(c.readToClose()).find("User login: nobody was not found"),
                  std::string::npos);
    }
    // A login posted from another site is refused and records nothing.
    const std::string cross =
        bodyOf(ask(post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw",
                        "Origin: http://evil.example\r\n"),
                   "127.0.7.5"));
    // The Origin names another site, so the login is refused and no user gets 127.0.7.5.
    EXPECT_NE(cross.find("Permission denied"), std::string::npos);
    EXPECT_EQ(value("SELECT count(*) FROM usertable WHERE slastipaddress = '127.0.7.5'"), "0");
}

TEST_F(RoadSocketTest, UsersAndGroupsThroughTheRunningServer) {
    const std::string admin = "127.0.0.1";
    ask(post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw"), admin);
    // Only the given fields change from case to case; the rest are posted empty with group 2 and
    // level 2.
    auto addForm = [](const std::string& fields) {
        return post("Page=postadduser&" + fields +
                    "&title=&phone=&extension=&mobile=&pager=&fax=&Email=&group=2&sec=2");
    };
    auto initialisations = [&] {
        // Each start or re-initialisation writes "Server port set to" once, so the count of those
        // lines counts initialisations; at + 1 keeps a match from being found twice.
        const std::string log = readFile(m.folder / "BVS.log");
        size_t n = 0;
        for (size_t at = log.find("Server port set to"); at != std::string::npos;
             at = log.find("Server port set to", at + 1))
            ++n;
        return n;
    };
    // All five empty required fields are reported in one answer, in this order.
    EXPECT_NE(bodyOf(ask(addForm("loginname=&password=&Vpassword=&firstname=&lastname="), admin))
                  .find("<br> No Login Name Entered<br> No Last Name Entered<br> No First Name "
                        "Entered<br> No Password Entered<br> No Verify Password Entered<br>"),
              std::string::npos);

    // Adding re-initialises the whole server before the answer: the new user's status page.
    const size_t before = initialisations();
    const std::string added = bodyOf(
        ask(addForm("loginname=p1&password=s3cret&Vpassword=s3cret&firstname=Pat&lastname=Quinn"),
            admin));
    EXPECT_NE(added.find("Quinn, Pat"), std::string::npos);
    EXPECT_EQ(initialisations(), before + 1);
    // The stored password begins with "$y$", not with the text typed.
    EXPECT_EQ(value("SELECT substr(supassword, 1, 3) FROM usertable WHERE suserlogin = 'p1'"),
              "$y$");
    // The new user logs in from its own address and lands on the board of group 2, named Second in
    // SetUp.
    const std::string board =
        bodyOf(ask(post("BVSpage=BVSLogin&ipaddress=x&lname=p1&pword=s3cret"), "127.0.4.4"));
    EXPECT_NE(board.find("<title>Second</title>"), std::string::npos);

    // A post without a level cannot be checked against the rights: refused with a page, nothing
    // stored, and the log never holds the password.
    EXPECT_NE(bodyOf(ask(post("Page=postadduser&loginname=p2&password=s3cret&Vpassword=s3cret&"
                              "firstname=a&lastname=b&title=&phone=&extension=&mobile=&pager=&"
                              "fax=&Email=&group=2"),
                         admin))
                  .find("Permission denied"),
              std::string::npos);
    // The refused post stores no user p2.
    EXPECT_EQ(value("SELECT count(*) FROM usertable WHERE suserlogin = 'p2'"), "0");
    EXPECT_EQ(readFile(m.folder / "BVS.log").find("s3cret"), std::string::npos);
    // Lengths beyond what the forms allow are refused by the server too, naming the field.
    const std::string longName(300, 'n');
    EXPECT_NE(
        bodyOf(ask(addForm("loginname=" + longName +
                           "&password=s3cret&Vpassword=s3cret&firstname=Pat&lastname=" + longName),
                   admin))
            .find("<br> Login Name longer than 14 characters<br> Last Name longer than 50 "
                  "characters"),
        std::string::npos);
    EXPECT_EQ(value("SELECT count(*) FROM usertable WHERE length(suserlogin) > 14"), "0");
    // The same length check on group names: "Group Name" is reported and no group over 50
    // characters is stored.
    EXPECT_NE(
        bodyOf(ask(post("Page=posteditgroup&groupname=" + longName + "&remarks=r&userid=1"), admin))
            .find("<br> Group Name longer than 50 characters"),
        std::string::npos);
    EXPECT_EQ(value("SELECT count(*) FROM groups WHERE length(sgroupdescription) > 50"), "0");

    // Deleting answers the board of the user's group; a second confirmation is refused.
    const std::string id = value("SELECT iuserid FROM usertable WHERE suserlogin = 'p1'");
    // The same confirmation is sent twice; after the first delete the user is gone, so the second
    // is refused.
    const std::string confirm =
        get("/confirmuserdelete?confirmuserdelete=confirmuserdelete&ipaddress=x&iuser=" + id);
    const std::string after = bodyOf(ask(confirm, admin));
    EXPECT_NE(after.find("<title>Second</title>"), std::string::npos);
    EXPECT_EQ(after.find("Quinn"), std::string::npos);
    EXPECT_NE(bodyOf(ask(confirm, admin)).find("Permission denied"), std::string::npos);

    // A group added and deleted; the deletion re-initialises the server.
    EXPECT_NE(
        bodyOf(ask(post("Page=postaddgroup&groupname=Lab&remarks=r"), admin)).find("Lab </font>"),
        std::string::npos);
    // The group name is stored with a trailing blank, so the lookup uses 'Lab '. The deletion path
    // is "/hb5" followed by the group id.
    const std::string group = value("SELECT igroupid FROM groups WHERE sgroupdescription = 'Lab '");
    EXPECT_NE(bodyOf(ask(get("/hb5" + group + ".htm"), admin)).find("Successfully deleted Lab "),
              std::string::npos);
    // The count moves from before + 1 to before + 2, so only the user added and the group deleted
    // re-initialised the server.
    EXPECT_EQ(initialisations(), before + 2);
    EXPECT_EQ(value("SELECT count(*) FROM groups WHERE igroupid = ?", {group}), "0");
}

// ---- The front door: framing, limits, guessing, keywords, hosts and the log ---------------------

TEST_F(RoadSocketTest, OneAddressCannotHoldTheBoard) {
    // 64 connections from one address that never send a request. The unique_ptrs keep them open
    // until the end of the test, since Conn cannot be copied.
    std::vector<std::unique_ptr<Conn>> held;
    for (int i = 0; i < 64; ++i)
        held.push_back(std::make_unique<Conn>("127.0.3.3", m.port));
    EXPECT_FALSE(bodyOf(ask(get("/"), "127.0.3.4")).empty()); // all 64 are taken on
    Conn refused("127.0.3.3", m.port);
    // readToClose returns "" when the server closes without a byte; no request is sent on this
    // connection.
    EXPECT_EQ(refused.readToClose(), ""); // closed at once, unanswered
    // With the 64 still held, another address still gets the login page.
    const std::string page = bodyOf(ask(get("/"), "127.0.3.4"));
    EXPECT_NE(page.find("Brivasta Internet Edition Login"), std::string::npos);
}

TEST_F(RoadSocketTest, RequestsAreFramedByHttpsRules) {
    const std::string body = "BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw";
    const std::string length = std::to_string(body.size());
    // Builds a POST head from the given lines; the body is appended by each case.
    auto head = [](const std::string& lines) {
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lines + "\r\n";
    };
    // Chunk sizes are hexadecimal. The body is 54 bytes, so the chunked case sends "10" (16 bytes)
    // and then hex(38), "26".
    auto hex = [](size_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    struct Case {
        std::string what, request;
    };
    const Case logins[] = {
        {"lower case", head("content-length: " + length + "\r\n") + body},
        {"upper case, no blank", head("CONTENT-LENGTH:" + length + "\r\n") + body},
        {"a tab", head("Content-Length:\t" + length + "\r\n") + body},
        {"two blanks", head("Content-Length:  " + length + "\r\n") + body},
        {"the same length twice",
         head("Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n") + body},
        {"chunks", head("Transfer-Encoding: chunked\r\n") + "10\r\n" + body.substr(0, 16) + "\r\n" +
                       hex(body.size() - 16) + "\r\n" + body.substr(16) + "\r\n0\r\n\r\n"},
    };
    // n only grows across all blocks, so each case logs in from an address no other case used.
    // Success is read from admin's stored address, which only a login from `from` sets to it.
    int n = 0;
    auto loggedIn = [&](const std::string& from) {
        return value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'admin'") == from;
    };
    for (const Case& c : logins) {
        SCOPED_TRACE(c.what);
        const std::string from = "127.0.4." + std::to_string(++n);
        const std::string answer = ask(c.request, from);
        EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_TRUE(loggedIn(from));
    }
    {
        // Only the head is sent, with Expect: 100-continue. The server must send the 25-byte
        // interim line before any body; a single read of up to 64 bytes within 5 s must hold
        // exactly that.
        SCOPED_TRACE("100-continue, as curl sends a larger body");
        const std::string from = "127.0.4." + std::to_string(++n);
        Conn c(from, m.port);
        c.send(head("Expect: 100-continue\r\nContent-Length: " + length + "\r\n"));
        std::string interim;
        char buf[64];
        pollfd p{c.fd(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 5000), 0);
        interim.append(buf, static_cast<size_t>(::recv(c.fd(), buf, sizeof buf, 0)));
        EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
        c.send(body);
        EXPECT_EQ(c.readToClose().substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_TRUE(loggedIn(from));
    }
    {
        // 54 bytes go out in pieces of 20, 20 and 14, each after 700 ms, so the body takes 2.1 s.
        // The server must keep waiting for the rest.
        SCOPED_TRACE("a body arriving in pieces over 2 s");
        const std::string from = "127.0.4." + std::to_string(++n);
        Conn c(from, m.port);
        c.send(head("Content-Length: " + length + "\r\n"));
        for (size_t at = 0; at < body.size(); at += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            c.send(body.substr(at, 20));
        }
        EXPECT_EQ(c.readToClose().substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_TRUE(loggedIn(from));
    }
    const Case refused[] = {
        {"HTTP/1.1 400", head("Content-Length: 5\r\nContent-Length: " + length + "\r\n") + body},
        {"HTTP/1.1 400", head("Content-Length: -5\r\n") + body},
        {"HTTP/1.1 400",
         head("Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n") + body},
        {"HTTP/1.1 413", head("Content-Length: 99999999999\r\n") + body},
        {"HTTP/1.1 501", head("Transfer-Encoding: gzip\r\n") + body},
    };
    // Conflicting lengths, a negative length and a length with chunked give 400; an oversized
    // length gives 413; an unknown coding gives 501. Only the first 12 characters, "HTTP/1.1 " and
    // the code, are compared, and none of these logs in.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.request.substr(0, 80));
        const std::string from = "127.0.4." + std::to_string(++n);
        EXPECT_EQ(ask(c.request, from).substr(0, 12), c.what);
        EXPECT_FALSE(loggedIn(from));
    }
}

TEST_F(RoadSocketTest, GuessersWaitWhileTheOwnerLogsIn) {
    auto login = [&](const std::string& password, const std::string& from) {
        return bodyOf(
            ask(post("BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=" + password), from));
    };
    // Five wrong passwords from one address are refused as invalid; the sixth from it is met with
    // the lockout text.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(login("guess", "127.0.5.1").find("Password invalid"), std::string::npos);
    EXPECT_NE(login("guess", "127.0.5.1").find("Too many failed logins"), std::string::npos);
    // The right password from another address is not locked out and logs admin in.
    EXPECT_EQ(login("adminpw", "127.0.5.2").find("Too many failed logins"), std::string::npos);
    EXPECT_EQ(value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'admin'"),
              "127.0.5.2");
}

TEST_F(RoadSocketTest, KeywordsInRemarksAndForeignHostsChangeNothingWrongly) {
    const std::string from = address(1, 1);
    const std::string id = value("SELECT iuserid FROM usertable WHERE suserlogin = 'u11'");
    // A remark that names the login form's field is a remark of a status post.
    const std::string form =
        "status=0&BVSuser=" + id + "&BVSgroup=1&returntime=&remarks=see+BVSpage+now";
    // The remark holds BVSpage, yet the post is taken as a status post. It stores status 0 and the
    // remark with '+' read as blanks, and u11's address stays as it was.
    EXPECT_FALSE(bodyOf(ask(post(form), from)).empty());
    EXPECT_EQ(value("SELECT iStatus FROM status WHERE iuserid = ?", {id}), "0");
    EXPECT_EQ(value("SELECT sRemark FROM status WHERE iuserid = ?", {id}), "see BVSpage now");
    EXPECT_EQ(value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'u11'"), from);
    // A page of another site that a DNS name rebinds to the server: refused, nothing changes.
    const std::string rebound =
        "POST /00000004 HTTP/1.1\r\nHost: evil.example:" + std::to_string(m.port) +
        "\r\nOrigin: http://evil.example:" + std::to_string(m.port) + "\r\nContent-Length: ";
    // Host and Origin both name another site on the server's own port. The status post behind them
    // is refused, and the status stays 0.
    const std::string in = "status=2&BVSuser=" + id + "&BVSgroup=1&returntime=&remarks=rebound";
    EXPECT_NE(
        ask(rebound + std::to_string(in.size()) + "\r\n\r\n" + in, from).find("Permission denied"),
        std::string::npos);
    EXPECT_EQ(value("SELECT iStatus FROM status WHERE iuserid = ?", {id}), "0");
    // A logout with a foreign Origin is refused, so u11 stays logged in from `from`.
    EXPECT_NE(ask(get("/00000002.htm", "Origin: http://evil.example\r\n"), from)
                  .find("Permission denied"),
              std::string::npos);
    EXPECT_EQ(value("SELECT slastipaddress FROM usertable WHERE suserlogin = 'u11'"), from);
}

TEST_F(RoadSocketTest, FloodedLogStaysCappedUnforgedAndPrivate) {
    // A small log cap, so that a flood of requests shows the log kept within it.
    ::kill(pid, SIGTERM);
    // The server is stopped before the setting changes and then restarted to read it; the log cap
    // is in KB, as the 64 * 1024 checks below show.
    ServerMachine::waitExit(pid);
    m.setSetting("maxlogsize", "64");
    pid = m.spawnServer();
    for (int i = 0; i < 400 && !canConnect(m.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(canConnect(m.port));
    // 200 requests, each with an 8000-byte header, put about 1.6 MB through the log, far beyond
    // the cap. The log must stay within it in both BVS.log and BVS.log.1.
    const std::string pad(8000, 'p');
    for (int i = 0; i < 200; ++i)
        ask(get("/00000004.htm|5", "X-Pad: " + pad + "\r\n"), "127.0.6.1");
    // A bare CR followed by text shaped like a log line. It must be written escaped as \x0D inside
    // its own line, so no line of the log starts with that text.
    ask(get("/00000004.htm|5", "X-Forged: 1\r01/01/2030 00:00:00 Kicking off the server \r\n"),
        "127.0.6.1");
    EXPECT_LE(fs::file_size(m.folder / "BVS.log"), 64u * 1024);
    EXPECT_LE(fs::file_size(m.folder / "BVS.log.1"), 64u * 1024);
    for (const std::string& line : fileLines(m.folder / "BVS.log")) {
        // 4200 is under the 8000-byte padding, so padded header lines are cut before they are
        // written.
        EXPECT_LE(line.size(), 4200u);
        EXPECT_NE(line.rfind("01/01/2030", 0), 0u);
    }
    EXPECT_NE(readFile(m.folder / "BVS.log").find("\\x0D01/01/2030"), std::string::npos);
    // The log, the machine's registry store and its event log must be readable and writable by the
    // owner only.
    for (const fs::path& file : {m.folder / "BVS.log", m.machine.root() / "registry.db",
                                 m.machine.root() / "eventlog.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    // The administrator's log page (streamed) holds the lines, its length matching.
    const std::string page = bodyOf(ask(get("/bvs.log"), address(1, 6)));
    // The log page shows header lines indented by four blanks, with the CR still escaped; bodyOf
    // also checks its length against Content-Length.
    EXPECT_NE(page.find("    X-Forged: 1\\x0D01/01/2030"), std::string::npos);
}
