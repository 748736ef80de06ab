// The dialog form's handlers driven through real widget events: what each control kind writes
// into its variable, nothing while the dialog is prepared, the focus moving along a row of
// full edits, the folder choosers' targets, the cancel question and the refused close.
#include "dialog_fixture.h"
#include "ui/message_box.h"
#include "windows/window_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

using namespace bvs::test;
using namespace kst;

namespace {

// Covers one control of each value kind, each Hint naming its variable. The memo's '$MEMO$' is
// written as MEMO, as the expectations show. Radio1 starts checked. The list box is multi-select
// without extended select, so separate clicks add to the selection. The tab before 'Child' puts it
// under 'Root'.
const std::string kValues = R"(object Values
  ClientWidth = 500
  ClientHeight = 400
  object Edit1: TEdit
    Hint = 'EDIT'
  end
  object Memo1: TMemo
    Top = 30
    Hint = '$MEMO$'
  end
  object CheckBox1: TRzCheckBox
    Top = 120
    Width = 100
    Hint = 'TICK'
    Caption = 'Tick'
  end
  object Radio1: TRzRadioButton
    Top = 140
    Width = 100
    Hint = 'R1'
    Checked = True
  end
  object Radio2: TRzRadioButton
    Top = 160
    Width = 100
    Hint = 'R2'
  end
  object Radio3: TRzRadioButton
    Top = 180
    Width = 100
    Hint = 'R3'
  end
  object ListBox1: TListBox
    Left = 200
    Width = 100
    Height = 80
    Hint = 'LIST'
    MultiSelect = True
    ExtendedSelect = False
    Items.Strings = (
      'a'
      'b'
      'c')
  end
  object ComboBox1: TComboBox
    Left = 200
    Top = 90
    Hint = 'COMBO'
    Style = csDropDownList
    Items.Strings = (
      'red'
      'green')
  end
  object TrackBar1: TTrackBar
    Left = 200
    Top = 120
    Hint = 'TRACK'
    Max = 10
  end
  object CheckListBox1: TCheckListBox
    Left = 320
    Width = 100
    Height = 80
    Hint = 'CHECKS'
    Items.Strings = (
      'x'
      'y'
      'z')
  end
  object TreeView1: TTreeView
    Left = 320
    Top = 100
    Width = 150
    Height = 100
    Hint = 'NODE'
    Items.Strings = (
      'Root'
      #9'Child')
  end
  object Next: TButton
    Top = 360
    Tag = 1
  end
end
)";

// "<undefined>" tells a variable never written apart from one written empty.
std::string var(const char* name) {
    return VariableExists(name) ? GetVariable(name) : "<undefined>";
}

// Clicks the viewport at the row's centre, so the selection goes through real mouse handling and
// the list's handlers fire as for a user.
void clickItem(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

} // namespace

class PoolForm : public DialogFixture {};

TEST_F(PoolForm, ValueHandlersWriteBoundVariables) {
    TPoolTemplate& d = load(kValues);
    PrepareDialog("1");
    d.show();
    QTest::keyClicks(control(d, "Edit1").Widget(), "C:\\x");
    auto* memo = qobject_cast<QPlainTextEdit*>(control(d, "Memo1").Widget());
    QTest::keyClicks(memo, "a");
    // Return puts a line break in the memo, which the variable stores as $NEWLINE$.
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "b");
    QTest::mouseClick(control(d, "CheckBox1").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    // Checking Radio2 unchecks Radio1, and every radio in the group writes its variable, so R1 and
    // R3 both read FALSE.
    QTest::mouseClick(control(d, "Radio2").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    auto* list = qobject_cast<QListWidget*>(control(d, "ListBox1").Widget());
    clickItem(list, 2);
    clickItem(list, 0);
    auto* combo = qobject_cast<QComboBox*>(control(d, "ComboBox1").Widget());
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // from no choice to the first: the user's choice
    // With Max 10 and a start of 0, one Right step gives 1.
    QTest::keyClick(control(d, "TrackBar1").Widget(), Qt::Key_Right);
    auto* checks = qobject_cast<QListWidget*>(control(d, "CheckListBox1").Widget());
    // Setting the check state directly is enough for the click-check handler. It writes the
    // checked items in list order, each followed by $NEWLINE$.
    checks->item(2)->setCheckState(Qt::Checked);
    checks->item(0)->setCheckState(Qt::Checked);
    auto* tree = qobject_cast<QTreeWidget*>(control(d, "TreeView1").Widget());
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));

    EXPECT_EQ(var("EDIT"), "C:\\x");
    EXPECT_EQ(var("MEMO"), "a$NEWLINE$b");
    EXPECT_EQ(var("TICK"), "TRUE");
    EXPECT_EQ(var("R1"), "FALSE");
    EXPECT_EQ(var("R2"), "TRUE");
    EXPECT_EQ(var("R3"), "FALSE");
    EXPECT_EQ(var("LIST"), "a$NEWLINE$c$NEWLINE$"); // in list order, not click order
    EXPECT_EQ(var("COMBO"), "red");
    EXPECT_EQ(var("TRACK"), "1");
    EXPECT_EQ(var("CHECKS"), "x$NEWLINE$z$NEWLINE$");
    EXPECT_EQ(var("NODE"), "Child");

    // A second click unchecks the box and writes FALSE, not just removing the variable.
    QTest::mouseClick(control(d, "CheckBox1").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_EQ(var("TICK"), "FALSE");
}

TEST_F(PoolForm, NothingIsWrittenWhilePreparingButTheTicks) {
    TPoolTemplate& d = load(kValues);
    PrepareDialog("1");
    d.show();
    // Clears what PrepareDialog wrote, so any variable seen afterwards came from the events below.
    ClearVariables();
    // Set by hand to stand for a preparation in progress; cleared again before the checks.
    PreparingDialog = true;
    QTest::keyClicks(control(d, "Edit1").Widget(), "x");
    QTest::mouseClick(control(d, "CheckBox1").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    clickItem(qobject_cast<QListWidget*>(control(d, "ListBox1").Widget()), 1);
    qobject_cast<QListWidget*>(control(d, "CheckListBox1").Widget())
        ->item(1)
        ->setCheckState(Qt::Checked);
    PreparingDialog = false;
    EXPECT_EQ(var("EDIT"), "<undefined>");
    EXPECT_EQ(var("TICK"), "<undefined>");
    EXPECT_EQ(var("LIST"), "<undefined>");
    EXPECT_EQ(var("CHECKS"), "y$NEWLINE$"); // the click-check handler runs regardless
}

TEST_F(PoolForm, FullEditsHandTheFocusOn) {
    TPoolTemplate& d = load(R"(object Row
  object A: TEdit
    MaxLength = 3
    TabOrder = 0
  end
  object B: TEdit
    Left = 60
    MaxLength = 3
    TabOrder = 1
  end
  object C: TEdit
    Left = 120
    MaxLength = 3
    TabOrder = 2
  end
  object Next: TButton
    Top = 100
    TabOrder = 3
    Tag = 1
  end
end)");
    PrepareDialog("1");
    d.show();
    // Focus only moves inside an active window, so the test waits until the dialog is active
    // before typing.
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    control(d, "A").Widget()->setFocus();
    // Each key goes to whichever widget has focus. With MaxLength 3, A takes "123" and hands focus
    // on in TabOrder, B takes "456", C takes "789", and focus ends on Next.
    for (char c : std::string("123456789"))
        QTest::keyClick(QApplication::focusWidget(), c);
    EXPECT_EQ(control(d, "A").Read("Text"), "123");
    EXPECT_EQ(control(d, "B").Read("Text"), "456");
    EXPECT_EQ(control(d, "C").Read("Text"), "789");
    EXPECT_EQ(QApplication::focusWidget(), control(d, "Next").Widget());
}

TEST_F(PoolForm, BrowsedFolderKeepsTheMissingLevelsOfTheTarget) {
    fs::create_directories(machine_->root() / "drive_c/Program Files");
    // Only C:\Program Files exists on the machine, so the missing levels are bvsweb\App\.
    SetVariable("TARGETDIR", "C:\\Program Files\\bvsweb\\App\\", "test");
    TPoolTemplate& d = load(R"(object Target
  object Folder: TEdit
    Hint = 'TARGETDIR'
    Tag = 2
  end
  object Other: TEdit
    Top = 30
    Tag = 2
  end
  object Next: TButton
    Top = 60
    Tag = 1
  end
end)");
    PrepareDialog("1");
    d.show(); // the form's show computes what does not exist yet
    EXPECT_EQ(d.TargetDirSuffix, "bvsweb\\App\\");
    // The missing levels are appended to the chosen folder. The Tag-2 edit "Other", which has no
    // variable, is filled too.
    d.ApplyBrowsedFolder("D:\\Apps");
    EXPECT_EQ(control(d, "Folder").Read("Text"), "D:\\Apps\\bvsweb\\App\\");
    EXPECT_EQ(control(d, "Other").Read("Text"), "D:\\Apps\\bvsweb\\App\\");
    EXPECT_EQ(var("TARGETDIR"), "D:\\Apps\\bvsweb\\App\\");
    // A choice the target already begins with is taken as the whole target.
    d.ApplyBrowsedFolder("c:\\program files");
    // The target's own spelling is kept, not the lower-case spelling of the choice.
    EXPECT_EQ(var("TARGETDIR"), "C:\\Program Files\\bvsweb\\App\\");

    // The variable name is written upper-case, and the folder gains a trailing backslash.
    d.SetCustomDirectory("E:\\Data", "datadir");
    EXPECT_EQ(var("DATADIR"), "E:\\Data\\");
}

TEST_F(PoolForm, CancelAsksFirstAndCloseIsRefused) {
    TPoolTemplate& d = load(R"(object Ask
  object Cancel: TButton
    Tag = 3
  end
  object Later: TButton
    Top = 40
    Tag = 5
  end
end)");
    PrepareDialog("1");
    d.show();
    std::vector<bvs::ui::MessageBoxRequest> asked;
    // Starts as "No"; changed to "Yes" before the second click. The answerer records each request
    // instead of showing a box.
    int answer = bvs::ui::IDNO;
    bvs::ui::SetMessageBoxAnswerer([&](const bvs::ui::MessageBoxRequest& r) {
        asked.push_back(r);
        return answer;
    });
    QWidget* cancel = control(d, "Cancel").Widget();
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Are you sure you want to cancel?");
    EXPECT_EQ(asked[0].buttons, bvs::ui::MsgButtons::YesNo);
    EXPECT_EQ(asked[0].owner, &d);
    // Answering No leaves the result code at -1 and the button usable.
    EXPECT_EQ(d.ResultCode, -1);
    EXPECT_TRUE(cancel->isEnabled());
    answer = bvs::ui::IDYES;
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Answering Yes sets result code 2 and disables the button, so it cannot cancel twice.
    EXPECT_EQ(d.ResultCode, 2);
    EXPECT_FALSE(cancel->isEnabled());

    QTest::mouseClick(control(d, "Later").Widget(), Qt::LeftButton);
    // The Tag-5 button gives result code 8 and its own name as the result text.
    EXPECT_EQ(d.ResultCode, 8);
    EXPECT_EQ(d.ResultText, "Later");

    // Only the runtime closes a dialog: Alt+F4, the close button and a close request through
    // the machine's window table (a setup's "Terminate Program") are refused.
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    const auto table = bvs::windows::listWindows();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].className, "TPoolTemplate");
    EXPECT_EQ(table[0].title, d.windowTitle().toStdString());
    // The request is a file named for the window. Once it is gone the form has handled it, and the
    // dialog must still be shown.
    ASSERT_TRUE(bvs::windows::requestClose(table[0].id));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !fs::exists(bvs::windows::closeRequestFile(table[0].id)); }));
    EXPECT_TRUE(d.isVisible());
    HideDialog("1");
    EXPECT_FALSE(d.isVisible());
    // Hiding through the runtime also takes the dialog out of the machine's window table.
    EXPECT_TRUE(bvs::windows::listWindows().empty());
}

// The form's own Font.Style takes the same four styles as a control's; an unknown one refuses
// the dialog file.
TEST_F(PoolForm, FontStylesOfTheFormAndItsControls) {
    // Builds a page from the styles given for the form. Label1 keeps its own italic and strike-out
    // styles, so the label and the form are checked apart.
    const auto form = [](const char* styles) {
        return std::string("object Styled\n  Font.Style = [") + styles +
               "]\n  object Label1: TLabel\n    Font.Style = [fsItalic, fsStrikeOut]\n  end\nend\n";
    };
    TPoolTemplate& d = load(form("fsBold, fsStrikeOut"));
    EXPECT_TRUE(d.font().bold());
    EXPECT_TRUE(d.font().strikeOut());
    const QFont label = control(d, "Label1").Widget()->font();
    EXPECT_TRUE(label.italic());
    EXPECT_TRUE(label.strikeOut());
    // Loaded under another name and id so it does not meet the first dialog; the unknown style
    // makes the load throw.
    EXPECT_THROW(load(form("fsBold, fsBlinking"), "", "other", "2"), std::exception);
}
