// The control kinds a dialog file may hold, each built as a Qt widget, with their properties
// readable and writable by name as text (for the loader, the rules and the preparation) and
// their events (a click, a change, a mouse or key release) handed to the form, which runs the
// handler currently attached for that event.
//
// Property texts: Booleans "True"/"False", integers in decimal, enumerations by identifier,
// strings as they are, item and line lists joined by CR LF, colours by name when they have one
// (clBtnFace, clRed) and in decimal otherwise. Only top-level names are reachable at run time;
// the loader also takes the dotted ones (Font.Name, Picture.Data, Items.Strings).
//
// The file, folder and shell controls live in dialogs/folder_controls.h; the HTML, rich-text and
// billboard controls in dialogs/content_controls.h. Each family of classes has its own source
// file (dialogs/control_parts.h names them).
#pragma once

#include "dialogs/form_text.h"

#include <QFont>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QImage;

namespace kst {

class FolderView;

enum class ControlClass {
    Label,
    Edit,
    MaskEdit,
    Memo,
    RichEdit,
    Button,
    BitBtn,
    SpeedButton,
    RzBmpButton,
    CheckBox,
    RadioButton,
    ListBox,
    CheckListBox,
    ComboBox,
    GroupBox,
    Panel,
    Bevel,
    Image,
    Shape,
    StaticText,
    ProgressBar,
    Gauge,
    TrackBar,
    UpDown,
    PageControl,
    TabSheet,
    Animate,
    TreeView,
    HTMLViewer,
    FileListBox,
    DirectoryListBox,
    DriveComboBox,
    FilterComboBox,
    PTShellTree,
    PTShellList,
    PTShellCombo,
    FlashFrame,
    RzFormShape,
    VistaGlass,
};

/// The class name a dialog file uses ("TLabel").
const char* ClassName(ControlClass c);
/// The class of a name, compared without regard to case.
std::optional<ControlClass> FindControlClass(std::string_view name);

enum class ControlEvent { Click, Change, MouseUp, KeyUp, ClickCheck, HotSpotClick, MetaRefresh };

/// The event property of an event ("OnClick").
const char* EventPropertyName(ControlEvent e);

/// The form's published handlers, by which dialog files and the preparation bind events.
enum class Handler {
    None,
    Label1Click,
    Button1Click,
    BitBtn1Click,
    SpeedButton1Click,
    Image1Click,
    Shape1MouseUp,
    RzBmpButton1Click,
    Edit1Change,
    MaskEdit1Change,
    MaskEdit1KeyUp,
    Memo1Change,
    RichEdit1Change,
    CheckBox1Click,
    RadioButton1Click,
    ListBox1Click,
    ComboBox1Click,
    ComboBox1Change,
    TrackBar1Change,
    CheckListBox1Click,
    CheckListBox1ClickCheck,
    TreeView1Change,
    TreeView1MouseUp,
    TreeView1KeyUp,
    FileListBox1Change,
    DirectoryListBox1Change,
    DriveComboBox1Change,
    PTShellTree1Change,
    PTShellList1Change,
    PTShellCombo1Change,
    htmlLite1HotSpotClick,
    htmlLite1MetaRefresh,
    Timer1Timer,
    MetaTimerTimer,
    FormCreate,
    FormShow,
    FormCloseQuery,
    FormDestroy,
};

/// The handler's name as published ("Button1Click").
const char* HandlerName(Handler h);
/// The handler of a name, compared without regard to case; nullopt when the form has none.
std::optional<Handler> FindHandler(std::string_view name);
/// Whether the handler's parameters fit the event (a click handler fits a change event, a
/// mouse handler only a mouse event).
bool HandlerFitsEvent(Handler h, ControlEvent e);

/// What happened beyond the event itself: where the mouse was released, which key, which link.
struct EventDetail {
    int x = 0, y = 0;             ///< mouse position in the control's own coordinates
    int key = 0;                  ///< Qt key code
    std::string link;             ///< the link clicked, or the target of a page refresh
    int delay = 0;                ///< a page refresh's delay in seconds
    mutable bool handled = false; ///< set by a link's handler that acted on it
};

/// The outcome of writing a property.
enum class WriteResult { Done, NotPublished, BadValue };

/// Align of a control inside its parent.
enum class ControlAlign { None, Top, Bottom, Left, Right, Client };

/// One control of a dialog: its Qt widget, its name, class, Tag and Hint, and its events.
class DialogControl : public QObject {
  public:
    /// Builds the widget as a child of `parent` (the page of a tab control for a tab sheet's
    /// children). `fire` receives the control's events.
    DialogControl(ControlClass cls, std::string name, QWidget* parent,
                  std::function<void(DialogControl&, ControlEvent, const EventDetail&)> fire);
    ~DialogControl() override;

    const std::string& Name() const { return name_; }
    ControlClass Class() const { return class_; }
    /// The widget (null for the non-visual glass holder).
    QWidget* Widget() const { return widget_; }
    /// The widget on which child controls are placed (a panel, a group box, a tab sheet's
    /// page; a page control holds tab sheets); null for controls that hold none.
    QWidget* Container() const;

    int Tag = 0;      ///< role number
    std::string Hint; ///< the bound variable's name (never shown as a tool tip)
    ControlAlign Align = ControlAlign::None;
    int TabOrder = -1; ///< position among the siblings, -1 when the file gave none
    /// The handler attached per event.
    std::map<ControlEvent, Handler> Handlers;

    /// Whether the class publishes the event.
    bool HasEvent(ControlEvent e) const;

    /// A property's current value as text; nullopt when the class publishes no such property.
    std::optional<std::string> Read(std::string_view property) const;
    /// Writes a property from text.
    WriteResult Write(std::string_view property, std::string_view value);

    /// Takes one property of the dialog file (also the dotted and list-valued ones);
    /// `folderHost` is the dialog file's folder for pictures named by file. Throws
    /// std::invalid_argument naming what is wrong.
    void Load(const FormProperty& property, const std::string& folderHost);

    // Typed access used by the handlers, the preparation and the scripted user.
    /// The caption or text the control shows (its Caption, else its Text).
    std::string CaptionOrText() const;
    void SetCaptionOrText(const std::string& text);
    /// The items of a list, check list, combo box (each line) or the lines of a memo.
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& items);
    /// Whether the control shows its text masked (an edit with a password character).
    bool IsPassword() const;

    /// The file, folder and shell controls' common face; null for other classes.
    FolderView* Folders() const;

    /// Runs the control's event as if the user caused it (for the scripted user).
    void Fire(ControlEvent e, const EventDetail& detail = {});

    /// Ends the loading: sizes that follow the content and item positions given before the
    /// items take effect now.
    void EndLoading();

    /// Resolves what the file names by control name (a label's FocusControl, an up-down's
    /// Associate, a page control's ActivePage) once every control of the dialog exists.
    /// Throws std::invalid_argument when a name is unknown.
    void ResolveReferences(const std::function<DialogControl*(std::string_view)>& find);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct State;
    void build(QWidget* parent);
    WriteResult writeCommon(const std::string& p, std::string_view value, bool& handled);
    std::optional<std::string> readCommon(const std::string& p, bool& handled) const;
    /// The properties that several families share; nullopt for the others.
    std::optional<std::string> readShared(const std::string& p) const;
    std::optional<WriteResult> writeShared(const std::string& p, std::string_view value);
    void setPicture(const QImage& image, const std::string& property);
    void applyLabelSize();

    // Each family of classes (dialogs/control_parts.h names their files) builds its widgets
    // and reads and writes the properties only it has; nullopt for a property it does not know.
    // Every connection a family makes has this control as its context: a widget that signals
    // while it is destroyed, after its control, reaches nobody.
    QWidget* buildText(QWidget* parent);
    std::optional<std::string> readText(const std::string& p) const;
    std::optional<WriteResult> writeText(const std::string& p, std::string_view value);
    QWidget* buildButton(QWidget* parent);
    std::optional<std::string> readButton(const std::string& p) const;
    std::optional<WriteResult> writeButton(const std::string& p, std::string_view value);
    QWidget* buildList(QWidget* parent);
    std::optional<std::string> readList(const std::string& p) const;
    std::optional<WriteResult> writeList(const std::string& p, std::string_view value);
    QWidget* buildRange(QWidget* parent);
    std::optional<std::string> readRange(const std::string& p) const;
    std::optional<WriteResult> writeRange(const std::string& p, std::string_view value);
    QWidget* buildFrame(QWidget* parent);
    std::optional<std::string> readFrame(const std::string& p) const;
    std::optional<WriteResult> writeFrame(const std::string& p, std::string_view value);
    QWidget* buildFolder(QWidget* parent);
    std::optional<std::string> readFolder(const std::string& p) const;
    std::optional<WriteResult> writeFolder(const std::string& p, std::string_view value);
    QWidget* buildContent(QWidget* parent);
    std::optional<std::string> readContent(const std::string& p) const;
    std::optional<WriteResult> writeContent(const std::string& p, std::string_view value);

    std::string name_;
    ControlClass class_;
    QWidget* widget_ = nullptr;
    std::unique_ptr<State> state_;
    std::function<void(DialogControl&, ControlEvent, const EventDetail&)> fire_;
};

/// Whether a property of the dialog file is bookkeeping of the designer, accepted and ignored.
bool IsIgnoredFormProperty(std::string_view name);

/// Text of a Boolean as properties give it ("True"/"False").
inline std::string BoolText(bool b) {
    return b ? "True" : "False";
}

/// The font family that stands in for a Windows font name.
QString FontFamilyFor(std::string_view windowsName);
/// Sets one font style of a Font.Style set (fsBold, fsItalic, fsUnderline, fsStrikeOut, any
/// letter case) on `font`; false when the style is none of them.
bool ApplyFontStyle(QFont& font, std::string_view style);

/// A colour value (TColor) from its identifier or decimal text; nullopt when neither.
std::optional<std::int32_t> ParseColor(std::string_view text);
/// The text of a colour value: its identifier when it has one, else decimal.
std::string ColorText(std::int32_t color);

} // namespace kst
