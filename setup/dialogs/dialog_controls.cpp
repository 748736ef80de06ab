// The control kinds of the dialog files and their Qt stand-ins (see dialog_controls.h): what
// every control does, whatever its family: building (by family), the common properties and those
// several families share, events, the typed access and loading from the dialog file.
#include "dialogs/dialog_controls.h"

#include "dialogs/content_controls.h"
#include "dialogs/control_parts.h"
#include "dialogs/folder_controls.h"
#include "dialogs/form_pictures.h"
#include "text/text_helpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QValidator>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kst {

namespace {

using C = ControlClass;
using E = ControlEvent;

// Builds one Qt widget per control class, reads and writes its published properties by name, turns
// widget mouse and key events into control events, and loads properties from a dialog file. Read
// and Write take the same path: the upper-cased name must be published by the class, then common
// properties are tried, then those several families share, then the family's own handler, and
// anything still unhandled is kept as text in state_->stored. Load handles dotted sub-properties
// itself and passes plain values to Write, turning its results into exceptions. EndLoading must
// follow loading so a held-back ItemIndex is applied once the items exist.
const std::initializer_list<NamedValue> kAlignments = {
    {"taLeftJustify", kLeft}, {"taRightJustify", kRight}, {"taCenter", kCenter}};
// Write casts the looked-up number straight to ControlAlign and Read casts back, so these numbers
// are that enum's values.
const std::initializer_list<NamedValue> kAligns = {{"alNone", 0}, {"alTop", 1},   {"alBottom", 2},
                                                   {"alLeft", 3}, {"alRight", 4}, {"alClient", 5}};
// A name missing here makes Write return BadValue; a cursor shape with no entry reads back as
// crDefault.
const std::initializer_list<NamedValue> kCursors = {{"crDefault", Qt::ArrowCursor},
                                                    {"crArrow", Qt::ArrowCursor},
                                                    {"crHandPoint", Qt::PointingHandCursor},
                                                    {"crHourGlass", Qt::WaitCursor},
                                                    {"crIBeam", Qt::IBeamCursor},
                                                    {"crCross", Qt::CrossCursor},
                                                    {"crNo", Qt::ForbiddenCursor},
                                                    {"crAppStart", Qt::BusyCursor},
                                                    {"crHelp", Qt::WhatsThisCursor},
                                                    {"crSizeAll", Qt::SizeAllCursor}};

/// Turns typed letters into capitals or small letters (an edit's CharCase).
class CaseValidator : public QValidator {
  public:
    CaseValidator(bool upper, QObject* parent) : QValidator(parent), upper_(upper) {}
    // Rewrites the whole input on every edit and always accepts, so typed and pasted text ends up
    // in one case.
    State validate(QString& input, int&) const override {
        input = upper_ ? input.toUpper() : input.toLower();
        return Acceptable;
    }

  private:
    bool upper_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The control

DialogControl::DialogControl(
    ControlClass cls, std::string name, QWidget* parent,
    std::function<void(DialogControl&, ControlEvent, const EventDetail&)> fire)
    : name_(std::move(name)), class_(cls), state_(std::make_unique<State>()),
      fire_(std::move(fire)) {
    // The widget is built during construction, so it and its object name exist before any property
    // loads; a family that builds no widget leaves widget_ null, and then Left and Top are kept as
    // stored text.
    build(parent);
}

DialogControl::~DialogControl() = default;

// The widget child controls are placed in: the tab page for a sheet, the widget itself for panels,
// group boxes, page controls and flash frames, and null for every other class.
QWidget* DialogControl::Container() const {
    switch (class_) {
    case C::TabSheet:
        return state_->page;
    case C::Panel:
    case C::GroupBox:
    case C::PageControl:
    case C::FlashFrame:
        return widget_;
    default:
        return nullptr;
    }
}

// Looks the event up in the class's spec list by linear search.
bool DialogControl::HasEvent(ControlEvent e) const {
    const auto& events = SpecOf(class_).events;
    return std::find(events.begin(), events.end(), e) != events.end();
}

// Without a callback the event is dropped.
void DialogControl::Fire(ControlEvent e, const EventDetail& detail) {
    if (fire_) fire_(*this, e, detail);
}

// Null unless the widget is a FolderView; ResolveReferences relies on that to reject links to
// other controls.
FolderView* DialogControl::Folders() const {
    return dynamic_cast<FolderView*>(widget_);
}

// Dispatches on the family. The event filter installed here is what raises Click, MouseUp and
// KeyUp, and the object name equals the control name.
void DialogControl::build(QWidget* parent) {
    switch (FamilyOf(class_)) {
    case ControlFamily::Text:
        widget_ = buildText(parent);
        break;
    case ControlFamily::Button:
        widget_ = buildButton(parent);
        break;
    case ControlFamily::List:
        widget_ = buildList(parent);
        break;
    case ControlFamily::Range:
        widget_ = buildRange(parent);
        break;
    case ControlFamily::Frame:
        widget_ = buildFrame(parent);
        break;
    case ControlFamily::Folder:
        widget_ = buildFolder(parent);
        break;
    case ControlFamily::Content:
        widget_ = buildContent(parent);
        break;
    }
    if (widget_) {
        widget_->setObjectName(qstr(name_));
        widget_->installEventFilter(this);
    }
}

// Always returns false so the widget's own handling still runs. A left release inside the watched
// object's rect is mapped through the window into this control's coordinates, so a release on a
// child reports its place within the control. Example: a release at (5,5) in a child placed at
// (1,1) inside the control gives x 6, y 6.
bool DialogControl::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        QWidget* w = qobject_cast<QWidget*>(watched);
        // A disabled control takes no clicks.
        if (me->button() != Qt::LeftButton || !w || !widget_->isEnabled() ||
            !w->rect().contains(me->position().toPoint()))
            return false;
        EventDetail d;
        const QPoint at = w->mapTo(widget_->window(), me->position().toPoint());
        const QPoint own = widget_->mapFrom(widget_->window(), at);
        d.x = own.x();
        d.y = own.y();
        // Images fire Click then MouseUp, shapes only MouseUp, trees only for a release on a
        // watched object other than the tree itself, and classes not listed fire nothing.
        switch (class_) {
        case C::Label:
        case C::StaticText:
        case C::GroupBox:
        case C::Panel:
            Fire(E::Click, d);
            break;
        case C::Image:
            Fire(E::Click, d);
            Fire(E::MouseUp, d);
            break;
        case C::Shape:
            Fire(E::MouseUp, d);
            break;
        case C::TreeView:
            if (watched != widget_) Fire(E::MouseUp, d); // the viewport's release
            break;
        default:
            break;
        }
    } else if (type == QEvent::KeyRelease && watched == widget_) {
        if (class_ == C::MaskEdit || class_ == C::Edit || class_ == C::TreeView) {
            EventDetail d;
            d.key = static_cast<QKeyEvent*>(event)->key();
            Fire(E::KeyUp, d);
        }
    }
    return false;
}

// loading is cleared first so the Write below applies the held ItemIndex at once; applyLabelSize
// runs here when all size-related properties are known.
void DialogControl::EndLoading() {
    state_->loading = false;
    applyLabelSize();
    if (state_->itemIndex) Write("ItemIndex", std::to_string(*state_->itemIndex));
    state_->itemIndex.reset();
}

// An image widget takes the picture and is resized to it under AutoSize; an RzFormShape only keeps
// it; a button uses it as icon only for Glyph.Data and Bitmaps.Up and ignores other pictures.
void DialogControl::setPicture(const QImage& image, const std::string& property) {
    if (auto* iw = dynamic_cast<ImageWidget*>(widget_)) {
        iw->image = image;
        if (state_->autoSize && !image.isNull()) iw->resize(image.size());
        iw->update();
    } else if (class_ == C::RzFormShape) {
        state_->picture = image;
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget_)) {
        if (property == "GLYPH.DATA" || property == "BITMAPS.UP") {
            QImage glyph = image;
            // A glyph strip holds NumGlyphs pictures side by side; the first is the normal one.
            const auto n = state_->stored.find("NUMGLYPHS");
            // Example: a 64-pixel strip with NumGlyphs 4 gives a 16-pixel glyph; a missing or
            // non-numeric NumGlyphs counts as 1. NumGlyphs must be loaded before the glyph for the
            // cut to happen.
            const int count = n != state_->stored.end() ? toInt(n->second).value_or(1) : 1;
            if (count > 1 && glyph.width() >= count)
                glyph = glyph.copy(0, 0, glyph.width() / count, glyph.height());
            // The bottom-left pixel of a bitmap glyph is its transparent colour.
            if (!glyph.hasAlphaChannel() && !glyph.isNull()) {
                // Every pixel equal to that key colour becomes fully transparent after conversion
                // to ARGB32.
                const QRgb key = glyph.pixel(0, glyph.height() - 1);
                glyph = glyph.convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < glyph.height(); ++y)
                    for (int x = 0; x < glyph.width(); ++x)
                        if (glyph.pixel(x, y) == key) glyph.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
            b->setIcon(QIcon(QPixmap::fromImage(glyph)));
            b->setIconSize(glyph.size());
        }
    }
}

// ---- reading and writing by name

std::optional<std::string> DialogControl::readCommon(const std::string& p, bool& handled) const {
    // handled tells the caller whether this function owns the property, since a nullopt result
    // alone cannot say so.
    handled = true;
    if (p == "NAME") return name_;
    if (p == "TAG") return std::to_string(Tag);
    if (p == "HINT") return Hint;
    // A control without a widget keeps Left and Top as stored text, reading "0" when never
    // written; nothing else is common to it.
    if (!widget_) {
        if (p == "LEFT" || p == "TOP") {
            auto it = state_->stored.find(p);
            return it == state_->stored.end() ? "0" : it->second;
        }
        handled = false;
        return std::nullopt;
    }
    if (p == "LEFT") return std::to_string(widget_->x());
    if (p == "TOP") return std::to_string(widget_->y());
    if (p == "WIDTH") return std::to_string(widget_->width());
    if (p == "HEIGHT") return std::to_string(widget_->height());
    // A tab sheet reports its tab's flag. Other widgets read True unless hidden explicitly,
    // whatever the state of their parents or window.
    if (p == "VISIBLE") {
        if (class_ == C::TabSheet) return BoolText(state_->tabVisible);
        return BoolText(!widget_->isHidden() ||
                        !widget_->testAttribute(Qt::WA_WState_ExplicitShowHide));
    }
    // Reads WA_ForceDisabled, the widget's own setting, so a control inside a disabled parent
    // still reads True.
    if (p == "ENABLED") return BoolText(!widget_->testAttribute(Qt::WA_ForceDisabled));
    // A negative TabOrder reads as 0.
    if (p == "TABORDER") return std::to_string(std::max(TabOrder, 0));
    if (p == "TABSTOP") return BoolText(widget_->focusPolicy() & Qt::TabFocus);
    if (p == "ALIGN") return enumName(static_cast<int>(Align), kAligns);
    if (p == "COLOR") {
        if (state_->color) return ColorText(*state_->color);
        // With no colour written, edit-like classes report clWindow and the others clBtnFace.
        return isEditLike(class_) ? "clWindow" : "clBtnFace";
    }
    if (p == "CURSOR") {
        const std::string c = enumName(widget_->cursor().shape(), kCursors);
        return c.empty() ? "crDefault" : c;
    }
    handled = false;
    return std::nullopt;
}

// Gives nullopt only for properties the class does not publish; a published property no handler
// knows reads from stored text, or as an empty string when never written. Names match in any case:
// "caption" and "Caption" are the same.
std::optional<std::string> DialogControl::Read(std::string_view property) const {
    const std::string p = upperCase(property);
    if (!Publishes(class_, p)) return std::nullopt;
    bool handled = false;
    if (auto v = readCommon(p, handled); handled) return v;
    if (auto v = readShared(p)) return v;
    std::optional<std::string> v;
    switch (FamilyOf(class_)) {
    case ControlFamily::Text:
        v = readText(p);
        break;
    case ControlFamily::Button:
        v = readButton(p);
        break;
    case ControlFamily::List:
        v = readList(p);
        break;
    case ControlFamily::Range:
        v = readRange(p);
        break;
    case ControlFamily::Frame:
        v = readFrame(p);
        break;
    case ControlFamily::Folder:
        v = readFolder(p);
        break;
    case ControlFamily::Content:
        v = readContent(p);
        break;
    }
    if (v) return v;
    auto it = state_->stored.find(p);
    return it == state_->stored.end() ? std::string() : it->second;
}

// Handles properties whose behaviour depends on the widget kind rather than the family. Text,
// Lines and Items give the same joined lines for multi-line edits and lists, but a combo box
// answers Text with its current text and Lines or Items with its items; ItemIndex -1 means nothing
// selected.
std::optional<std::string> DialogControl::readShared(const std::string& p) const {
    QWidget* w = widget_;
    if (p == "CAPTION") return state_->caption;
    if (p == "TEXT" || p == "LINES" || p == "ITEMS") {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return utf8(e->text());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            return joinLines(splitLines(utf8(m->toPlainText())));
        if (class_ == C::RichEdit)
            return joinLines(splitLines(utf8(static_cast<QTextEdit*>(w)->toPlainText())));
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (p == "TEXT") return utf8(c->currentText());
            return joinLines(Items());
        }
        if (class_ == C::ListBox || class_ == C::CheckListBox || class_ == C::TreeView)
            return joinLines(Items());
    }
    if (p == "ITEMINDEX") {
        if (auto* l = qobject_cast<QListWidget*>(w)) return std::to_string(l->currentRow());
        if (auto* c = qobject_cast<QComboBox*>(w)) return std::to_string(c->currentIndex());
    }
    if (p == "READONLY") {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return BoolText(e->isReadOnly());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return BoolText(m->isReadOnly());
        if (auto* r = qobject_cast<QTextEdit*>(w)) return BoolText(r->isReadOnly());
        // Widgets without a read-only setting report the flag last written.
        return BoolText(state_->readOnly);
    }
    if (p == "MAXLENGTH") {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return std::to_string(e->maxLength() == 32767 ? 0 : e->maxLength());
    }
    if (p == "CHARCASE") return state_->charCase;
    if (p == "MULTISELECT") {
        auto* l = qobject_cast<QListWidget*>(w);
        return BoolText(l->selectionMode() == QAbstractItemView::MultiSelection ||
                        l->selectionMode() == QAbstractItemView::ExtendedSelection);
    }
    if (p == "WORDWRAP") {
        if (auto* l = dynamic_cast<LabelWidget*>(w)) return BoolText(l->Wrapping());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            return BoolText(m->lineWrapMode() != QPlainTextEdit::NoWrap);
        if (auto* r = qobject_cast<QTextEdit*>(w))
            return BoolText(r->lineWrapMode() != QTextEdit::NoWrap);
    }
    if (p == "ALIGNMENT") return enumName(state_->alignment, kAlignments);
    // FlashFrame is left to its family's handler for AutoSize.
    if (p == "AUTOSIZE" && class_ != C::FlashFrame) return BoolText(state_->autoSize);
    return std::nullopt;
}

WriteResult DialogControl::writeCommon(const std::string& p, std::string_view value,
                                       bool& handled) {
    // handled is false when the property belongs to a later handler. A bad number, boolean, colour
    // or name gives BadValue before anything changes.
    handled = true;
    if (p == "NAME") return WriteResult::BadValue; // names are fixed once loaded
    if (p == "TAG") {
        auto v = toInt(value);
        if (!v) return WriteResult::BadValue;
        Tag = *v;
        return WriteResult::Done;
    }
    if (p == "HINT") {
        Hint = value;
        return WriteResult::Done;
    }
    // Left and Top must parse as integers but are stored as given.
    if (!widget_) {
        if (p == "LEFT" || p == "TOP") {
            if (!toInt(value)) return WriteResult::BadValue;
            state_->stored[p] = value;
            return WriteResult::Done;
        }
        handled = false;
        return WriteResult::NotPublished;
    }
    // Negative sizes become 0: Width -5 sets 0. For a tab sheet the value is accepted but not
    // applied.
    if (p == "LEFT" || p == "TOP" || p == "WIDTH" || p == "HEIGHT") {
        auto v = toInt(value);
        if (!v) return WriteResult::BadValue;
        QRect g = widget_->geometry();
        if (p == "LEFT") g.moveLeft(*v);
        if (p == "TOP") g.moveTop(*v);
        if (p == "WIDTH") g.setWidth(std::max(0, *v));
        if (p == "HEIGHT") g.setHeight(std::max(0, *v));
        if (class_ != C::TabSheet) widget_->setGeometry(g); // a sheet fills its page control
        return WriteResult::Done;
    }
    if (p == "VISIBLE" || p == "ENABLED" || p == "TABSTOP") {
        auto v = toBool(value);
        if (!v) return WriteResult::BadValue;
        if (p == "VISIBLE") {
            if (class_ == C::TabSheet) {
                state_->tabVisible = *v;
                state_->tabs->setTabVisible(state_->tabs->indexOf(state_->page), *v);
            } else {
                widget_->setVisible(*v);
            }
        } else if (p == "ENABLED") {
            widget_->setEnabled(*v);
        } else {
            // TabStop False keeps click focus, so the control can still take focus from the mouse
            // but Tab skips it.
            widget_->setFocusPolicy(*v ? Qt::StrongFocus : Qt::ClickFocus);
        }
        return WriteResult::Done;
    }
    if (p == "TABORDER") {
        auto v = toInt(value);
        if (!v) return WriteResult::BadValue;
        TabOrder = *v;
        return WriteResult::Done;
    }
    if (p == "ALIGN") {
        auto v = enumValue(value, kAligns);
        if (!v) return WriteResult::BadValue;
        Align = static_cast<ControlAlign>(*v);
        return WriteResult::Done;
    }
    // The parsed colour is kept even when it gives no valid Qt colour, so Color reads back as
    // written; edit-like controls colour their Base role, others their Window and Button roles
    // with background filling on.
    if (p == "COLOR") {
        auto c = ParseColor(value);
        if (!c) return WriteResult::BadValue;
        state_->color = *c;
        const QColor qc = qtColor(*c);
        if (qc.isValid()) {
            QPalette pal = widget_->palette();
            if (isEditLike(class_)) {
                pal.setColor(QPalette::Base, qc);
            } else {
                pal.setColor(QPalette::Window, qc);
                pal.setColor(QPalette::Button, qc);
                widget_->setAutoFillBackground(true);
            }
            widget_->setPalette(pal);
        }
        return WriteResult::Done;
    }
    if (p == "CURSOR") {
        auto v = enumValue(value, kCursors);
        if (!v) return WriteResult::BadValue;
        widget_->setCursor(static_cast<Qt::CursorShape>(*v));
        return WriteResult::Done;
    }
    handled = false;
    return WriteResult::NotPublished;
}

// Same order as Read. Whatever is published but unhandled is stored, so BadValue comes only from a
// handler that validates and NotPublished only for names the class does not publish.
WriteResult DialogControl::Write(std::string_view property, std::string_view value) {
    const std::string p = upperCase(property);
    if (!Publishes(class_, p)) return WriteResult::NotPublished;
    bool handled = false;
    if (WriteResult r = writeCommon(p, value, handled); handled) return r;
    if (auto r = writeShared(p, value)) return *r;
    std::optional<WriteResult> r;
    switch (FamilyOf(class_)) {
    case ControlFamily::Text:
        r = writeText(p, value);
        break;
    case ControlFamily::Button:
        r = writeButton(p, value);
        break;
    case ControlFamily::List:
        r = writeList(p, value);
        break;
    case ControlFamily::Range:
        r = writeRange(p, value);
        break;
    case ControlFamily::Frame:
        r = writeFrame(p, value);
        break;
    case ControlFamily::Folder:
        r = writeFolder(p, value);
        break;
    case ControlFamily::Content:
        r = writeContent(p, value);
        break;
    }
    if (r) return *r;

    // Everything else the class publishes is kept as text: it changes nothing on screen.
    state_->stored[p] = std::string(value);
    return WriteResult::Done;
}

std::optional<WriteResult> DialogControl::writeShared(const std::string& p,
                                                      std::string_view value) {
    // Returns nullopt to let the family handler try.
    QWidget* w = widget_;
    const std::string v(value);

    // Caption and Text share one setter, which decides by whether the class publishes Caption.
    if (p == "CAPTION") {
        SetCaptionOrText(v);
        return WriteResult::Done;
    }
    if (p == "TEXT") {
        SetCaptionOrText(v);
        return WriteResult::Done;
    }
    if (p == "LINES" || p == "ITEMS") {
        SetItems(splitLines(value));
        return WriteResult::Done;
    }
    // FileListBox is left to its family handler. While loading, the index is only remembered for
    // EndLoading because the items may come later; afterwards it is applied with signals blocked,
    // and -1 also clears a list's selection or a combo box's edit text.
    if (p == "ITEMINDEX" && class_ != C::FileListBox) {
        return WriteInt(value, [&](int n) {
            if (state_->loading) {
                state_->itemIndex = n;
                return;
            }
            const QSignalBlocker block(w);
            if (auto* l = qobject_cast<QListWidget*>(w)) {
                l->setCurrentRow(n);
                if (n < 0) l->clearSelection();
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                c->setCurrentIndex(n);
                if (n < 0) c->setEditText(QString());
            }
        });
    }
    if (p == "READONLY") {
        return WriteBool(value, [&](bool b) {
            state_->readOnly = b;
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(b);
            if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setReadOnly(b);
            if (auto* r = qobject_cast<QTextEdit*>(w)) r->setReadOnly(b);
        });
    }
    // A combo box limits its line edit, if it has one; widgets with no edit keep the number as
    // text.
    if (p == "MAXLENGTH") {
        return WriteInt(value, [&](int n) {
            QLineEdit* e = qobject_cast<QLineEdit*>(w);
            if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
            if (e)
                e->setMaxLength(n > 0 ? n : 32767);
            else
                state_->stored[p] = std::to_string(n);
        });
    }
    // Only the three names are accepted, in any case; the validator is parented to the edit and
    // ecNormal removes it. The name itself is stored as given.
    if (p == "CHARCASE") {
        if (!enumValue(value, {{"ecNormal", 0}, {"ecUpperCase", 1}, {"ecLowerCase", 2}}))
            return WriteResult::BadValue;
        state_->charCase = v;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setValidator(sameText(value, "ecNormal")
                                ? nullptr
                                : new CaseValidator(sameText(value, "ecUpperCase"), e));
        return WriteResult::Done;
    }
    // Both flags are stored so each write can combine them: MultiSelect off gives single
    // selection; on gives extended selection unless ExtendedSelection was written False, then
    // multi selection. Example: MultiSelect True with ExtendedSelection never written gives
    // ExtendedSelection.
    if (p == "MULTISELECT" || p == "EXTENDEDSELECT") {
        return WriteBool(value, [&](bool b) {
            state_->stored[p] = BoolText(b);
            auto* l = static_cast<QListWidget*>(w);
            const bool multi = p == "MULTISELECT" ? b : readBool(state_->stored, "MULTISELECT");
            const bool extended = p == "EXTENDEDSELECT"
                                      ? b
                                      : !state_->stored.count("EXTENDEDSELECT") ||
                                            readBool(state_->stored, "EXTENDEDSELECT");
            l->setSelectionMode(!multi     ? QAbstractItemView::SingleSelection
                                : extended ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::MultiSelection);
        });
    }
    // Labels redo their sizing when wrapping changes; edits wrap at the widget width; other
    // widgets only store the flag.
    if (p == "WORDWRAP") {
        return WriteBool(value, [&](bool b) {
            if (auto* l = dynamic_cast<LabelWidget*>(w)) {
                l->SetWrapping(b);
                applyLabelSize();
            } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
                m->setLineWrapMode(b ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            } else if (auto* r = qobject_cast<QTextEdit*>(w)) {
                r->setLineWrapMode(b ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
            } else {
                state_->stored[p] = BoolText(b);
            }
        });
    }
    // Labels add the vertical position from state_->layout: 0 top, 1 centre, any other value
    // bottom. A button with left alignment gets a right-to-left layout, which in Qt puts its text
    // to the left of the indicator.
    if (p == "ALIGNMENT") {
        auto a = enumValue(value, kAlignments);
        if (!a) return WriteResult::BadValue;
        state_->alignment = *a;
        const Qt::Alignment h = *a == kLeft    ? Qt::AlignLeft
                                : *a == kRight ? Qt::AlignRight
                                               : Qt::AlignHCenter;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const Qt::Alignment vert = state_->layout == 0   ? Qt::AlignTop
                                       : state_->layout == 1 ? Qt::AlignVCenter
                                                             : Qt::AlignBottom;
            l->setAlignment(h | vert);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setAlignment(h);
        } else if (auto* panel = dynamic_cast<PanelWidget*>(w)) {
            panel->alignment = *a;
            panel->update();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setLayoutDirection(*a == kLeft ? Qt::RightToLeft : Qt::LeftToRight);
        }
        return WriteResult::Done;
    }
    // Labels redo their sizing, and an image with a picture is resized to it at once when switched
    // on.
    if (p == "AUTOSIZE" && class_ != C::FlashFrame) {
        return WriteBool(value, [&](bool b) {
            state_->autoSize = b;
            applyLabelSize();
            if (auto* iw = dynamic_cast<ImageWidget*>(w); iw && b && !iw->image.isNull())
                iw->resize(iw->image.size());
        });
    }
    return std::nullopt;
}

// ---- typed access

std::string DialogControl::CaptionOrText() const {
    // Caption is tried first and returned even when empty; an empty result also comes when neither
    // is published.
    if (auto c = Read("Caption")) return *c;
    if (auto t = Read("Text")) return *t;
    return {};
}

// A class publishing Caption keeps the text in state_->caption, which Read returns as written, and
// shows it on its widget kind. Other classes take it as Text after applying CharCase, and an edit
// is changed only when its text differs.
void DialogControl::SetCaptionOrText(const std::string& text) {
    QWidget* w = widget_;
    if (Publishes(class_, "CAPTION")) {
        state_->caption = text;
        if (auto* l = dynamic_cast<LabelWidget*>(w)) {
            // A progress text's two lines are joined by CR alone.
            QString shown = state_->showAccel ? withoutAccelerators(text) : qstr(text);
            l->SetShownText(shown.replace("\r\n", "\n").replace('\r', '\n'));
            applyLabelSize();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(qstr(text));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->setTitle(qstr(text));
        } else if (auto* panel = dynamic_cast<PanelWidget*>(w)) {
            panel->caption = withoutAccelerators(text);
            panel->update();
        } else if (auto* frame = dynamic_cast<FlashFrameView*>(w)) {
            frame->SetCaption(withoutAccelerators(text));
        } else if (class_ == C::TabSheet) {
            state_->tabs->setTabText(state_->tabs->indexOf(state_->page), qstr(text));
        }
        return;
    }
    std::string value = text;
    if (state_->charCase == "ecUpperCase") value = upperCase(value);
    if (state_->charCase == "ecLowerCase") value = lowerCase(value);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != qstr(value)) e->setText(qstr(value));
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QString t = qstr(joinLines(splitLines(value))).replace("\r\n", "\n");
        if (m->toPlainText() != t) m->setPlainText(t);
    } else if (class_ == C::RichEdit) {
        auto* r = static_cast<QTextEdit*>(w);
        const QString t = qstr(joinLines(splitLines(value))).replace("\r\n", "\n");
        if (r->toPlainText() != t) r->setPlainText(t);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // The combo box changes with signals blocked; a non-editable one selects the item matching
        // the text without regard to case, or index -1 when none matches.
        const QSignalBlocker block(c);
        if (c->isEditable()) {
            c->setEditText(qstr(value));
        } else {
            const int i = c->findText(qstr(value), Qt::MatchFixedString);
            c->setCurrentIndex(i);
        }
    } else if (Publishes(class_, "TEXT")) {
        state_->stored["TEXT"] = value;
    }
}

// Widgets with no items and nothing stored under LINES give an empty list.
std::vector<std::string> DialogControl::Items() const {
    std::vector<std::string> items;
    if (auto* l = qobject_cast<QListWidget*>(widget_)) {
        for (int i = 0; i < l->count(); ++i)
            items.push_back(utf8(l->item(i)->text()));
    } else if (auto* c = qobject_cast<QComboBox*>(widget_)) {
        for (int i = 0; i < c->count(); ++i)
            items.push_back(utf8(c->itemText(i)));
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(widget_)) {
        items = splitLines(utf8(m->toPlainText()));
    } else if (class_ == C::RichEdit) {
        items = splitLines(utf8(static_cast<QTextEdit*>(widget_)->toPlainText()));
    } else if (auto* t = qobject_cast<QTreeWidget*>(widget_)) {
        // Depth-first, each node's text after one tab per level.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            // Example: root A with child B gives {"A", "\tB"}, which SetItems turns back into the
            // same tree.
            items.push_back(std::string(size_t(depth), '\t') + utf8(item->text(0)));
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            walk(t->topLevelItem(i), 0);
    } else if (auto it = state_->stored.find("LINES"); it != state_->stored.end()) {
        items = splitLines(it->second);
    }
    return items;
}

// Lists are rebuilt with signals blocked; check list items start unchecked and a sorting list is
// sorted again. A combo box keeps its current text across the rebuild, or reselects the item with
// that text (or none) when not editable. Multi-line edits take the joined lines as their text.
void DialogControl::SetItems(const std::vector<std::string>& items) {
    QWidget* w = widget_;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        const QSignalBlocker block(l);
        l->clear();
        for (const std::string& item : items) {
            auto* li = new QListWidgetItem(qstr(item), l);
            if (class_ == C::CheckListBox) {
                li->setFlags(li->flags() | Qt::ItemIsUserCheckable);
                li->setCheckState(Qt::Unchecked);
            }
        }
        if (l->isSortingEnabled()) l->sortItems();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        const QSignalBlocker block(c);
        const QString text = c->currentText();
        c->clear();
        for (const std::string& item : items)
            c->addItem(qstr(item));
        if (c->isEditable())
            c->setEditText(text);
        else
            c->setCurrentIndex(c->findText(text, Qt::MatchFixedString));
    } else if (qobject_cast<QPlainTextEdit*>(w) || class_ == C::RichEdit) {
        SetCaptionOrText(joinLines(items));
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        // Lines indented by tabs: one tab deeper than the line before makes a child.
        const QSignalBlocker block(t);
        t->clear();
        std::vector<QTreeWidgetItem*> path;
        for (const std::string& line : items) {
            size_t depth = 0;
            while (depth < line.size() && line[depth] == '\t')
                ++depth;
            // Depth is capped at the current path length, so a line is at most one level below the
            // line before. Example: "A", "\tB", "C" makes B a child of A and C a second root.
            depth = std::min(depth, path.size());
            path.resize(depth);
            auto* node = depth == 0 ? new QTreeWidgetItem(t) : new QTreeWidgetItem(path.back());
            node->setText(0, qstr(line.substr(depth)));
            path.push_back(node);
        }
    } else {
        state_->stored["LINES"] = joinLines(items);
    }
}

bool DialogControl::IsPassword() const {
    auto* e = qobject_cast<QLineEdit*>(widget_);
    // Any echo mode other than Normal counts, including NoEcho.
    return e && e->echoMode() != QLineEdit::Normal;
}

// Runs once all controls exist, turning names kept during loading into links; an empty name links
// nothing, a name with no control throws. FocusControl makes the named control a label's buddy,
// Associate ties an up-down to an edit and pushes its position into it, and ActivePage goes
// through Write. Each file or folder link adds a callback so the named control follows this one's
// folder changes, and syncs it once now.
void DialogControl::ResolveReferences(const std::function<DialogControl*(std::string_view)>& find) {
    auto resolve = [&](const std::string& name, const char* what) -> DialogControl* {
        if (name.empty()) return nullptr;
        DialogControl* c = find(name);
        if (!c) throw std::invalid_argument(std::string(what) + " names no control: " + name);
        return c;
    };
    if (DialogControl* c = resolve(state_->focusControl, "FocusControl")) {
        if (auto* l = qobject_cast<QLabel*>(widget_)) l->setBuddy(c->Widget());
    }
    if (DialogControl* c = resolve(state_->associate, "Associate")) {
        auto* u = static_cast<UpDownWidget*>(widget_);
        u->associate = qobject_cast<QLineEdit*>(c->Widget());
        if (!u->associate) throw std::invalid_argument("Associate names no edit: " + c->Name());
        u->setPosition(u->position);
    }
    if (DialogControl* c = resolve(state_->activePage, "ActivePage")) {
        if (c->Class() != C::TabSheet) throw std::invalid_argument("ActivePage names no TTabSheet");
        Write("ActivePage", c->Name());
    }
    // Linked file, folder and shell controls: the named control follows this one.
    for (const char* link :
         {"FILELIST", "DIRLIST", "DIRLABEL", "SHELLLIST", "SHELLCOMBO", "SHELLTREE"}) {
        const auto it = state_->stored.find(link);
        if (it == state_->stored.end()) continue;
        DialogControl* c = resolve(it->second, link);
        if (!c) continue;
        FolderView* target = c->Folders();
        // A folder label is given this control's current folder now and every later one.
        if (std::string(link) == "DIRLABEL") {
            if (!qobject_cast<QLabel*>(c->Widget()))
                throw std::invalid_argument("DirLabel names no label: " + c->Name());
            Folders()->FolderChanged.push_back(
                [c](const std::string& f) { c->SetCaptionOrText(f); });
            c->SetCaptionOrText(Folders()->Folder());
        } else if (auto* filter = dynamic_cast<FilterComboView*>(widget_)) {
            auto* files = dynamic_cast<FileListView*>(c->Widget());
            if (!files) throw std::invalid_argument("FileList names no file list: " + c->Name());
            filter->MaskChanged.push_back([files](const std::string& m) { files->SetMask(m); });
            files->SetMask(filter->Mask());
        } else {
            if (!target)
                throw std::invalid_argument(std::string(link) +
                                            " names no file or folder control: " + c->Name());
            Folders()->FolderChanged.push_back([target](const std::string& f) { target->GoTo(f); });
            // An empty current folder is not pushed, so the target keeps its own starting folder.
            if (!Folders()->Folder().empty()) target->GoTo(Folders()->Folder());
        }
    }
}

// ---- loading

void DialogControl::Load(const FormProperty& property, const std::string& folderHost) {
    // Loads one property read from a dialog file and throws invalid_argument naming the property
    // for anything unknown or malformed. folderHost is stored on every call and used to find a
    // picture file by name.
    const std::string p = upperCase(property.name);
    const FormValue& v = property.value;
    state_->folderHost = folderHost;
    auto bad = [&](const std::string& why) {
        throw std::invalid_argument(why + " for " + property.name);
    };

    // Font sub-properties edit a copy of the widget's font, set back after the branch; Font.Color
    // goes to the palette's text roles instead.
    if (p.rfind("FONT.", 0) == 0) {
        if (!widget_) bad("no font");
        QFont f = widget_->font();
        if (p == "FONT.NAME")
            f.setFamily(FontFamilyFor(v.asText()));
        else if (p == "FONT.HEIGHT" || p == "FONT.SIZE") {
            if (v.kind != FormValue::Kind::Integer) bad("a number is needed");
            // A negative height is the character height in pixels; a size is in points.
            if (p == "FONT.SIZE")
                f.setPointSize(std::max<int>(1, int(v.integer)));
            else
                f.setPixelSize(std::max<int>(1, int(v.integer < 0 ? -v.integer : v.integer)));
        } else if (p == "FONT.STYLE") {
            if (v.kind != FormValue::Kind::Set) bad("a set is needed");
            for (const std::string& st : v.identifiers)
                if (!ApplyFontStyle(f, st)) bad("an unknown font style " + st);
        } else if (p == "FONT.COLOR") {
            auto c = ParseColor(v.asText());
            if (!c) bad("an unknown colour");
            QPalette pal = widget_->palette();
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                pal.setColor(role, qtColor(*c));
            widget_->setPalette(pal);
        } else {
            throw std::invalid_argument("unknown property " + property.name);
        }
        widget_->setFont(f);
        return;
    }
    // The base name before the dot must be published by the class, and the value must be binary
    // data that decodes to an image.
    if (p == "PICTURE.DATA" || p == "GLYPH.DATA" || p.rfind("BITMAPS.", 0) == 0) {
        const std::string base = p.substr(0, p.find('.'));
        if (!Publishes(class_, base))
            throw std::invalid_argument("unknown property " + property.name);
        if (v.kind != FormValue::Kind::Binary) bad("binary data is needed");
        const QImage image = DecodePictureData(v.text);
        if (image.isNull()) bad("no picture that can be read");
        setPicture(image, p);
        return;
    }
    if (p == "PICTURE.FILENAME") {
        if (!Publishes(class_, "PICTURE"))
            throw std::invalid_argument("unknown property " + property.name);
        const std::string name = v.asText();
        // An empty file name loads an empty image, which is rejected below.
        QImage image(qstr(name.empty() ? name : dialogFileHost(folderHost, name)));
        if (image.isNull()) bad("no picture at " + v.asText());
        setPicture(image, p);
        return;
    }
    if (p == "BRUSH.COLOR" || p == "PEN.COLOR") {
        // Brush and pen colours apply only to shapes and must parse as colours.
        if (class_ != C::Shape) throw std::invalid_argument("unknown property " + property.name);
        auto c = ParseColor(v.asText());
        if (!c) bad("an unknown colour");
        (p == "BRUSH.COLOR" ? static_cast<ShapeWidget*>(widget_)->brushColor
                            : static_cast<ShapeWidget*>(widget_)->penColor) = *c;
        return;
    }
    if (p == "BRUSH.STYLE" || p == "PEN.STYLE" || p == "PEN.WIDTH") {
        if (class_ != C::Shape) throw std::invalid_argument("unknown property " + property.name);
        auto* sw = static_cast<ShapeWidget*>(widget_);
        // A negative pen width becomes 0; style names are kept without checking.
        if (p == "PEN.WIDTH")
            sw->penWidth = std::max(0, int(v.integer));
        else
            (p == "BRUSH.STYLE" ? sw->brushStyle : sw->penStyle) = v.asText();
        return;
    }
    if (p == "ITEMS.STRINGS" || p == "LINES.STRINGS") {
        const std::string base = p.substr(0, p.find('.'));
        if (!Publishes(class_, base))
            throw std::invalid_argument("unknown property " + property.name);
        if (v.kind != FormValue::Kind::List) bad("a list of strings is needed");
        SetItems(v.lines());
        return;
    }
    // Any other dotted name is unknown; lists, collections and binary values are accepted only by
    // the branches above.
    if (p.find('.') != std::string::npos)
        throw std::invalid_argument("unknown property " + property.name);
    if (v.kind == FormValue::Kind::List || v.kind == FormValue::Kind::Collection ||
        v.kind == FormValue::Kind::Binary)
        bad("a plain value is needed");
    std::string text = v.asText();
    // A string holding a single NUL character is written as the text "#0".
    if (p == "PASSWORDCHAR" && v.kind == FormValue::Kind::String && text == std::string(1, '\0'))
        text = "#0";
    // Write's three results become a return, an unknown-property error and an invalid-value error.
    switch (Write(property.name, text)) {
    case WriteResult::Done:
        return;
    case WriteResult::NotPublished:
        throw std::invalid_argument("unknown property " + property.name);
    case WriteResult::BadValue:
        bad("an invalid value " + text);
    }
}

} // namespace kst
