// A server state for the request road's tests: a program folder of its own with a fresh main
// database (the shipped schema and rows, plus users of every level in two groups, each logged
// in from its own address in 127.0.0.0/8), the standing recordsets opened on it, pictures and
// the help document, and route handlers that record what they were asked to answer.
#pragma once

#include "dao/dao.h"
#include "http/request.h"
#include "http/response.h"
#include "page_kit_support.h"
#include "routing/packet.h"
#include "routing/route_handlers.h"
#include "routing/router.h"
#include "shipdb/shipdb.h"
#include "state/globals.h"
#include "text/escape.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bvs::test {

// A fixture on top of PageKitTest that moves the server state into a "road" program folder with a
// database of its own, adds twelve users, opens the standing recordsets and installs route
// handlers that only record their call and send a small page, so a test can feed raw request text
// to handlePacket and check which handler ran with which ids.
class RoadTest : public PageKitTest {
  protected:
    void SetUp() override {
        PageKitTest::SetUp();
        // PageKitTest::SetUp pointed the program folder at "program"; from here on the globals use
        // "road", so files written below are the ones the road finds.
        folder = machine.root() / "road";
        std::filesystem::create_directories(folder);
        setProgramFolder(folder);
        serverSettings.extendedlogging = true;
        std::filesystem::create_directory(folder / "graphics");
        // The bodies are short known texts, so a test can look for them in the bytes sent back.
        writeFile(folder / "graphics" / "home.gif", "GIF89a-home");
        writeFile(folder / "graphics" / "help.PDF", "%PDF-1.4 help");
        shipdb::createMainDatabase(folder / "bvs2k.mdb", "dbpw", "adminpw");
        workspace = dao::CreateWorkspace("", "admin", "");
        // Replaces the dbMain that PageKitTest::SetUp opened on the other folder; the workspace
        // member holds this connection until TearDown closes it.
        dbMain = workspace->OpenDatabase(folder / "bvs2k.mdb", false, false, ";pwd=dbpw");
        // Users of levels 1 to 6 in group 1 (127.0.1.<level>) and group 2 (127.0.2.<level>).
        dbMain->Execute(
            "INSERT INTO groups (sgroupdescription, sgroupremarks) VALUES ('Second', ' ')");
        // Each pair gives one user: group 2, level 3, for example, gives login "u23", password
        // "pwu23", names "Firstu23" and "Lastu23" and address 127.0.2.3.
        for (int group = 1; group <= 2; ++group)
            for (int level = 1; level <= 6; ++level) {
                const std::string login = "u" + std::to_string(group) + std::to_string(level);
                dbMain->Execute(
                    "INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, "
                    "iugroup, iusecuritylevel, slastipaddress) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {login, "pw" + login, "First" + login, "Last" + login, group, level,
                     addressOf(group, level)});
                // last_insert_rowid() is the iuserid the usertable insert just above was given, so
                // this statement must follow it directly; every user is checked in with status 2,
                // remark "in" and return "soon".
                dbMain->Execute(
                    "INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp) "
                    "VALUES (last_insert_rowid(), 2, 'in', 'soon', '2026-01-01 08:00:00')");
            }
        // Opened only after all the rows exist, on the new database, so the road's recordsets see
        // the twelve users.
        openRecordsets();
        // Starts from an empty RouteHandlers so that no handler set by an earlier test is left in
        // place.
        routeHandlers() = RouteHandlers{};
        RouteHandlers& h = routeHandlers();
        h.groupBoard = [this](PageClient& c, int g, int u) { answer(c, "groupBoard", g, u); };
        h.popupBoard = [this](PageClient& c, int g, int u) { answer(c, "popupBoard", g, u); };
        h.allUsersBoard = [this](PageClient& c, int g, int u) { answer(c, "allUsersBoard", g, u); };
        h.miniDisplay = [this](PageClient& c) { answer(c, "miniDisplay"); };
        h.toggle = [this](PageClient& c, std::string_view code, int u) {
            answer(c, "toggle" + std::string(code), u);
        };
        h.statusPage = [this](PageClient& c, std::string_view code, int u) {
            answer(c, "statusPage" + std::string(code), u);
        };
        h.showStatusPage = [this](PageClient& c, int u) { answer(c, "showStatusPage", u); };
        // Notes the keyword and the user id and status code of the record the road built from the
        // post.
        h.statusPost = [this](int keyword, UserRecord& r, PageClient& c) {
            answer(c, "statusPost" + std::to_string(keyword), r.userId, r.statusCode);
        };
        // Each code is a string literal captured by pointer, so the lambda's copy stays valid
        // after the loop; the call is noted as "page" plus the code.
        for (const char* code :
             {"00000012", "00000013", "00000018", "00000028", "00000029", "00000033", "00000035"})
            h.pages[code] = [this, code](PageClient& c) { answer(c, std::string("page") + code); };
        h.editUserPage = [this](PageClient& c, int u) { answer(c, "editUserPage", u); };
        h.deleteUserPage = [this](PageClient& c, int u) { answer(c, "deleteUserPage", u); };
        h.userLogReport = [this](PageClient& c, int u) { answer(c, "userLogReport", u); };
        h.searchUsers = [this](PageClient& c, std::string_view t) {
            answer(c, "searchUsers:" + std::string(t));
        };
        h.deleteUser = [this](PageClient& c, int u) { answer(c, "deleteUser", u); };
        h.editGroupPage = [this](PageClient& c, int g) { answer(c, "editGroupPage", g); };
        h.deleteGroup = [this](PageClient& c, int g) { answer(c, "deleteGroup", g); };
        h.addUser = [this](const UserRecord& r, PageClient& c) {
            answer(c, "addUser", r.groupId, r.securityLevel);
        };
        h.editUser = [this](const UserRecord& r, PageClient& c) {
            answer(c, "editUser", r.userId, r.securityLevel);
        };
        h.addGroup = [this](const Request&, PageClient& c) { answer(c, "addGroup"); };
        h.editGroup = [this](const Request&, PageClient& c) { answer(c, "editGroup"); };
        h.logByUserRangeReport = [this](PageClient& c, std::string_view s, std::string_view e) {
            answer(c, "logByUserRangeReport:" + std::string(s) + "-" + std::string(e));
        };
        h.logByGroupRangeReport = [this](PageClient& c, std::string_view s, std::string_view e) {
            answer(c, "logByGroupRangeReport:" + std::string(s) + "-" + std::string(e));
        };
    }

    // The handlers capture this, so they are cleared first; the recordsets go before dbMain and
    // the workspace closes before the base TearDown resets the shared globals.
    void TearDown() override {
        routeHandlers() = RouteHandlers{};
        rsUsers.reset();
        rsGroups.reset();
        rsStatus.reset();
        rsStatusCodes.reset();
        rsAddresses.reset();
        rsLog.reset();
        dbMain.reset();
        workspace->Close();
        PageKitTest::TearDown();
    }

    /// Opens the standing recordsets the road reads, in their fixed orders.
    void openRecordsets() {
        // The orders here are fixed because the road walks these recordsets in them.
        rsUsers = dbMain->OpenRecordset("Select * from [usertable] order by [sulastname]");
        rsGroups = dbMain->OpenRecordset("Select * from [groups] order by [sgroupdescription]");
        rsStatus = dbMain->OpenRecordset("Select * from [status] order by [iuserid]");
        rsStatusCodes = dbMain->OpenRecordset("Select * from [statuscodes] order by [istatusid]");
        rsAddresses = dbMain->OpenRecordset("Select * from [iplookup] order by [sipaddress]", {},
                                            dao::FixRows::WhenWalked);
        rsLog = dbMain->OpenRecordset("Select * from [log] order by [slastname]", {},
                                      dao::FixRows::WhenWalked);
    }

    // Gives 127.0.<group>.<level>, the address each fixture user is logged in from.
    static std::string addressOf(int group, int level) {
        return "127.0." + std::to_string(group) + "." + std::to_string(level);
    }

    /// The user id of a login name.
    int idOf(const std::string& login) {
        auto rs =
            dbMain->OpenRecordset("SELECT iuserid FROM usertable WHERE suserlogin = ?", {login});
        // 0 when no user has that login.
        return rs->isEOF() ? 0 : static_cast<int>(rs->Fields("iuserid").Value().toLong());
    }

    /// A text value of one row.
    std::string valueOf(const std::string& sql, const std::vector<dao::Variant>& params = {}) {
        auto rs = dbMain->OpenRecordset(sql, params);
        return rs->isEOF() ? "<none>" : rs->Fields(0).Value().text();
    }

    static void writeFile(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }

    /// What one request from `address` gets: the text sent and whether the connection closed.
    struct Outcome {
        std::string sent;
        bool closed = false;
        std::vector<std::string> calls;
    };
    // calls is cleared first so the outcome holds only the handlers this request reached; the
    // client's record is read after handlePacket returns.
    Outcome request(const std::string& text, const std::string& address) {
        calls.clear();
        RecordingClient client(address);
        handlePacket(client, text);
        return {client.sent, client.closed, calls};
    }

    /// A recording handler's answer: the call is noted and a small page sent.
    template <class... Ids> void answer(PageClient& c, const std::string& name, Ids... ids) {
        // The ids are appended with a fold, each after a blank: answer(c, "groupBoard", 2, 14)
        // notes "groupBoard 2 14".
        std::string call = name;
        ((call += " " + std::to_string(ids)), ...);
        calls.push_back(call);
        // Escaped because names such as "searchUsers:" carry text taken from the request.
        sendHtmlPage(c, "<p>" + escapeHtml(call) + "</p>");
    }

    std::filesystem::path folder;              ///< the program folder
    std::shared_ptr<dao::Workspace> workspace; ///< keeps the database open
    std::vector<std::string> calls;            ///< the handlers called by the last request
};

} // namespace bvs::test
