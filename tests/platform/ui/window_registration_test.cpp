// Top-level windows in the machine's window table: present while shown under their class and
// current title, gone when hidden or destroyed, and closed (or refusing) on a close request.
#include "ui/window_registration.h"

#include "temp_machine.h"
#include "windows/window_table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "window_registration_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

/// Processes window events until `done` holds or a few seconds have passed.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 5000) return false;
        QApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

/// The table's entries as "class|title".
std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& w : bvs::windows::listWindows())
        out.push_back(w.className + "|" + w.title);
    return out;
}

/// The id of the entry with that title.
std::string idOf(const std::string& title) {
    for (const auto& w : bvs::windows::listWindows())
        if (w.title == title) return w.id;
    return {};
}

/// A window whose close handling refuses while `refuse` is set.
class Form : public QWidget {
  public:
    bool refuse = false;
    int closeQueries = 0;

  protected:
    void closeEvent(QCloseEvent* event) override {
        ++closeQueries;
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

class WindowRegistration : public ::testing::Test {
  protected:
    WindowRegistration() { application(); }
    bvs::test::TempMachine machine;
};

using List = std::vector<std::string>;

TEST_F(WindowRegistration, InTheTableWhileShownUnderItsCurrentTitle) {
    auto form = std::make_unique<Form>();
    form->setWindowTitle("BVS Server Admin");
    bvs::ui::RegisterWindow(*form, "AdminFrm");
    EXPECT_EQ(entries(), List{});

    form->show();
    EXPECT_EQ(entries(), List{"AdminFrm|BVS Server Admin"});
    form->setWindowTitle("Web Server Status Started");
    EXPECT_EQ(entries(), List{"AdminFrm|Web Server Status Started"});

    form->hide();
    EXPECT_EQ(entries(), List{});
    form->setWindowTitle("Hidden");
    EXPECT_EQ(entries(), List{});
    form->show();
    EXPECT_EQ(entries(), List{"AdminFrm|Hidden"});

    form.reset();
    EXPECT_EQ(entries(), List{});
    EXPECT_TRUE(std::filesystem::is_empty(bvs::windows::tableFolder()));
}

TEST_F(WindowRegistration, ACloseRequestClosesTheWindowUnlessItRefuses) {
    Form willing, refusing;
    refusing.refuse = true;
    willing.setWindowTitle("Willing");
    refusing.setWindowTitle("Refusing");
    bvs::ui::RegisterWindow(willing, "TPoolTemplate");
    bvs::ui::RegisterWindow(refusing, "TPoolTemplate");
    willing.show();
    refusing.show();
    const std::string willingId = idOf("Willing"), refusingId = idOf("Refusing");

    ASSERT_TRUE(bvs::windows::requestClose(refusingId));
    ASSERT_TRUE(bvs::windows::requestClose(willingId));
    ASSERT_TRUE(waitFor([&] { return !willing.isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return refusing.closeQueries == 1; }));
    EXPECT_EQ(willing.closeQueries, 1);
    EXPECT_TRUE(refusing.isVisible());
    // The refused request is answered all the same: it is not asked again.
    EXPECT_FALSE(std::filesystem::exists(bvs::windows::closeRequestFile(refusingId)));
    EXPECT_FALSE(std::filesystem::exists(bvs::windows::closeRequestFile(willingId)));
    EXPECT_EQ(entries(), List{"TPoolTemplate|Refusing"});
    QThread::msleep(600);
    QApplication::processEvents();
    EXPECT_EQ(refusing.closeQueries, 1);
}

} // namespace
