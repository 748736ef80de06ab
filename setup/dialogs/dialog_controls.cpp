// The control kinds of the dialog files and their Qt stand-ins (see dialog_controls.h).
#include "dialogs/dialog_controls.h"

#include "dialogs/content_controls.h"
#include "dialogs/folder_controls.h"
#include "dialogs/form_pictures.h"
#include "machine/machine.h"
#include "system/file_system.h"
#include "text/text_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace kst {

// ---------------------------------------------------------------------------------------------
// Class, event and handler tables

namespace {

// The host path of a file that a dialog file names: a relative name lies in the dialog's folder
// (a host path), any other goes through the machine's mapping. Empty for a Windows path that
// leads outside its drive, which no picture or animation is read from.
std::string dialogFileHost(const std::string& folderHost, const std::string& name) {
    const bool relative =
        !name.empty() && name[0] != '/' && name[0] != '\\' && !(name.size() >= 2 && name[1] == ':');
    try {
        if (!relative) return toHostPath(name).string();
        namespace fs = std::filesystem;
        const fs::path folder = folderHost.empty() ? fs::current_path() : fs::absolute(folderHost);
        return toHostPath(folder.string() + "\\" + name).string();
    } catch (const bvs::machine::PathOutsideDrive&) {
        return {};
    }
}

using C = ControlClass;
using E = ControlEvent;

struct ClassSpec {
    C cls;
    const char* name;
    std::vector<const char*> properties; ///< published beyond the common ones
    std::vector<E> events;
};

const std::vector<ClassSpec>& classSpecs() {
    static const std::vector<ClassSpec> specs = {
        {C::Label,
         "TLabel",
         {"Caption", "Alignment", "WordWrap", "AutoSize", "Transparent", "Layout", "FocusControl",
          "ShowAccelChar"},
         {E::Click}},
        {C::Edit,
         "TEdit",
         {"Text", "MaxLength", "PasswordChar", "ReadOnly", "CharCase", "AutoSize", "AutoSelect",
          "BorderStyle"},
         {E::Change, E::KeyUp}},
        {C::MaskEdit,
         "TMaskEdit",
         {"EditMask", "Text", "MaxLength", "PasswordChar", "ReadOnly", "CharCase", "AutoSize",
          "AutoSelect", "BorderStyle"},
         {E::Change, E::KeyUp}},
        {C::Memo,
         "TMemo",
         {"Text", "Lines", "ReadOnly", "ScrollBars", "WordWrap", "MaxLength", "Alignment",
          "BorderStyle", "WantReturns", "WantTabs"},
         {E::Change}},
        {C::RichEdit,
         "TRichEdit",
         {"Text", "Lines", "ReadOnly", "PlainText", "ScrollBars", "WordWrap", "MaxLength",
          "BorderStyle", "WantReturns", "WantTabs"},
         {E::Change}},
        {C::Button, "TButton", {"Caption", "Default", "Cancel", "WordWrap"}, {E::Click}},
        {C::BitBtn,
         "TBitBtn",
         {"Caption", "Default", "Cancel", "Kind", "Glyph", "NumGlyphs", "Layout", "Margin",
          "Spacing", "WordWrap"},
         {E::Click}},
        {C::SpeedButton,
         "TSpeedButton",
         {"Caption", "Glyph", "NumGlyphs", "Flat", "Layout", "Margin", "Spacing", "GroupIndex",
          "Down", "AllowAllUp", "Transparent"},
         {E::Click}},
        {C::RzBmpButton, "TRzBmpButton", {"Caption", "Bitmaps", "Default", "Cancel"}, {E::Click}},
        {C::CheckBox,
         "TRzCheckBox",
         {"Caption", "Checked", "State", "Alignment", "AllowGrayed", "WordWrap", "Transparent"},
         {E::Click}},
        {C::RadioButton,
         "TRzRadioButton",
         {"Caption", "Checked", "Alignment", "WordWrap", "Transparent"},
         {E::Click}},
        {C::ListBox,
         "TListBox",
         {"Items", "ItemIndex", "MultiSelect", "ExtendedSelect", "Sorted", "ItemHeight", "Columns",
          "BorderStyle"},
         {E::Click}},
        {C::CheckListBox,
         "TCheckListBox",
         {"Items", "ItemIndex", "Sorted", "ItemHeight", "AllowGrayed", "BorderStyle", "Flat"},
         {E::Click, E::ClickCheck}},
        {C::ComboBox,
         "TComboBox",
         {"Items", "ItemIndex", "Style", "Text", "Sorted", "MaxLength", "DropDownCount", "CharCase",
          "ItemHeight"},
         {E::Change, E::Click}},
        {C::GroupBox, "TGroupBox", {"Caption", "ParentBackground"}, {E::Click}},
        {C::Panel,
         "TPanel",
         {"Caption", "Alignment", "BevelInner", "BevelOuter", "BevelWidth", "BorderStyle",
          "BorderWidth", "ParentBackground"},
         {E::Click}},
        {C::Bevel, "TBevel", {"Shape", "Style"}, {}},
        {C::Image,
         "TImage",
         {"Picture", "Stretch", "Center", "Proportional", "AutoSize", "Transparent"},
         {E::Click, E::MouseUp}},
        {C::Shape, "TShape", {"Shape", "Brush", "Pen"}, {E::MouseUp}},
        {C::StaticText,
         "TStaticText",
         {"Caption", "Alignment", "BorderStyle", "AutoSize", "Transparent", "ShowAccelChar",
          "FocusControl"},
         {E::Click}},
        {C::ProgressBar,
         "TProgressBar",
         {"Min", "Max", "Position", "Smooth", "Step", "Orientation"},
         {}},
        {C::Gauge,
         "TGauge",
         {"MinValue", "MaxValue", "Progress", "Kind", "ForeColor", "BackColor", "ShowText",
          "BorderStyle"},
         {}},
        {C::TrackBar,
         "TTrackBar",
         {"Min", "Max", "Position", "Orientation", "Frequency", "TickStyle", "TickMarks",
          "LineSize", "PageSize"},
         {E::Change}},
        {C::UpDown,
         "TUpDown",
         {"Min", "Max", "Position", "Increment", "Associate", "Orientation", "Wrap", "ArrowKeys",
          "Thousands", "AlignButton"},
         {}},
        {C::PageControl,
         "TPageControl",
         {"ActivePage", "TabIndex", "MultiLine", "TabPosition"},
         {}},
        {C::TabSheet, "TTabSheet", {"Caption", "TabVisible"}, {}},
        {C::Animate,
         "TAnimate",
         {"FileName", "Active", "Repetitions", "Center", "Transparent"},
         {}},
        {C::TreeView,
         "TTreeView",
         {"Items", "ReadOnly", "ShowLines", "ShowRoot", "ShowButtons", "HideSelection", "Indent",
          "AutoExpand", "RowSelect", "BorderStyle"},
         {E::Change, E::MouseUp, E::KeyUp}},
        {C::HTMLViewer,
         "THTMLViewer",
         {"DefFontName", "DefFontSize", "DefFontColor", "DefBackground", "BorderStyle",
          "ScrollBars"},
         {E::HotSpotClick, E::MetaRefresh}},
        {C::FileListBox,
         "TFileListBox",
         {"Directory", "Mask", "FileEdit", "ShowGlyphs", "FileType", "MultiSelect", "ItemIndex"},
         {E::Change}},
        {C::DirectoryListBox,
         "TDirectoryListBox",
         {"Directory", "FileList", "DirLabel"},
         {E::Change}},
        {C::DriveComboBox, "TDriveComboBox", {"Drive", "DirList", "TextCase"}, {E::Change}},
        {C::FilterComboBox, "TFilterComboBox", {"Filter", "FileList"}, {E::Change}},
        {C::PTShellTree,
         "TPTShellTree",
         {"Path", "ShellList", "ShellCombo", "HideSelection"},
         {E::Change}},
        {C::PTShellList, "TPTShellList", {"Path", "ViewStyle", "HideSelection"}, {E::Change}},
        {C::PTShellCombo, "TPTShellCombo", {"Path", "ShellTree"}, {E::Change}},
        {C::FlashFrame,
         "TFlashFrame",
         {"Caption", "AutoSize", "AutoRegisterFlash", "AutoScale", "Loop"},
         {}},
        {C::RzFormShape, "TRzFormShape", {"Picture"}, {}},
        {C::VistaGlass,
         "TVistaGlass",
         {"GlassTop", "GlassBottom", "GlassLeft", "GlassRight", "GlassEnabled", "SheetofGlass"},
         {}},
    };
    return specs;
}

const ClassSpec& specOf(C cls) {
    return classSpecs()[static_cast<size_t>(cls)];
}

/// Properties of every visible control.
constexpr std::array kCommonProperties = {"Name",    "Left",  "Top",     "Width",   "Height",
                                          "Tag",     "Hint",  "Visible", "Enabled", "TabOrder",
                                          "TabStop", "Align", "Color",   "Cursor"};
/// Properties of the non-visual glass holder.
constexpr std::array kNonVisualProperties = {"Name", "Left", "Top", "Tag"};

constexpr std::array kHandlerNames = {
    "",
    "Label1Click",
    "Button1Click",
    "BitBtn1Click",
    "SpeedButton1Click",
    "Image1Click",
    "Shape1MouseUp",
    "RzBmpButton1Click",
    "Edit1Change",
    "MaskEdit1Change",
    "MaskEdit1KeyUp",
    "Memo1Change",
    "RichEdit1Change",
    "CheckBox1Click",
    "RadioButton1Click",
    "ListBox1Click",
    "ComboBox1Click",
    "ComboBox1Change",
    "TrackBar1Change",
    "CheckListBox1Click",
    "CheckListBox1ClickCheck",
    "TreeView1Change",
    "TreeView1MouseUp",
    "TreeView1KeyUp",
    "FileListBox1Change",
    "DirectoryListBox1Change",
    "DriveComboBox1Change",
    "PTShellTree1Change",
    "PTShellList1Change",
    "PTShellCombo1Change",
    "htmlLite1HotSpotClick",
    "htmlLite1MetaRefresh",
    "Timer1Timer",
    "MetaTimerTimer",
    "FormCreate",
    "FormShow",
    "FormCloseQuery",
    "FormDestroy",
};

/// The bookkeeping of the form designer: accepted in any object and ignored.
constexpr std::array kIgnoredProperties = {
    "Anchors",      "DesignSize", "OldCreateOrder", "PixelsPerInch",  "TextHeight",
    "Font.Charset", "ParentFont", "ParentColor",    "DoubleBuffered", "Ctl3D",
    "ParentCtl3D",  "ShowHint",   "ParentShowHint",
};

bool publishes(C cls, const std::string& upper) {
    if (cls == C::VistaGlass) {
        for (const char* p : kNonVisualProperties)
            if (upperCase(p) == upper) return true;
    } else {
        for (const char* p : kCommonProperties)
            if (upperCase(p) == upper) return true;
    }
    for (const char* p : specOf(cls).properties)
        if (upperCase(p) == upper) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Value helpers

std::optional<int> toInt(std::string_view s) {
    int v = 0;
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<bool> toBool(std::string_view s) {
    if (sameText(s, "True")) return true;
    if (sameText(s, "False")) return false;
    return std::nullopt;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line(
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
        if (start == text.size()) break; // a final line break ends the last line
    }
    return lines;
}

bool readBool(const std::map<std::string, std::string>& stored, const std::string& key) {
    auto it = stored.find(key);
    return it != stored.end() && it->second == "True";
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i)
        s += (i ? "\r\n" : "") + lines[i];
    return s;
}

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string s(const QString& text) {
    return text.toStdString();
}

/// A caption as a label shows it: "&x" marks a mnemonic (not shown), "&&" is one "&".
QString withoutAccelerators(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return q(out);
}

struct NamedValue {
    const char* name;
    int value;
};

std::optional<int> enumValue(std::string_view text, std::initializer_list<NamedValue> table) {
    for (const auto& nv : table)
        if (sameText(text, nv.name)) return nv.value;
    return std::nullopt;
}
std::string enumName(int value, std::initializer_list<NamedValue> table) {
    for (const auto& nv : table)
        if (nv.value == value) return nv.name;
    return {};
}

// Alignment and layout of texts.
constexpr int kLeft = 0, kRight = 1, kCenter = 2;
const std::initializer_list<NamedValue> kAlignments = {
    {"taLeftJustify", kLeft}, {"taRightJustify", kRight}, {"taCenter", kCenter}};
const std::initializer_list<NamedValue> kLayouts = {{"tlTop", 0}, {"tlCenter", 1}, {"tlBottom", 2}};
const std::initializer_list<NamedValue> kAligns = {{"alNone", 0}, {"alTop", 1},   {"alBottom", 2},
                                                   {"alLeft", 3}, {"alRight", 4}, {"alClient", 5}};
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

// Colours: system colours are 0xFF000000 plus the index of the colour in the system's table.
constexpr std::int32_t sys(int index) {
    return static_cast<std::int32_t>(0xFF000000u | static_cast<unsigned>(index));
}
struct NamedColor {
    const char* name;
    std::int32_t value;
};
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},        {"clMaroon", 0x000080},
    {"clGreen", 0x008000},        {"clOlive", 0x008080},
    {"clNavy", 0x800000},         {"clPurple", 0x800080},
    {"clTeal", 0x808000},         {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},       {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},         {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},         {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},         {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},   {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},        {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},       {"clDefault", 0x20000000},
    {"clScrollBar", sys(0)},      {"clBackground", sys(1)},
    {"clActiveCaption", sys(2)},  {"clInactiveCaption", sys(3)},
    {"clMenu", sys(4)},           {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},    {"clMenuText", sys(7)},
    {"clWindowText", sys(8)},     {"clCaptionText", sys(9)},
    {"clActiveBorder", sys(10)},  {"clInactiveBorder", sys(11)},
    {"clAppWorkSpace", sys(12)},  {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)}, {"clBtnFace", sys(15)},
    {"clBtnShadow", sys(16)},     {"clGrayText", sys(17)},
    {"clBtnText", sys(18)},       {"clInactiveCaptionText", sys(19)},
    {"clBtnHighlight", sys(20)},  {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},       {"clInfoText", sys(23)},
    {"clInfoBk", sys(24)},
};

/// The Qt colour of a colour value; invalid for clNone and clDefault.
QColor qtColor(std::int32_t c) {
    if (c == 0x1FFFFFFF || c == 0x20000000) return {};
    const auto u = static_cast<std::uint32_t>(c);
    if ((u & 0xFF000000u) == 0xFF000000u) {
        const QPalette p = QApplication::palette();
        switch (u & 0xFF) {
        case 5:
            return p.color(QPalette::Base);
        case 8:
        case 7:
        case 9:
        case 18:
            return p.color(QPalette::WindowText);
        case 13:
            return p.color(QPalette::Highlight);
        case 14:
            return p.color(QPalette::HighlightedText);
        case 16:
            return p.color(QPalette::Dark);
        case 17:
            return p.color(QPalette::PlaceholderText);
        case 20:
            return p.color(QPalette::Light);
        case 23:
            return p.color(QPalette::ToolTipText);
        case 24:
            return p.color(QPalette::ToolTipBase);
        default:
            return p.color(QPalette::Window);
        }
    }
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

bool isEditLike(C cls) {
    return cls == C::Edit || cls == C::MaskEdit || cls == C::Memo || cls == C::ListBox ||
           cls == C::CheckListBox || cls == C::ComboBox || cls == C::TreeView;
}

/// Converts a Windows edit mask ("!99/99/0000;1;_") to a Qt input mask.
QString inputMaskFrom(const std::string& editMask) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i <= editMask.size(); ++i) {
        if (i == editMask.size() || (editMask[i] == ';' && (i == 0 || editMask[i - 1] != '\\'))) {
            fields.push_back(editMask.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string mask;
    for (size_t i = 0; i < fields[0].size(); ++i) {
        const char c = fields[0][i];
        switch (c) {
        case '0':
            mask += '9';
            break; // a required digit
        case '9':
            mask += '0';
            break; // an optional digit
        case 'L':
            mask += 'A';
            break;
        case 'l':
            mask += 'a';
            break;
        case 'A':
            mask += 'N';
            break;
        case 'a':
            mask += 'n';
            break;
        case 'C':
            mask += 'X';
            break;
        case 'c':
            mask += 'x';
            break;
        case '!':
            break; // leading blanks are not kept: no Qt counterpart
        case '\\':
            mask += '\\';
            if (i + 1 < fields[0].size()) mask += fields[0][++i];
            break;
        default:
            mask += c;
        }
    }
    if (fields.size() >= 3 && !fields[2].empty())
        mask += ";" + fields[2].substr(0, 1);
    else
        mask += ";_";
    return q(mask);
}

// ---------------------------------------------------------------------------------------------
// Painted widgets

/// A panel: a frame with its caption drawn in the middle.
class PanelWidget : public QFrame {
  public:
    using QFrame::QFrame;
    QString caption;
    int alignment = kCenter;

  protected:
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        if (caption.isEmpty()) return;
        QPainter p(this);
        const int h = alignment == kLeft    ? Qt::AlignLeft
                      : alignment == kRight ? Qt::AlignRight
                                            : Qt::AlignHCenter;
        p.drawText(contentsRect().adjusted(2, 0, -2, 0), h | Qt::AlignVCenter, caption);
    }
};

/// A bevel: a box, a frame or one line, lowered or raised.
class BevelWidget : public QWidget {
  public:
    using QWidget::QWidget;
    std::string shape = "bsBox", style = "bsLowered";

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        const QColor dark = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
        const bool lowered = style != "bsRaised";
        const QColor first = lowered ? dark : light, second = lowered ? light : dark;
        const int w = width() - 1, h = height() - 1;
        auto line = [&](int x1, int y1, int x2, int y2, const QColor& c) {
            p.setPen(c);
            p.drawLine(x1, y1, x2, y2);
        };
        if (shape == "bsTopLine") {
            line(0, 0, w, 0, first);
            line(0, 1, w, 1, second);
        } else if (shape == "bsBottomLine") {
            line(0, h - 1, w, h - 1, first);
            line(0, h, w, h, second);
        } else if (shape == "bsLeftLine") {
            line(0, 0, 0, h, first);
            line(1, 0, 1, h, second);
        } else if (shape == "bsRightLine") {
            line(w - 1, 0, w - 1, h, first);
            line(w, 0, w, h, second);
        } else if (shape == "bsFrame") {
            p.setPen(first);
            p.drawRect(0, 0, w - 1, h - 1);
            p.setPen(second);
            p.drawRect(1, 1, w - 1, h - 1);
        } else if (shape == "bsBox") {
            line(0, 0, w, 0, first);
            line(0, 0, 0, h, first);
            line(0, h, w, h, second);
            line(w, 0, w, h, second);
        }
    }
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
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(qtColor(penColor), penWidth);
        if (penStyle == "psClear")
            pen = Qt::NoPen;
        else if (penStyle == "psDash")
            pen.setStyle(Qt::DashLine);
        else if (penStyle == "psDot")
            pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(brushStyle == "bsClear" ? QBrush(Qt::NoBrush) : QBrush(qtColor(brushColor)));
        const int half = penWidth / 2;
        QRect r = rect().adjusted(half, half, -half - 1, -half - 1);
        if (shape == "stSquare" || shape == "stRoundSquare" || shape == "stCircle") {
            const int side = std::min(r.width(), r.height());
            r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
        }
        if (shape == "stEllipse" || shape == "stCircle")
            p.drawEllipse(r);
        else if (shape == "stRoundRect" || shape == "stRoundSquare")
            p.drawRoundedRect(r, std::min(r.width(), r.height()) / 4.0,
                              std::min(r.width(), r.height()) / 4.0);
        else
            p.drawRect(r);
    }
};

/// An image: the picture stretched, centred or at the top left.
class ImageWidget : public QWidget {
  public:
    using QWidget::QWidget;
    QImage image;
    bool stretch = false, center = false, proportional = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (image.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize size = image.size();
        if (stretch) {
            size = proportional ? image.size().scaled(this->size(), Qt::KeepAspectRatio)
                                : this->size();
        } else if (proportional && (size.width() > width() || size.height() > height())) {
            size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
        }
        QPoint at(0, 0);
        if (center) at = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
        p.drawImage(QRect(at, size), image);
    }
};

/// Turns typed letters into capitals or small letters (an edit's CharCase).
class CaseValidator : public QValidator {
  public:
    CaseValidator(bool upper, QObject* parent) : QValidator(parent), upper_(upper) {}
    State validate(QString& input, int&) const override {
        input = upper_ ? input.toUpper() : input.toLower();
        return Acceptable;
    }

  private:
    bool upper_;
};

/// Two small arrow buttons that step a position and show it in the associated edit.
class UpDownWidget : public QWidget {
  public:
    explicit UpDownWidget(QWidget* parent) : QWidget(parent) {
        up = new QToolButton(this);
        down = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        down->setArrowType(Qt::DownArrow);
        QObject::connect(up, &QToolButton::clicked, [this] { step(+1); });
        QObject::connect(down, &QToolButton::clicked, [this] { step(-1); });
    }
    int min = 0, max = 100, position = 0, increment = 1;
    bool wrap = false, horizontal = false;
    QLineEdit* associate = nullptr;

    void setPosition(int p) {
        position = std::clamp(p, std::min(min, max), std::max(min, max));
        if (associate) associate->setText(QString::number(position));
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        if (horizontal) {
            down->setGeometry(0, 0, width() / 2, height());
            up->setGeometry(width() / 2, 0, width() - width() / 2, height());
        } else {
            up->setGeometry(0, 0, width(), height() / 2);
            down->setGeometry(0, height() / 2, width(), height() - height() / 2);
        }
    }

  private:
    void step(int direction) {
        int next = position + direction * increment;
        if (next > max) next = wrap ? min : max;
        if (next < min) next = wrap ? max : min;
        setPosition(next);
    }
    QToolButton* up;
    QToolButton* down;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Public helpers

const char* ClassName(ControlClass c) {
    return specOf(c).name;
}

std::optional<ControlClass> FindControlClass(std::string_view name) {
    for (const ClassSpec& spec : classSpecs())
        if (sameText(spec.name, name)) return spec.cls;
    return std::nullopt;
}

const char* EventPropertyName(ControlEvent e) {
    switch (e) {
    case E::Click:
        return "OnClick";
    case E::Change:
        return "OnChange";
    case E::MouseUp:
        return "OnMouseUp";
    case E::KeyUp:
        return "OnKeyUp";
    case E::ClickCheck:
        return "OnClickCheck";
    case E::HotSpotClick:
        return "OnHotSpotClick";
    case E::MetaRefresh:
        return "OnMetaRefresh";
    }
    return "";
}

const char* HandlerName(Handler h) {
    return kHandlerNames[static_cast<size_t>(h)];
}

std::optional<Handler> FindHandler(std::string_view name) {
    for (size_t i = 1; i < kHandlerNames.size(); ++i)
        if (sameText(kHandlerNames[i], name)) return static_cast<Handler>(i);
    return std::nullopt;
}

bool HandlerFitsEvent(Handler h, ControlEvent e) {
    switch (h) {
    case Handler::Shape1MouseUp:
    case Handler::TreeView1MouseUp:
        return e == E::MouseUp;
    case Handler::MaskEdit1KeyUp:
    case Handler::TreeView1KeyUp:
        return e == E::KeyUp;
    case Handler::htmlLite1HotSpotClick:
        return e == E::HotSpotClick;
    case Handler::htmlLite1MetaRefresh:
        return e == E::MetaRefresh;
    case Handler::FormCloseQuery:
    case Handler::None:
        return false;
    default: // the notify handlers
        return e == E::Click || e == E::Change || e == E::ClickCheck;
    }
}

bool IsIgnoredFormProperty(std::string_view name) {
    if (name.size() > 8 && sameText(name.substr(0, 8), "Explicit")) return true;
    for (const char* p : kIgnoredProperties)
        if (sameText(p, name)) return true;
    return false;
}

bool ApplyFontStyle(QFont& font, std::string_view style) {
    if (sameText(style, "fsBold"))
        font.setBold(true);
    else if (sameText(style, "fsItalic"))
        font.setItalic(true);
    else if (sameText(style, "fsUnderline"))
        font.setUnderline(true);
    else if (sameText(style, "fsStrikeOut"))
        font.setStrikeOut(true);
    else
        return false;
    return true;
}

QString FontFamilyFor(std::string_view windowsName) {
    static const QStringList families = QFontDatabase::families();
    auto available = [](const char* f) { return families.contains(QString(f)); };
    const char* sans = available("Liberation Sans") ? "Liberation Sans" : "DejaVu Sans";
    if (windowsName.empty()) return sans;
    for (const char* n : {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Arial", "Segoe UI",
                          "Verdana", "MS Shell Dlg", "MS Shell Dlg 2"})
        if (sameText(windowsName, n)) return sans;
    for (const char* n : {"Courier New", "Courier", "Lucida Console", "Consolas"})
        if (sameText(windowsName, n))
            return available("Liberation Mono") ? "Liberation Mono" : "DejaVu Sans Mono";
    for (const char* n : {"Times New Roman", "MS Serif", "Georgia"})
        if (sameText(windowsName, n))
            return available("Liberation Serif") ? "Liberation Serif" : "DejaVu Serif";
    return available(std::string(windowsName).c_str()) ? q(windowsName) : QString(sans);
}

std::optional<std::int32_t> ParseColor(std::string_view text) {
    for (const NamedColor& c : kColors)
        if (sameText(c.name, text)) return c.value;
    if (!text.empty() && text[0] == '$') {
        std::uint32_t v = 0;
        auto [p, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), v, 16);
        if (ec == std::errc() && p == text.data() + text.size())
            return static_cast<std::int32_t>(v);
        return std::nullopt;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < INT32_MIN || v > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

std::string ColorText(std::int32_t color) {
    for (const NamedColor& c : kColors)
        if (c.value == color) return c.name;
    return std::to_string(color);
}

// ---------------------------------------------------------------------------------------------
// The control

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

DialogControl::DialogControl(
    ControlClass cls, std::string name, QWidget* parent,
    std::function<void(DialogControl&, ControlEvent, const EventDetail&)> fire)
    : name_(std::move(name)), class_(cls), state_(std::make_unique<State>()),
      fire_(std::move(fire)) {
    build(parent);
}

DialogControl::~DialogControl() = default;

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

bool DialogControl::HasEvent(ControlEvent e) const {
    const auto& events = specOf(class_).events;
    return std::find(events.begin(), events.end(), e) != events.end();
}

void DialogControl::Fire(ControlEvent e, const EventDetail& detail) {
    if (fire_) fire_(*this, e, detail);
}

template <class View> QWidget* DialogControl::folderView(View* view) {
    view->Changed = [this] { Fire(E::Change); };
    return view;
}

FolderView* DialogControl::Folders() const {
    return dynamic_cast<FolderView*>(widget_);
}

void DialogControl::build(QWidget* parent) {
    // Every connection has this control as its context: a widget that signals while it is
    // destroyed, after its control, reaches nobody.
    auto emitEvent = [this](E e) { Fire(e); };
    switch (class_) {
    case C::Label:
    case C::StaticText: {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        state_->autoSize = true;
        if (class_ == C::StaticText) l->setFrameShape(QFrame::NoFrame);
        widget_ = l;
        break;
    }
    case C::Edit:
    case C::MaskEdit: {
        auto* e = new QLineEdit(parent);
        QObject::connect(e, &QLineEdit::textChanged, this, [emitEvent] { emitEvent(E::Change); });
        widget_ = e;
        break;
    }
    case C::RichEdit: {
        auto* r = new QTextEdit(parent);
        r->setAcceptRichText(false); // what the user types is plain text
        QObject::connect(r, &QTextEdit::textChanged, this, [emitEvent] { emitEvent(E::Change); });
        widget_ = r;
        break;
    }
    case C::HTMLViewer: {
        auto* h = new HtmlView(parent);
        h->HotSpotClicked = [this](const std::string& link) {
            EventDetail d;
            d.link = link;
            Fire(E::HotSpotClick, d);
            return d.handled;
        };
        h->MetaRefreshed = [this](int seconds, const std::string& target) {
            EventDetail d;
            d.link = target;
            d.delay = seconds;
            Fire(E::MetaRefresh, d);
        };
        widget_ = h;
        break;
    }
    case C::FlashFrame:
        widget_ = new FlashFrameView(parent);
        break;
    case C::Memo: {
        auto* m = new QPlainTextEdit(parent);
        m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QObject::connect(m, &QPlainTextEdit::textChanged, this,
                         [emitEvent] { emitEvent(E::Change); });
        widget_ = m;
        break;
    }
    case C::Button:
    case C::BitBtn:
    case C::RzBmpButton: {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        if (class_ == C::RzBmpButton) b->setFlat(true);
        QObject::connect(b, &QPushButton::clicked, this, [emitEvent] { emitEvent(E::Click); });
        widget_ = b;
        break;
    }
    case C::SpeedButton: {
        auto* b = new QToolButton(parent);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QObject::connect(b, &QToolButton::clicked, this, [emitEvent] { emitEvent(E::Click); });
        widget_ = b;
        break;
    }
    case C::CheckBox: {
        auto* c = new QCheckBox(parent);
        QObject::connect(c, &QCheckBox::toggled, this, [emitEvent] { emitEvent(E::Click); });
        widget_ = c;
        break;
    }
    case C::RadioButton: {
        auto* r = new QRadioButton(parent);
        // A radio button reports the click when it becomes checked, not when a sibling takes
        // the check away from it.
        QObject::connect(r, &QRadioButton::toggled, this, [emitEvent](bool on) {
            if (on) emitEvent(E::Click);
        });
        widget_ = r;
        break;
    }
    case C::ListBox: {
        auto* l = new QListWidget(parent);
        QObject::connect(l, &QListWidget::itemSelectionChanged, this,
                         [emitEvent] { emitEvent(E::Click); });
        widget_ = l;
        break;
    }
    case C::CheckListBox: {
        auto* l = new QListWidget(parent);
        QObject::connect(l, &QListWidget::currentRowChanged, this,
                         [emitEvent] { emitEvent(E::Click); });
        QObject::connect(l, &QListWidget::itemChanged, this,
                         [emitEvent] { emitEvent(E::ClickCheck); });
        widget_ = l;
        break;
    }
    case C::ComboBox: {
        auto* c = new QComboBox(parent);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        // A choice from the list is a change and a click; typing is a change.
        QObject::connect(c, &QComboBox::activated, this, [emitEvent] {
            emitEvent(E::Change);
            emitEvent(E::Click);
        });
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, this,
                         [emitEvent] { emitEvent(E::Change); });
        widget_ = c;
        break;
    }
    case C::GroupBox:
        widget_ = new QGroupBox(parent);
        break;
    case C::Panel: {
        auto* p = new PanelWidget(parent);
        p->setFrameStyle(QFrame::Panel | QFrame::Raised);
        p->setLineWidth(1);
        widget_ = p;
        break;
    }
    case C::Bevel:
        widget_ = new BevelWidget(parent);
        break;
    case C::Image:
        widget_ = new ImageWidget(parent);
        break;
    case C::Shape:
        widget_ = new ShapeWidget(parent);
        break;
    case C::ProgressBar:
    case C::Gauge: {
        auto* p = new QProgressBar(parent);
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(class_ == C::Gauge);
        widget_ = p;
        break;
    }
    case C::TrackBar: {
        auto* t = new QSlider(Qt::Horizontal, parent);
        t->setRange(0, 10);
        t->setTickPosition(QSlider::TicksBelow);
        t->setTickInterval(1);
        QObject::connect(t, &QSlider::valueChanged, this, [emitEvent] { emitEvent(E::Change); });
        widget_ = t;
        break;
    }
    case C::UpDown:
        widget_ = new UpDownWidget(parent);
        break;
    case C::PageControl:
        widget_ = new QTabWidget(parent);
        break;
    case C::TabSheet: {
        auto* tabs = qobject_cast<QTabWidget*>(parent);
        if (!tabs) throw std::invalid_argument("a TTabSheet must lie on a TPageControl");
        state_->tabs = tabs;
        state_->page = new QWidget();
        tabs->addTab(state_->page, QString());
        widget_ = state_->page;
        break;
    }
    case C::Animate: {
        auto* l = new QLabel(parent);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget_ = l;
        break;
    }
    case C::TreeView: {
        auto* t = new QTreeWidget(parent);
        t->setHeaderHidden(true);
        t->setColumnCount(1);
        QObject::connect(t, &QTreeWidget::currentItemChanged, this,
                         [emitEvent] { emitEvent(E::Change); });
        t->viewport()->installEventFilter(this);
        widget_ = t;
        break;
    }
    case C::RzFormShape:
        widget_ = new QWidget(parent);
        break;
    case C::VistaGlass:
        widget_ = nullptr;
        break;
    case C::FileListBox:
        widget_ = folderView(new FileListView(parent));
        break;
    case C::DirectoryListBox:
        widget_ = folderView(new DirectoryListView(parent));
        break;
    case C::DriveComboBox:
        widget_ = folderView(new DriveComboView(parent));
        break;
    case C::PTShellTree:
        widget_ = folderView(new ShellTreeView(parent));
        break;
    case C::PTShellList:
        widget_ = folderView(new ShellListView(parent));
        break;
    case C::PTShellCombo:
        widget_ = folderView(new ShellComboView(parent));
        break;
    case C::FilterComboBox: {
        auto* f = new FilterComboView(parent);
        f->MaskChanged.push_back([this](const std::string&) { Fire(E::Change); });
        widget_ = f;
        break;
    }
    }
    if (widget_) {
        widget_->setObjectName(q(name_));
        widget_->installEventFilter(this);
    }
}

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

void DialogControl::EndLoading() {
    state_->loading = false;
    applyLabelSize();
    if (state_->itemIndex) Write("ItemIndex", std::to_string(*state_->itemIndex));
    state_->itemIndex.reset();
}

void DialogControl::applyLabelSize() {
    auto* l = qobject_cast<QLabel*>(widget_);
    if (!l || !state_->autoSize || state_->loading) return;
    if (l->wordWrap()) {
        l->resize(l->width(), std::max(1, l->heightForWidth(l->width())));
    } else {
        const QSize hint = l->sizeHint();
        l->resize(hint.width(), hint.height());
    }
}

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
            const int count = n != state_->stored.end() ? toInt(n->second).value_or(1) : 1;
            if (count > 1 && glyph.width() >= count)
                glyph = glyph.copy(0, 0, glyph.width() / count, glyph.height());
            // The bottom-left pixel of a bitmap glyph is its transparent colour.
            if (!glyph.hasAlphaChannel() && !glyph.isNull()) {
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
    handled = true;
    if (p == "NAME") return name_;
    if (p == "TAG") return std::to_string(Tag);
    if (p == "HINT") return Hint;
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
    if (p == "VISIBLE") {
        if (class_ == C::TabSheet) return BoolText(state_->tabVisible);
        return BoolText(!widget_->isHidden() ||
                        !widget_->testAttribute(Qt::WA_WState_ExplicitShowHide));
    }
    if (p == "ENABLED") return BoolText(!widget_->testAttribute(Qt::WA_ForceDisabled));
    if (p == "TABORDER") return std::to_string(std::max(TabOrder, 0));
    if (p == "TABSTOP") return BoolText(widget_->focusPolicy() & Qt::TabFocus);
    if (p == "ALIGN") return enumName(static_cast<int>(Align), kAligns);
    if (p == "COLOR") {
        if (state_->color) return ColorText(*state_->color);
        return isEditLike(class_) ? "clWindow" : "clBtnFace";
    }
    if (p == "CURSOR") {
        const std::string c = enumName(widget_->cursor().shape(), kCursors);
        return c.empty() ? "crDefault" : c;
    }
    handled = false;
    return std::nullopt;
}

std::optional<std::string> DialogControl::Read(std::string_view property) const {
    const std::string p = upperCase(property);
    if (!publishes(class_, p)) return std::nullopt;
    bool handled = false;
    if (auto v = readCommon(p, handled); handled) return v;

    QWidget* w = widget_;
    if (p == "CAPTION") return state_->caption;
    if (p == "TEXT" || p == "LINES" || p == "ITEMS") {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return s(e->text());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            return joinLines(splitLines(s(m->toPlainText())));
        if (class_ == C::RichEdit)
            return joinLines(splitLines(s(static_cast<QTextEdit*>(w)->toPlainText())));
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (p == "TEXT") return s(c->currentText());
            return joinLines(Items());
        }
        if (class_ == C::ListBox || class_ == C::CheckListBox || class_ == C::TreeView)
            return joinLines(Items());
    }
    if (p == "CHECKED") {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return BoolText(b->isChecked());
    }
    if (p == "STATE") {
        auto* c = qobject_cast<QCheckBox*>(w);
        return c->checkState() == Qt::Checked            ? "cbChecked"
               : c->checkState() == Qt::PartiallyChecked ? "cbGrayed"
                                                         : "cbUnchecked";
    }
    if (p == "ITEMINDEX") {
        if (auto* l = qobject_cast<QListWidget*>(w)) return std::to_string(l->currentRow());
        if (auto* c = qobject_cast<QComboBox*>(w)) return std::to_string(c->currentIndex());
    }
    if (p == "READONLY") {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return BoolText(e->isReadOnly());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return BoolText(m->isReadOnly());
        if (auto* r = qobject_cast<QTextEdit*>(w)) return BoolText(r->isReadOnly());
        return BoolText(state_->readOnly);
    }
    if (p == "MAXLENGTH") {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return std::to_string(e->maxLength() == 32767 ? 0 : e->maxLength());
    }
    if (p == "PASSWORDCHAR") return state_->passwordChar.empty() ? "#0" : state_->passwordChar;
    if (p == "EDITMASK") return state_->editMask;
    if (p == "CHARCASE") return state_->charCase;
    if (p == "STYLE" && class_ == C::ComboBox) return state_->comboStyle;
    if (p == "MULTISELECT") {
        auto* l = qobject_cast<QListWidget*>(w);
        return BoolText(l->selectionMode() == QAbstractItemView::MultiSelection ||
                        l->selectionMode() == QAbstractItemView::ExtendedSelection);
    }
    if (p == "SORTED") {
        if (auto* l = qobject_cast<QListWidget*>(w)) return BoolText(l->isSortingEnabled());
    }
    if (p == "WORDWRAP") {
        if (auto* l = qobject_cast<QLabel*>(w)) return BoolText(l->wordWrap());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            return BoolText(m->lineWrapMode() != QPlainTextEdit::NoWrap);
        if (auto* r = qobject_cast<QTextEdit*>(w))
            return BoolText(r->lineWrapMode() != QTextEdit::NoWrap);
    }
    if (p == "ALIGNMENT") return enumName(state_->alignment, kAlignments);
    if (p == "LAYOUT" && (class_ == C::Label)) return enumName(state_->layout, kLayouts);
    if (p == "AUTOSIZE" && class_ != C::FlashFrame) return BoolText(state_->autoSize);
    if (p == "SHOWACCELCHAR") return BoolText(state_->showAccel);
    if (p == "FOCUSCONTROL") return state_->focusControl;
    if (p == "DEFAULT") return BoolText(static_cast<QPushButton*>(w)->isDefault());
    if (p == "FLAT" && class_ == C::SpeedButton)
        return BoolText(static_cast<QToolButton*>(w)->autoRaise());
    if (p == "POSITION" || p == "MIN" || p == "MAX" || p == "PROGRESS" || p == "MINVALUE" ||
        p == "MAXVALUE") {
        if (auto* b = qobject_cast<QProgressBar*>(w)) {
            if (p == "POSITION" || p == "PROGRESS")
                return std::to_string(b->value() < b->minimum() ? b->minimum() : b->value());
            if (p == "MIN" || p == "MINVALUE") return std::to_string(b->minimum());
            return std::to_string(b->maximum());
        }
        if (auto* t = qobject_cast<QSlider*>(w)) {
            if (p == "POSITION") return std::to_string(t->value());
            if (p == "MIN") return std::to_string(t->minimum());
            return std::to_string(t->maximum());
        }
        if (auto* u = dynamic_cast<UpDownWidget*>(w)) {
            if (p == "POSITION") return std::to_string(u->position);
            if (p == "MIN") return std::to_string(u->min);
            return std::to_string(u->max);
        }
    }
    if (p == "INCREMENT") return std::to_string(static_cast<UpDownWidget*>(w)->increment);
    if (p == "ASSOCIATE") return state_->associate;
    if (p == "FREQUENCY") return std::to_string(static_cast<QSlider*>(w)->tickInterval());
    if (p == "ORIENTATION" && class_ == C::TrackBar)
        return static_cast<QSlider*>(w)->orientation() == Qt::Vertical ? "trVertical"
                                                                       : "trHorizontal";
    if (p == "ACTIVEPAGE") {
        auto* tabs = static_cast<QTabWidget*>(w);
        QWidget* page = tabs->currentWidget();
        return page ? s(page->objectName()) : std::string();
    }
    if (p == "TABINDEX") return std::to_string(static_cast<QTabWidget*>(w)->currentIndex());
    if (p == "TABVISIBLE") return BoolText(state_->tabVisible);
    if (p == "STRETCH") return BoolText(static_cast<ImageWidget*>(w)->stretch);
    if (p == "CENTER" && class_ == C::Image) return BoolText(static_cast<ImageWidget*>(w)->center);
    if (p == "PROPORTIONAL") return BoolText(static_cast<ImageWidget*>(w)->proportional);
    if (p == "SHAPE" && class_ == C::Shape) return static_cast<ShapeWidget*>(w)->shape;
    if (p == "SHAPE" && class_ == C::Bevel) return static_cast<BevelWidget*>(w)->shape;
    if (p == "STYLE" && class_ == C::Bevel) return static_cast<BevelWidget*>(w)->style;
    if (FolderView* f = Folders()) {
        if (p == "DIRECTORY" || p == "PATH") return f->Folder();
        if (p == "DRIVE") return lowerCase(f->Folder().substr(0, 1)); // a small letter
        if (p == "MASK") return static_cast<FileListView*>(w)->Mask();
    }
    if (p == "FILTER") return static_cast<FilterComboView*>(w)->Filter();
    if (auto* frame = dynamic_cast<FlashFrameView*>(w)) {
        if (p == "AUTOSIZE") return BoolText(frame->AutoSize);
        if (p == "AUTOSCALE") return BoolText(frame->AutoScale);
        if (p == "AUTOREGISTERFLASH") return BoolText(frame->AutoRegisterFlash);
        if (p == "LOOP") return BoolText(frame->Loop);
    }
    if (p == "FILENAME") return state_->fileName;
    if (p == "ACTIVE") return BoolText(state_->active);
    if (p == "REPETITIONS") return std::to_string(state_->repetitions);
    auto it = state_->stored.find(p);
    return it == state_->stored.end() ? std::string() : it->second;
}

WriteResult DialogControl::writeCommon(const std::string& p, std::string_view value,
                                       bool& handled) {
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
    if (!widget_) {
        if (p == "LEFT" || p == "TOP") {
            if (!toInt(value)) return WriteResult::BadValue;
            state_->stored[p] = value;
            return WriteResult::Done;
        }
        handled = false;
        return WriteResult::NotPublished;
    }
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

WriteResult DialogControl::Write(std::string_view property, std::string_view value) {
    const std::string p = upperCase(property);
    if (!publishes(class_, p)) return WriteResult::NotPublished;
    bool handled = false;
    if (WriteResult r = writeCommon(p, value, handled); handled) return r;

    QWidget* w = widget_;
    const std::string v(value);
    auto setBool = [&](auto&& apply) {
        auto b = toBool(value);
        if (!b) return WriteResult::BadValue;
        apply(*b);
        return WriteResult::Done;
    };
    auto setInt = [&](auto&& apply) {
        auto n = toInt(value);
        if (!n) return WriteResult::BadValue;
        apply(*n);
        return WriteResult::Done;
    };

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
    if (p == "CHECKED") {
        return setBool([&](bool b) { static_cast<QAbstractButton*>(w)->setChecked(b); });
    }
    if (p == "STATE") {
        auto* c = static_cast<QCheckBox*>(w);
        if (sameText(value, "cbChecked"))
            c->setCheckState(Qt::Checked);
        else if (sameText(value, "cbUnchecked"))
            c->setCheckState(Qt::Unchecked);
        else if (sameText(value, "cbGrayed")) {
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else
            return WriteResult::BadValue;
        return WriteResult::Done;
    }
    if (p == "ALLOWGRAYED" && class_ == C::CheckBox)
        return setBool([&](bool b) { static_cast<QCheckBox*>(w)->setTristate(b); });
    if (p == "ITEMINDEX" && class_ != C::FileListBox) {
        return setInt([&](int n) {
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
        return setBool([&](bool b) {
            state_->readOnly = b;
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(b);
            if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setReadOnly(b);
            if (auto* r = qobject_cast<QTextEdit*>(w)) r->setReadOnly(b);
        });
    }
    if (p == "MAXLENGTH") {
        return setInt([&](int n) {
            QLineEdit* e = qobject_cast<QLineEdit*>(w);
            if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
            if (e)
                e->setMaxLength(n > 0 ? n : 32767);
            else
                state_->stored[p] = std::to_string(n);
        });
    }
    if (p == "PASSWORDCHAR") {
        // "#0" or an empty text: none; any other character hides the text.
        state_->passwordChar = v;
        const bool none = v.empty() || v == "#0" || v == std::string(1, '\0');
        static_cast<QLineEdit*>(w)->setEchoMode(none ? QLineEdit::Normal : QLineEdit::Password);
        return WriteResult::Done;
    }
    if (p == "EDITMASK") {
        state_->editMask = v;
        static_cast<QLineEdit*>(w)->setInputMask(v.empty() ? QString() : inputMaskFrom(v));
        return WriteResult::Done;
    }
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
    if (p == "STYLE" && class_ == C::ComboBox) {
        auto st = enumValue(value, {{"csDropDown", 0},
                                    {"csDropDownList", 1},
                                    {"csSimple", 2},
                                    {"csOwnerDrawFixed", 3},
                                    {"csOwnerDrawVariable", 4}});
        if (!st) return WriteResult::BadValue;
        state_->comboStyle = v;
        auto* c = static_cast<QComboBox*>(w);
        const QSignalBlocker block(c);
        if (*st == 1) {
            c->setEditable(false);
        } else if (!c->isEditable()) {
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, this,
                             [this] { Fire(E::Change); });
        }
        return WriteResult::Done;
    }
    if (p == "MULTISELECT" || p == "EXTENDEDSELECT") {
        return setBool([&](bool b) {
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
    if (p == "SORTED" && qobject_cast<QListWidget*>(w)) {
        return setBool([&](bool b) {
            auto* l = static_cast<QListWidget*>(w);
            const QSignalBlocker block(l);
            l->setSortingEnabled(b);
            if (b) l->sortItems();
        });
    }
    if (p == "WORDWRAP") {
        return setBool([&](bool b) {
            if (auto* l = qobject_cast<QLabel*>(w)) {
                l->setWordWrap(b);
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
    if (p == "LAYOUT" && class_ == C::Label) {
        auto l = enumValue(value, kLayouts);
        if (!l) return WriteResult::BadValue;
        state_->layout = *l;
        return Write("Alignment", enumName(state_->alignment, kAlignments));
    }
    if (p == "AUTOSIZE" && class_ != C::FlashFrame) {
        return setBool([&](bool b) {
            state_->autoSize = b;
            applyLabelSize();
            if (auto* iw = dynamic_cast<ImageWidget*>(w); iw && b && !iw->image.isNull())
                iw->resize(iw->image.size());
        });
    }
    if (p == "SHOWACCELCHAR") {
        return setBool([&](bool b) {
            state_->showAccel = b;
            SetCaptionOrText(state_->caption);
        });
    }
    if (p == "FOCUSCONTROL") {
        state_->focusControl = v;
        return WriteResult::Done;
    }
    if (p == "DEFAULT" && qobject_cast<QPushButton*>(w))
        return setBool([&](bool b) { static_cast<QPushButton*>(w)->setDefault(b); });
    if (p == "CANCEL") {
        return setBool([&](bool b) {
            state_->stored[p] = BoolText(b);
            if (b) static_cast<QAbstractButton*>(w)->setShortcut(QKeySequence(Qt::Key_Escape));
        });
    }
    if (p == "FLAT" && class_ == C::SpeedButton)
        return setBool([&](bool b) { static_cast<QToolButton*>(w)->setAutoRaise(b); });
    if (p == "POSITION" || p == "MIN" || p == "MAX" || p == "PROGRESS" || p == "MINVALUE" ||
        p == "MAXVALUE") {
        return setInt([&](int n) {
            if (auto* b = qobject_cast<QProgressBar*>(w)) {
                // A position outside the range is clamped into it, as the system's bar does.
                if (p == "POSITION" || p == "PROGRESS")
                    b->setValue(std::clamp(n, b->minimum(), std::max(b->minimum(), b->maximum())));
                else if (p == "MIN" || p == "MINVALUE")
                    b->setMinimum(n);
                else
                    b->setMaximum(n);
            } else if (auto* t = qobject_cast<QSlider*>(w)) {
                if (p == "POSITION")
                    t->setValue(n);
                else if (p == "MIN")
                    t->setMinimum(n);
                else
                    t->setMaximum(n);
            } else if (auto* u = dynamic_cast<UpDownWidget*>(w)) {
                if (p == "POSITION")
                    u->setPosition(n);
                else if (p == "MIN")
                    u->min = n;
                else
                    u->max = n;
            }
        });
    }
    if (p == "INCREMENT")
        return setInt([&](int n) { static_cast<UpDownWidget*>(w)->increment = n; });
    if (p == "WRAP" && class_ == C::UpDown)
        return setBool([&](bool b) { static_cast<UpDownWidget*>(w)->wrap = b; });
    if (p == "ORIENTATION" && class_ == C::UpDown) {
        auto o = enumValue(value, {{"udVertical", 0}, {"udHorizontal", 1}});
        if (!o) return WriteResult::BadValue;
        static_cast<UpDownWidget*>(w)->horizontal = *o == 1;
        return WriteResult::Done;
    }
    if (p == "ASSOCIATE") {
        state_->associate = v;
        return WriteResult::Done;
    }
    if (p == "FREQUENCY")
        return setInt([&](int n) { static_cast<QSlider*>(w)->setTickInterval(n); });
    if (p == "ORIENTATION" && class_ == C::TrackBar) {
        auto o = enumValue(value, {{"trHorizontal", 0}, {"trVertical", 1}});
        if (!o) return WriteResult::BadValue;
        static_cast<QSlider*>(w)->setOrientation(*o ? Qt::Vertical : Qt::Horizontal);
        return WriteResult::Done;
    }
    if (p == "ORIENTATION" && class_ == C::ProgressBar) {
        auto o = enumValue(value, {{"pbHorizontal", 0}, {"pbVertical", 1}});
        if (!o) return WriteResult::BadValue;
        static_cast<QProgressBar*>(w)->setOrientation(*o ? Qt::Vertical : Qt::Horizontal);
        return WriteResult::Done;
    }
    if (p == "SHOWTEXT")
        return setBool([&](bool b) { static_cast<QProgressBar*>(w)->setTextVisible(b); });
    if (p == "ACTIVEPAGE") {
        state_->activePage = v;
        auto* tabs = static_cast<QTabWidget*>(w);
        for (int i = 0; i < tabs->count(); ++i)
            if (sameText(s(tabs->widget(i)->objectName()), v)) {
                tabs->setCurrentIndex(i);
                return WriteResult::Done;
            }
        return WriteResult::Done; // resolved once the sheets exist
    }
    if (p == "TABINDEX")
        return setInt([&](int n) { static_cast<QTabWidget*>(w)->setCurrentIndex(n); });
    if (p == "TABVISIBLE") return Write("Visible", value);
    if (p == "STRETCH" || (p == "CENTER" && class_ == C::Image) || p == "PROPORTIONAL") {
        return setBool([&](bool b) {
            auto* iw = static_cast<ImageWidget*>(w);
            (p == "STRETCH" ? iw->stretch : p == "CENTER" ? iw->center : iw->proportional) = b;
            iw->update();
        });
    }
    if (p == "SHAPE" && class_ == C::Shape) {
        if (!enumValue(value, {{"stRectangle", 0},
                               {"stSquare", 1},
                               {"stRoundRect", 2},
                               {"stRoundSquare", 3},
                               {"stEllipse", 4},
                               {"stCircle", 5}}))
            return WriteResult::BadValue;
        static_cast<ShapeWidget*>(w)->shape = v;
        w->update();
        return WriteResult::Done;
    }
    if (p == "SHAPE" && class_ == C::Bevel) {
        if (!enumValue(value, {{"bsBox", 0},
                               {"bsFrame", 1},
                               {"bsTopLine", 2},
                               {"bsBottomLine", 3},
                               {"bsLeftLine", 4},
                               {"bsRightLine", 5},
                               {"bsSpacer", 6}}))
            return WriteResult::BadValue;
        static_cast<BevelWidget*>(w)->shape = v;
        w->update();
        return WriteResult::Done;
    }
    if (p == "STYLE" && class_ == C::Bevel) {
        if (!enumValue(value, {{"bsLowered", 0}, {"bsRaised", 1}})) return WriteResult::BadValue;
        static_cast<BevelWidget*>(w)->style = v;
        w->update();
        return WriteResult::Done;
    }
    if (p == "BEVELOUTER" || p == "BEVELINNER") {
        if (!enumValue(value, {{"bvNone", 0}, {"bvLowered", 1}, {"bvRaised", 2}, {"bvSpace", 3}}))
            return WriteResult::BadValue;
        state_->stored[p] = v;
        if (auto* panel = dynamic_cast<PanelWidget*>(w); panel && p == "BEVELOUTER") {
            if (sameText(value, "bvNone"))
                panel->setFrameStyle(QFrame::NoFrame);
            else
                panel->setFrameStyle(
                    QFrame::Panel |
                    (sameText(value, "bvLowered") ? QFrame::Sunken : QFrame::Raised));
        }
        return WriteResult::Done;
    }
    if (p == "FILENAME") {
        state_->fileName = v;
        return WriteResult::Done;
    }
    if (p == "ACTIVE") {
        return setBool([&](bool b) {
            state_->active = b;
            auto* l = static_cast<QLabel*>(w);
            if (!b) {
                if (state_->movie) state_->movie->stop();
                return;
            }
            // Starting an animation that cannot be read leaves the control empty; the caller
            // sees Active read back False.
            const std::string& name = state_->fileName;
            const std::string path = name.empty() ? name : dialogFileHost(state_->folderHost, name);
            state_->movie = std::make_unique<QMovie>(q(path));
            if (!state_->movie->isValid()) {
                state_->movie.reset();
                state_->active = false;
                return;
            }
            l->setMovie(state_->movie.get());
            state_->movie->start();
        });
    }
    if (p == "REPETITIONS") return setInt([&](int n) { state_->repetitions = n; });
    if (p == "SHOWLINES" && class_ == C::TreeView)
        return setBool([&](bool b) {
            state_->stored[p] = BoolText(b);
            static_cast<QTreeWidget*>(w)->setRootIsDecorated(b);
        });
    if (p == "INDENT" && class_ == C::TreeView)
        return setInt([&](int n) { static_cast<QTreeWidget*>(w)->setIndentation(n); });

    if (FolderView* f = Folders()) {
        // A folder the machine does not have is passed over: the control stays where it is.
        if (p == "DIRECTORY" || p == "PATH" || p == "DRIVE") {
            f->GoTo(v);
            return WriteResult::Done;
        }
        if (p == "MASK") {
            static_cast<FileListView*>(w)->SetMask(v);
            return WriteResult::Done;
        }
        if (p == "TEXTCASE") {
            auto c = enumValue(value, {{"tcLowerCase", 0}, {"tcUpperCase", 1}});
            if (!c) return WriteResult::BadValue;
            state_->stored[p] = v;
            static_cast<DriveComboView*>(w)->SetUpperCase(*c == 1);
            return WriteResult::Done;
        }
    }
    if (p == "FILTER") {
        static_cast<FilterComboView*>(w)->SetFilter(v);
        return WriteResult::Done;
    }
    if (auto* frame = dynamic_cast<FlashFrameView*>(w)) {
        bool* flag = p == "AUTOSIZE"            ? &frame->AutoSize
                     : p == "AUTOSCALE"         ? &frame->AutoScale
                     : p == "AUTOREGISTERFLASH" ? &frame->AutoRegisterFlash
                     : p == "LOOP"              ? &frame->Loop
                                                : nullptr;
        if (flag) return setBool([&](bool b) { *flag = b; });
    }
    if (auto* html = dynamic_cast<HtmlView*>(w);
        html && (p == "DEFFONTNAME" || p == "DEFFONTSIZE")) {
        QFont font = html->document()->defaultFont();
        if (p == "DEFFONTNAME") {
            font.setFamily(FontFamilyFor(v));
        } else {
            const auto size = toInt(value);
            if (!size || *size <= 0) return WriteResult::BadValue;
            font.setPointSize(*size);
        }
        html->document()->setDefaultFont(font);
        state_->stored[p] = v;
        return WriteResult::Done;
    }

    // Everything else the class publishes is kept as text: it changes nothing on screen.
    state_->stored[p] = v;
    return WriteResult::Done;
}

// ---- typed access

std::string DialogControl::CaptionOrText() const {
    if (auto c = Read("Caption")) return *c;
    if (auto t = Read("Text")) return *t;
    return {};
}

void DialogControl::SetCaptionOrText(const std::string& text) {
    QWidget* w = widget_;
    if (publishes(class_, "CAPTION")) {
        state_->caption = text;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // A progress text's two lines are joined by CR alone.
            QString shown = state_->showAccel ? withoutAccelerators(text) : q(text);
            l->setText(shown.replace("\r\n", "\n").replace('\r', '\n'));
            applyLabelSize();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(q(text));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->setTitle(q(text));
        } else if (auto* panel = dynamic_cast<PanelWidget*>(w)) {
            panel->caption = withoutAccelerators(text);
            panel->update();
        } else if (auto* frame = dynamic_cast<FlashFrameView*>(w)) {
            frame->SetCaption(withoutAccelerators(text));
        } else if (class_ == C::TabSheet) {
            state_->tabs->setTabText(state_->tabs->indexOf(state_->page), q(text));
        }
        return;
    }
    std::string value = text;
    if (state_->charCase == "ecUpperCase") value = upperCase(value);
    if (state_->charCase == "ecLowerCase") value = lowerCase(value);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != q(value)) e->setText(q(value));
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QString t = q(joinLines(splitLines(value))).replace("\r\n", "\n");
        if (m->toPlainText() != t) m->setPlainText(t);
    } else if (class_ == C::RichEdit) {
        auto* r = static_cast<QTextEdit*>(w);
        const QString t = q(joinLines(splitLines(value))).replace("\r\n", "\n");
        if (r->toPlainText() != t) r->setPlainText(t);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        const QSignalBlocker block(c);
        if (c->isEditable()) {
            c->setEditText(q(value));
        } else {
            const int i = c->findText(q(value), Qt::MatchFixedString);
            c->setCurrentIndex(i);
        }
    } else if (publishes(class_, "TEXT")) {
        state_->stored["TEXT"] = value;
    }
}

std::vector<std::string> DialogControl::Items() const {
    std::vector<std::string> items;
    if (auto* l = qobject_cast<QListWidget*>(widget_)) {
        for (int i = 0; i < l->count(); ++i)
            items.push_back(s(l->item(i)->text()));
    } else if (auto* c = qobject_cast<QComboBox*>(widget_)) {
        for (int i = 0; i < c->count(); ++i)
            items.push_back(s(c->itemText(i)));
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(widget_)) {
        items = splitLines(s(m->toPlainText()));
    } else if (class_ == C::RichEdit) {
        items = splitLines(s(static_cast<QTextEdit*>(widget_)->toPlainText()));
    } else if (auto* t = qobject_cast<QTreeWidget*>(widget_)) {
        // Depth-first, each node's text after one tab per level.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            items.push_back(std::string(size_t(depth), '\t') + s(item->text(0)));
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

void DialogControl::SetItems(const std::vector<std::string>& items) {
    QWidget* w = widget_;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        const QSignalBlocker block(l);
        l->clear();
        for (const std::string& item : items) {
            auto* li = new QListWidgetItem(q(item), l);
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
            c->addItem(q(item));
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
            depth = std::min(depth, path.size());
            path.resize(depth);
            auto* node = depth == 0 ? new QTreeWidgetItem(t) : new QTreeWidgetItem(path.back());
            node->setText(0, q(line.substr(depth)));
            path.push_back(node);
        }
    } else {
        state_->stored["LINES"] = joinLines(items);
    }
}

bool DialogControl::IsPassword() const {
    auto* e = qobject_cast<QLineEdit*>(widget_);
    return e && e->echoMode() != QLineEdit::Normal;
}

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
            if (!Folders()->Folder().empty()) target->GoTo(Folders()->Folder());
        }
    }
}

// ---- loading

void DialogControl::Load(const FormProperty& property, const std::string& folderHost) {
    const std::string p = upperCase(property.name);
    const FormValue& v = property.value;
    state_->folderHost = folderHost;
    auto bad = [&](const std::string& why) {
        throw std::invalid_argument(why + " for " + property.name);
    };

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
    if (p == "PICTURE.DATA" || p == "GLYPH.DATA" || p.rfind("BITMAPS.", 0) == 0) {
        const std::string base = p.substr(0, p.find('.'));
        if (!publishes(class_, base))
            throw std::invalid_argument("unknown property " + property.name);
        if (v.kind != FormValue::Kind::Binary) bad("binary data is needed");
        const QImage image = DecodePictureData(v.text);
        if (image.isNull()) bad("no picture that can be read");
        setPicture(image, p);
        return;
    }
    if (p == "PICTURE.FILENAME") {
        if (!publishes(class_, "PICTURE"))
            throw std::invalid_argument("unknown property " + property.name);
        const std::string name = v.asText();
        QImage image(q(name.empty() ? name : dialogFileHost(folderHost, name)));
        if (image.isNull()) bad("no picture at " + v.asText());
        setPicture(image, p);
        return;
    }
    if (p == "BRUSH.COLOR" || p == "PEN.COLOR") {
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
        if (p == "PEN.WIDTH")
            sw->penWidth = std::max(0, int(v.integer));
        else
            (p == "BRUSH.STYLE" ? sw->brushStyle : sw->penStyle) = v.asText();
        return;
    }
    if (p == "ITEMS.STRINGS" || p == "LINES.STRINGS") {
        const std::string base = p.substr(0, p.find('.'));
        if (!publishes(class_, base))
            throw std::invalid_argument("unknown property " + property.name);
        if (v.kind != FormValue::Kind::List) bad("a list of strings is needed");
        SetItems(v.lines());
        return;
    }
    if (p.find('.') != std::string::npos)
        throw std::invalid_argument("unknown property " + property.name);
    if (v.kind == FormValue::Kind::List || v.kind == FormValue::Kind::Collection ||
        v.kind == FormValue::Kind::Binary)
        bad("a plain value is needed");
    std::string text = v.asText();
    if (p == "PASSWORDCHAR" && v.kind == FormValue::Kind::String && text == std::string(1, '\0'))
        text = "#0";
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
