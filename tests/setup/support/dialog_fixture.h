// Dialogs in the test's own process under Qt's offscreen platform: a machine root of its own
// with a support folder, an empty variable store, the dialog runtime started on that folder, and
// helpers that write a dialog file and its rules and load them as the start-up road does.
#pragma once

#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_preparation.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/pool_form.h"
#include "script/localization.h"
#include "setup_fixture.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/startup_values.h"
#include "ui/message_box.h"

#include <QApplication>

namespace bvs::test {

class DialogFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "dialog_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt Test's input device must not outlive the application at exit.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
    void SetUp() override {
        machine_ = std::make_unique<TempMachine>();
        support_ = machine_->root() / "support";
        fs::create_directories(support_);
        ::unsetenv("KST_DIALOG_ANSWERS");
        ::unsetenv("KST_DIALOG_TRACE");
        kst::ReloadDialogAnswers();
        kst::ClearVariables();
        kst::ActiveTranslations = {};
        kst::SilentMode = false;
        kst::PreparingDialog = false;
        kst::InitDialogRuntime(support_.string());
    }
    void TearDown() override {
        kst::FreeDialogRuntime();
        bvs::ui::SetMessageBoxAnswerer({});
        kst::ClearVariables();
        machine_.reset();
    }

    /// Writes `name`.dfm and its rule file into the support folder and loads it under `key`.
    kst::TPoolTemplate& load(const std::string& text, const std::string& rules = "",
                             const std::string& name = "page", const std::string& key = "1") {
        writeFile(support_ / (name + ".dfm"), text);
        writeFile(support_ / (name + ".dfm.kstf"), rules);
        kst::LoadDialogFile(key, kst::DialogFileName(name));
        return *kst::FindDialog(key);
    }

    /// Prepares and shows the dialog under `key` as the modeless window on screen (with an
    /// empty answers file: without a display, nothing is shown unless answers are given).
    void showModeless(const std::string& key = "1") {
        ::setenv("KST_DIALOG_ANSWERS", (machine_->root() / "none.txt").c_str(), 1);
        kst::ReloadDialogAnswers();
        kst::PrepareDialog(key);
        std::string text;
        kst::ShowDialog(key, false, text);
    }

    /// A control of a dialog; fails the test when there is none.
    static kst::DialogControl& control(const kst::TPoolTemplate& dialog, const std::string& name) {
        kst::DialogControl* c = dialog.FindComponent(name);
        if (!c) throw std::runtime_error("no control " + name);
        return *c;
    }

    std::unique_ptr<TempMachine> machine_;
    fs::path support_; ///< the support folder (a host path)
};

} // namespace bvs::test
