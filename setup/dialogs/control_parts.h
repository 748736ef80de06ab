// What the files of the control families share, inside the dialogs folder: the class table, the
// state every control keeps beside its widget, the conversions of property texts, and the painted
// widgets that the control itself (not only its family) reaches.
//
// A control's widget is built, and the properties only its family has are read and written, in
// the family's own file: text_controls.cpp (labels, static texts, edits, memos, rich edits),
// button_controls.cpp (buttons, check boxes, radio buttons), list_controls.cpp (lists, check
// lists, combo boxes, trees), range_controls.cpp (progress bars, gauges, track bars, up-downs),
// frame_controls.cpp (group boxes, panels, bevels, images, shapes, page controls, tab sheets,
// animations, form shapes), folder_controls.cpp (the file, folder and shell controls) and
// content_controls.cpp (HTML viewers, billboards, the glass holder). dialog_controls.cpp holds
// the rest: the properties every control or several families share, events, loading.
#pragma once

#include "dialogs/dialog_controls.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFontMetrics;
class QLineEdit;
class QMovie;
class QTabWidget;
class QToolButton;

namespace kst {

// ---- classes

/// The families of control classes, each in its own file.
enum class ControlFamily { Text, Button, List, Range, Frame, Folder, Content };

/// The family of a class.
ControlFamily FamilyOf(ControlClass cls);

/// One class: its name, the properties it publishes beyond the common ones, its events.
struct ClassSpec {
    ControlClass cls;
    const char* name;
    std::vector<const char*> properties;
    std::vector<ControlEvent> events;
};
/// A class's name, the properties it publishes and its events.
const ClassSpec& SpecOf(ControlClass cls);
/// Whether the class publishes the property (its name upper-cased).
bool Publishes(ControlClass cls, const std::string& upper);

/// Text alignments (Alignment).
constexpr int kLeft = 0, kRight = 1, kCenter = 2;

// ---- the state beside the widget

struct DialogControl::State {
    std::string caption;                       ///< the caption as set (with its "&" marks)
    std::optional<std::int32_t> color;         ///< set by the file or a rule
    std::map<std::string, std::string> stored; ///< upper-cased name -> text of passive properties
    bool autoSize = false;
    bool showAccel = true;
    int alignment = kLeft;
    int layout = 0;
    std::string focusControl;
    std::string associate;
    std::string activePage;
    std::string passwordChar;
    std::string editMask;
    std::string charCase = "ecNormal";
    std::string comboStyle = "csDropDown";
    std::string fileName;   ///< animation file, as written
    std::string folderHost; ///< the dialog's folder, for the animation file
    bool active = false;
    int repetitions = 0;
    bool readOnly = false; ///< memo and tree view
    std::unique_ptr<QMovie> movie;
    QWidget* page = nullptr;    ///< a tab sheet's page
    QTabWidget* tabs = nullptr; ///< a tab sheet's page control
    bool tabVisible = true;
    QImage picture;               ///< a form shape's picture
    bool loading = true;          ///< sizes and item positions wait for the whole file
    std::optional<int> itemIndex; ///< an ItemIndex read before the items
};

// ---- property texts

std::optional<int> toInt(std::string_view s);
std::optional<bool> toBool(std::string_view s);
/// The lines of a text (CR LF or LF); a final line break ends the last line.
std::vector<std::string> splitLines(std::string_view text);
/// Lines joined by CR LF.
std::string joinLines(const std::vector<std::string>& lines);
/// Whether a stored passive property reads "True".
bool readBool(const std::map<std::string, std::string>& stored, const std::string& key);

/// A text as Qt holds it, and back (UTF-8 both ways).
QString qstr(std::string_view text);
std::string utf8(const QString& text);
/// A caption as a label shows it: "&x" marks a mnemonic (not shown), "&&" is one "&".
QString withoutAccelerators(const std::string& caption);

struct NamedValue {
    const char* name;
    int value;
};
/// The value of an identifier of the table, compared without regard to case.
std::optional<int> enumValue(std::string_view text, std::initializer_list<NamedValue> table);
/// The identifier of a value of the table; empty when none.
std::string enumName(int value, std::initializer_list<NamedValue> table);

/// Writes a Boolean property text through `apply`; BadValue when it is neither True nor False.
template <class Apply> WriteResult WriteBool(std::string_view value, Apply&& apply) {
    const auto b = toBool(value);
    if (!b) return WriteResult::BadValue;
    apply(*b);
    return WriteResult::Done;
}
/// Writes an integer property text through `apply`; BadValue when it is no whole number.
template <class Apply> WriteResult WriteInt(std::string_view value, Apply&& apply) {
    const auto n = toInt(value);
    if (!n) return WriteResult::BadValue;
    apply(*n);
    return WriteResult::Done;
}

/// The Qt colour of a colour value; invalid for clNone and clDefault.
QColor qtColor(std::int32_t c);
/// The classes whose colour is the window colour of an edit (clWindow), not the face colour.
bool isEditLike(ControlClass cls);

/// The host path of a file that a dialog file names: a relative name lies in the dialog's folder
/// (a host path), any other goes through the machine's mapping. Empty for a Windows path that
/// leads outside its drive, which no picture or animation is read from.
std::string dialogFileHost(const std::string& folderHost, const std::string& name);

// ---- painted widgets the control reaches beyond its family

/// The lines of a plain text ("\n" starts a paragraph) as a label of `width` pixels shows them
/// under `metrics`: each paragraph broken at blanks, as the system breaks a label's words, and
/// never inside a word that fits a line ("C:\Program" stays whole). A word wider than the whole
/// line is broken rather than cut off: after a backslash where one lets the line fit (a path
/// breaks after one of its folders), else after the last character that fits. The blanks at a
/// break go; a paragraph's leading blanks stay.
QStringList BreakIntoLines(const QString& text, const QFontMetrics& metrics, int width);

/// A label or static text: its text on one line, or, wrapping, in the lines BreakIntoLines gives
/// for its width, which follow the width and the font as they change.
class LabelWidget : public QLabel {
  public:
    using QLabel::QLabel;
    /// The text the label shows (plain text, "\n" between paragraphs).
    void SetShownText(const QString& text);
    void SetWrapping(bool wrap);
    bool Wrapping() const { return wrap_; }
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void relayout();
    QString text_;
    bool wrap_ = false;
};

/// A panel: a frame with its caption drawn in the middle.
class PanelWidget : public QFrame {
  public:
    using QFrame::QFrame;
    QString caption;
    int alignment = kCenter;

  protected:
    void paintEvent(QPaintEvent* e) override;
};

/// A shape: rectangle, square, rounded, ellipse or circle, with brush and pen.
class ShapeWidget : public QWidget {
  public:
    using QWidget::QWidget;
    std::string shape = "stRectangle";
    std::int32_t brushColor = 0xFFFFFF, penColor = 0;
    std::string brushStyle = "bsSolid", penStyle = "psSolid";
    int penWidth = 1;

  protected:
    void paintEvent(QPaintEvent*) override;
};

/// An image: the picture stretched, centred or at the top left.
class ImageWidget : public QWidget {
  public:
    using QWidget::QWidget;
    QImage image;
    bool stretch = false, center = false, proportional = false;

  protected:
    void paintEvent(QPaintEvent*) override;
};

/// Two small arrow buttons that step a position and show it in the associated edit.
class UpDownWidget : public QWidget {
  public:
    explicit UpDownWidget(QWidget* parent);
    int min = 0, max = 100, position = 0, increment = 1;
    bool wrap = false, horizontal = false;
    QLineEdit* associate = nullptr;

    void setPosition(int p);

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void step(int direction);
    QToolButton* up;
    QToolButton* down;
};

} // namespace kst
