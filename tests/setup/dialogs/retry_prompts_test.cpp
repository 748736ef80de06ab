// The web media retry prompts as forms under the offscreen platform: their texts come from the
// message table (a translated table shows), their choices start where a person expects them,
// and the proxy prompt starts from the current settings with the password hidden.
#include "dialogs/retry_prompts.h"
#include "text/messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace kst;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "retry_prompts_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: destroyed as a static, it would go after Qt's own statics, and the font
    // caches that it lets go at its end would be left behind.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// The captions of the form's push buttons, in order.
std::vector<std::string> buttonTexts(const QWidget& form) {
    std::vector<std::string> texts;
    for (const QPushButton* b : form.findChildren<QPushButton*>())
        texts.push_back(b->text().toStdString());
    return texts;
}

} // namespace

TEST(RetryPrompts, FormsShowTheMessageTableAndTheirDefaults) {
    app();
    RestoreBuiltInMessages();
    SetStubMessage(76, "Erneut entpacken?");
    TRetryExtract extract;
    EXPECT_EQ(extract.windowTitle().toStdString(), "Erneut entpacken?");
    EXPECT_TRUE(extract.Download->isChecked());
    EXPECT_FALSE(extract.Extract->isChecked());
    EXPECT_EQ(extract.Extract->text().toStdString(), StubMessage(79));
    EXPECT_EQ(buttonTexts(extract), (std::vector<std::string>{"&OK", "&Cancel"}));
    RestoreBuiltInMessages();

    TRetryDownloadEx resume;
    EXPECT_EQ(resume.windowTitle().toStdString(), "Retry Download?");
    EXPECT_TRUE(resume.Resume->isChecked());
    EXPECT_EQ(resume.NewCopy->text().toStdString(), "Download a &new copy of the data instead?");

    TRetryDownload proxy({"proxy.example", "8080", "alice", "pw"});
    EXPECT_EQ(proxy.Server->text().toStdString(), "proxy.example");
    EXPECT_EQ(proxy.Port->text().toStdString(), "8080");
    EXPECT_EQ(proxy.User->text().toStdString(), "alice");
    EXPECT_EQ(proxy.Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(buttonTexts(proxy), (std::vector<std::string>{"&Yes", "&No"}));
}
