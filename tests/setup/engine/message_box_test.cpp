// Message boxes without a screen: recorded on standard error and answered from the answer file
// in order, else by their first button; an installed answerer takes every box.
#include "engine/message_box.h"
#include "setup_fixture.h"

#include <QApplication>

using namespace bvs::test;

TEST(MessageBoxes, AnsweredFromFileThenByFirstButton) {
    TempMachine machine;
    const fs::path answers = machine.root() / "answers.txt";
    writeFile(answers, "No\r\nretry\n");
    ::setenv("KST_MSGBOX_ANSWERS", answers.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_FALSE(kst::HasInteractiveDisplay());

    testing::internal::CaptureStderr();
    EXPECT_EQ(
        kst::ShowMessageBox({"Continue?", "BVS", kst::MsgIcon::Question, kst::MsgButtons::YesNo}),
        kst::IDNO);
    EXPECT_EQ(
        kst::ShowMessageBox({"Again?", "BVS", kst::MsgIcon::Warning, kst::MsgButtons::RetryCancel}),
        kst::IDRETRY);
    // The file is used up: the first button answers.
    EXPECT_EQ(
        kst::ShowMessageBox({"Sure?", "BVS", kst::MsgIcon::Question, kst::MsgButtons::YesNoCancel}),
        kst::IDYES);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MessageBox [BVS]: Continue?"), std::string::npos) << err;
    EXPECT_NE(err.find("MessageBox [BVS]: Sure?"), std::string::npos) << err;

    std::vector<std::string> seen;
    kst::SetMessageBoxAnswerer([&](const kst::MessageBoxRequest& r) {
        seen.push_back(r.text);
        return kst::IDCANCEL;
    });
    EXPECT_EQ(
        kst::ShowMessageBox({"Cancel?", "BVS", kst::MsgIcon::None, kst::MsgButtons::OkCancel}),
        kst::IDCANCEL);
    kst::SetMessageBoxAnswerer({});
    EXPECT_EQ(seen, (std::vector<std::string>{"Cancel?"}));
    ::unsetenv("KST_MSGBOX_ANSWERS");
}
