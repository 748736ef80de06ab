// A scripted user for tests and automation, and a trace of what each showing displayed.
//
// KST_DIALOG_ANSWERS names a text file with one line per showing:
//
//   welcome: next
//   destination: browse D:\Apps; click Browse; set Edit1 D:\Apps\BVS; next
//   progress: after 500 cancel
//
// A modal showing takes the next line; a modeless showing takes the next line only when the
// line names it (the dialog's name without ".dfm", compared without regard to case). Actions,
// separated by ";", go through the widgets' own events, so the handlers run as for a person:
//   next | back | cancel     click the first visible, enabled control with Tag 1 | 2 | 3
//   click C                  click control C
//   set C TEXT               select C's text and type TEXT into it, key by key
//   check C | uncheck C      tick or untick a check box (or C ITEM: an item of a check list,
//                            which becomes the list's current item, as under a person's click)
//   select C ITEM            choose an item of a list, combo box or tree (a tree node by its
//                            path, parts joined by "\": a folder tree's "D:\Apps")
//   menu C ITEM              on component tree C, open the state menu of the selected node
//                            (the context-menu key) and choose ITEM, by its caption without
//                            the "&" ("Entire feature will be unavailable") or its name
//                            ("InstallComponentOnly1")
//   browse FOLDER            the next folder browser chooses FOLDER (a folder of the machine)
//                            and is confirmed with OK; a folder the machine lacks cancels it
//   shot FILE.png            a picture of the window (the real window's pixels on a display)
//   after MS ACTION          runs ACTION MS milliseconds later, while the engine waits
// A modal page that its line does not end, or that finds no line (or another dialog's line),
// is cancelled with a message on standard error: an answered run never waits for a person.
// The cancel question is answered through KST_MSGBOX_ANSWERS. The language choice at the start
// of a run is answered as the dialog "SetLanguage" ("SetLanguage: select LangCombo German; next"),
// a folder browser without a browse answer waiting as "FolderBrowser" ("FolderBrowser: select
// Folders D:\Apps; next").
//
// KST_DIALOG_TRACE names a file that receives, per showing, "SHOW name modal|modeless", one line
// per control with its Caption, Text, Checked, ItemIndex, Position, Directory, Path and Items
// (and Ticked: the ticked items of a check list, the nodes a component tree shows as selected)
// and whether it is disabled or hidden, and "END name WORD"; when a modeless page is hidden,
// "HIDE name" and the same lines as the page shows them then; when the component labels of a
// page on screen change (Tags 2 to 6 of its static texts), "LABELS name" and their lines; when
// a refresh changes what the progress text or a progress bar of the page on screen shows (Tag 1),
// "PROGRESS name" and their lines; for a folder browser, "SHOW FolderBrowser modal", its tree's
// chosen folder and drives ("Folders TPTShellTree Path=... Drives=...") and "END FolderBrowser
// OK folder" or "END FolderBrowser CANCEL". The text of a password edit is written as "***".
#pragma once

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace kst {

class DialogControl;
class TPoolTemplate;

/// Whether KST_DIALOG_ANSWERS names an answers file.
bool HaveDialogAnswers();
/// Reads KST_DIALOG_ANSWERS and KST_DIALOG_TRACE again (for tests that change them).
void ReloadDialogAnswers();

/// Answers the showing of `dialog` (named `name`) from the answers file, when there is one.
void AnswerShowing(TPoolTemplate& dialog, const std::string& name, bool modal);

/// Answers the modal showing of another form of the engine (the language choice) the same way:
/// `done` tells whether the form has ended, `cancel` ends it as its Cancel button does. Its
/// navigation controls carry their Tag as the widget property "Tag", its controls are found by
/// object name.
void AnswerForm(QWidget& form, const std::string& name, std::function<bool()> done,
                std::function<void()> cancel);
/// Writes a text to the trace file (when there is one).
void TraceText(const std::string& text);

/// The folder chooser (of the navigation controls, and of the setup sources prompt with its
/// `prompt`): the folder browser over the machine's drives (dialogs/folder_browser.h), opened at
/// `startFolder`, answered by the next `browse` answer when one waits, else by the answers
/// file's line for "FolderBrowser", else by the user. False when cancelled.
bool ChooseFolder(QWidget* owner, std::string& chosen, const std::string& prompt = "",
                  const std::string& startFolder = "");

/// The item chosen from a popup menu opened at `at` (screen coordinates): the next `menu`
/// answer when one waits, else the user's choice; null when nothing was chosen.
QAction* ChooseMenuItem(QMenu& menu, const QPoint& at);

/// Writes what a showing displays to the trace file (`shown` false: a cancelled run did not show
/// it at all).
void TraceShowing(const TPoolTemplate& dialog, const std::string& name, bool modal, bool shown);
/// Writes what a modeless page shows as it is hidden.
void TraceHiding(const TPoolTemplate& dialog, const std::string& name);
/// Writes controls of a page on screen after they changed under `heading`: "LABELS" for the
/// component labels, "PROGRESS" for what the progress text and bars show of running work.
void TraceChanged(const char* heading, const TPoolTemplate& dialog,
                  const std::vector<const DialogControl*>& controls);
/// Writes how a showing ended.
void TraceEnd(const std::string& name, const std::string& word);

} // namespace kst
