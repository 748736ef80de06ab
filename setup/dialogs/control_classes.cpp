// The control classes a dialog file may name, their properties and events, the form's published
// handlers, and the family each class belongs to (see control_parts.h).
#include "dialogs/control_parts.h"

#include "text/text_helpers.h"

#include <algorithm>
#include <array>

namespace kst {
namespace {

using C = ControlClass;
using E = ControlEvent;

// Builds the class table once, on first use, and returns that same table on every later call.
// SpecOf indexes it by the ControlClass value, so the entries must stay in the enum's order.
// FindControlClass scans it front to back by name. The name is what a dialog file writes for the
// class, so CheckBox is written as "TRzCheckBox", not "TCheckBox". Each property list holds only
// what the class adds to the common set; Publishes supplies the rest.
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
    // The reference stays valid for the rest of the program, because the vector is a
    // function-local static.
    return specs;
}

/// Properties of every visible control.
constexpr std::array kCommonProperties = {"Name",    "Left",  "Top",     "Width",   "Height",
                                          "Tag",     "Hint",  "Visible", "Enabled", "TabOrder",
                                          "TabStop", "Align", "Color",   "Cursor"};
/// Properties of the non-visual glass holder.
constexpr std::array kNonVisualProperties = {"Name", "Left", "Top", "Tag"};

// Indexed by the Handler value, so the order must follow that enum. Entry 0 is empty and stands
// for no handler. FindHandler skips it, so an empty name never matches.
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

} // namespace

// Plain indexing with no bounds check, so cls must be one of the enumerators the table holds. This
// relies on the table order in classSpecs.
const ClassSpec& SpecOf(ControlClass cls) {
    return classSpecs()[static_cast<size_t>(cls)];
}

// The caller passes the name already upper-cased, and each table name is upper-cased here before
// comparing. VistaGlass takes only the four non-visual names in place of the common set, then its
// own list. For example, Publishes(Label, "CAPTION") is true through the Label spec,
// Publishes(Label, "WIDTH") is true through the common set, and Publishes(VistaGlass, "WIDTH") is
// false.
bool Publishes(ControlClass cls, const std::string& upper) {
    // Only the glass holder swaps the common visible properties for the short non-visual list.
    if (cls == C::VistaGlass) {
        for (const char* p : kNonVisualProperties)
            if (upperCase(p) == upper) return true;
    } else {
        for (const char* p : kCommonProperties)
            if (upperCase(p) == upper) return true;
    }
    // The class's own properties are checked for every class, the glass holder included.
    for (const char* p : SpecOf(cls).properties)
        if (upperCase(p) == upper) return true;
    return false;
}

// Sorts each class into the family whose file builds its widget and handles its family-only
// properties.
ControlFamily FamilyOf(ControlClass cls) {
    switch (cls) {
    case C::Label:
    case C::StaticText:
    case C::Edit:
    case C::MaskEdit:
    case C::Memo:
    case C::RichEdit:
        return ControlFamily::Text;
    case C::Button:
    case C::BitBtn:
    case C::SpeedButton:
    case C::RzBmpButton:
    case C::CheckBox:
    case C::RadioButton:
        return ControlFamily::Button;
    case C::ListBox:
    case C::CheckListBox:
    case C::ComboBox:
    case C::TreeView:
        return ControlFamily::List;
    case C::ProgressBar:
    case C::Gauge:
    case C::TrackBar:
    case C::UpDown:
        return ControlFamily::Range;
    case C::GroupBox:
    case C::Panel:
    case C::Bevel:
    case C::Image:
    case C::Shape:
    case C::PageControl:
    case C::TabSheet:
    case C::Animate:
    case C::RzFormShape:
        return ControlFamily::Frame;
    case C::FileListBox:
    case C::DirectoryListBox:
    case C::DriveComboBox:
    case C::FilterComboBox:
    case C::PTShellTree:
    case C::PTShellList:
    case C::PTShellCombo:
        return ControlFamily::Folder;
    case C::HTMLViewer:
    case C::FlashFrame:
    case C::VistaGlass:
        return ControlFamily::Content;
    }
    // Reached only for a value that no case names, such as a cast integer. Such a value is treated
    // as a frame.
    return ControlFamily::Frame;
}

// Gives the class name as a dialog file writes it, taken from the spec table.
const char* ClassName(ControlClass c) {
    return SpecOf(c).name;
}

// Compares names with sameText, as enumValue does, which the header describes as case-blind. So
// "tlabel" finds Label. The first matching entry wins, and an unknown name gives nullopt.
std::optional<ControlClass> FindControlClass(std::string_view name) {
    for (const ClassSpec& spec : classSpecs())
        if (sameText(spec.name, name)) return spec.cls;
    return std::nullopt;
}

// Maps each event to the property name that binds a handler to it in a dialog file. A value that
// no case names gives an empty string.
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

// Handler::None gives the empty entry 0. Any other value must lie inside the array, because
// nothing checks it.
const char* HandlerName(Handler h) {
    return kHandlerNames[static_cast<size_t>(h)];
}

// Starts at 1, so the empty entry can never be found and None is never returned for a name. The
// index is cast back to Handler, which is correct only while the array and the enum agree in
// order.
std::optional<Handler> FindHandler(std::string_view name) {
    for (size_t i = 1; i < kHandlerNames.size(); ++i)
        if (sameText(kHandlerNames[i], name)) return static_cast<Handler>(i);
    return std::nullopt;
}

// Decides whether a handler may be bound to an event. The mouse, key, hot-spot and meta-refresh
// handlers fit only their own event. FormCloseQuery and None fit no control event at all.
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
    // Every other handler, including the form and timer handlers, fits any of Click, Change or
    // ClickCheck. For example, Button1Click may be bound to an OnChange.
    default: // the notify handlers
        return e == E::Click || e == E::Change || e == E::ClickCheck;
    }
}

// Says whether a form property is designer bookkeeping that is accepted and then ignored.
bool IsIgnoredFormProperty(std::string_view name) {
    // The size test requires something after the prefix. So "ExplicitWidth" is ignored, while the
    // bare word "Explicit" falls through to the list below.
    if (name.size() > 8 && sameText(name.substr(0, 8), "Explicit")) return true;
    for (const char* p : kIgnoredProperties)
        if (sameText(p, name)) return true;
    return false;
}

} // namespace kst
