// The progress display in process: what the progress controls of the dialog on screen show for
// a report (scaling, clamping, bound percentages, the marquee), captions following their
// variables, the cancel handed to the package install, and a worker's reports reaching the
// screen through the dialog's timer.
#include "dialog_fixture.h"
#include "dialogs/progress_display.h"
#include "installer/installer_thread.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "ui/message_box.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <chrono>
#include <thread>

using namespace bvs::test;
using namespace kst;

namespace {

const std::string kProgressPage = R"(object Progress
  ClientWidth = 400
  ClientHeight = 200
  object Title: TLabel
    Caption = 'Installing $TITLE$'
  end
  object Status: TStaticText
    Top = 20
    Width = 300
    Height = 30
    Tag = 1
  end
  object Bar: TProgressBar
    Top = 60
    Width = 300
    Tag = 1
  end
  object Gauge1: TGauge
    Top = 90
    Width = 300
    Tag = 1
  end
  object Percent: TProgressBar
    Top = 120
    Width = 300
    Tag = 100
    Hint = '$PCT$'
  end
  object Cancel: TButton
    Top = 160
    Tag = 3
    Caption = 'Cancel'
  end
end
)";

constexpr std::int64_t kGiB = std::int64_t(1) << 30;

} // namespace

TEST(ProgressScaling, FitsTheBarAndKeepsThePositionInside) {
    struct Case {
        std::int64_t position, maximum, minimum;
        BarValues expected;
    };
    const Case cases[] = {
        {50, 100, 0, {0, 100, 50}},
        // 5 GB counts in kilobytes; 2^45 needs megabytes.
        {2 * kGiB, 5 * kGiB, 0, {0, 5 * 1024 * 1024, 2 * 1024 * 1024}},
        {std::int64_t(1) << 44, std::int64_t(1) << 45, 0, {0, 1 << 25, 1 << 24}},
        {150, 100, 0, {0, 100, 100}},
        {-5, 100, 0, {0, 100, 0}},
        {5, 0, 10, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        const BarValues v = ScaleProgress(c.position, c.maximum, c.minimum);
        EXPECT_EQ(v.minimum, c.expected.minimum) << c.maximum;
        EXPECT_EQ(v.maximum, c.expected.maximum) << c.maximum;
        EXPECT_EQ(v.position, c.expected.position) << c.maximum;
    }
}

class ProgressDisplay : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        SetVariable("TITLE", "BVS", "test");
        SetVariable("PROGRESSMODE", "", "test");
        SetVariable("PCT", "42", "test");
        UpdateProgress("", 0, 0, 0);
    }
    void TearDown() override {
        SetInstallerCancelRequest(false);
        DialogFixture::TearDown();
    }
    QProgressBar* bar(TPoolTemplate& d, const char* name) {
        return qobject_cast<QProgressBar*>(control(d, name).Widget());
    }
};

TEST_F(ProgressDisplay, ReportsReachTheTaggedControls) {
    TPoolTemplate& d = load(kProgressPage);
    showModeless();
    RefreshProgressDialog("Copying\rbvs.exe", false, 2 * kGiB, 5 * kGiB, 0);
    EXPECT_EQ(control(d, "Status").Read("Caption"), "Copying\rbvs.exe");
    EXPECT_EQ(qobject_cast<QLabel*>(control(d, "Status").Widget())->text(), "Copying\nbvs.exe");
    for (const char* name : {"Bar", "Gauge1"}) {
        EXPECT_EQ(bar(d, name)->maximum(), 5 * 1024 * 1024) << name;
        EXPECT_EQ(bar(d, name)->value(), 2 * 1024 * 1024) << name;
    }
    RefreshProgressDialog("over", false, 150, 100, 0);
    EXPECT_EQ(bar(d, "Bar")->value(), 100);

    // The bound bar: its variable's percentage, full for what is no number.
    EXPECT_EQ(bar(d, "Percent")->value(), 42);
    SetVariable("PCT", "abc", "test");
    RefreshProgressDialog("x", false, 1, 100, 0);
    EXPECT_EQ(bar(d, "Percent")->value(), 100);

    // A marquee while PROGRESSMODE says so; the numbers again once it is cleared.
    SetVariable("PROGRESSMODE", "MARQUEE", "test");
    RefreshProgressDialog("x", false, 30, 100, 0);
    EXPECT_EQ(bar(d, "Bar")->maximum(), 0);
    EXPECT_EQ(bar(d, "Gauge1")->value(), 30); // a gauge has no marquee
    SetVariable("PROGRESSMODE", "", "test");
    RefreshProgressDialog("x", false, 30, 100, 0);
    EXPECT_EQ(bar(d, "Bar")->maximum(), 100);
    EXPECT_EQ(bar(d, "Bar")->value(), 30);
}

TEST_F(ProgressDisplay, CaptionsFollowTheirVariables) {
    TPoolTemplate& d = load(kProgressPage);
    showModeless();
    EXPECT_EQ(control(d, "Title").Read("Caption"), "Installing BVS");
    SetVariable("TITLE", "BVS 2", "test");
    RefreshProgressDialog("x", false, 0, 100, 0);
    EXPECT_EQ(control(d, "Title").Read("Caption"), "Installing BVS 2");
}

TEST_F(ProgressDisplay, TheRecordIsShownAndTheCancelHandedOn) {
    TPoolTemplate& d = load(kProgressPage);
    // Without a dialog on screen only the installer's cancel request is kept in step.
    SetUserCancelled(true);
    RefreshProgressDialog(kProgressKeepAll, true, 0, 0, 0);
    EXPECT_TRUE(InstallerCancelRequest());
    EXPECT_EQ(control(d, "Status").Read("Caption"), "");
    // A report that is not asked to carry the cancel leaves the request alone.
    showModeless(); // a showing clears the cancel
    RefreshProgressDialog("x", false, 1, 10, 0);
    EXPECT_TRUE(InstallerCancelRequest());

    UpdateProgress("Downloading", 7, 10, 0);
    RefreshProgressDialog(kProgressKeepAll, true, 0, 0, 0);
    EXPECT_FALSE(InstallerCancelRequest());
    EXPECT_EQ(control(d, "Status").Read("Caption"), "Downloading");
    EXPECT_EQ(bar(d, "Bar")->value(), 7);
    EXPECT_EQ(bar(d, "Bar")->maximum(), 10);
}

TEST_F(ProgressDisplay, AWorkersReportsReachTheScreenOnTheTimer) {
    TPoolTemplate& d = load(kProgressPage);
    showModeless();
    RunWorker([](const WorkerThread&) {
        UpdateProgress("Unpacking", 3, 4, 0);
        // Long enough for the dialog's one-second timer to tick while the statement waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    });
    EXPECT_EQ(control(d, "Status").Read("Caption"), "Unpacking");
    EXPECT_EQ(bar(d, "Bar")->value(), 3);
    // Without a worker the timer leaves the dialog alone.
    UpdateProgress("later", 4, 4, 0);
    d.Timer1Timer();
    EXPECT_EQ(control(d, "Status").Read("Caption"), "Unpacking");
}

// Marks this process's run as one whose package has committed, for good: keep it the last test
// of the file.
TEST_F(ProgressDisplay, TheCancelIsOffOnceThePackageHasCommitted) {
    TPoolTemplate& d = load(kProgressPage);
    showModeless();
    QWidget* cancel = control(d, "Cancel").Widget();
    RefreshProgressDialog("x", false, 1, 10, 0);
    EXPECT_TRUE(cancel->isEnabled());
    int asked = 0;
    bvs::ui::SetMessageBoxAnswerer([&](const bvs::ui::MessageBoxRequest&) {
        ++asked;
        return bvs::ui::IDYES;
    });
    PackageCommitted();
    // A click that comes before the page's next refresh asks nothing and cancels nothing.
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(UserCancelState(), 1);
    EXPECT_FALSE(cancel->isEnabled());
    // The next refresh keeps it off, whatever the page's template says.
    cancel->setEnabled(true);
    RefreshProgressDialog("x", false, 2, 10, 0);
    EXPECT_FALSE(cancel->isEnabled());
}
