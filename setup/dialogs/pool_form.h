// TPoolTemplate, the one form class into which every wizard dialog is loaded from its dialog
// file, and its published handlers: navigation controls turn clicks into the dialog's result
// code, value controls write what the user enters into the script variable their Hint names,
// folder choosers fill the target edits. The runtime (dialogs/dialog_runtime.h) creates, prepares,
// shows and hides the instances.
//
// Relative file names in a dialog file (pictures, animations) resolve against the dialog file's
// own folder; the process's current folder never changes.
#pragma once

#include "dialogs/dialog_controls.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The classes whose click ends a modal showing through the navigation handlers (a Tag of 1, 2,
/// 3 or 5 on any other class gives the control another role, such as a component tree's).
bool IsNavigationClass(ControlClass c);

class TPoolTemplate : public QWidget {
  public:
    /// Loads the dialog file at `hostPath`; `shownName` names it in findings. Throws FormError
    /// naming the file and line of an unknown class, property, value or handler.
    static std::unique_ptr<TPoolTemplate> CreateFromFile(const std::string& hostPath,
                                                         const std::string& shownName);
    ~TPoolTemplate() override;

    /// Every control of the dialog in file order (parents before their children).
    std::vector<std::unique_ptr<DialogControl>> Components;
    /// The control of a name, compared without regard to case; null when there is none.
    DialogControl* FindComponent(std::string_view name) const;

    int ResultCode = -1;               ///< -1 while a modal showing waits; 2, 6, 7 or 8 after
    std::string ResultText;            ///< the name of the Tag-5 control that ended the showing
    std::vector<std::string> RuleText; ///< the rule file's lines
    bool HiddenByEngine = false;       ///< set while the runtime hides the dialog: it may close
    std::string SelectedComponent;     ///< the component the tree or list points at
    std::string TargetFolder;          ///< TARGETDIR's path form at the last showing
    std::string TargetDirSuffix;       ///< the part of TargetFolder that does not exist yet
    /// The dialog file's name without folder ("welcome.dfm"): the key of its texts.
    std::string FileName() const { return fileName_; }
    /// The dialog's name: its file name without ".dfm" ("welcome").
    std::string DialogName() const;
    /// The caption as the dialog file or the preparation set it (the window title).
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    int Tag() const { return tag_; }

    /// Whether a control can end a modal showing: a navigation control with Tag 1, 2, 3 or 5.
    bool CanEndModalShowing() const;

    /// Runs a handler for a control (also the preparation's explicit calls).
    void Run(Handler handler, DialogControl& control, const EventDetail& detail = {});

    // The published handlers of the form.
    void Label1Click(DialogControl& c) { navigate(c, false); }
    void Button1Click(DialogControl& c) { navigate(c, true); }
    void BitBtn1Click(DialogControl& c) { navigate(c, false); }
    void SpeedButton1Click(DialogControl& c) { navigate(c, false); }
    void Image1Click(DialogControl& c) { navigate(c, false); }
    void Shape1MouseUp(DialogControl& c) { navigate(c, false); }
    void RzBmpButton1Click(DialogControl& c) { navigate(c, true); }
    void Edit1Change(DialogControl& c);
    void MaskEdit1Change(DialogControl& c);
    void MaskEdit1KeyUp(DialogControl& c);
    void Memo1Change(DialogControl& c, const char* source = "Memo1Change");
    void CheckBox1Click(DialogControl& c);
    void RadioButton1Click(DialogControl& c);
    void ListBox1Click(DialogControl& c);
    void ComboBox1Change(DialogControl& c, const char* source = "ComboBox1Change");
    void TrackBar1Change(DialogControl& c);
    void CheckListBox1Click(DialogControl& c);
    void CheckListBox1ClickCheck(DialogControl& c);
    void TreeView1Change(DialogControl& c);
    /// FileListBox1Change, DirectoryListBox1Change, DriveComboBox1Change, PTShellTree1Change,
    /// PTShellList1Change and PTShellCombo1Change: the chosen file or folder goes into the
    /// variable; with Tag 1 the chosen folder also into the target edits.
    void FolderControlChange(DialogControl& c, Handler handler);
    /// A link clicked in an HTML page: sounds, programs and mail or web addresses are the
    /// engine's (detail.handled), everything else the viewer follows.
    void htmlLite1HotSpotClick(DialogControl& c, const EventDetail& detail);
    /// A page asks to be replaced after a delay: a support file is loaded then, unless the user
    /// has left the page meanwhile.
    void htmlLite1MetaRefresh(DialogControl& c, const EventDetail& detail);
    void MetaTimerTimer();
    void Timer1Timer();
    void FormShow();

    /// Puts a chosen folder into every TEdit with Tag 2 (keeping the part of the target folder
    /// that does not exist yet below it) and lets their variables follow.
    void ApplyBrowsedFolder(const std::string& chosen);
    /// Sets the variable `name` (upper-cased) to `folder` with a trailing backslash.
    void SetCustomDirectory(const std::string& folder, const std::string& name);
    /// Every Tag-100 edit shows the path form of its variable.
    void RefreshLinkedControls();

    QTimer Timer1;    ///< 1000 ms, runs for the dialog's whole life
    QTimer MetaTimer; ///< runs while a page refresh waits

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TPoolTemplate();
    void loadRoot(const FormObject& root, const std::string& folderHost, const std::string& file);
    void loadChildren(const FormObject& parent, QWidget* container, const std::string& folderHost,
                      const std::string& file);
    void bindEvent(DialogControl& c, const FormProperty& p, const std::string& file);
    void alignChildren(QWidget* container);
    void chainTabOrder();
    void fire(DialogControl& c, ControlEvent e, const EventDetail& d);
    void navigate(DialogControl& c, bool needsFolderText);
    void writeBound(const DialogControl& c, const std::string& value, const char* source) const;
    void moveFocusAfter(const DialogControl& c);
    void afterValue(bool labels, bool linked);

    std::string fileName_;
    std::string caption_;
    std::string metaPage_;                ///< the page a refresh will load
    std::string metaLeaving_;             ///< the page shown when the refresh was asked for
    DialogControl* metaViewer_ = nullptr; ///< the viewer that asked for it
    /// While loading: the line where a control names another one.
    std::map<const DialogControl*, int> referenceLines_;
    int tag_ = 0;
};

} // namespace kst
