// The dialog runtime: it loads every dialog the script can display into its own TPoolTemplate
// before the script starts, shows a dialog as a wizard page that holds the script until a
// navigation control ends it or as a modeless window that stays up while the script goes on,
// hides and releases dialogs, and evaluates each dialog's rule list.
//
// A dialog is a dialog file (name + ".dfm") with its rule file (dialog file + ".kstf"), both in
// the support folder. Dialogs are registered under the zero-based index of their "Display
// Dialog" statement, as decimal text. Everything runs on the main thread.
//
// Rule lines: four characters that are skipped, then
//   Control.Property = Value)  THEN  Target.Property := Value;
// with " <> " instead of " = " for a negated rule. A value "Control.Property" naming a control
// of the dialog and one of its properties stands for that property's current text.
//
// No endless waits: a page that the script shows modally must have a control that can end it;
// SIGTERM and SIGINT end a waiting page as a confirmed cancel (a second signal ends the process);
// a run that is not silent and has neither a display nor an answers file cancels its first
// dialog with a message on standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace kst {

class TPoolTemplate;

/// The support folder with a trailing backslash.
extern std::string DialogFolder;
/// Set while a dialog is prepared, released or its linked controls refreshed: the control
/// handlers then return at once (a few listed ones excepted).
extern bool PreparingDialog;
/// The window of the dialog on screen (the owner of message boxes), published as WINDOWHANDLE;
/// 0 when none.
extern std::uintptr_t ActiveDialogWindow;

/// Sets PreparingDialog for its lifetime and restores the previous state on every path.
class PreparingScope {
  public:
    PreparingScope() : was_(PreparingDialog) { PreparingDialog = true; }
    ~PreparingScope() { PreparingDialog = was_; }
    PreparingScope(const PreparingScope&) = delete;
    PreparingScope& operator=(const PreparingScope&) = delete;

  private:
    bool was_;
};

/// Prepares the runtime for dialogs from `supportFolder` and starts an empty registry.
void InitDialogRuntime(const std::string& supportFolder);
/// Loads one dialog and its rules under `key`; `modal` when the script shows it as a page
/// (which then needs a control that can end it). Gives the new dialog's window id. Raises a
/// failure naming the file (and line) when a file is missing or cannot be loaded.
std::uintptr_t LoadDialogFile(const std::string& key, const std::string& dialogFile,
                              bool modal = false);
/// The dialog file of a dialog name: the support folder + name + ".dfm".
std::string DialogFileName(const std::string& dialogName);
/// The dialog registered under the key (upper-cased); null when none.
TPoolTemplate* FindDialog(const std::string& key);
/// Releases a dialog after use: most of its handlers are removed until it is prepared again.
void DetachDialog(const std::string& key);
/// Shows a dialog. Modal: waits for its result code (2 cancel, 6 next, 7 back, 8 a Tag-5
/// control whose name goes into `resultText`). Modeless: gives its window id at once. Silent
/// runs show nothing and give 6.
std::int64_t ShowDialog(const std::string& key, bool modal, std::string& resultText);
/// Hides the dialog shown last (when it is still current) and the one under the key.
void HideDialog(const std::string& key);
/// The key of the dialog shown last, until a modal showing ends or it is hidden; empty when none.
std::string CurrentModelessDialog();
/// Frees every dialog and the registry, and forgets the dialogs' template texts.
void FreeDialogRuntime();
/// The number of dialogs loaded.
int LoadedDialogCount();

/// One rule line split into its parts.
struct DialogRule {
    bool negate = false;
    std::string conditionControl, conditionProperty, conditionValue;
    std::string targetControl, targetProperty, targetValue;
};
/// Splits a rule line; a line without the expected separators gives empty or partial parts.
DialogRule ParseDialogRule(std::string_view line);
/// Evaluates every rule of the dialog in file order. A call while the dialog's rules already run
/// (a rule's write firing a handler) returns at once.
void ApplyDialogRules(TPoolTemplate& dialog);
/// A property's current text ("" for a missing control or property).
std::string ReadPropertyText(const TPoolTemplate& dialog, std::string_view control,
                             std::string_view property);

/// Whether the dialogs of this run are answered as cancelled: a signal stopped the run, or a run
/// that is not silent has neither a display nor an answers file (said once on standard error).
bool DialogsCancelled();
/// The user confirmed a cancel on a dialog (or the run was told to stop).
void ConfirmUserCancel();
/// Shows another form of the engine (the language choice, the folder browser) modally: centred
/// over `over` when it is on screen, else on the screen; runs `shown` once it is up (the scripted
/// user), then waits until `result` is no longer 0 (a run whose dialogs are cancelled sets it to
/// 2) and hides the form again.
void RunEngineForm(QWidget& form, const QWidget* over, int& result,
                   const std::function<void()>& shown);
/// Turns SIGTERM and SIGINT into a confirmed cancel of the run (once per process): the first
/// one is seen at once by the executor before its next statement, by the worker waits and by a
/// running package install; a second ends the process.
void CancelOnSignals();

} // namespace kst
