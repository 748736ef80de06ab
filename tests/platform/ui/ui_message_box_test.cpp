// Message boxes without a screen: recorded on standard error and answered from the answer file
// in order, then by their default button; an installed answerer takes every box.
#include "ui/message_box.h"

#include "temp_machine.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>

using namespace bvs::ui;

TEST(MessageBox, AnsweredFromTheFileThenByTheDefaultButton) {
    bvs::test::TempMachine machine;
    const auto answers = machine.root() / "answers.txt";
    std::ofstream(answers) << "No\r\nretry\n";
    ::setenv("KST_MSGBOX_ANSWERS", answers.c_str(), 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_FALSE(HasInteractiveDisplay());

    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox({"Continue?", "BVS", MsgIcon::Question, MsgButtons::YesNo}), IDNO);
    EXPECT_EQ(ShowMessageBox({"Again?", "BVS", MsgIcon::Warning, MsgButtons::RetryCancel}),
              IDRETRY);
    // The file is used up: each box answers with its default button, the first unless named.
    struct Case {
        MsgButtons buttons;
        int defaultButton;
        int answer;
    };
    for (const auto& c : {Case{MsgButtons::YesNo, 0, IDYES}, Case{MsgButtons::YesNo, 1, IDNO},
                          Case{MsgButtons::YesNoCancel, 2, IDCANCEL},
                          Case{MsgButtons::AbortRetryIgnore, 1, IDRETRY},
                          Case{MsgButtons::OkCancel, 5, IDOK}, Case{MsgButtons::Ok, 0, IDOK}}) {
        MessageBoxRequest r{"Sure?", "BVS", MsgIcon::Stop, c.buttons};
        r.defaultButton = c.defaultButton;
        EXPECT_EQ(ShowMessageBox(r), c.answer) << c.defaultButton;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MessageBox [BVS]: Continue?"), std::string::npos) << err;
    EXPECT_NE(err.find("MessageBox [BVS]: Sure?"), std::string::npos) << err;

    std::vector<std::string> seen;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        seen.push_back(r.text);
        return IDCANCEL;
    });
    EXPECT_EQ(ShowMessageBox({"Cancel?", "BVS", MsgIcon::None, MsgButtons::OkCancel}), IDCANCEL);
    SetMessageBoxAnswerer({});
    EXPECT_EQ(seen, (std::vector<std::string>{"Cancel?"}));
    ::unsetenv("KST_MSGBOX_ANSWERS");
}
