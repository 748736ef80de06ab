// The start-up forms under the offscreen platform: the progress form's texts come from the
// message table when it is shown, its controls stand where the design puts them, and the splash
// takes the size of its picture.
#include "dialogs/progress_form.h"
#include "dialogs/splash_form.h"
#include "text/messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <filesystem>

using namespace kst;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "startup_forms_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: destroyed as a static, it would go after Qt's own statics, and the font
    // caches that it lets go at its end would be left behind.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

TEST(StartupFormsTest, SetupInitTextsAndLayout) {
    app();
    RestoreBuiltInMessages();
    SetStubMessage(67, "Kestrane bereitet den Assistenten vor.");
    TSetupInit form;
    form.show();
    EXPECT_EQ(form.windowTitle().toStdString(), "Kestrane Wizard");
    EXPECT_EQ(form.Label1->text().toStdString(), "Kestrane bereitet den Assistenten vor.");
    EXPECT_EQ(form.size(), QSize(369, 89));
    EXPECT_EQ(form.Label1->geometry(), QRect(56, 16, 297, 33));
    EXPECT_TRUE(form.Label1->wordWrap());
    EXPECT_EQ(form.ProgressBar->geometry(), QRect(16, 56, 337, 17));
    EXPECT_TRUE(form.Image1->isVisible());
    EXPECT_FALSE(form.Image2->isVisible());
    RestoreBuiltInMessages();
}

TEST(StartupFormsTest, SplashTakesPictureSize) {
    app();
    const auto file = std::filesystem::temp_directory_path() /
                      ("kst-splash-" + std::to_string(::getpid()) + ".bmp");
    QImage picture(120, 45, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "BMP"));
    TSetupSplash splash;
    EXPECT_TRUE(splash.LoadPicture(QString::fromStdString(file.string())));
    EXPECT_EQ(splash.size(), QSize(120, 45));
    EXPECT_EQ(splash.Image->size(), QSize(120, 45));
    EXPECT_FALSE(splash.LoadPicture(QString::fromStdString(file.string() + ".missing")));
    std::filesystem::remove(file);
}

} // namespace
