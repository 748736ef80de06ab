// The dialog and notification statements: "Display Dialog" shows one of the preloaded dialogs
// as a wizard page or as a modeless window and puts the way it ended into its result variable
// (and, inside a "Wizard Loop", into the loop's step); "Hide Dialog" takes the modeless window
// away; "MessageBox" asks through the one message-box road (an error box also leaves its text
// in the log); "MessageBalloon" and "System Tray" use the notification-area icon. Before each
// statement the family hands changed progress values to the modeless dialog on screen; it offers
// the language choice at the start of a run and frees the dialogs and the tray icon when the
// script ends.
#include "dialogs/dialog_preparation.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/language_form.h"
#include "dialogs/progress_display.h"
#include "dialogs/tray.h"
#include "run/executor.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "statements/families.h"
#include "system/startup_values.h"
#include "text/code_page.h"
#include "text/text_helpers.h"
#include "ui/message_box.h"

#include <QWidget>

#include <algorithm>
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

void MessageBoxStatement(const ScriptStatement& s) {
    using namespace bvs::ui;
    const std::string title = s.Localized(s.Expanded(1), 1);
    const std::string text = s.Localized(s.Expanded(2), 2);
    const int icon = s.Integer(3);
    const int buttons = s.Integer(4);
    // An error box tells of a failure: its text is kept in the log, and on standard error in a
    // silent run, where nobody sees the box.
    if (icon == 3) ReportFailure(title + ": " + text);
    if (SilentMode) return;
    static const MsgIcon icons[] = {MsgIcon::Information, MsgIcon::Question, MsgIcon::Warning,
                                    MsgIcon::Stop};
    static const MsgButtons buttonSets[] = {
        MsgButtons::AbortRetryIgnore, MsgButtons::Ok,    MsgButtons::OkCancel,
        MsgButtons::RetryCancel,      MsgButtons::YesNo, MsgButtons::YesNoCancel};
    MessageBoxRequest request;
    request.caption = title;
    request.text = text;
    request.icon = icon >= 0 && icon <= 3 ? icons[icon] : MsgIcon::None;
    request.buttons = buttons >= 0 && buttons <= 5 ? buttonSets[buttons] : MsgButtons::Ok;
    // Owned by the dialog on screen; without one (or when it is gone) by no window.
    request.owner =
        ActiveDialogWindow ? QWidget::find(static_cast<WId>(ActiveDialogWindow)) : nullptr;
    const char* word = "";
    switch (ShowMessageBox(request)) {
    case IDOK:
        word = "OK";
        break;
    case IDCANCEL:
        word = "CANCEL";
        break;
    case IDABORT:
        word = "ABORT";
        break;
    case IDRETRY:
        word = "RETRY";
        break;
    case IDIGNORE:
        word = "IGNORE";
        break;
    case IDYES:
        word = "YES";
        break;
    case IDNO:
        word = "NO";
        break;
    default:
        break;
    }
    if (const std::string result = s.Raw(5); !result.empty()) s.AssignResult(result, word);
}

void MessageBalloon(const ScriptStatement& s) {
    const std::string title = s.Localized(s.Expanded(1), 1);
    const std::string text = s.Localized(s.Expanded(2), 2);
    const int icon = s.Integer(3);
    const int seconds = std::clamp(parseInt32(s.Expanded(4)).value_or(10), 10, 30);
    if (SilentMode) return;
    static const BalloonIcon icons[] = {BalloonIcon::Information, BalloonIcon::Warning,
                                        BalloonIcon::Error};
    ShowTrayBalloon(title, text, icon >= 0 && icon <= 2 ? icons[icon] : BalloonIcon::None, seconds);
}

void SystemTray(const ScriptStatement& s) {
    // Each argument acts only when it is exactly "TRUE".
    const auto on = [&](int n) { return s.Raw(n) == "TRUE"; };
    if (on(1)) ParkInTray();
    if (on(2) && !SilentMode && Tray().Available()) Tray().Show(GetVariableExpanded("TITLE"));
    if (on(4)) Tray().Hide();
    if (on(3) || on(4)) RestoreFromTray();
}

void beginRun() {
    LastModalDialog.clear();
    ResetProgressWatch();
}

} // namespace

void RegisterDialogStatements() {
    StatementFamily family;
    family.handlers = {{"Display Dialog", DisplayDialog},
                       {"Hide Dialog", HideDialogStatement},
                       {"MessageBox", MessageBoxStatement},
                       {"MessageBalloon", MessageBalloon},
                       {"System Tray", SystemTray}};
    family.beginRun = beginRun;
    family.endRun = FreeDialogRuntime;
    family.beforeStatement = WatchScriptProgress;
    RegisterStatementFamily(family);
    SetLanguageChooser(ChooseSetupLanguage);
}

} // namespace kst
