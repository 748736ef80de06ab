// BVSServer as a process on a fixture machine: -install and -uninstall, a full start, pause,
// continue and stop through bvssc with its log lines and event-log entries, a start by hand
// ended by SIGTERM, what a server run by hand says when it cannot run or is stopped (through the
// service control, or by Ctrl-C), and the report and exit when the port is in use.
#include "server_fixture.h"

#include "dao/dao.h"
#include "services/services.h"
#include "shipdb/shipdb.h"

#include <chrono>
#include <fstream>
#include <thread>

using namespace bvs::test;

namespace {

const std::string kBvssc = std::string(BVS_BIN_DIR) + "/bvssc";

/// The lines of one initialisation.
std::vector<std::string> initLines(int port, bool alreadyListening) {
    std::string p = std::to_string(port);
    return {"127.0.0.1",
            "Logging = : True",
            "IP Logging = : True",
            "Server IP  = : 127.0.0.1",
            "Proxy Enabled = : False",
            "Proxy IP  = : ",
            "Military Time = : True",
            "Port = : " + p,
            "Server port set to " + p,
            "Server refresh =  60",
            alreadyListening ? " Server is Running Already " : " Kicking off the server ",
            "Grooming recordsets",
            "Grooming recordsets",
            "Grooming recordsets",
            "Grooming recordsets",
            "Grooming recordsets",
            "Grooming recordsets"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

class ServerProcessTest : public ::testing::Test {
  protected:
    ~ServerProcessTest() override {
        if (bvs::svc::queryState("BVSWebServer") == bvs::svc::State::Running)
            runProcess(kBvssc, {"stop", "BVSWebServer"});
    }
    ServerMachine m;
};

TEST_F(ServerProcessTest, InstallStartPauseContinueStopUninstall) {
    auto r = runProcess(m.server(), {"-install"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "BVS: BVSWebServer installed successfully!\n");
    bvs::reg::Registry reg;
    EXPECT_EQ(reg.getText(bvs::reg::Root::HKLM, bvs::svc::serviceKey("BVSWebServer"), "ImagePath"),
              m.server());
    EXPECT_EQ(runProcess(kBvssc, {"query", "BVSWebServer"}).out, "STOPPED\n");

    r = runProcess(kBvssc, {"start", "BVSWebServer"});
    ASSERT_EQ(r.out, "RUNNING\n") << r.err;
    EXPECT_TRUE(canConnect(m.port));
    EXPECT_EQ(runProcess(kBvssc, {"pause", "BVSWebServer"}).out, "PAUSED\n");
    EXPECT_TRUE(canConnect(m.port)); // requests are still served while paused
    EXPECT_EQ(runProcess(kBvssc, {"continue", "BVSWebServer"}).out, "RUNNING\n");
    r = runProcess(kBvssc, {"stop", "BVSWebServer"});
    EXPECT_EQ(r.out, "STOPPED\n") << r.err;
    EXPECT_FALSE(canConnect(m.port)); // the process has ended and the port is closed

    auto expected = std::vector<std::string>{"BVS Service Started: "} + initLines(m.port, false) +
                    std::vector<std::string>{"BVS Service Started: "} + initLines(m.port, true);
    expected.push_back("BVS Service Paused: ");
    expected.push_back("BVS Service Resumed: ");
    expected.push_back("BVS Service Stopped: ");
    EXPECT_EQ(m.logLines(), expected);

    r = runProcess(m.server(), {"-uninstall"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "BVS: BVSWebServer uninstalled successfully!\n");
    EXPECT_EQ(runProcess(kBvssc, {"query", "BVSWebServer"}).out, "NOT_INSTALLED\n");

    EXPECT_EQ(m.events(), (std::vector<std::string>{
                              "4 110  BVS Server installing",
                              "4 110  BVS Server successfully installed",
                              "4 110  BVS starting...",
                              "4 110 [Start Event] Starting Service",
                              "1 109 Service paused",
                              "4 110 Service continued",
                              "4 110 [Stop Event] Stopping Service",
                              "4 110  BVS Server uninstalling",
                          }));
    // The switches' message boxes reach the event log under the program's own source.
    EXPECT_EQ(m.events("BVSServer").size(), 2u);
}

TEST_F(ServerProcessTest, RefusedInstallAndUninstall) {
    auto r = runProcess(m.server(), {"-uninstall"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "BVS: BVSWebServer did not uninstall!\n");
    EXPECT_EQ(m.events(), std::vector<std::string>{"4 110  BVS Server uninstalling"});

    bvs::svc::createService("BVSWebServer", "BVSWebServer", "/elsewhere/BVSServer");
    r = runProcess(m.server(), {"-install"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "BVS: BVSWebServer did not install!\n");
    EXPECT_EQ(m.events(), (std::vector<std::string>{"4 110  BVS Server uninstalling",
                                                    "4 110  BVS Server installing"}));
    // Neither switch initialises anything.
    EXPECT_FALSE(std::filesystem::exists(m.folder / "BVS.log"));
}

// A start whose database cannot be opened ends before it listens, with the reason in the event
// log and, run by hand, as one line on standard error: a key that does not open the database
// names the database, the setting and what to do (never the key), and, where a change of the key
// was left unfinished, that running the setup again finishes it; an empty file is no database.
TEST_F(ServerProcessTest, FailedInitialisationEndsTheStart) {
    ASSERT_EQ(runProcess(m.server(), {"-install"}).exitCode, 0);
    const std::string database = (m.folder / "bvs2k.mdb").string();
    enum class Database { AsItIs, RekeyLeft, Empty, Removed };
    struct Case {
        const char* setting;
        const char* value;
        Database database;
        std::string entry;
        std::string line; ///< standard error of the start by hand
    };
    const Case cases[] = {
        {"dbpassword", "wrong", Database::AsItIs, "1 109 Error: 3031 - Not a valid password.",
         "BVSServer: Not a valid password. The database " + database +
             " does not open with the key in the setting dbpassword (HKLM\\SOFTWARE\\BVS): set "
             "dbpassword to the key that database was made with, or, losing its users and "
             "entries, stop the board and make new databases with bvsmkdb '" +
             m.folder.string() + "' --force. (3031, DAO.Workspace)\n"},
        {"dbpassword", "the-new-key", Database::RekeyLeft,
         "1 109 Error: 3031 - Not a valid password.",
         "BVSServer: Not a valid password. The database " + database +
             " does not open with the key in the setting dbpassword (HKLM\\SOFTWARE\\BVS) yet: a "
             "change of its key was left unfinished, and its new file bvs2k.mdb.rekey lies "
             "beside it. Run the board's setup again (for a board laid out by run-board, "
             "tools/layout-board), which finishes it; leave dbpassword as it is. (3031, "
             "DAO.Workspace)\n"},
        {"dbpassword", "Fennix", Database::Empty, "1 109 Error: 3343 - ",
         "BVSServer: Unrecognized database format '" + database + "'. (3343, DAO.Workspace)\n"},
        {"dbpassword", "Fennix", Database::Removed, "1 109 Error: 3024 - ",
         "BVSServer: Could not find file '" + database + "'. (3024, DAO.Workspace)\n"},
    };
    for (const auto& c : cases) {
        m.setSetting(c.setting, c.value);
        const std::filesystem::path main = m.folder / "bvs2k.mdb";
        std::filesystem::remove(bvs::shipdb::rekeyFile(main));
        if (c.database == Database::RekeyLeft)
            bvs::shipdb::prepareRekey(main, bvs::shipdb::kDbPasswordSettingDefault, c.value);
        if (c.database == Database::Empty) {
            std::filesystem::remove(main);
            std::ofstream{main};
        }
        if (c.database == Database::Removed) std::filesystem::remove(main);
        auto r = runProcess(kBvssc, {"start", "BVSWebServer"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "STOPPED\n");
        EXPECT_FALSE(canConnect(m.port)); // the listener starts only after the database is open
        EXPECT_EQ(m.events().back().rfind(c.entry, 0), 0u) << m.events().back();
        r = runProcess(m.server(), {});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.line);
    }
}

/// The client addresses that the address table of the program folder's database holds.
std::string storedAddresses(const std::filesystem::path& folder) {
    auto ws = bvs::dao::CreateWorkspace("", "admin", "");
    auto rs = ws->OpenDatabase(folder / "bvs2k.mdb", false, true,
                               ";pwd=" + bvs::shipdb::databasePassword())
                  ->OpenRecordset("SELECT sipaddress FROM iplookup ORDER BY sipaddress");
    std::string out;
    for (; !rs->isEOF(); rs->MoveNext())
        out += rs->Fields(0).Value().text() + ";";
    return out;
}

TEST_F(ServerProcessTest, StartedByHandRunsUntilSigterm) {
    // Another letter case is no switch: a normal start.
    pid_t pid = m.spawnServer({"-INSTALL"});
    ASSERT_TRUE(waitFor([&] { return m.logLines().size() >= 36; }));
    // A request from a new client address: the address is noted in memory, and written every
    // few seconds or at the stop, which comes well before the first of those.
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(ServerMachine::waitExit(pid), 0);
    EXPECT_FALSE(canConnect(m.port));
    EXPECT_EQ(storedAddresses(m.folder), "127.0.0.1;");
    auto lines = m.logLines();
    EXPECT_EQ(lines.front(), "BVS Service Started: ");
    EXPECT_EQ(lines.back(), "BVS Service Stopped: ");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BVS Service Stopped: "), 1);
    EXPECT_EQ(m.events().back(), "4 110 [Stop Event] Stopping Service");
}

TEST_F(ServerProcessTest, ServerRunByHandSaysWhyItEnds) {
    ASSERT_EQ(runProcess(m.server(), {"-install"}).exitCode, 0);
    // While the service runs, a second start by hand says why it cannot run and how to stop the
    // running one.
    ASSERT_EQ(runProcess(kBvssc, {"start", "BVSWebServer"}).out, "RUNNING\n");
    auto second = runProcess(m.server(), {});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("An instance of the service is already running. (1056)"),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("bvssc stop BVSWebServer"), std::string::npos) << second.err;
    ASSERT_EQ(runProcess(kBvssc, {"stop", "BVSWebServer"}).out, "STOPPED\n");

    // A server run by hand ends on Ctrl-C without a word; one that the service control stops
    // says so, and which stops start the board again (BVSAdmin's, after this process has ended)
    // and which leave it stopped, as both of these do.
    struct Case {
        const char* stop;
        std::string lastLine;
    };
    const Case cases[] = {
        {"Ctrl-C", ""},
        {"bvssc stop",
         "BVSServer: stopped through the service control of BVSWebServer. When BVSAdmin's Save or "
         "Repair/Compact stopped it, BVSAdmin starts the service again and the board runs on as "
         "the service; a stop by bvssc stop or BVSAdmin's service button leaves the board "
         "stopped (bvssc start BVSWebServer or the service button starts it)."},
    };
    const auto output = m.machine.root() / "terminal.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        const pid_t pid = m.spawnServer({}, output);
        ASSERT_TRUE(waitFor([&] { return canConnect(m.port); }));
        if (std::string_view(c.stop) == "Ctrl-C")
            ::kill(pid, SIGINT);
        else
            EXPECT_EQ(runProcess(kBvssc, {"stop", "BVSWebServer"}).out, "STOPPED\n");
        EXPECT_EQ(ServerMachine::waitExit(pid), 0);
        const auto lines = fileLines(output);
        EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.lastLine);
        EXPECT_EQ(runProcess(kBvssc, {"query", "BVSWebServer"}).out, "STOPPED\n");
        EXPECT_FALSE(canConnect(m.port));
    }
}

TEST_F(ServerProcessTest, PortInUseIsReportedAndEndsTheProcess) {
    // Hold the port with a listening socket of the test.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);

    auto r = runProcess(m.server(), {});
    ::close(fd);
    EXPECT_EQ(r.exitCode, 1);
    std::string p = std::to_string(m.port);
    std::string description =
        "Check ip address and Port in bvs web admin\r\nError listening on \r\n"
        "IP: 127.0.0.1\r\nPort: " +
        p + "\r\n\r\nAddress already in use";
    EXPECT_EQ(r.err, "Kicking off the BVSweb server: " + description + " 98 Listener\n");
    auto lines = m.logLines();
    ASSERT_GE(lines.size(), 2u);
    // The report is the last thing of the first initialisation: no grooming follows.
    EXPECT_EQ(lines[lines.size() - 6], "error #98source Listenerdescription:Check ip address and "
                                       "Port in bvs web admin");
    // The entry's further lines are indented under it.
    EXPECT_EQ(lines.back(), "    Address already in use");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Grooming recordsets"), 0);
    auto boxes = m.events("BVSServer");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("1 0 Kicking off the BVSweb server: Check ip address", 0), 0u);
}

} // namespace
