// The tray in process, with a notification area of the test's own: dialogs parked by the
// script or by minimising stay hidden until the icon is clicked, a page displayed meanwhile is
// held back (its wait goes on), and without a notification area nothing is parked.
#include "dialog_fixture.h"
#include "dialogs/tray.h"

#include <QTimer>

using namespace bvs::test;
using namespace kst;

namespace {

/// A notification area that tests can switch on and click.
class FakeTray : public TrayIcon {
  public:
    explicit FakeTray(bool available) : available_(available) {}
    bool Available() const override { return available_; }
    void Show(const std::string& hint) override {
        visible_ = available_;
        hint_ = hint;
    }
    void Hide() override { visible_ = false; }
    bool Visible() const override { return visible_; }
    void ShowBalloon(const std::string&, const std::string&, BalloonIcon, int) override {}
    std::string hint_;

  private:
    bool available_;
    bool visible_ = false;
};

const std::string kPage = "object P\n"
                          "  object Next: TButton\n"
                          "    Tag = 1\n"
                          "  end\n"
                          "end\n";

} // namespace

class Tray : public DialogFixture {
  protected:
    FakeTray* install(bool available) {
        auto tray = std::make_unique<FakeTray>(available);
        FakeTray* raw = tray.get();
        SetTrayIcon(std::move(tray));
        return raw;
    }
    void TearDown() override {
        DialogFixture::TearDown();
        SetTrayIcon(nullptr);
    }
};

TEST_F(Tray, ParkedDialogsWaitForTheIcon) {
    FakeTray* tray = install(true);
    SetVariable("TITLE", "BVS", "test");
    TPoolTemplate& first = load(kPage, "", "first", "1");
    TPoolTemplate& page = load(kPage, "", "page", "2");
    showModeless("1");
    ASSERT_TRUE(first.isVisible());

    ParkInTray();
    EXPECT_TRUE(TrayParked);
    EXPECT_TRUE(tray->Visible());
    EXPECT_EQ(tray->hint_, "BVS");
    EXPECT_FALSE(first.isVisible());

    // A page displayed now is held back; the click on the icon brings it, and the scripted
    // user's Next (which acts only on a page on screen) ends it.
    writeFile(machine_->root() / "answers.txt", "page: after 400 next\n");
    ::setenv("KST_DIALOG_ANSWERS", (machine_->root() / "answers.txt").c_str(), 1);
    ReloadDialogAnswers();
    bool shownBeforeClick = true;
    QTimer::singleShot(100, [&] {
        shownBeforeClick = page.isVisible();
        tray->Clicked();
    });
    PrepareDialog("2");
    std::string text;
    EXPECT_EQ(ShowDialog("2", true, text), 6);
    EXPECT_FALSE(shownBeforeClick);
    EXPECT_FALSE(TrayParked);
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(ActiveDialogWindow, static_cast<std::uintptr_t>(page.winId()));
}

TEST_F(Tray, MinimisingParksWhileTheIconIsShownAndClosingBringsBack) {
    FakeTray* tray = install(true);
    TPoolTemplate& d = load(kPage);
    showModeless();
    d.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(TrayParked); // no icon: minimised as usual
    d.showNormal();
    tray->Show("BVS");
    d.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(TrayParked);
    EXPECT_FALSE(d.isVisible());
    // A close request is refused and brings the dialogs back.
    EXPECT_FALSE(d.close());
    EXPECT_FALSE(TrayParked);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.isMinimized());
}

TEST_F(Tray, WithoutANotificationAreaNothingIsParked) {
    install(false);
    TPoolTemplate& d = load(kPage);
    showModeless();
    ParkInTray();
    EXPECT_FALSE(TrayParked);
    EXPECT_TRUE(d.isVisible());
}
