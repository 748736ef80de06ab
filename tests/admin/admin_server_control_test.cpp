// The administration form against the real server: a server run by hand is seen and stopped;
// a registered server is restarted by Save with the new settings, written before each start,
// and a restart that fails is explained with the server's own reason.
#include "admin_fixture.h"

#include "server_fixture.h"
#include "services/services.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace bvs;
using namespace bvs::test;

namespace {

constexpr const char* kName = "BVSWebServer";

class ServerControlTest : public ::testing::Test {
  protected:
    ServerControlTest() {
        application();
        ui::SetMessageBoxAnswerer([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return ui::DefaultAnswer(r);
        });
        // The server's log lines that the tests read, with times as the log reader takes them.
        server.setSetting("extendedlogging", "1");
        server.setSetting("MilitaryTime", "1");
    }
    ~ServerControlTest() override {
        ui::SetMessageBoxAnswerer({});
        if (svc::queryLiveState(kName) == svc::State::Running) {
            try {
                svc::stopService(kName);
            } catch (...) {
            }
            svc::waitSettled(kName, 10000);
        }
    }
    std::unique_ptr<admin::AdminFrm> makeForm() {
        return std::make_unique<admin::AdminFrm>(server.folder);
    }
    /// How many times BVS.log says the service started, and its last refresh line.
    std::pair<long, std::string> starts() const {
        const auto lines = server.logLines();
        std::string refresh;
        for (const auto& l : lines)
            if (l.rfind("Server refresh =  ", 0) == 0) refresh = l;
        return {std::count(lines.begin(), lines.end(), "BVS Service Started: "), refresh};
    }

    ServerMachine server;
    std::vector<std::string> boxes; ///< texts of the boxes shown
};

} // namespace

TEST_F(ServerControlTest, HandRunServerIsSeenAsStartedAndStopped) {
    const pid_t pid = server.spawnServer();
    ASSERT_TRUE(waitFor([&] { return canConnect(server.port); }));
    auto form = makeForm();
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "Web Server Status Started"; }));

    QTest::mouseClick(control<QPushButton>(*form, "Command2"), Qt::LeftButton);
    EXPECT_EQ(ServerMachine::waitExit(pid), 0);
    EXPECT_FALSE(canConnect(server.port));
    EXPECT_TRUE(waitFor([&] { return form->windowTitle() == "Web Server Status Stopped"; }));
    EXPECT_EQ(boxes, std::vector<std::string>{});
}

TEST_F(ServerControlTest, SaveRestartsTheServerAndExplainsAFailedRestart) {
    ASSERT_EQ(runProcess(server.server(), {"-install"}).exitCode, 0);
    svc::startService(kName);
    ASSERT_EQ(svc::waitSettled(kName, 10000), svc::State::Running);
    auto form = makeForm();
    ASSERT_EQ(boxes, std::vector<std::string>{});

    control<QLineEdit>(*form, "RefreshTxt")->setText("300");
    QTest::mouseClick(control<QPushButton>(*form, "Save"), Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    // Two start lines a start: the program's and its start event's.
    EXPECT_EQ(starts(), (std::pair<long, std::string>{4, "Server refresh =  300"}));
    EXPECT_TRUE(canConnect(server.port));

    // A port the server cannot listen on: the restart fails with the server's reason, and the
    // port box keeps what was typed.
    const int taken = freePort();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(taken));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    auto* port = control<QLineEdit>(*form, "Port");
    port->setText(QString::number(taken));
    QTest::mouseClick(control<QPushButton>(*form, "Save"), Qt::LeftButton);
    ::close(holder);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("ended instead of starting again"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Error listening on"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Port: " + std::to_string(taken)), std::string::npos) << boxes[0];
    EXPECT_EQ(port->text().toInt(), taken);
    EXPECT_EQ(svc::queryLiveState(kName), svc::State::Stopped);

    // The toggle on the stopped server saves what the form shows before it starts it.
    port->setText(QString::number(server.port));
    control<QLineEdit>(*form, "RefreshTxt")->setText("120");
    QTest::mouseClick(control<QPushButton>(*form, "Command2"), Qt::LeftButton);
    ASSERT_EQ(svc::waitSettled(kName, 10000), svc::State::Running);
    EXPECT_TRUE(waitFor([&] { return canConnect(server.port); }));
    EXPECT_EQ(starts().second, "Server refresh =  120");
}
