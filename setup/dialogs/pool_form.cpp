// The dialog form and its handlers (see pool_form.h).
#include "dialogs/pool_form.h"

#include "dialogs/component_controls.h"
#include "dialogs/content_controls.h"
#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/folder_controls.h"
#include "dialogs/progress_display.h"
#include "dialogs/tray.h"
#include "run/statement.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "text/messages.h"
#include "text/text_helpers.h"
#include "ui/message_box.h"
#include "ui/window_registration.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kst {

// Only controls of these classes count in CanEndModalShowing when they carry a navigation Tag.
bool IsNavigationClass(ControlClass c) {
    switch (c) {
    case ControlClass::Label:
    case ControlClass::Button:
    case ControlClass::BitBtn:
    case ControlClass::SpeedButton:
    case ControlClass::RzBmpButton:
    case ControlClass::Image:
    case ControlClass::Shape:
        return true;
    default:
        return false;
    }
}

namespace {

/// A dialog file's root properties beyond the font and the events.
const char* const kRootProperties[] = {
    "Left",         "Top",     "Width",       "Height",      "ClientWidth",
    "ClientHeight", "Caption", "BorderStyle", "BorderIcons", "Position",
    "Color",        "Tag",     "Hint",        "Scaled",      "KeyPreview",
};

/// The path form of a variable's value; empty when there is no such variable.
std::string variablePath(const std::string& name) {
    // The variable name is upper-cased before the lookup, and the value found is put through
    // ExpandPath.
    const std::string bare = upperCase(name);
    return VariableExists(bare) ? ExpandPath(GetVariable(bare)) : std::string();
}

} // namespace

// The window keeps only a title bar and a minimise button; closing is handled by closeEvent.
TPoolTemplate::TPoolTemplate() : QWidget(nullptr, Qt::Window) {
    // The template's own form: 462 x 181, a dialog border, Tahoma 8.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint);
    resize(462, 181);
    QFont font(FontFamilyFor("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    // The form watches its own resizes so that eventFilter can lay out aligned controls again.
    installEventFilter(this);
    // Timer1 ticks once a second and is started only at the end of CreateFromFile.
    Timer1.setInterval(1000);
    QObject::connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    QObject::connect(&MetaTimer, &QTimer::timeout, this, [this] { MetaTimerTimer(); });
    // Shown dialogs are in the machine's window table, where a setup's "Terminate Program"
    // finds them (and is refused by closeEvent, as any close not made by the runtime).
    bvs::ui::RegisterWindow(*this, "TPoolTemplate");
}

TPoolTemplate::~TPoolTemplate() {
    // Each control's filter on its widget is removed first, so that events raised while the child
    // widgets are torn down do not reach control objects that are being destroyed.
    removeEventFilter(this);
    // The controls' widgets are children of this window and go with it; the control objects
    // must not outlive the events of their widgets.
    for (auto& c : Components)
        if (c->Widget()) c->Widget()->removeEventFilter(c.get());
}

// The order matters. The file is read first, then the root properties, then all controls. Only
// after that are references resolved, so a control can name one written later in the file. Layout,
// tab order and the timer come last.
std::unique_ptr<TPoolTemplate> TPoolTemplate::CreateFromFile(const std::string& hostPath,
                                                             const std::string& shownName) {
    const FormObject root = ReadFormFile(hostPath, shownName);
    std::unique_ptr<TPoolTemplate> form(new TPoolTemplate());
    // folderHost is the folder of the host path, and every control's properties are loaded
    // relative to it.
    const std::string folderHost = std::filesystem::path(hostPath).parent_path().string();
    form->fileName_ = ExtractFileName(shownName);
    form->loadRoot(root, folderHost, shownName);
    form->loadChildren(root, form.get(), folderHost, shownName);
    for (auto& c : form->Components) {
        c->EndLoading();
        try {
            // References are looked up by name through FindComponent, which compares names with
            // sameText.
            c->ResolveReferences([&](std::string_view name) { return form->FindComponent(name); });
        } catch (const std::invalid_argument& ex) {
            // The error is reported at the line of the control's reference property recorded in
            // loadChildren.
            throw FormError(shownName, form->referenceLines_[c.get()],
                            std::string(ex.what()) + " in " + c->Name());
        }
    }
    // Reference lines are needed only while loading, so they are dropped once resolution is done.
    form->referenceLines_.clear();
    // The form's direct children are aligned first, then the children of each container control.
    form->alignChildren(form.get());
    for (auto& c : form->Components)
        if (c->Container()) form->alignChildren(c->Container());
    form->chainTabOrder();
    form->Timer1.start();
    return form;
}

void TPoolTemplate::loadRoot(const FormObject& root, const std::string& folderHost,
                             const std::string& file) {
    // A first pass looks for ClientWidth or ClientHeight anywhere in the root, because Width and
    // Height apply only without them, whatever the order of the properties.
    bool clientSize = false;
    for (const FormProperty& p : root.properties)
        clientSize =
            clientSize || sameText(p.name, "ClientWidth") || sameText(p.name, "ClientHeight");
    for (const FormProperty& p : root.properties) {
        const std::string name = upperCase(p.name);
        auto fail = [&](const std::string& what) { throw FormError(file, p.line, what); };
        if (IsIgnoredFormProperty(p.name)) continue;
        // An event property is any name that starts with ON and has no dot. The handler must exist
        // and match its event. Nothing is bound, because the form's own events are always
        // attached.
        if (name.rfind("ON", 0) == 0 && p.name.find('.') == std::string::npos) {
            // The form's own events are always attached; a file may only name them.
            const auto h = FindHandler(p.value.asText());
            if (!h) fail("unknown handler " + p.value.asText());
            const bool fits = (name == "ONCREATE" && *h == Handler::FormCreate) ||
                              (name == "ONSHOW" && *h == Handler::FormShow) ||
                              (name == "ONCLOSEQUERY" && *h == Handler::FormCloseQuery) ||
                              (name == "ONDESTROY" && *h == Handler::FormDestroy);
            if (!fits) fail("handler " + p.value.asText() + " does not fit " + p.name);
            continue;
        }
        // Each FONT.* property changes a copy of the current font and sets it at once. Font.Height
        // uses its absolute value as the pixel size, with 1 as the least, so -11 gives 11.
        // Font.Color is only validated. A non-integer Height or Size is reported as an unknown
        // property.
        if (name.rfind("FONT.", 0) == 0) {
            QFont f = font();
            const FormValue& v = p.value;
            if (name == "FONT.NAME")
                f.setFamily(FontFamilyFor(v.asText()));
            else if (name == "FONT.HEIGHT" && v.kind == FormValue::Kind::Integer)
                f.setPixelSize(std::max<int>(1, int(v.integer < 0 ? -v.integer : v.integer)));
            else if (name == "FONT.SIZE" && v.kind == FormValue::Kind::Integer)
                f.setPointSize(std::max<int>(1, int(v.integer)));
            else if (name == "FONT.STYLE" && v.kind == FormValue::Kind::Set) {
                for (const auto& st : v.identifiers)
                    if (!ApplyFontStyle(f, st)) fail("an unknown font style " + st);
            } else if (name == "FONT.COLOR") {
                if (!ParseColor(v.asText())) fail("an unknown colour " + v.asText());
            } else {
                fail("unknown property " + p.name);
            }
            setFont(f);
            continue;
        }
        // Any other root property must be one of kRootProperties, compared with sameText.
        bool known = false;
        for (const char* r : kRootProperties)
            known = known || sameText(r, p.name);
        if (!known) fail("unknown property " + p.name + " of the form");
        const std::string text = p.value.asText();
        // number() throws for a value that is not an integer, and only the branches that need a
        // number call it.
        const auto number = [&] {
            if (p.value.kind != FormValue::Kind::Integer) fail("a number is needed for " + p.name);
            return int(p.value.integer);
        };
        if (name == "CAPTION") {
            SetCaption(text);
        } else if (name == "CLIENTWIDTH") {
            resize(number(), height());
        } else if (name == "CLIENTHEIGHT") {
            resize(width(), number());
        } else if ((name == "WIDTH" || name == "HEIGHT") && !clientSize) {
            // Without a client size the outer size stands for it.
            name == "WIDTH" ? resize(number(), height()) : resize(width(), number());
        } else if (name == "TAG") {
            tag_ = number();
        } else if (name == "COLOR") {
            const auto c = ParseColor(text);
            if (!c) fail("an unknown colour " + text);
            // A colour equal to clBtnFace leaves the palette as it is.
            if (*c != ParseColor("clBtnFace")) {
                // Colours of the system stay the platform's; a plain colour fills the window.
                const auto u = static_cast<std::uint32_t>(*c);
                // Only a value whose top byte is zero is a plain colour, with red in the low byte.
                // For example, 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
                if ((u & 0xFF000000u) == 0) {
                    QPalette pal = palette();
                    pal.setColor(QPalette::Window, QColor(int(u & 0xFF), int((u >> 8) & 0xFF),
                                                          int((u >> 16) & 0xFF)));
                    setPalette(pal);
                    setAutoFillBackground(true);
                }
            }
        } else if (name == "BORDERSTYLE") {
            // setWindowFlags replaces every flag, so bsNone leaves a bare frameless window. The
            // other listed styles keep the constructor's flags, and any unlisted style fails.
            if (sameText(text, "bsNone")) {
                setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
            } else if (!sameText(text, "bsDialog") && !sameText(text, "bsSingle") &&
                       !sameText(text, "bsSizeable") && !sameText(text, "bsToolWindow") &&
                       !sameText(text, "bsSizeToolWin")) {
                fail("an invalid value " + text + " for BorderStyle");
            }
        } else if (name == "POSITION") {
            // Placement is the runtime's: every dialog is centred or put where the last one was.
        }
        (void)folderHost;
    }
}

void TPoolTemplate::loadChildren(const FormObject& parent, QWidget* container,
                                 const std::string& folderHost, const std::string& file) {
    // Each child must have a known class and a name. The name must not be cmpFormDesigner and must
    // not repeat an existing name under sameText. A page control accepts only tab sheets.
    for (const FormObject& child : parent.children) {
        const auto cls = FindControlClass(child.className);
        if (!cls) throw FormError(file, child.line, "unknown class " + child.className);
        if (child.name.empty()) throw FormError(file, child.line, "a control without a name");
        if (sameText(child.name, "cmpFormDesigner"))
            throw FormError(file, child.line, "the name cmpFormDesigner is the designer's");
        if (FindComponent(child.name))
            throw FormError(file, child.line, "a second control named " + child.name);
        if (qobject_cast<QTabWidget*>(container) && *cls != ControlClass::TabSheet)
            throw FormError(file, child.line, "a TPageControl holds only TTabSheet controls");
        std::unique_ptr<DialogControl> control;
        try {
            // The control's event callback sends every event back to fire on this form.
            control = std::make_unique<DialogControl>(
                *cls, child.name, container,
                [this](DialogControl& c, ControlEvent e, const EventDetail& d) { fire(c, e, d); });
        } catch (const std::invalid_argument& ex) {
            throw FormError(file, child.line, ex.what());
        }
        DialogControl& c = *control;
        // The control joins Components before its properties and children are loaded, so
        // Components ends up depth first, each parent before its children.
        Components.push_back(std::move(control));
        for (const FormProperty& p : child.properties) {
            if (IsIgnoredFormProperty(p.name)) continue;
            // Names that start with On, are longer than two characters and have no dot are events
            // and go to bindEvent instead of Load.
            if (p.name.size() > 2 && sameText(p.name.substr(0, 2), "On") &&
                p.name.find('.') == std::string::npos) {
                bindEvent(c, p, file);
                continue;
            }
            // The line of each reference property is recorded, so a failed resolution in
            // CreateFromFile can point at it.
            for (const char* reference :
                 {"FocusControl", "Associate", "ActivePage", "FileList", "DirList", "DirLabel",
                  "ShellList", "ShellCombo", "ShellTree"})
                if (sameText(p.name, reference)) referenceLines_[&c] = p.line;
            try {
                c.Load(p, folderHost);
            } catch (const std::invalid_argument& ex) {
                throw FormError(file, p.line,
                                std::string(ex.what()) + " of " + child.name + ": " +
                                    child.className);
            }
        }
        // Nested objects need a control that has a container; loading recurses into it.
        if (!child.children.empty()) {
            if (!c.Container())
                throw FormError(file, child.children.front().line,
                                child.className + " cannot hold other controls");
            loadChildren(child, c.Container(), folderHost, file);
        }
    }
}

void TPoolTemplate::bindEvent(DialogControl& c, const FormProperty& p, const std::string& file) {
    std::optional<ControlEvent> event;
    // The property name is matched against the seven bindable events with sameText, and the
    // control must support the event it names.
    for (ControlEvent e :
         {ControlEvent::Click, ControlEvent::Change, ControlEvent::MouseUp, ControlEvent::KeyUp,
          ControlEvent::ClickCheck, ControlEvent::HotSpotClick, ControlEvent::MetaRefresh})
        if (sameText(EventPropertyName(e), p.name)) event = e;
    if (!event || !c.HasEvent(*event))
        throw FormError(file, p.line,
                        "unknown event " + p.name + " of " + c.Name() + ": " +
                            ClassName(c.Class()));
    const std::string name = p.value.asText();
    const auto handler = FindHandler(name);
    // The value must be an identifier naming a known handler that fits the event. A later line for
    // the same event replaces an earlier binding.
    if (p.value.kind != FormValue::Kind::Identifier || !handler)
        throw FormError(file, p.line, "unknown handler " + name);
    if (!HandlerFitsEvent(*handler, *event))
        throw FormError(file, p.line, "handler " + name + " does not fit " + p.name);
    c.Handlers[*event] = *handler;
}

// A linear search with sameText that returns the first control with the name, or nullptr.
DialogControl* TPoolTemplate::FindComponent(std::string_view name) const {
    for (const auto& c : Components)
        if (sameText(c->Name(), name)) return c.get();
    return nullptr;
}

std::string TPoolTemplate::DialogName() const {
    std::string name = fileName_;
    // A trailing .dfm is stripped without regard to case, so "Welcome.DFM" gives "Welcome". A name
    // no longer than four characters is kept as it is.
    if (name.size() > 4 && sameText(name.substr(name.size() - 4), ".dfm"))
        name.resize(name.size() - 4);
    return name;
}

void TPoolTemplate::SetCaption(const std::string& caption) {
    caption_ = caption;
    setWindowTitle(QString::fromStdString(caption));
}

// Tags 1, 2, 3 and 5 are those for which navigate can set a ResultCode; tags 4 and 6 only browse.
bool TPoolTemplate::CanEndModalShowing() const {
    for (const auto& c : Components)
        if (IsNavigationClass(c->Class()) &&
            (c->Tag == 1 || c->Tag == 2 || c->Tag == 3 || c->Tag == 5))
            return true;
    return false;
}

// Lays out the controls aligned to a side of their container, as the designer does: top ones
// from the top down in their order, then bottom, left and right ones, then one filling the rest.
void TPoolTemplate::alignChildren(QWidget* container) {
    // Only direct children of the container with an alignment take part. Tab sheets are left out
    // because the page control places them.
    std::vector<DialogControl*> aligned;
    for (const auto& c : Components)
        if (c->Widget() && c->Widget()->parentWidget() == container &&
            c->Align != ControlAlign::None && c->Class() != ControlClass::TabSheet)
            aligned.push_back(c.get());
    if (aligned.empty()) return;
    // Removing the filter before installing it keeps one registration across repeated calls, so
    // the container's later resizes run this layout again.
    container->removeEventFilter(this);
    container->installEventFilter(this);
    QRect free = container->contentsRect();
    auto of = [&](ControlAlign a) {
        std::vector<DialogControl*> list;
        for (DialogControl* c : aligned)
            if (c->Align == a) list.push_back(c);
        // Within each side, controls are placed by their current geometry: top ones downward,
        // bottom ones upward, left ones rightward and right ones leftward. The stable sort keeps
        // Components order for ties.
        std::stable_sort(list.begin(), list.end(), [a](DialogControl* x, DialogControl* y) {
            const QRect gx = x->Widget()->geometry(), gy = y->Widget()->geometry();
            switch (a) {
            case ControlAlign::Top:
                return gx.top() < gy.top();
            case ControlAlign::Bottom:
                return gx.bottom() > gy.bottom();
            case ControlAlign::Left:
                return gx.left() < gy.left();
            case ControlAlign::Right:
                return gx.right() > gy.right();
            default:
                return false;
            }
        });
        return list;
    };
    // A top control takes the full free width at its own height, and the free area starts below
    // it. A 25-high control at top 0 moves the free top to 25.
    for (DialogControl* c : of(ControlAlign::Top)) {
        QWidget* w = c->Widget();
        w->setGeometry(free.left(), free.top(), free.width(), w->height());
        free.setTop(free.top() + w->height());
    }
    for (DialogControl* c : of(ControlAlign::Bottom)) {
        QWidget* w = c->Widget();
        // QRect::bottom is the last pixel row, hence the +1. With a free bottom of 180 and a
        // 30-high control, the control covers rows 151 to 180 and the free bottom becomes 150.
        w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
        free.setBottom(free.bottom() - w->height());
    }
    for (DialogControl* c : of(ControlAlign::Left)) {
        QWidget* w = c->Widget();
        w->setGeometry(free.left(), free.top(), w->width(), free.height());
        free.setLeft(free.left() + w->width());
    }
    for (DialogControl* c : of(ControlAlign::Right)) {
        QWidget* w = c->Widget();
        w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
        free.setRight(free.right() - w->width());
    }
    // Every Client control receives the whole remaining rect, so several of them overlap.
    for (DialogControl* c : of(ControlAlign::Client))
        c->Widget()->setGeometry(free);
}

// Tab order: depth first through the containers, siblings by their TabOrder.
void TPoolTemplate::chainTabOrder() {
    std::vector<QWidget*> order;
    std::function<void(QWidget*)> walk = [&](QWidget* container) {
        std::vector<DialogControl*> siblings;
        for (const auto& c : Components)
            if (c->Widget() && c->Widget()->parentWidget() == container)
                siblings.push_back(c.get());
        std::stable_sort(siblings.begin(), siblings.end(), [](DialogControl* a, DialogControl* b) {
            return a->TabOrder < b->TabOrder;
        });
        for (DialogControl* c : siblings) {
            // Only widgets that accept tab focus join the chain, but their containers are walked
            // either way.
            if (c->Widget()->focusPolicy() & Qt::TabFocus) order.push_back(c->Widget());
            // A page control's sheets are found by ancestry, because their pages sit inside the
            // tab widget's own stack rather than directly under it. Each sheet is walked in
            // Components order.
            if (c->Class() == ControlClass::PageControl) {
                for (const auto& sheet : Components)
                    if (sheet->Class() == ControlClass::TabSheet &&
                        c->Widget()->isAncestorOf(sheet->Container()))
                        walk(sheet->Container());
            } else if (c->Container()) {
                walk(c->Container());
            }
        }
    };
    walk(this);
    // Neighbours are chained pair by pair, giving one sequence from the first widget to the last.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// A resize of the form or of any container that has aligned children lays them out again. The
// filter never consumes an event.
bool TPoolTemplate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (auto* w = qobject_cast<QWidget*>(watched)) alignChildren(w);
    }
    return false;
}

// Only a close made while HiddenByEngine is set is accepted; any other close request is refused
// and calls RestoreFromTray.
void TPoolTemplate::closeEvent(QCloseEvent* event) {
    // FormCloseQuery: only the runtime may close a dialog (by hiding it); any other close
    // request brings the dialogs back from the tray, or the dialog on screen to the front.
    if (HiddenByEngine) {
        event->accept();
        return;
    }
    event->ignore();
    RestoreFromTray();
}

// The call is queued so that it runs after the minimise has finished.
void TPoolTemplate::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Once the minimising is over (it shows the window as its last step).
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(
            this, [] { ParkAfterMinimise(); }, Qt::QueuedConnection);
}

void TPoolTemplate::showEvent(QShowEvent* event) {
    FormShow();
    QWidget::showEvent(event);
}

void TPoolTemplate::FormShow() {
    // The target folder's deepest existing ancestor: what lies below it does not exist yet.
    TargetFolder = variablePath("TARGETDIR");
    TargetDirSuffix.clear();
    if (TargetFolder.empty()) return;
    const std::string base = AddBackslash(DeepestExistingFolder(TargetFolder));
    if (DirExistsAnsi(TargetFolder) || !sameText(TargetFolder.substr(0, base.size()), base)) return;
    TargetDirSuffix = TargetFolder.substr(base.size());
}

// An event without a bound handler does nothing.
void TPoolTemplate::fire(DialogControl& c, ControlEvent e, const EventDetail& d) {
    const auto it = c.Handlers.find(e);
    if (it != c.Handlers.end()) Run(it->second, c, d);
}

// Several handlers share one method and differ only in the source name it passes on, for example
// ComboBox1Click and ComboBox1Change.
void TPoolTemplate::Run(Handler handler, DialogControl& c, const EventDetail& d) {
    switch (handler) {
    case Handler::Label1Click:
        Label1Click(c);
        break;
    case Handler::Button1Click:
        Button1Click(c);
        break;
    case Handler::BitBtn1Click:
        BitBtn1Click(c);
        break;
    case Handler::SpeedButton1Click:
        SpeedButton1Click(c);
        break;
    case Handler::Image1Click:
        Image1Click(c);
        break;
    case Handler::Shape1MouseUp:
        Shape1MouseUp(c);
        break;
    case Handler::RzBmpButton1Click:
        RzBmpButton1Click(c);
        break;
    case Handler::Edit1Change:
        Edit1Change(c);
        break;
    case Handler::MaskEdit1Change:
        MaskEdit1Change(c);
        break;
    case Handler::MaskEdit1KeyUp:
        MaskEdit1KeyUp(c);
        break;
    case Handler::Memo1Change:
        Memo1Change(c);
        break;
    case Handler::RichEdit1Change:
        Memo1Change(c, "RichEdit1Change");
        break;
    case Handler::CheckBox1Click:
        CheckBox1Click(c);
        break;
    case Handler::RadioButton1Click:
        RadioButton1Click(c);
        break;
    case Handler::ListBox1Click:
        ListBox1Click(c);
        break;
    case Handler::ComboBox1Click:
        ComboBox1Change(c, "ComboBox1Click");
        break;
    case Handler::ComboBox1Change:
        ComboBox1Change(c);
        break;
    case Handler::TrackBar1Change:
        TrackBar1Change(c);
        break;
    case Handler::CheckListBox1Click:
        CheckListBox1Click(c);
        break;
    case Handler::CheckListBox1ClickCheck:
        CheckListBox1ClickCheck(c);
        break;
    case Handler::TreeView1Change:
        TreeView1Change(c);
        break;
    case Handler::TreeView1MouseUp:
    case Handler::TreeView1KeyUp:
        ComponentTreeMenu(*this, c, handler == Handler::TreeView1KeyUp, d);
        break;
    case Handler::FileListBox1Change:
    case Handler::DirectoryListBox1Change:
    case Handler::DriveComboBox1Change:
    case Handler::PTShellTree1Change:
    case Handler::PTShellList1Change:
    case Handler::PTShellCombo1Change:
        FolderControlChange(c, handler);
        break;
    case Handler::htmlLite1HotSpotClick:
        htmlLite1HotSpotClick(c, d);
        break;
    case Handler::htmlLite1MetaRefresh:
        htmlLite1MetaRefresh(c, d);
        break;
    default:
        break;
    }
}

// ---- navigation

void TPoolTemplate::navigate(DialogControl& c, bool needsFolderText) {
    // ResultCode is reset to -1 on every click. While the dialog is being prepared nothing else
    // happens, not even ApplyDialogRules.
    ResultCode = -1;
    if (PreparingDialog) return;
    switch (c.Tag) {
    case 1:
        ResultCode = 6;
        break;
    case 2:
        ResultCode = 7;
        break;
    case 3: {
        // The progress page's Cancel, clicked once the package has committed (before the page's
        // next refresh turned it off): nothing is left to take back.
        if (PackageHasCommitted() && FindDialog(CurrentModelessDialog()) == this) {
            if (c.Widget()) c.Widget()->setEnabled(false);
            break;
        }
        // Yes and No, No the default: an unanswered box without a screen keeps the page.
        bvs::ui::MessageBoxRequest question{StubMessage(23),
                                            GetWizardCaption(),
                                            bvs::ui::MsgIcon::Question,
                                            bvs::ui::MsgButtons::YesNo,
                                            this,
                                            1};
        // Only Yes confirms the cancel, disables the button and sets ResultCode; any other answer
        // leaves the page as it is.
        if (bvs::ui::ShowMessageBox(question) == bvs::ui::IDYES) {
            ConfirmUserCancel();
            if (c.Widget()) c.Widget()->setEnabled(false);
            ResultCode = 2;
        }
        break;
    }
    case 4: {
        // The browser opens at the destination as it stands now.
        std::string chosen;
        // With needsFolderText set, an empty choice from the browser is dropped.
        if (ChooseFolder(this, chosen, "", variablePath("TARGETDIR")) &&
            (!needsFolderText || !chosen.empty()))
            ApplyBrowsedFolder(chosen);
        break;
    }
    case 5:
        // Tag 5 also reports the clicked control's name in ResultText.
        ResultCode = 8;
        ResultText = c.Name();
        break;
    case 6: {
        // The browser opens at the folder the control's variable holds, else at the destination.
        std::string start = variablePath(c.Name());
        if (start.empty()) start = variablePath("TARGETDIR");
        std::string chosen;
        if (ChooseFolder(this, chosen, "", start) && !chosen.empty())
            SetCustomDirectory(chosen, c.Name());
        break;
    }
    default:
        break;
    }
    // The dialog rules are applied after every tag, unknown ones included.
    ApplyDialogRules(*this);
}

// ---- value handlers

void TPoolTemplate::writeBound(const DialogControl& c, const std::string& value,
                               const char* source) const {
    // The control's Hint names the variable through BareName, upper-cased; an empty name writes
    // nothing.
    const std::string name = upperCase(BareName(c.Hint));
    if (!name.empty()) SetVariable(name, value, source);
}

// Component labels and linked controls are refreshed only when asked, and the dialog rules are
// always applied last.
void TPoolTemplate::afterValue(bool labels, bool linked) {
    if (labels) RefreshComponentLabels(*this);
    if (linked) RefreshLinkedControls();
    ApplyDialogRules(*this);
}

// The focus moves on to the dialog's direct child whose tab order is one higher (to each, if
// several have it), so that a row of short edits is filled in one go.
void TPoolTemplate::moveFocusAfter(const DialogControl& c) {
    // Every enabled direct child of the form with the next tab order gets the focus in turn, so
    // the last of them in Components order keeps it.
    for (const auto& next : Components)
        if (next->Widget() && next->Widget()->parentWidget() == this &&
            next->TabOrder == c.TabOrder + 1 && next->Widget()->isEnabled())
            next->Widget()->setFocus(Qt::TabFocusReason);
}

void TPoolTemplate::Edit1Change(DialogControl& c) {
    if (PreparingDialog) return;
    auto* edit = qobject_cast<QLineEdit*>(c.Widget());
    // A line edit's own text is used; other widgets go through CaptionOrText.
    writeBound(c, edit ? edit->text().toStdString() : c.CaptionOrText(), "Edit1Change");
    afterValue(true, true);
    // 32767 is QLineEdit's default maxLength, so the focus moves on only for edits given their own
    // limit, once the text reaches it.
    if (edit && edit->maxLength() != 32767 && edit->text().size() >= edit->maxLength())
        moveFocusAfter(c);
}

void TPoolTemplate::MaskEdit1Change(DialogControl& c) {
    if (PreparingDialog) return;
    writeBound(c, c.CaptionOrText(), "MaskEdit1Change");
    afterValue(true, true);
}

void TPoolTemplate::MaskEdit1KeyUp(DialogControl& c) {
    // With the mask filled up to the caret (nothing selected, the caret after the last
    // editable position), the focus moves on.
    auto* edit = qobject_cast<QLineEdit*>(c.Widget());
    // displayText includes the mask's blanks, so a caret at its end means the caret stands after
    // the last position.
    if (edit && !edit->hasSelectedText() && edit->cursorPosition() >= edit->displayText().size())
        moveFocusAfter(c);
}

void TPoolTemplate::Memo1Change(DialogControl& c, const char* source) {
    if (PreparingDialog) return;
    // The memo's CR LF line breaks are converted by CrLfToNewline before the text is stored.
    writeBound(c, CrLfToNewline(c.Read("Text").value_or("")), source);
    afterValue(true, false);
}

void TPoolTemplate::CheckBox1Click(DialogControl& c) {
    if (PreparingDialog) return;
    // A Checked value of "True" becomes TRUE; anything else, including no value, becomes FALSE.
    writeBound(c, c.Read("Checked") == "True" ? "TRUE" : "FALSE", "CheckBox1Click");
    afterValue(false, false);
}

void TPoolTemplate::RadioButton1Click(DialogControl& c) {
    if (PreparingDialog) return;
    // Every radio button with a Hint is written, not only the clicked one, so a button that was
    // switched off stores FALSE.
    for (const auto& radio : Components)
        if (radio->Class() == ControlClass::RadioButton && !radio->Hint.empty())
            writeBound(*radio, radio->Read("Checked") == "True" ? "TRUE" : "FALSE",
                       "RadioButton1Click");
    afterValue(false, false);
}

void TPoolTemplate::ListBox1Click(DialogControl& c) {
    if (PreparingDialog) return;
    std::string value;
    // Each selected item is followed by $NEWLINE$, so selecting A and C gives
    // "A$NEWLINE$C$NEWLINE$". With nothing selected, the stored value is empty.
    if (auto* list = qobject_cast<QListWidget*>(c.Widget()))
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                value += list->item(i)->text().toStdString() + "$NEWLINE$";
    writeBound(c, value, "ListBox1Click");
    afterValue(false, false);
}

void TPoolTemplate::ComboBox1Change(DialogControl& c, const char* source) {
    if (PreparingDialog) return;
    writeBound(c, c.Read("Text").value_or(""), source);
    afterValue(false, false);
}

void TPoolTemplate::TrackBar1Change(DialogControl& c) {
    if (PreparingDialog) return;
    writeBound(c, c.Read("Position").value_or("0"), "TrackBar1Change");
    afterValue(false, false);
}

void TPoolTemplate::CheckListBox1Click(DialogControl& c) {
    if (PreparingDialog) return;
    auto* list = qobject_cast<QListWidget*>(c.Widget());
    // Without a current item the handler returns before the dialog rules are applied.
    if (!list || !list->currentItem()) return;
    // In a tag 1 list, the current item becomes SelectedComponent and the component labels follow
    // it.
    if (c.Tag == 1) {
        SelectedComponent = list->currentItem()->text().toStdString();
        RefreshComponentLabels(*this);
    }
    ApplyDialogRules(*this);
}

void TPoolTemplate::CheckListBox1ClickCheck(DialogControl& c) {
    // Runs also while the dialog is prepared: the preparation writes the initial ticks.
    auto* list = qobject_cast<QListWidget*>(c.Widget());
    if (!list) return;
    // A tag 1 list is read back by ReadComponentList. Any other list stores its ticked items, each
    // followed by $NEWLINE$.
    if (c.Tag == 1) {
        ReadComponentList(c);
        RefreshComponentLabels(*this);
    } else {
        std::string value;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                value += list->item(i)->text().toStdString() + "$NEWLINE$";
        writeBound(c, value, "CheckListBox1ClickCheck");
    }
    ApplyDialogRules(*this);
}

void TPoolTemplate::TreeView1Change(DialogControl& c) {
    if (PreparingDialog) return;
    auto* tree = qobject_cast<QTreeWidget*>(c.Widget());
    QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
    if (!node) return;
    // The node's first-column text is written to the variable. A tag 1 tree also sets
    // SelectedComponent from the node's path.
    writeBound(c, node->text(0).toStdString(), "TreeView1Change");
    if (c.Tag == 1) {
        SelectedComponent = ComponentNodePath(node);
        RefreshComponentLabels(*this);
    }
    ApplyDialogRules(*this);
}

void TPoolTemplate::FolderControlChange(DialogControl& c, Handler handler) {
    if (PreparingDialog) return;
    FolderView* view = c.Folders();
    if (!view) return;
    // A shell list reports only a chosen entry that has a path.
    const std::string chosen = view->Chosen();
    // A shell list with nothing chosen returns before anything is written.
    if (handler == Handler::PTShellList1Change && chosen.empty()) return;
    writeBound(c, chosen, HandlerName(handler));
    RefreshLinkedControls();
    // Tag 1 controls also move the destination. A file list gives its folder, not the chosen file.
    if (c.Tag == 1)
        ApplyBrowsedFolder(handler == Handler::FileListBox1Change ? view->Folder() : chosen);
    ApplyDialogRules(*this);
}

// ---- HTML pages

void TPoolTemplate::htmlLite1HotSpotClick(DialogControl& c, const EventDetail& d) {
    auto* view = dynamic_cast<HtmlView*>(c.Widget());
    if (!view) return;
    // Sound, program and shell links are acted on here and marked handled; a Viewer link leaves
    // handled as it was.
    const LinkAction action = ClassifyLink(d.link);
    switch (action.kind) {
    case LinkAction::Sound:
        Shell().playSound(view->Resolve(action.file));
        d.handled = true;
        break;
    case LinkAction::Program:
        Shell().startProgram(view->Resolve(action.file), action.parameters);
        d.handled = true;
        break;
    case LinkAction::Shell:
        Shell().openAddress(d.link);
        d.handled = true;
        break;
    case LinkAction::Viewer:
        break;
    }
}

void TPoolTemplate::htmlLite1MetaRefresh(DialogControl& c, const EventDetail& d) {
    auto* view = dynamic_cast<HtmlView*>(c.Widget());
    // The refresh is scheduled only when MetaRefreshFile resolves a file against DialogFolder;
    // otherwise nothing happens.
    const auto file = view ? MetaRefreshFile(d.link, DialogFolder) : std::nullopt;
    if (!file) return;
    metaPage_ = *file;
    // The page being left and the viewer control are remembered, so MetaTimerTimer can tell
    // whether the user has moved on.
    metaLeaving_ = view->CurrentPage();
    metaViewer_ = &c;
    // A negative delay counts as zero.
    MetaTimer.start(std::max(0, d.delay) * 1000);
}

void TPoolTemplate::MetaTimerTimer() {
    // The refresh fires once: the timer is stopped before the page loads.
    MetaTimer.stop();
    auto* view = metaViewer_ ? dynamic_cast<HtmlView*>(metaViewer_->Widget()) : nullptr;
    // A page the user has left meanwhile is not replaced.
    if (!view || view->CurrentPage() != metaLeaving_) return;
    view->LoadPage(metaPage_);
    // The window title follows the new page's document title.
    SetCaption(view->documentTitle().toStdString());
}

void TPoolTemplate::Timer1Timer() {
    // The timer is stopped during the refresh and restarted afterwards, so a slow refresh never
    // stacks ticks; each next tick comes a second after the previous one ends.
    Timer1.stop();
    // While a statement waits for its worker, the dialog on screen shows what the worker
    // reported and the worker learns of the user's cancel.
    if (WorkerRunning) RefreshProgressDialog(kProgressKeepAll, true, 0, 0, 0);
    Timer1.start();
}

// ---- folders

void TPoolTemplate::ApplyBrowsedFolder(const std::string& chosen) {
    // With TargetDirSuffix Tool\Data, choosing D:\X gives D:\X\Tool\Data. A choice that already
    // starts the target, compared in lower case, keeps the target, and an empty choice clears it.
    std::string target = TargetFolder.empty() ? chosen : TargetFolder;
    if (chosen.empty()) {
        target.clear();
    } else if (lowerCase(target).rfind(lowerCase(chosen), 0) != 0) {
        target = AddBackslash(chosen) + TargetDirSuffix;
    }
    for (const auto& c : Components) {
        // Only Edit controls with Tag 2 take the folder. Their signals are blocked while the text
        // is set, and Edit1Change then writes the variable once.
        if (c->Class() != ControlClass::Edit || c->Tag != 2) continue;
        {
            const QSignalBlocker block(c->Widget());
            c->SetCaptionOrText(target);
        }
        Edit1Change(*c);
    }
    afterValue(true, false);
}

void TPoolTemplate::SetCustomDirectory(const std::string& folder, const std::string& name) {
    // The variable named after the control receives the folder with a trailing backslash.
    SetVariable(upperCase(name), AddBackslash(folder), "SetCustomDirectoryEditText");
    afterValue(true, true);
}

void TPoolTemplate::RefreshLinkedControls() {
    PreparingScope preparing;
    for (const auto& c : Components) {
        // Only Tag 100 controls follow the variable named by their Hint; a missing variable is
        // skipped.
        if (c->Tag != 100) continue;
        const std::string name = BareName(c->Hint);
        if (name.empty() || !VariableExists(name)) continue; // a failure is passed over
        const std::string path = ExpandPath(GetVariable(name));
        switch (c->Class()) {
        case ControlClass::Edit:
        case ControlClass::MaskEdit:
            c->SetCaptionOrText(path);
            break;
        case ControlClass::FileListBox:
            // A file list moves to the path when a file or folder exists there. A drive combo
            // moves for any non-empty path, and other folder views only to a folder that exists.
            if (FileExistsAnsi(path) || DirExistsAnsi(path)) c->Folders()->GoTo(path);
            break;
        case ControlClass::DriveComboBox:
            if (!path.empty()) c->Folders()->GoTo(path);
            break;
        default:
            if (FolderView* view = c->Folders(); view && DirExistsAnsi(path)) view->GoTo(path);
            break;
        }
    }
}

} // namespace kst
