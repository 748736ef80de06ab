// The administration form's service control, driven through its real widgets offscreen against
// the test service registered as BVSWebServer: the status display, the toggle, Save's restart
// of a started service only, the bounded stop wait, and start failures.
#include "admin_fixture.h"

#include "services/service_files.h"
#include "services/services.h"
#include "shipdb/shipdb.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace bvs;
using namespace bvs::test;

namespace {

// The service name the form controls. The test service is registered under it.
constexpr const char* kName = "BVSWebServer";

class ServiceTest : public AdminTest {
  protected:
    // A main database and a refresh setting, so the form can start up and save without showing a
    // message.
    ServiceTest() {
        // A program folder and settings that start up and save without a message.
        shipdb::createMainDatabase(folder / shipdb::kMainFile, shipdb::kDbPasswordSettingDefault,
                                   "adminpw");
        setSetting("refresh", "60");
    }
    ~ServiceTest() override {
        // Never leave a service running behind a removed machine root.
        std::ofstream(machine.root() / "release");
        if (svc::detail::lockHeld(kName)) {
            try {
                svc::stopService(kName);
            } catch (...) {
            }
            // Waits at most 500 × 20 ms, 10 s in all, for the service to release its lock.
            for (int i = 0; i < 500 && svc::detail::lockHeld(kName); ++i)
                QTest::qWait(20);
        }
        ::unsetenv("BVSADMIN_STOP_WAIT_MS");
    }
    /// Registers the test service as BVSWebServer; `mode` as the test service takes it.
    void install(const std::string& mode = "normal") {
        // The command line is the quoted test service path, then the mode, then the service name.
        svc::createService(kName, kName, "\"" TEST_SERVICE "\" " + mode + " " + kName);
    }
    void startService() {
        svc::startService(kName);
        ASSERT_EQ(svc::waitSettled(kName, 10000), svc::State::Running);
    }
    // The test service appends one line per transition to events.txt. Comparing the whole text
    // shows which stops and starts the form caused.
    std::string events() {
        std::ifstream in(machine.root() / "events.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// Waits for the form's timer to show `state` in the caption.
    bool shows(admin::AdminFrm& form, const std::string& state) {
        // The form updates its caption from a timer, so the state is polled rather than read once.
        return waitFor(
            [&] { return form.windowTitle().toStdString() == "Web Server Status " + state; });
    }
    QPushButton* button(admin::AdminFrm& form, const char* name) {
        return control<QPushButton>(form, name);
    }
};

} // namespace

TEST_F(ServiceTest, DisplayFollowsTheServiceState) {
    auto form = makeForm();
    // Not installed and not running counts as stopped.
    ASSERT_TRUE(shows(*form, "Stopped"));
    EXPECT_EQ(button(*form, "Command2")->text(), "Not Running Click to Start Webserver");
    EXPECT_EQ(control<QWidget>(*form, "Shape1")->palette().color(QPalette::Window),
              QColor(255, 0, 0));
    EXPECT_FALSE(button(*form, "Openinbrowser")->isEnabled());

    install();
    startService();
    ASSERT_TRUE(shows(*form, "Started"));
    EXPECT_EQ(button(*form, "Command2")->text(), "     Running Click to Stop Webserver");
    EXPECT_EQ(control<QWidget>(*form, "Shape1")->palette().color(QPalette::Window),
              QColor(0, 255, 0));
    EXPECT_TRUE(button(*form, "Openinbrowser")->isEnabled());

    // Every state other than Stopped shows as running.
    svc::pauseService(kName);
    ASSERT_TRUE(shows(*form, "Paused"));
    EXPECT_EQ(button(*form, "Command2")->text(), "     Running Click to Stop Webserver");
}

TEST_F(ServiceTest, ToggleStopsThenSavesAndStarts) {
    install();
    startService();
    auto form = makeForm();
    ASSERT_TRUE(shows(*form, "Started"));
    QTest::mouseClick(button(*form, "Command2"), Qt::LeftButton);
    EXPECT_FALSE(button(*form, "Openinbrowser")->isEnabled());
    EXPECT_TRUE(shows(*form, "Stopped"));
    // One click stops the service and waits for it to end, without starting it again.
    EXPECT_EQ(events(), "start\nstop\nended\n");

    control<QLineEdit>(*form, "IP")->setText("10.1.1.1");
    QTest::mouseClick(button(*form, "Command2"), Qt::LeftButton);
    // The click on the stopped service writes the typed IP before starting the service.
    EXPECT_EQ(setting("IPaddress"), "10.1.1.1");
    EXPECT_TRUE(button(*form, "Openinbrowser")->isEnabled());
    EXPECT_EQ(svc::waitSettled(kName, 10000), svc::State::Running);
    EXPECT_TRUE(boxes.empty()) << boxTexts()[0];
}

TEST_F(ServiceTest, SaveRestartsAStartedServiceOnly) {
    install();
    startService();
    auto form = makeForm();
    QTest::mouseClick(button(*form, "Save"), Qt::LeftButton);
    EXPECT_EQ(svc::waitSettled(kName, 10000), svc::State::Running);
    // Save on a running service stops it, waits for the end, and starts it again.
    EXPECT_EQ(events(), "start\nstop\nended\nstart\n");

    svc::pauseService(kName);
    ASSERT_EQ(svc::waitSettled(kName, 10000), svc::State::Paused);
    QTest::mouseClick(button(*form, "Save"), Qt::LeftButton);
    // A paused service is not restarted by Save.
    EXPECT_EQ(svc::queryLiveState(kName), svc::State::Paused);

    svc::stopService(kName);
    ASSERT_EQ(svc::waitSettled(kName, 10000), svc::State::Stopped);
    control<QLineEdit>(*form, "IP")->setText("10.2.2.2");
    QTest::mouseClick(button(*form, "Save"), Qt::LeftButton);
    EXPECT_EQ(setting("IPaddress"), "10.2.2.2");
    EXPECT_EQ(svc::queryLiveState(kName), svc::State::Stopped);
    // Only the test's own pause and stop were added; Save on the paused and the stopped service
    // caused no transition.
    EXPECT_EQ(events(), "start\nstop\nended\nstart\npause\nstop\nended\n");
    EXPECT_TRUE(boxes.empty()) << boxTexts()[0];
}

TEST_F(ServiceTest, SlowStopEndsTheWaitWithOneMessageAndNoRestart) {
    ::setenv("BVSADMIN_STOP_WAIT_MS", "1000", 1);
    install("slow-stop");
    startService();
    auto form = makeForm();
    // While the wait runs, nothing else can be started and the window stays.
    bool busyDuringWait = false;
    // Fires 400 ms into the one-second wait. It checks that the form reports busy, that the
    // buttons and the exit action are disabled, and that close() refuses.
    QTimer::singleShot(400, form.get(), [&] {
        busyDuringWait = form->busy() && !button(*form, "Save")->isEnabled() &&
                         !button(*form, "Command2")->isEnabled() &&
                         !form->findChild<QAction*>("ex")->isEnabled() &&
                         !button(*form, "RepairPrimary")->isEnabled() && !form->close();
    });
    QTest::mouseClick(button(*form, "Save"), Qt::LeftButton);
    EXPECT_TRUE(busyDuringWait);
    ASSERT_EQ(boxes.size(), 1u) << boxTexts()[0];
    // The message names the wait in seconds and the state the service was left in.
    EXPECT_NE(boxes[0].text.find("did not stop within 1 s"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Stop Pending"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(button(*form, "Save")->isEnabled());

    // Releases the slow stop, so the service can reach Stopped.
    std::ofstream(machine.root() / "release");
    EXPECT_EQ(svc::waitSettled(kName, 10000), svc::State::Stopped);
    // Leaves time for a restart that should not come; the events must end with "ended" and no
    // further start.
    QTest::qWait(300);
    EXPECT_EQ(events(), "start\nstop\nended\n");
}

TEST_F(ServiceTest, CompactionEndsBeforeAnyFileWhenTheServiceDoesNotStop) {
    ::setenv("BVSADMIN_STOP_WAIT_MS", "1000", 1);
    install("slow-stop");
    startService();
    auto form = makeForm();
    // Reads every file in the program folder byte for byte, so any change made by compaction would
    // show.
    auto files = [&] {
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            out[entry.path().filename().string()] = s.str();
        }
        return out;
    };
    const auto before = files();
    boxes.clear();
    QTest::mouseClick(button(*form, "RepairPrimary"), Qt::LeftButton);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{
                              "The service BVSWebServer did not stop within 1 s. Its state is: "
                              "Stop Pending\n\nThe database was not compacted; no file was "
                              "changed."});
    // The timed-out stop ends compaction before any file is touched.
    EXPECT_TRUE(files() == before);

    std::ofstream(machine.root() / "release");
    EXPECT_EQ(svc::waitSettled(kName, 10000), svc::State::Stopped);
    QTest::qWait(300);
    EXPECT_EQ(events(), "start\nstop\nended\n");
}

TEST_F(ServiceTest, StartFailureIsShownAndTheProgramGoesOn) {
    // No service is installed here, so starting it fails.
    auto form = makeForm();
    boxes.clear();
    QTest::mouseClick(button(*form, "Command2"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "BVSAdmin");
    EXPECT_NE(boxes[0].text.find("could not be started: The specified service does not exist"),
              std::string::npos)
        << boxes[0].text;
    // After the failure both buttons are enabled again, so the form can still be used.
    EXPECT_TRUE(button(*form, "Command2")->isEnabled());
    EXPECT_TRUE(button(*form, "Save")->isEnabled());
}

TEST_F(ServiceTest, FailedWriteIsNotFollowedByTheRestart) {
    install();
    startService();
    auto form = makeForm();
    // The settings' store refuses writes from here on.
    std::filesystem::remove(machine.root() / "registry.db-wal");
    std::ofstream(machine.root() / "registry.db", std::ios::trunc) << std::string(4096, 'x');
    boxes.clear();
    QTest::mouseClick(button(*form, "Save"), Qt::LeftButton);
    ASSERT_FALSE(boxes.empty());
    // The message lists the settings that could not be saved.
    EXPECT_NE(boxes[0].text.find("not saved: ipaddress, Proxy, port"), std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(svc::queryLiveState(kName), svc::State::Running);
    // The failed write stops Save before the restart, so only the first start appears.
    EXPECT_EQ(events(), "start\n");
}
