// The status board's test server: a program folder of its own with a small main database (two
// groups, users of several levels logged in from their own addresses in 127.0.0.0/8, one row
// for each status code and a few broken rows), known settings, colours and a fixed clock, and
// the real packet entry listening on a free loopback port on an event loop of its own. Tests
// talk to it over sockets, from several client addresses, and read the database between
// requests (the server handles one request at a time and has finished it once the reply ends).
#pragma once

#include "dao/dao.h"
#include "listener/listener.h"
#include "routing/packet.h"
#include "shipdb/shipdb.h"
#include "state/database.h"
#include "state/globals.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <asio.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "golden_support.h"
#include "run_process.h"
#include "temp_machine.h"

namespace bvs::test {

/// Checks that `parts` occur in `text` in this order, each after the one before.
inline void expectInOrder(const std::string& text, std::initializer_list<std::string> parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << part;
        at = found + part.size();
    }
}

/// How often `part` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

/// The path of the Chromium program, or empty when there is none.
inline std::string chromiumPath() {
    const auto found =
        runProcess("/bin/sh", {"-c", "command -v chromium || command -v chromium-browser"});
    std::string path = found.out.substr(0, found.out.find('\n'));
    return found.exitCode == 0 ? path : std::string();
}

/// A reply as the client read it: the head and the body, empty when nothing came.
struct Reply {
    std::string head; ///< status line and header lines
    std::string body; ///< the page
    bool has(const std::string& part) const { return body.find(part) != std::string::npos; }
};

/// The addresses the fixture's users are logged in from.
inline constexpr const char* kGuest = "127.0.9.9"; ///< no user holds it
inline constexpr const char* kAnn = "127.0.1.1";   ///< user 1, level 1, group 1
inline constexpr const char* kCarl = "127.0.1.2";  ///< user 2, level 2, group 1
inline constexpr const char* kFinn = "127.0.2.2";  ///< user 5, level 2, group 2
inline constexpr const char* kGil = "127.0.2.3";   ///< user 6, level 3, group 2

/// The fixture's main database: groups 1 "Sales" and 2 "Support" and an empty group 3 "Empty";
/// status codes 0 Out, 1 Meeting, 2 In, 3 Vacation; users 1 to 4 in group 1, 5 to 7 in group
/// 2, user 8 whose status code 9 has no row, user 9 without a status row, and a status row for
/// user 50, whose user row is gone.
inline void writeBoardDatabase(const std::filesystem::path& file) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->CreateDatabase(file);
    db->Execute("PRAGMA synchronous=OFF");
    shipdb::createMainSchema(*db);
    for (auto [id, name] : {std::pair{1, "Sales"}, std::pair{2, "Support"}, std::pair{3, "Empty"}})
        db->Execute(
            "INSERT INTO groups (igroupid, sgroupdescription, sgroupremarks) VALUES (?, ?, ' ')",
            {id, name});
    for (auto [id, text] : {std::pair{0, "Out"}, std::pair{1, "Meeting"}, std::pair{2, "In"},
                            std::pair{3, "Vacation"}})
        db->Execute("INSERT INTO statuscodes (istatusid, sstatusdescription) VALUES (?, ?)",
                    {id, text});
    struct User {
        int id, group, level;
        const char *first, *last, *address, *email;
        int status;
        dao::Variant remark, ret;
    };
    const User users[] = {
        {1, 1, 1, "Ann", "Brown", kAnn, "ann@example.com", 0, "Lunch", "1 PM"},
        {2, 1, 2, "Carl", "Adams", kCarl, " ", 2, nullptr, " "},
        {3, 1, 1, "Dora", "Clark", " ", "d@x", 1, "<b>bold</b> \"q\" \\' x", "Fri's"},
        {4, 1, 1, "Eve", "Stone", " ", " ", 3, "", ""},
        {5, 2, 2, "Finn", "Young", kFinn, " ", 0, "Away", "Mon"},
        {6, 2, 3, "Gil", "Zed", kGil, " ", 2, " ", " "},
        {7, 2, 6, "Hal", "Moss", " ", " ", 2, " ", " "},
        {8, 1, 1, "Ida", "Hidden", " ", " ", 9, " ", " "},
        {9, 2, 1, "Jon", "Nostatus", " ", " ", -1, " ", " "},
    };
    for (const User& u : users) {
        db->Execute("INSERT INTO usertable (iuserid, suserlogin, sufirstname, sulastname, suTitle, "
                    "suphone, "
                    "suext, sumobil, supager, sufax, semailaddress, iugroup, iusecuritylevel, "
                    "slastipaddress) "
                    "VALUES (?, ?, ?, ?, 'Clerk', '555-0100', '12', ' ', ' ', ' ', ?, ?, ?, ?)",
                    {u.id, std::string(u.first) + "l", u.first, u.last, u.email, u.group, u.level,
                     u.address});
        if (u.status >= 0)
            db->Execute("INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
                        "VALUES (?, ?, ?, ?, '2004-06-03 14:05:00')",
                        {u.id, u.status, u.remark, u.ret});
    }
    db->Execute("INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
                "VALUES (50, 0, ' ', ' ', '2004-06-03 14:05:00')");
    ws->Close();
}

class BoardServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        folder = machine.root() / "program";
        std::filesystem::create_directories(folder);
        setProgramFolder(folder);

        serverSettings = ServerSettings{};
        serverSettings.IPaddress = "127.0.0.1";
        serverSettings.Port = "8080";
        serverSettings.Proxy = "203.0.113.9";
        serverSettings.Class = "C";
        serverSettings.mainlogo = "DUVuror.gif";
        serverSettings.smalllogo = "DUVurorsm.gif";
        serverSettings.linkHostText = "127.0.0.1:8080";
        serverSettings.extendedlogging = true;
        for (int i = 1; i <= 10; ++i)
            pageColours[i] = "c" + std::to_string(i);

        fixedNow = fixedPageTime();
        setServerClock([this] { return fixedNow; });
        dao::setFixedTime(fixedNow);

        writeBoardDatabase(folder / "bvs2k.mdb");
        openMainDatabase(folder, "", serverSettings.Lastfirst);

        listener = std::make_unique<listener::Listener>(loop, listenerOptions);
        listener->setServerAddress("127.0.0.1");
        listener->setPort("0");
        listener->onPacketReceived(svr_PacketReceived);
        listener->setListenMode(listener::Listener::SERVER_MODE_ACTIVE);
        port = listener->port();
        work.emplace(loop.get_executor());
        thread = std::thread([this] { loop.run(); });
    }

    void TearDown() override {
        work.reset();
        loop.stop();
        thread.join();
        listener.reset();
        rsWork.reset();
        for (auto* rs :
             {&rsUsers, &rsGroups, &rsStatus, &rsStatusCodes, &rsAddresses, &rsLog, &rsColours})
            rs->reset();
        dbMain.reset();
        wsMain.reset();
        setProgramFolder({});
        setServerClock({});
        dao::setFixedTime(0);
        serverSettings = ServerSettings{};
        pageColours = {};
    }

    /// Readies the server for a walk in headless Chromium: the pages' pictures, so that every
    /// page finishes loading, and links on the real port. Gives the Chromium program, or empty
    /// when Chromium or Node is not installed (the walk is then skipped).
    std::string readyForBrowser() {
        const std::string chromium = chromiumPath();
        if (chromium.empty() || runProcess("node", {"--version"}).exitCode != 0) return "";
        std::filesystem::copy(std::string(BVS_SOURCE_DIR) + "/data/graphics", folder / "graphics",
                              std::filesystem::copy_options::recursive);
        serverSettings.Port = std::to_string(port);
        serverSettings.linkHostText = "127.0.0.1:" + serverSettings.Port;
        return chromium;
    }

    /// Sends `request` from the client address `from` and gives the connection's socket, to be
    /// read and closed by the caller.
    int sendFrom(const std::string& request, const std::string& from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
        timeval wait{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n =
                ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        return fd;
    }

    /// Sends `request` from the client address `from` and reads the reply until the server
    /// closes the connection.
    Reply exchange(const std::string& request, const std::string& from) {
        return readReply(sendFrom(request, from));
    }

    /// Reads the reply on the connection `fd` until the server closes it, and closes it.
    static Reply readReply(int fd) {
        std::string in;
        char buffer[8192];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            in.append(buffer, static_cast<size_t>(n));
        ::close(fd);

        Reply reply;
        const size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) return reply;
        reply.head = in.substr(0, end + 2);
        reply.body = in.substr(end + 4);
        EXPECT_NE(reply.head.find("Content-Length: " + std::to_string(reply.body.size()) + "\r\n"),
                  std::string::npos);
        return reply;
    }

    /// A GET of `path` (without its leading "/").
    Reply get(const std::string& path, const std::string& from = kGuest) {
        return exchange("GET /" + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", from);
    }

    /// The request of a form post of `body` to `path`.
    static std::string postRequest(const std::string& path, const std::string& body) {
        return "POST /" + path +
               " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    /// A form post of `body` to `path`.
    Reply post(const std::string& path, const std::string& body, const std::string& from) {
        return exchange(postRequest(path, body), from);
    }

    /// One column of the user's status row (Null when there is no row).
    dao::Variant statusField(int userId, const std::string& column) {
        auto rs = dbMain->OpenRecordset("SELECT * FROM status WHERE iuserid = ?", {userId});
        return rs->isEOF() ? dao::Variant() : rs->Fields(column).Value();
    }

    /// Runs SQL on the main database through a connection of its own, as another program
    /// (sqlcipher, the administration program) does while the server runs.
    void asAnotherProgram(const std::string& sql) {
        auto ws = dao::CreateWorkspace("", "admin", "");
        ws->OpenDatabase(folder / "bvs2k.mdb")->Execute(sql);
        ws->Close();
    }

    /// The rows of the status log as "user|status|return|remarks".
    std::vector<std::string> logRows() {
        std::vector<std::string> rows;
        auto rs = dbMain->OpenRecordset("SELECT * FROM log ORDER BY logid");
        for (; !rs->isEOF(); rs->MoveNext())
            rows.push_back(rs->Fields("iuserid").Value().text() + "|" +
                           rs->Fields("sstatus").Value().text() + "|" +
                           rs->Fields("sreturn").Value().text() + "|" +
                           rs->Fields("sRemarks").Value().text());
        return rows;
    }

    TempMachine machine;
    listener::Options listenerOptions; ///< the listener's timings; set before SetUp
    std::filesystem::path folder;
    std::time_t fixedNow = 0;
    asio::io_context loop;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::unique_ptr<listener::Listener> listener;
    std::thread thread;
    int port = 0;
};

} // namespace bvs::test
