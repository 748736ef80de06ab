// The dialog statements: "Display Dialog" shows one of the preloaded dialogs as a wizard page
// or as a modeless window and puts the way it ended into its result variable (and, inside a
// "Wizard Loop", into the loop's step); "Hide Dialog" takes the modeless window away. The
// family frees the dialogs when the script ends.
#include "dialogs/dialog_preparation.h"
#include "dialogs/dialog_runtime.h"
#include "engine/script_block.h"
#include "engine/startup_values.h"
#include "engine/statement.h"
#include "engine/statement_families.h"
#include "engine/text_helpers.h"
#include "engine/variables.h"
#include "statements/families.h"

#include <QWidget>

#include <string>

namespace kst {
namespace {

/// The key of the dialog last shown modally and not released yet.
std::string LastModalDialog;

/// Suspends the screen updates of a window while it lives (also when the preparation fails).
class UpdatesSuspended {
  public:
    explicit UpdatesSuspended(std::uintptr_t window)
        : widget_(window ? QWidget::find(static_cast<WId>(window)) : nullptr) {
        if (widget_) widget_->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() {
        if (widget_) widget_->setUpdatesEnabled(true);
    }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

  private:
    QWidget* widget_;
};

void publishWindow(std::uintptr_t window, const char* source) {
    ActiveDialogWindow = window;
    SetVariable("WINDOWHANDLE", std::to_string(window), source);
}

void DisplayDialog(const ScriptStatement& s) {
    const std::string condition = s.Raw(4);
    if (!condition.empty() && IsTrueText(GetVariable(BareName(condition))) == s.Boolean(6)) return;
    const std::string key = std::to_string(s.index());
    if (!LastModalDialog.empty()) {
        DetachDialog(LastModalDialog);
        LastModalDialog.clear();
    }
    {
        UpdatesSuspended suspended(ActiveDialogWindow);
        PrepareDialog(key);
    }

    ScriptRunValues& run = RunValues();
    std::string resultText;
    std::int64_t code;
    if (run.WizardLoopActive) {
        code = ShowDialog(key, true, resultText);
        LastModalDialog = key;
    } else if (s.Boolean(3)) {
        code = ShowDialog(key, true, resultText);
        publishWindow(0, "Display Dialog");
        LastModalDialog = key;
    } else {
        const std::int64_t window = ShowDialog(key, false, resultText);
        publishWindow(SilentMode ? 0 : static_cast<std::uintptr_t>(window), "Display Dialog");
        code = 0;
    }

    std::string word;
    switch (code) {
    case 0:
        word = "NOTMODAL";
        break;
    case 2:
        word = "CANCEL";
        break;
    case 6:
        word = "NEXT";
        break;
    case 7:
        word = "BACK";
        break;
    case 8:
        word = upperCase(resultText);
        break;
    default:
        break;
    }
    if (const std::string result = s.Raw(2); !result.empty()) s.AssignResult(result, word);
    if (run.WizardLoopActive) {
        if (code == 2) run.WizardStep = 0;
        if (code == 6) run.WizardStep = 1;
        if (code == 7) run.WizardStep = -1;
    }
}

void HideDialogStatement(const ScriptStatement&) {
    HideDialog("temp");
    publishWindow(0, "Hide Dialog");
}

void beginRun() {
    LastModalDialog.clear();
}

} // namespace

void RegisterDialogStatements() {
    StatementFamily family;
    family.handlers = {{"Display Dialog", DisplayDialog}, {"Hide Dialog", HideDialogStatement}};
    family.beginRun = beginRun;
    family.endRun = FreeDialogRuntime;
    RegisterStatementFamily(family);
}

} // namespace kst
