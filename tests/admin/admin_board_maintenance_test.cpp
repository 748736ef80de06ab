// The Data Utils tab on a board laid out as ./run-board lays it out, with the real server
// running: archiving moves old rows from bvs2k.mdb to archive.mdb (counted with the sqlcipher
// and sqlite3 tools), and the compactions stop the server (run by hand, or as the service),
// compact, and start it again, keeping what it wrote; a failure during a compaction, or of the
// start after it, is shown and leaves the database whole.
#include "admin_fixture.h"
#include "database_fixture.h"

#include "database/compaction_run.h"
#include "server_fixture.h"
#include "services/service_files.h"
#include "services/services.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>

#include <poll.h>

using namespace bvs;
using namespace bvs::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "BVSWebServer";
/// What the running server keeps beside its database: the write-ahead log and its index.
const std::set<std::string> kServerLog = {"bvs2k.mdb-shm", "bvs2k.mdb-wal"};

/// Sends one request to the server on 127.0.0.1 and gives the whole answer up to the close.
std::string ask(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buf[65536];
        for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 20000) > 0;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

/// Starts a program in the background, as a person starts the server from a terminal.
pid_t spawnByHand(const fs::path& program) {
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

/// The one value a query prints with a database tool (sqlcipher or sqlite3), after what its
/// key pragma prints.
std::string toolValue(const std::string& tool, const fs::path& file, const std::string& sql) {
    const ProcessResult r = runProcess(tool, {file.string(), sql});
    EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.err;
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out.substr(out.rfind('\n') + 1);
}

class BoardMaintenanceTest : public AdminTest {
  protected:
    BoardMaintenanceTest() : port(freePort()) {
        const ProcessResult r = runProcess(std::string(BVS_SOURCE_DIR) + "/tools/layout-board",
                                           {"--port", std::to_string(port)},
                                           {{"BVS_DB_PASSWORD", kTestDbPassword},
                                            {"BVS_ADMIN_PASSWORD", "adminpw"},
                                            {"BVS_BIN_DIR", BVS_BIN_DIR}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        folder = machine.root() / "drive_c" / "Program Files" / "BVS";
    }
    ~BoardMaintenanceTest() override {
        if (handRun > 0 && ::kill(handRun, 0) == 0) {
            ::kill(handRun, SIGTERM);
            ServerMachine::waitExit(handRun);
        }
        if (svc::detail::lockHeld(kName)) {
            try {
                svc::stopService(kName);
            } catch (...) {
            }
            svc::waitSettled(kName, 10000);
        }
    }
    fs::path main() const { return folder / "bvs2k.mdb"; }

    /// Logs in as the administrator from 127.0.0.1 and checks the administrator in: a status
    /// change that the server writes.
    void changeStatus() {
        const std::string body = "BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=adminpw";
        ask(port, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                  "application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
        ask(port, "GET /00000005|1|.htm| HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_EQ(value(main(), "SELECT iStatus FROM status WHERE iuserid = 1"), "2");
    }
    /// The server is up again, as a service, answers, and still holds the status change.
    void expectServerBack() {
        EXPECT_EQ(svc::queryLiveState(kName), svc::State::Running);
        EXPECT_TRUE(waitFor([&] { return canConnect(port); }));
        EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").substr(0, 15),
                  "HTTP/1.1 200 OK");
        EXPECT_EQ(value(main(), "SELECT iStatus FROM status WHERE iuserid = 1"), "2");
    }
    void click(admin::AdminFrm& form, const char* button) {
        QTest::mouseClick(control<QPushButton>(form, button), Qt::LeftButton);
    }
    std::string primaryDone() const {
        return "Done Processing Primary DB " + main().string() + " ";
    }

    int port;
    pid_t handRun = 0; ///< the server run by hand
};

} // namespace

TEST_F(BoardMaintenanceTest, ArchiveAndCompactBesideAServerRunByHand) {
    std::vector<std::string> dates(1200, "2026-01-15 08:30:00");
    dates.insert(dates.end(),
                 {"2026-03-10 00:00:00", "2026-03-10 00:00:01", "2026-04-01 09:00:00"});
    addLogRows(folder, dates);
    handRun = spawnByHand(folder / "BVSServer");
    ASSERT_TRUE(waitFor([&] { return canConnect(port); }));
    changeStatus(); // one more log row, stamped now
    auto form = makeForm();
    ASSERT_EQ(boxTexts(), std::vector<std::string>{});

    // Archive the rows up to the cut-off's midnight.
    control<QCalendarWidget>(*form, "cal")->setSelectedDate(QDate(2026, 3, 10));
    answers = {ui::IDYES};
    click(*form, "Command6");
    EXPECT_EQ(boxes.back().text, "Done Processing");
    const std::string key = std::string("PRAGMA key = '") + kTestDbPassword + "'; ";
    EXPECT_EQ(toolValue("sqlcipher", main(),
                        key + "SELECT count(*) FROM log WHERE ddate <= '2026-03-10 00:00:00'"),
              "0");
    EXPECT_EQ(toolValue("sqlcipher", main(), key + "SELECT count(*) FROM log"), "3");
    EXPECT_EQ(toolValue("sqlite3", folder / "archive.mdb", "SELECT count(*) FROM log"), "1201");

    // Compact the main database: the server stops, and comes back as the service.
    const std::string before = contents(main());
    boxes.clear();
    click(*form, "RepairPrimary");
    int status = -1;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(handRun, &status, WNOHANG) == handRun; }));
    handRun = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{primaryDone()});
    EXPECT_EQ(control<QLabel>(*form, "sb")->text(), "Done");
    expectServerBack();
    EXPECT_TRUE(contents(folder / "bvsbak.mdb") == before);
    EXPECT_TRUE(contents(main()) == before);
    EXPECT_EQ(toolValue("sqlcipher", folder / "bvsbak.mdb", key + "SELECT count(*) FROM log"), "3");
    EXPECT_EQ(strayFiles(folder, kServerLog), std::vector<std::string>{});

    // Compact the archive: the service is stopped and started again.
    boxes.clear();
    click(*form, "Command3");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Done Processing Archive DB " +
                                                   (folder / "archive.mdb").string()});
    expectServerBack();
    EXPECT_EQ(toolValue("sqlite3", folder / "ARCbak.mdb", "SELECT count(*) FROM log"), "1201");
    EXPECT_EQ(toolValue("sqlite3", folder / "archive.mdb", "SELECT count(*) FROM log"), "1201");
    EXPECT_EQ(strayFiles(folder, kServerLog), std::vector<std::string>{});
}

TEST_F(BoardMaintenanceTest, ServiceComesBackAfterAFailureAndAFailedStartIsShownLast) {
    svc::startService(kName);
    ASSERT_EQ(svc::waitSettled(kName, 10000), svc::State::Running);
    ASSERT_TRUE(waitFor([&] { return canConnect(port); }));
    changeStatus();
    const std::string before = contents(main());

    admin::MainConnection connection(folder);
    admin::ServiceControl service;
    service.setServiceName(kName);
    std::vector<std::string> shown;
    std::vector<std::string> done;
    const admin::CompactionView view{[&](const std::string& text) { shown.push_back(text); },
                                     [&] { done.push_back("Done"); }, [&] {}};
    auto failAt = [](admin::CompactionStep step) {
        return [step](admin::CompactionStep s) {
            if (s == step) throw std::runtime_error("injected");
        };
    };

    // A failure before the replace: the database stays, and the server is started again.
    admin::runCompaction(admin::CompactionTarget::Primary, connection, service, view,
                         failAt(admin::CompactionStep::Check));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "bvs2k.mdb was not compacted: injected\n\nbvs2k.mdb was not changed and "
                        "holds the database. bvsbak.mdb holds a copy of it made just now.");
    EXPECT_EQ(done, std::vector<std::string>{});
    EXPECT_TRUE(connection.isOpen());
    expectServerBack();
    EXPECT_TRUE(contents(main()) == before);
    EXPECT_EQ(strayFiles(folder, kServerLog), std::vector<std::string>{});

    // A start that fails after a good compaction comes after the message that it is done.
    shown.clear();
    admin::runCompaction(admin::CompactionTarget::Primary, connection, service, view,
                         failAt(admin::CompactionStep::Restart));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         primaryDone(), "The service BVSWebServer could not be started again: "
                                        "injected"}));
    EXPECT_EQ(done, std::vector<std::string>{"Done"});
    EXPECT_EQ(svc::queryLiveState(kName), svc::State::Stopped);
    EXPECT_TRUE(contents(main()) == before);
    EXPECT_EQ(strayFiles(folder), std::vector<std::string>{}); // the log went in at the stop

    // With the service stopped, a compaction starts it at the end.
    auto form = makeForm();
    boxes.clear();
    click(*form, "Command3");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Done Processing Archive DB " +
                                                   (folder / "archive.mdb").string()});
    expectServerBack();
}
