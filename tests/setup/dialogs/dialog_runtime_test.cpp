// The dialog runtime in process: rule lines split and applied, placement of consecutive
// dialogs, a released dialog's handlers, and hiding.
#include "dialog_fixture.h"

#include <QTest>

using namespace bvs::test;
using namespace kst;

namespace {

// Shared by the rule tests. CheckBox1 is the condition control. Edit1, Edit2 and Label1 give text
// properties to read and write. Button1 is a target whose Enabled the rules flip. Label1 starts as
// 'start', so a rule that never fires shows as an unchanged caption.
const std::string kRulesPage = R"(object Rules
  object CheckBox1: TRzCheckBox
    Width = 100
    Caption = 'Accept'
  end
  object Edit1: TEdit
    Top = 30
  end
  object Edit2: TEdit
    Top = 60
  end
  object Label1: TLabel
    Top = 90
    Caption = 'start'
  end
  object Button1: TButton
    Top = 120
    Tag = 1
  end
end
)";

} // namespace

// Adds nothing to DialogFixture; the tests use its load and control helpers on the dialogs they
// load.
class DialogRuntime : public DialogFixture {};

TEST(DialogRules, LinesSplitIntoTheirParts) {
    // The brace lists below fill DialogRule in declaration order, so each expected rule reads as
    // negate, the condition's control, property and value, then the target's control, property and
    // value.
    struct Case {
        const char* line;
        DialogRule expected;
    };
    // "<>" only sets negate and keeps "True" as the value, so the first two lines differ just in
    // negate and target value. A value naming Control.Property stays plain text here, because
    // ApplyDialogRules resolves it later. A line without the IF … THEN … := shape gives an
    // all-empty rule with negate false.
    const Case cases[] = {
        {"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;",
         {false, "CheckBox1", "Checked", "True", "Button1", "Enabled", "True"}},
        {"IF (CheckBox1.Checked <> True)  THEN  Button1.Enabled := False;",
         {true, "CheckBox1", "Checked", "True", "Button1", "Enabled", "False"}},
        {"IF (Edit1.Text = )  THEN  Label1.Caption := Edit2.Text;",
         {false, "Edit1", "Text", "", "Label1", "Caption", "Edit2.Text"}},
        // The operator is looked for in the condition only.
        {"IF (Edit1.Text = a)  THEN  Label1.Caption := x <> y;",
         {false, "Edit1", "Text", "a", "Label1", "Caption", "x <> y"}},
        {"garbage", {false, "", "", "", "", "", ""}},
        {"", {false, "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        // Each expectation streams the line, so a failure names the case it came from.
        const DialogRule r = ParseDialogRule(c.line);
        const DialogRule& e = c.expected;
        EXPECT_EQ(r.negate, e.negate) << c.line;
        EXPECT_EQ(r.conditionControl, e.conditionControl) << c.line;
        EXPECT_EQ(r.conditionProperty, e.conditionProperty) << c.line;
        EXPECT_EQ(r.conditionValue, e.conditionValue) << c.line;
        EXPECT_EQ(r.targetControl, e.targetControl) << c.line;
        EXPECT_EQ(r.targetProperty, e.targetProperty) << c.line;
        EXPECT_EQ(r.targetValue, e.targetValue) << c.line;
    }
}

TEST_F(DialogRuntime, RulesFollowTheCheckBoxBothWays) {
    // The rule lines end in CRLF here and in LF in the next tests, so both endings must split into
    // rules.
    TPoolTemplate& d =
        load(kRulesPage, "IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;\r\n"
                         "IF (CheckBox1.Checked <> True)  THEN  Button1.Enabled := False;\r\n"
                         "IF (CheckBox1.Checked = true)  THEN  Label1.Caption := lower;\r\n");
    PrepareDialog("1");
    d.show();
    QWidget* button = control(d, "Button1").Widget();
    // The box starts unchecked, so the "<>" rule holds and the button is already disabled before
    // any click.
    EXPECT_FALSE(button->isEnabled());
    // A click inside the 100-wide box toggles Checked. Its handler applies the rules again, so the
    // "= True" rule enables the button, and the second click undoes it.
    QTest::mouseClick(control(d, "CheckBox1").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(control(d, "CheckBox1").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(control(d, "Label1").Read("Caption"), "start"); // "true" never matches "True"
}

TEST_F(DialogRuntime, RuleValuesNamePropertiesAndLaterRulesSeeEarlierWrites) {
    // The rules run in order in one pass. Rule one compares Edit1.Text with the value of
    // Edit2.Text (both "same") and copies Edit1.Text into Label1.Caption. Rule two then sees that
    // caption and writes "done". Rules three and four compare an empty read with an empty value
    // and so fire. Rule five names a missing target and changes nothing, and the last line is
    // skipped.
    TPoolTemplate& d =
        load(kRulesPage, "IF (Edit1.Text = Edit2.Text)  THEN  Label1.Caption := Edit1.Text;\n"
                         "IF (Label1.Caption = same)  THEN  Edit2.Text := done;\n"
                         "IF (Nobody.Text = )  THEN  Edit1.Hint := missing;\n"
                         "IF (Edit1.Colour = )  THEN  Edit1.Tag := 7;\n"
                         "IF (Edit1.Text = same)  THEN  Nobody.Text := x;\n"
                         "not a rule at all\n");
    control(d, "Edit1").Write("Text", "same");
    control(d, "Edit2").Write("Text", "same");
    // Called directly, without PrepareDialog, after both edits were written by hand.
    ApplyDialogRules(d);
    EXPECT_EQ(control(d, "Label1").Read("Caption"), "same");
    EXPECT_EQ(control(d, "Edit2").Read("Text"), "done");
    EXPECT_EQ(control(d, "Edit1").Hint, "missing"); // a missing control reads as nothing
    EXPECT_EQ(control(d, "Edit1").Tag, 7);          // so does a missing property
}

TEST_F(DialogRuntime, RulesThatUndoEachOtherEnd) {
    // Each write fires the check box's handler, which applies the rules again: the second
    // application returns at once instead of recursing without end.
    TPoolTemplate& d =
        load(kRulesPage, "IF (CheckBox1.Checked = True)  THEN  CheckBox1.Checked := False;\n"
                         "IF (CheckBox1.Checked = False)  THEN  CheckBox1.Checked := True;\n");
    PrepareDialog("1");
    QTest::mouseClick(control(d, "CheckBox1").Widget(), Qt::LeftButton, {}, QPoint(6, 10));
    // Whatever the click leaves, the pass ends checked. From True, rule one writes False, and rule
    // two, seeing that write, writes True back. From False, only rule two fires.
    EXPECT_EQ(control(d, "CheckBox1").Read("Checked"), "True");
}

TEST_F(DialogRuntime, SameSizedDialogsAppearWhereTheLastWasLeft) {
    const std::string page = "object P\n  ClientWidth = 300\n  ClientHeight = 200\nend";
    // Dialogs "1" and "2" share a 300×200 client size; "3" is wider, so only "2" may take over the
    // spot "1" was moved to.
    TPoolTemplate& first = load(page, "", "first", "1");
    TPoolTemplate& second = load(page, "", "second", "2");
    TPoolTemplate& other =
        load("object P\n  ClientWidth = 500\n  ClientHeight = 200\nend", "", "other", "3");
    ::setenv("KST_DIALOG_ANSWERS", (machine_->root() / "none.txt").c_str(), 1);
    ReloadDialogAnswers(); // modeless pages need no answers, but a display or an answers file
    std::string text;
    ShowDialog("1", false, text);
    const QPoint centred = first.pos();
    first.move(10, 20);
    HideDialog("1");
    ShowDialog("2", false, text);
    EXPECT_EQ(second.pos(), QPoint(10, 20));
    EXPECT_FALSE(first.isVisible()); // the page shown before is replaced
    ShowDialog("3", false, text);
    EXPECT_NE(other.pos(), QPoint(10, 20)); // another size is centred again
    // Shows the first dialog was not already at (10, 20), so the check on "2" proves the
    // remembered position and not a coincidence.
    EXPECT_NE(centred, QPoint(10, 20));
    EXPECT_EQ(CurrentModelessDialog(), "3");
    EXPECT_EQ(ActiveDialogWindow, static_cast<std::uintptr_t>(other.winId()));
    // "temp" is not a loaded dialog id, yet the shown modeless page is hidden and both the active
    // window and the current-dialog record are reset.
    HideDialog("temp");
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(ActiveDialogWindow, 0u);
    EXPECT_EQ(CurrentModelessDialog(), "");
}

TEST_F(DialogRuntime, ReleasedDialogKeepsOnlyItsListedHandlers) {
    TPoolTemplate& d = load(R"(object Page
  object Edit1: TEdit
    Hint = 'E'
  end
  object Combo: TComboBox
    Hint = 'C'
  end
  object Checks: TCheckListBox
    Hint = 'L'
  end
  object Next: TButton
    Tag = 1
  end
end)");
    PrepareDialog("1");
    // After the release, only Combo's Click and Checks' ClickCheck handlers remain. The edit's
    // Change, the button's Click and the combo's Change are removed.
    DetachDialog("1");
    EXPECT_FALSE(control(d, "Edit1").Handlers.count(ControlEvent::Change));
    EXPECT_FALSE(control(d, "Next").Handlers.count(ControlEvent::Click));
    EXPECT_FALSE(control(d, "Combo").Handlers.count(ControlEvent::Change));
    EXPECT_EQ(control(d, "Combo").Handlers.at(ControlEvent::Click), Handler::ComboBox1Click);
    EXPECT_EQ(control(d, "Checks").Handlers.at(ControlEvent::ClickCheck),
              Handler::CheckListBox1ClickCheck);
    // The release leaves the preparing flag cleared, so the handlers that remain write their
    // variables.
    EXPECT_FALSE(PreparingDialog);
    // Prepared again, the dialog answers as before.
    PrepareDialog("1");
    // Handler names do not follow control names: Next gets Button1Click, just as Combo got
    // ComboBox1Click.
    EXPECT_EQ(control(d, "Next").Handlers.at(ControlEvent::Click), Handler::Button1Click);
}
