// The loader over one dialog holding every control kind: properties read back as text, written
// by name as rules write them, pictures from embedded data and from files beside the dialog,
// the designer's alignment, and strict findings that name the file and line.
#include "dialog_fixture.h"
#include "dialogs/control_parts.h"
#include "dialogs/form_pictures.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace bvs::test;
using namespace kst;

namespace {

// Encodes a solid image of the given size and colour as PNG into an in-memory QBuffer and returns
// the bytes as a std::string, so tests can write them to disk or pass them to the picture encoder.
std::string pngBytes(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Works like pngBytes but writes a blue BMP, because the glyph and counted-bitmap cases need
// bitmap bytes rather than PNG.
std::string bmpBytes(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.toStdString();
}

// Every GLYPH placeholder is replaced with formatted picture data before loading. Image1 and
// RzFormShape1 name logo.png and Animate1 names spin.gif, and loadEveryKind puts those files in
// the support folder first. Edit1 uses CharCase ecUpperCase and ProgressBar1 sets Position above
// Max so that the reads below can show what the loader does to them.
const std::string kEveryKind = R"(object Kinds: TPoolTemplate
  Caption = 'Every kind'
  ClientHeight = 400
  ClientWidth = 600
  object Label1: TLabel
    Left = 8
    Top = 8
    Caption = '&Name:'
    FocusControl = Edit1
    Alignment = taRightJustify
  end
  object Edit1: TEdit
    Left = 60
    Top = 8
    Width = 100
    Height = 21
    CharCase = ecUpperCase
    Text = 'abc'
    MaxLength = 10
    PasswordChar = '*'
    TabOrder = 3
    Hint = 'PASSWORD'
  end
  object MaskEdit1: TMaskEdit
    EditMask = '!99/99/0000;1;_'
    Text = '12/05/2024'
  end
  object Memo1: TMemo
    Lines.Strings = (
      'first'
      'second')
    ScrollBars = ssVertical
    ReadOnly = True
  end
  object RichEdit1: TRichEdit
    Lines.Strings = (
      'rich')
    PlainText = True
  end
  object Button1: TButton
    Caption = '&Next >'
    Default = True
    Tag = 1
  end
  object BitBtn1: TBitBtn
    Kind = bkOK
    NumGlyphs = 2
    Glyph.Data = GLYPH
  end
  object SpeedButton1: TSpeedButton
    Caption = 'S'
    Flat = True
  end
  object RzBmpButton1: TRzBmpButton
    Bitmaps.Up = GLYPH
  end
  object CheckBox1: TRzCheckBox
    Caption = 'Tick'
    Checked = True
  end
  object RadioButton1: TRzRadioButton
    Caption = 'One'
  end
  object RadioButton2: TRzRadioButton
    Caption = 'Two'
    Checked = True
  end
  object ListBox1: TListBox
    ItemIndex = 1
    MultiSelect = True
    Items.Strings = (
      'a'
      'b'
      'c')
  end
  object CheckListBox1: TCheckListBox
    Items.Strings = (
      'x'
      'y')
  end
  object ComboBox1: TComboBox
    Style = csDropDownList
    ItemIndex = 2
    Items.Strings = (
      'red'
      'green'
      'blue')
  end
  object ComboBox2: TComboBox
    Text = 'typed'
    Items.Strings = (
      'one')
  end
  object GroupBox1: TGroupBox
    Caption = 'Group'
    object InGroup: TLabel
      Caption = 'inside'
    end
  end
  object Panel1: TPanel
    Caption = 'P'
    BevelOuter = bvNone
    Color = clWhite
  end
  object Bevel1: TBevel
    Shape = bsTopLine
    Style = bsRaised
  end
  object Image1: TImage
    Picture.FileName = 'logo.png'
    AutoSize = True
    Stretch = True
  end
  object Shape1: TShape
    Shape = stCircle
    Brush.Color = clRed
    Pen.Width = 2
  end
  object StaticText1: TStaticText
    Caption = 'Static'
    BorderStyle = sbsSunken
  end
  object ProgressBar1: TProgressBar
    Max = 200
    Position = 250
  end
  object Gauge1: TGauge
    MaxValue = 10
    Progress = 5
  end
  object TrackBar1: TTrackBar
    Max = 20
    Position = 7
    Frequency = 5
  end
  object Edit2: TEdit
  end
  object UpDown1: TUpDown
    Associate = Edit2
    Min = 1
    Max = 9
    Position = 3
  end
  object PageControl1: TPageControl
    ActivePage = TabSheet2
    object TabSheet1: TTabSheet
      Caption = 'One'
    end
    object TabSheet2: TTabSheet
      Caption = 'Two'
      object OnSheet: TLabel
        Caption = 'sheet'
      end
    end
  end
  object Animate1: TAnimate
    FileName = 'spin.gif'
    Repetitions = 2
  end
  object TreeView1: TTreeView
    Items.Strings = (
      'Root'
      #9'Child'
      #9#9'Leaf'
      'Other')
  end
  object HTMLViewer1: THTMLViewer
    DefFontName = 'Arial'
    DefFontSize = 9
  end
  object FileListBox1: TFileListBox
    Mask = '*.txt'
  end
  object DirectoryListBox1: TDirectoryListBox
    Directory = 'C:\'
  end
  object DriveComboBox1: TDriveComboBox
    Drive = 'c'
  end
  object FilterComboBox1: TFilterComboBox
    Filter = 'Text|*.txt'
  end
  object PTShellTree1: TPTShellTree
    Path = 'C:\Data'
  end
  object PTShellList1: TPTShellList
    Path = 'C:\Data'
  end
  object PTShellCombo1: TPTShellCombo
    Path = 'C:\'
  end
  object FlashFrame1: TFlashFrame
    Loop = True
  end
  object RzFormShape1: TRzFormShape
    Picture.FileName = 'logo.png'
  end
  object VistaGlass1: TVistaGlass
    Left = 4
    GlassEnabled = True
    GlassTop = 10
  end
end
)";

// Adds loadEveryKind, which prepares the files kEveryKind refers to and then loads it through the
// shared dialog fixture.
class DialogControls : public DialogFixture {
  protected:
    // The files have to exist before load, because a Picture.FileName that names no file is a
    // strict finding. The 40x30 logo is why Image1, which has AutoSize, reads back a Width of 40.
    TPoolTemplate& loadEveryKind() {
        writeFile(support_ / "logo.png", pngBytes(40, 30, Qt::green));
        // The shell controls go only to folders the machine has.
        fs::create_directories(machine_->root() / "drive_c" / "Data");
        // With default copy options, copy_file fails when spin.gif already exists, so calling
        // loadEveryKind twice in one test would throw.
        fs::copy_file(fs::path(BVS_SOURCE_DIR) / "data/graphics/DUVurorsm.gif",
                      support_ / "spin.gif");
        // The 32x16 bitmap is framed as picture data and formatted with the four-blank indent of a
        // property inside an object. With NumGlyphs = 2 on BitBtn1, the bitmap holds two 16x16
        // glyphs.
        const std::string glyph = FormatBinaryValue(EncodePictureData(bmpBytes(32, 16)), "    ");
        return load(replaceAll(kEveryKind, "GLYPH", glyph));
    }
    // Each pass searches again from the start of the text, so `with` must not contain `what`. The
    // formatted glyph consists only of braces, blanks, line breaks and hex digits, and hex digits
    // stop at F, so it can never contain GLYPH.
    static std::string replaceAll(std::string text, const std::string& what,
                                  const std::string& with) {
        for (size_t at; (at = text.find(what)) != std::string::npos;)
            text.replace(at, what.size(), with);
        return text;
    }
};

} // namespace

TEST_F(DialogControls, EveryKindReadsBackAsText) {
    TPoolTemplate& d = loadEveryKind();
    EXPECT_EQ(d.Caption(), "Every kind");
    // The form's size is its ClientWidth by ClientHeight, 600 by 400.
    EXPECT_EQ(d.size(), QSize(600, 400));
    // The count of 45 includes the nested controls: InGroup inside GroupBox1, the two tab sheets,
    // and OnSheet on TabSheet2.
    ASSERT_EQ(d.Components.size(), 45u);
    struct Case {
        const char* control;
        const char* property;
        const char* expected;
    };
    // Several values here differ from the text or are absent from it. Edit1's Text 'abc' reads
    // "ABC" through its CharCase. Enabled, Visible and Color come back as class defaults. Memo
    // lines are joined with CRLF. ComboBox1's Text follows its ItemIndex 2, giving "blue".
    // ProgressBar1's Position 250 reads as its Max of 200. Edit2 shows the Position of the UpDown
    // that names it.
    const Case cases[] = {
        {"Label1", "Caption", "&Name:"},
        {"Label1", "Alignment", "taRightJustify"},
        {"Label1", "FocusControl", "Edit1"},
        {"Label1", "Text", "<none>"}, // a label publishes no Text
        {"Edit1", "Text", "ABC"},
        {"Edit1", "MaxLength", "10"},
        {"Edit1", "PasswordChar", "*"},
        {"Edit1", "TabOrder", "3"},
        {"Edit1", "Hint", "PASSWORD"},
        {"Edit1", "Left", "60"},
        {"Edit1", "Width", "100"},
        {"Edit1", "Enabled", "True"},
        {"Edit1", "Visible", "True"},
        {"Edit1", "Color", "clWindow"},
        {"MaskEdit1", "Text", "12/05/2024"},
        {"MaskEdit1", "EditMask", "!99/99/0000;1;_"},
        {"Memo1", "Text", "first\r\nsecond"},
        {"Memo1", "Lines", "first\r\nsecond"},
        {"Memo1", "ReadOnly", "True"},
        {"Memo1", "ScrollBars", "ssVertical"},
        {"RichEdit1", "Lines", "rich"},
        {"RichEdit1", "PlainText", "True"},
        {"Button1", "Caption", "&Next >"},
        {"Button1", "Default", "True"},
        {"Button1", "Tag", "1"},
        {"BitBtn1", "Kind", "bkOK"},
        {"SpeedButton1", "Flat", "True"},
        {"CheckBox1", "Checked", "True"},
        {"CheckBox1", "State", "cbChecked"},
        {"RadioButton1", "Checked", "False"},
        {"RadioButton2", "Checked", "True"},
        {"ListBox1", "Items", "a\r\nb\r\nc"},
        {"ListBox1", "ItemIndex", "1"},
        {"ListBox1", "MultiSelect", "True"},
        {"CheckListBox1", "Items", "x\r\ny"},
        {"ComboBox1", "ItemIndex", "2"},
        {"ComboBox1", "Text", "blue"},
        {"ComboBox1", "Style", "csDropDownList"},
        {"ComboBox2", "Text", "typed"},
        {"GroupBox1", "Caption", "Group"},
        {"Panel1", "Caption", "P"},
        {"Panel1", "Color", "clWhite"},
        {"Panel1", "BevelOuter", "bvNone"},
        {"Bevel1", "Shape", "bsTopLine"},
        {"Bevel1", "Style", "bsRaised"},
        {"Image1", "Stretch", "True"},
        {"Image1", "Width", "40"}, // sized to its picture
        {"Shape1", "Shape", "stCircle"},
        {"StaticText1", "Caption", "Static"},
        {"StaticText1", "BorderStyle", "sbsSunken"},
        {"ProgressBar1", "Max", "200"},
        {"ProgressBar1", "Position", "200"}, // kept inside its range
        {"Gauge1", "Progress", "5"},
        {"Gauge1", "MaxValue", "10"},
        {"TrackBar1", "Position", "7"},
        {"TrackBar1", "Frequency", "5"},
        {"UpDown1", "Position", "3"},
        {"UpDown1", "Associate", "Edit2"},
        {"Edit2", "Text", "3"}, // the up-down shows its position in its edit
        {"PageControl1", "ActivePage", "TabSheet2"},
        {"TabSheet1", "Caption", "One"},
        {"Animate1", "FileName", "spin.gif"},
        {"Animate1", "Repetitions", "2"},
        {"TreeView1", "Items", "Root\r\n\tChild\r\n\t\tLeaf\r\nOther"},
        {"HTMLViewer1", "DefFontName", "Arial"},
        {"FileListBox1", "Mask", "*.txt"},
        {"DirectoryListBox1", "Directory", "C:\\"},
        {"DriveComboBox1", "Drive", "c"},
        {"FilterComboBox1", "Filter", "Text|*.txt"},
        {"PTShellTree1", "Path", "C:\\Data"},
        {"PTShellList1", "Path", "C:\\Data"},
        {"PTShellCombo1", "Path", "C:\\"},
        {"FlashFrame1", "Loop", "True"},
        {"VistaGlass1", "GlassEnabled", "True"},
        {"VistaGlass1", "GlassTop", "10"},
        {"VistaGlass1", "Left", "4"},
    };
    // The streamed control.property pair names the failing case, because one loop checks them all.
    for (const Case& c : cases)
        EXPECT_EQ(control(d, c.control).Read(c.property).value_or("<none>"), c.expected)
            << c.control << "." << c.property;
    // Properties a class does not publish are no properties at all.
    EXPECT_FALSE(control(d, "Label1").Read("Checked"));
    // VistaGlass1 reads Left back above, yet Width is not published for it.
    EXPECT_FALSE(control(d, "VistaGlass1").Read("Width"));
    EXPECT_FALSE(control(d, "Label1").Read("Font.Color"));

    // What the widgets show.
    auto* label = qobject_cast<QLabel*>(control(d, "Label1").Widget());
    // Caption still reads "&Name:", but the label's shown text has the '&' removed.
    EXPECT_EQ(label->text().toStdString(), "Name:");
    // FocusControl = Edit1 becomes the QLabel's buddy widget.
    EXPECT_EQ(label->buddy(), control(d, "Edit1").Widget());
    // A PasswordChar of '*' is enough to make Edit1 a password edit.
    EXPECT_TRUE(control(d, "Edit1").IsPassword());
    auto* tree = qobject_cast<QTreeWidget*>(control(d, "TreeView1").Widget());
    // Each leading tab in Items sets one level of depth. Root and Other have none, so there are
    // two top-level items, and Leaf, with two tabs, sits under Child under Root.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->child(0)->text(0).toStdString(), "Leaf");
    // A control declared inside a tab sheet becomes a child of that sheet's widget.
    EXPECT_EQ(control(d, "OnSheet").Widget()->parentWidget(), control(d, "TabSheet2").Widget());
    // Glyph.Data carries the 32-wide bitmap, and NumGlyphs = 2 splits it into two 16-wide images.
    auto* bit = qobject_cast<QPushButton*>(control(d, "BitBtn1").Widget());
    EXPECT_EQ(bit->iconSize(), QSize(16, 16)); // the first of two glyphs
    // Unlike the empty dialog in OneLineDialogStillLoads, this dialog has a control that can end a
    // modal showing.
    EXPECT_TRUE(d.CanEndModalShowing());
}

// The cases run in order against one loaded dialog, so each case sees the writes before it. After
// "maybe" is refused as BadValue, Edit1 still reads the False written by the case before.
TEST_F(DialogControls, PropertiesWrittenByNameAsRulesWriteThem) {
    TPoolTemplate& d = loadEveryKind();
    struct Case {
        const char* control;
        const char* property;
        const char* value;
        const char* readBack;
        WriteResult result;
    };
    // Writing Text "xyz" reads back "XYZ" through CharCase. Color 255 reads back as clRed because
    // that number has a name, while 12345 has no name and stays numeric. Caption is not published
    // for an edit, so the write returns NotPublished and nothing reads back. Position -4 is kept
    // inside the range and reads 0.
    const Case cases[] = {
        {"Edit1", "Text", "xyz", "XYZ", WriteResult::Done},
        {"Edit1", "Enabled", "False", "False", WriteResult::Done},
        {"Edit1", "Enabled", "maybe", "False", WriteResult::BadValue},
        {"Edit1", "Visible", "False", "False", WriteResult::Done},
        {"Edit1", "Top", "33", "33", WriteResult::Done},
        {"Edit1", "Color", "255", "clRed", WriteResult::Done},
        {"Edit1", "Color", "12345", "12345", WriteResult::Done},
        {"Edit1", "Caption", "no", "<none>", WriteResult::NotPublished},
        {"Button1", "Caption", "Go", "Go", WriteResult::Done},
        {"Button1", "Tag", "5", "5", WriteResult::Done},
        {"CheckBox1", "Checked", "False", "False", WriteResult::Done},
        {"ListBox1", "Items", "p\r\nq", "p\r\nq", WriteResult::Done},
        {"ComboBox1", "ItemIndex", "0", "0", WriteResult::Done},
        {"TrackBar1", "Position", "12", "12", WriteResult::Done},
        {"ProgressBar1", "Position", "-4", "0", WriteResult::Done},
        {"TabSheet1", "TabVisible", "False", "False", WriteResult::Done},
        {"Memo1", "Text", "a\r\nb", "a\r\nb", WriteResult::Done},
        {"VistaGlass1", "GlassBottom", "7", "7", WriteResult::Done},
    };
    for (const Case& c : cases) {
        DialogControl& target = control(d, c.control);
        // The result of Write is checked separately from the read-back, because a refused write
        // must leave the old value in place.
        EXPECT_EQ(target.Write(c.property, c.value), c.result) << c.control << "." << c.property;
        EXPECT_EQ(target.Read(c.property).value_or("<none>"), c.readBack)
            << c.control << "." << c.property;
    }
}

// With a 300x200 client area, Top1 takes the top 40 rows across the full width and Bottom1 takes
// the last 30 rows starting at y = 200 - 30 = 170. Left1 fills the 200 - 40 - 30 = 130 rows
// between them, 50 wide. Rest gets what is left: x 50, width 250.
TEST_F(DialogControls, AlignedControlsFillTheirSides) {
    TPoolTemplate& d = load(R"(object Page
  ClientWidth = 300
  ClientHeight = 200
  object Top1: TPanel
    Height = 40
    Align = alTop
  end
  object Bottom1: TPanel
    Height = 30
    Align = alBottom
    object Next: TButton
      Left = 200
      Top = 4
      Tag = 1
    end
  end
  object Left1: TPanel
    Width = 50
    Align = alLeft
  end
  object Rest: TPanel
    Align = alClient
  end
end)");
    EXPECT_EQ(control(d, "Top1").Widget()->geometry(), QRect(0, 0, 300, 40));
    EXPECT_EQ(control(d, "Bottom1").Widget()->geometry(), QRect(0, 170, 300, 30));
    EXPECT_EQ(control(d, "Left1").Widget()->geometry(), QRect(0, 40, 50, 130));
    EXPECT_EQ(control(d, "Rest").Widget()->geometry(), QRect(50, 40, 250, 130));
    d.show(); // a hidden window learns of its new size when it is shown
    // At 400x300, Rest grows to 400 - 50 = 350 wide and 300 - 40 - 30 = 230 high, and the other
    // aligned panels keep their sizes along their sides.
    d.resize(400, 300);
    // The resize reaches the widgets through queued events, so they are processed before the
    // geometry is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(control(d, "Rest").Widget()->geometry(), QRect(50, 40, 350, 230));
    // An unaligned child keeps its position inside its aligned parent after the resize.
    EXPECT_EQ(control(d, "Next").Widget()->pos(), QPoint(200, 4));
}

// A wrapping label breaks its lines at blanks: never inside a word that fits a line, such as
// "C:\Program"; a word wider than the line after a backslash where that lets the line fit, else
// after the last character that fits, never cut off; the blanks at a break dropped, the leading
// blanks of a paragraph kept. A loaded label shows its caption so, and follows a change of its
// width.
TEST_F(DialogControls, LabelsBreakTheirLinesAtBlanksAndLongWordsWhereTheyMust) {
    // The expected widths are measured with the same metrics that BreakIntoLines receives, so the
    // cases hold whatever the application font is.
    const QFontMetrics fm(QApplication::font());
    const auto width = [&](const char* text) { return fm.horizontalAdvance(QString(text)); };
    struct Case {
        const char* text;
        const char* fitting; ///< the widest text the line takes
        QStringList lines;
    };
    // For "one   two" the line takes "one" plus two blanks, not three. The break falls in the run
    // of blanks, and all of those blanks are dropped. "      C:\x" fits exactly, and its leading
    // blanks are kept. A newline already in the text starts a new paragraph.
    const Case cases[] = {
        {"a C:\\Program", "C:\\Program", {"a", "C:\\Program"}},
        {"      C:\\x", "      C:\\x", {"      C:\\x"}},
        {"one   two", "one  ", {"one", "two"}},
        {"one\ntwo three", "two three", {"one", "two three"}},
        {"one two", "one two", {"one two"}},
        // A path wider than the line: after the last backslash that lets the line fit, its
        // first folders on the line of the words before it.
        {"in C:\\aaaa\\bbbb\\cccc", "in C:\\aaaa\\bbb", {"in C:\\aaaa\\", "bbbb\\cccc"}},
        // A word wider than the line with no backslash to break after (or a folder of a path):
        // as much as fits.
        {"C:\\mmmmmmmm\\c", "mmmm", {"C:\\", "mmmm", "mmmm", "\\c"}},
        {"one mmmmmmmmmm two", "mmmm", {"one", "mmmm", "mmmm", "mm", "two"}},
        {"mmm", "", {"m", "m", "m"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BreakIntoLines(c.text, fm, width(c.fitting)), c.lines) << c.text;

    // AutoSize = False with WordWrap = True gives the label a fixed width that its caption is
    // broken to fit.
    TPoolTemplate& d = load(R"(object Page
  object Text: TLabel
    Width = 400
    Height = 60
    AutoSize = False
    WordWrap = True
    Caption = 'The databases stay in C:\Program Files\bvsweb until you delete them.'
  end
end)");
    auto* label = qobject_cast<QLabel*>(control(d, "Text").Widget());
    d.show();
    // At a width of 400 after showing, the whole caption fits on one line.
    EXPECT_EQ(label->text().toStdString(),
              "The databases stay in C:\\Program Files\\bvsweb until you delete them.");
    // This width is too narrow for "C:\Program" after the words before it, so the path moves whole
    // to the next line instead of being cut after "C:\Pro".
    label->resize(label->fontMetrics().horizontalAdvance("The databases stay in C:\\Pro"), 60);
    // The label only breaks its lines again once the resize event is delivered.
    QCoreApplication::processEvents();
    const QStringList shown = label->text().split('\n');
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[0], "The databases stay in");
    EXPECT_TRUE(shown[1].startsWith("C:\\Program Files\\bvsweb")) << shown[1].toStdString();
    // The breaks live only in the shown text, and Caption reads back unbroken.
    EXPECT_EQ(control(d, "Text").Read("Caption"),
              "The databases stay in C:\\Program Files\\bvsweb until you delete them.");
}

TEST_F(DialogControls, OneLineDialogStillLoads) {
    // The whole dialog sits on a single line, with the object and its end on the same line.
    TPoolTemplate& d = load("object Welcome end");
    EXPECT_TRUE(d.Components.empty());
    // With no controls, nothing can end a modal showing.
    EXPECT_FALSE(d.CanEndModalShowing());
    EXPECT_EQ(d.size(), QSize(462, 181)); // the template form's own size
}

TEST_F(DialogControls, StrictFindingsNameFileAndLine) {
    struct Case {
        const char* body; ///< the lines inside "object Page" ... "end", from line 2
        int line;
        const char* what;
    };
    const Case cases[] = {
        {"  object X: TFoo\n  end\n", 2, "unknown class TFoo"},
        {"  object L: TLabel\n    Captoin = 'x'\n  end\n", 3, "unknown property Captoin"},
        {"  object B: TButton\n    OnClick = Button1Clik\n  end\n", 3, "unknown handler"},
        {"  object B: TButton\n    OnClick = Shape1MouseUp\n  end\n", 3, "does not fit"},
        {"  object L: TLabel\n    OnChange = Edit1Change\n  end\n", 3, "unknown event OnChange"},
        {"  object L: TLabel\n    Alignment = taMiddle\n  end\n", 3, "invalid value"},
        {"  object L: TLabel\n    Color = clPink\n  end\n", 3, "invalid value"},
        {"  object L: TLabel\n    Font.Weight = 3\n  end\n", 3, "unknown property Font.Weight"},
        {"  object I: TImage\n    Picture.Data = {0102}\n  end\n", 3, "no picture"},
        {"  object I: TImage\n    Picture.FileName = 'none.png'\n  end\n", 3, "no picture at"},
        {"  object L: TLabel\n    FocusControl = Nobody\n  end\n", 3, "names no control"},
        {"  object L: TLabel\n  end\n  object L: TLabel\n  end\n", 4, "a second control"},
        {"  object T: TTabSheet\n  end\n", 2, "TPageControl"},
        {"  object L: TLabel\n    object M: TLabel\n    end\n  end\n", 3, "cannot hold"},
        {"  Colour = clRed\n", 2, "unknown property Colour of the form"},
        {"  OnShow = FormCreate\n", 2, "does not fit"},
    };
    for (const Case& c : cases) {
        // The same file is overwritten for each case, and an empty .kstf file is written beside
        // it, as for every dialog file these tests load.
        writeFile(support_ / "typo.dfm", std::string("object Page\n") + c.body + "end\n");
        writeFile(support_ / "typo.dfm.kstf", "");
        try {
            // Any load that returns normally is a failure, because each body must produce a
            // finding.
            LoadDialogFile("9", DialogFileName("typo"));
            ADD_FAILURE() << "no finding for:\n" << c.body;
        } catch (const std::exception& e) {
            const std::string what = e.what();
            // The message must contain the file name, a colon, the line and ": ". The file name
            // alone or a line in another form does not match.
            EXPECT_NE(what.find("typo.dfm:" + std::to_string(c.line) + ": "), std::string::npos)
                << what;
            EXPECT_NE(what.find(c.what), std::string::npos) << what;
        }
    }
    // The designer's bookkeeping is accepted and changes nothing.
    TPoolTemplate& d = load(R"(object Page
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object L: TLabel
    Anchors = [akLeft, akTop]
    ExplicitLeft = 4
    ExplicitWidth = 20
    DesignSize = (
      10
      20)
    ParentFont = False
    Font.Charset = DEFAULT_CHARSET
    ShowHint = True
    Caption = 'ok'
  end
end)");
    // Designer-only properties such as Explicit*, DesignSize, Anchors and the font bookkeeping
    // load without a finding and leave the caption as written.
    EXPECT_EQ(control(d, "L").Read("Caption"), "ok");
}

TEST_F(DialogControls, ModalPageWithoutEndingControlIsRefused) {
    // A button whose Tag is 4 does not count as a control that can end the page.
    writeFile(support_ / "stuck.dfm",
              "object Stuck\n  object Next: TButton\n    Tag = 4\n  end\nend");
    writeFile(support_ / "stuck.dfm.kstf", "");
    // Without a modal showing, a page that nothing can end still loads.
    EXPECT_NO_THROW(LoadDialogFile("1", DialogFileName("stuck"), /*modal=*/false));
    try {
        LoadDialogFile("2", DialogFileName("stuck"), /*modal=*/true);
        ADD_FAILURE() << "a modal page nobody can end was loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no control can end this page"), std::string::npos);
    }
}

// EncodePictureData writes a length byte followed by a class name (9 and "TPngImage" for a PNG)
// before the picture. DecodePictureData accepts that framed form, a bitmap preceded by a four-byte
// byte count, and a bare picture.
TEST_F(DialogControls, PictureDataRoundTripsAndLegacyLayoutsDecode) {
    const std::string png = pngBytes(7, 5, Qt::red);
    const std::string bmp = bmpBytes(9, 3);
    EXPECT_EQ(EncodePictureData(png).substr(0, 10), std::string("\x09TPngImage", 10));
    EXPECT_EQ(DecodePictureData(EncodePictureData(png)).size(), QSize(7, 5));
    EXPECT_EQ(DecodePictureData(EncodePictureData(bmp)).size(), QSize(9, 3));
    // A glyph: the byte count, then the bitmap; and a bare picture.
    std::string counted(4, '\0');
    // The byte count is little-endian: byte i holds bits 8i to 8i+7 of the size, lowest byte
    // first.
    for (int i = 0; i < 4; ++i)
        counted[i] = static_cast<char>((bmp.size() >> (8 * i)) & 0xFF);
    EXPECT_EQ(DecodePictureData(counted + bmp).size(), QSize(9, 3));
    EXPECT_EQ(DecodePictureData(png).size(), QSize(7, 5));
    // Bytes that are no picture encode to an empty string instead of a framed one.
    EXPECT_TRUE(EncodePictureData("not a picture").empty());
    // A header naming a bitmap followed by bytes that are no bitmap decodes to a null image.
    EXPECT_TRUE(DecodePictureData("\x07TBitmapjunk").isNull());
    // Each byte becomes two uppercase hex digits after a line break and the given indent, all
    // inside braces: the bytes 0x01 and 0xAB give "{\n  01AB}".
    EXPECT_EQ(FormatBinaryValue("\x01\xAB", "  "), "{\n  01AB}");
}
