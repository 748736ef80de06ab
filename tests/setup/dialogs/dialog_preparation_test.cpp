// Preparing a dialog before each showing: templates expanded afresh, edit defaults, bound
// states, progress positions, support files, the caption suffix, translations, and a failed
// preparation that leaves the handlers working.
#include "dialog_fixture.h"

#include <QListWidget>
#include <QTest>

using namespace bvs::test;
using namespace kst;

// set forwards every variable with the same third argument, "test", so tests stay short.
class DialogPreparation : public DialogFixture {
  protected:
    void set(const char* name, const std::string& value) { SetVariable(name, value, "test"); }
};

// Each PrepareDialog expands the templates as loaded, not the text left by the previous
// preparation. This is why $TITLE$ can change from one showing to the next.
TEST_F(DialogPreparation, TemplatesAreExpandedAtEveryShowing) {
    TPoolTemplate& d = load(R"(object Page
  Caption = 'Setup of $TITLE$'
  object Title: TLabel
    Caption = 'Welcome to $TITLE$'
  end
  object List: TListBox
    Items.Strings = (
      '$A$'
      '$B$')
  end
end)");
    set("TITLE", "BVS");
    set("A", "");
    set("B", "second");
    PrepareDialog("1");
    EXPECT_EQ(control(d, "Title").Read("Caption"), "Welcome to BVS");
    // The item '$A$' expands to an empty string while A is empty and is dropped from the list,
    // leaving only "second".
    EXPECT_EQ(control(d, "List").Items(), (std::vector<std::string>{"second"}));
    EXPECT_EQ(d.Caption(), "Setup of BVS - Kestrane Wizard");
    set("TITLE", "Board");
    set("A", "first");
    PrepareDialog("1");
    EXPECT_EQ(control(d, "Title").Read("Caption"), "Welcome to Board");
    // Once A has a value, the item dropped last time comes back in its place ahead of "second".
    EXPECT_EQ(control(d, "List").Items(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(d.Caption(), "Setup of Board - Kestrane Wizard"); // the suffix once
    set("QZEHLOGO", "TRUE");
    PrepareDialog("1");
    // With QZEHLOGO set to "TRUE", the caption is shown without its suffix.
    EXPECT_EQ(d.Caption(), "Setup of Board");
}

// An edit whose Hint names a variable shows that variable's value. An empty edit without one takes
// a default by Tag, as the values set below show: 1 gives STARTMENU, 2 gives TARGETDIR, 3 gives
// USERNAME and 4 gives USERCOMPANY.
TEST_F(DialogPreparation, EditsTakeTheirValueOrTheirTagsDefault) {
    TPoolTemplate& d = load(R"(object Page
  object Bound: TEdit
    Hint = 'FOLDER'
  end
  object Target: TEdit
    Tag = 2
  end
  object Unc: TEdit
    Hint = 'UNC'
    Tag = 2
  end
  object Menu: TEdit
    Tag = 1
  end
  object User: TEdit
    Tag = 3
  end
  object Company: TEdit
    Tag = 4
  end
  object Design: TEdit
    Text = '$TARGETDIR$'
  end
  object Masked: TMaskEdit
    Hint = 'FOLDER'
  end
end)");
    set("FOLDER", "C:\\\\Apps\\\\x");
    set("TARGETDIR", "C:\\Program Files\\\\BVS\\");
    set("UNC", "");
    set("STARTMENU", "BVS");
    set("USERNAME", "Ann");
    set("USERCOMPANY", "Quedlowbet");
    PrepareDialog("1");
    // In C++ the value set is C:\\Apps\\x. In an edit the doubled backslashes collapse, so it
    // reads C:\Apps\x.
    EXPECT_EQ(control(d, "Bound").Read("Text"), "C:\\Apps\\x");
    EXPECT_EQ(control(d, "Target").Read("Text"), "C:\\Program Files\\BVS\\");
    EXPECT_EQ(control(d, "Unc").Read("Text"), "C:\\Program Files\\BVS\\"); // empty value: default
    EXPECT_EQ(control(d, "Menu").Read("Text"), "BVS");
    EXPECT_EQ(control(d, "User").Read("Text"), "Ann");
    EXPECT_EQ(control(d, "Company").Read("Text"), "Quedlowbet");
    EXPECT_EQ(control(d, "Design").Read("Text"), "$TARGETDIR$");     // only an empty edit is filled
    // The masked edit receives its bound value with the doubled backslashes untouched.
    EXPECT_EQ(control(d, "Masked").Read("Text"), "C:\\\\Apps\\\\x"); // not collapsed
    set("TARGETDIR", "\\\\srv\\\\share\\x");
    PrepareDialog("1");
    // The value set is \\srv\\share\x. The leading "\\" of a network path is kept, and only the
    // later doubling collapses.
    EXPECT_EQ(control(d, "Target").Read("Text"), "\\\\srv\\share\\x"); // a network path keeps "\\"
}

TEST_F(DialogPreparation, BoundStatesAndProgress) {
    TPoolTemplate& d = load(R"(object Page
  object Check: TRzCheckBox
    Hint = 'V'
  end
  object Bar: TProgressBar
    Tag = 1
    Position = 33
  end
  object Gauge: TGauge
    Tag = 1
  end
  object Text: TStaticText
    Tag = 1
  end
  object Track: TTrackBar
    Hint = 'T'
    Max = 50
  end
end)");
    struct Truth {
        const char* value;
        const char* checked;
    };
    // Only "TRUE", "true" and "-1" tick the box. "yes", "1" and the empty string leave it
    // unticked.
    for (const Truth& t : {Truth{"TRUE", "True"}, Truth{"true", "True"}, Truth{"-1", "True"},
                           Truth{"yes", "False"}, Truth{"1", "False"}, Truth{"", "False"}}) {
        set("V", t.value);
        PrepareDialog("1");
        EXPECT_EQ(control(d, "Check").Read("Checked"), t.checked) << t.value;
    }
    struct Progress {
        const char* value;
        const char* bar;
        const char* gauge;
    };
    // PROGRESS drives the Tag 1 bar and gauge. An empty value leaves the bar at the 33 written
    // before each pass, while the gauge reads 100. -5 reads as 0. Both 150 and "abc" read as 100,
    // the bar's top.
    for (const Progress& p :
         {Progress{"", "33", "100"}, Progress{"-5", "0", "0"}, Progress{"150", "100", "100"},
          Progress{"abc", "100", "100"}, Progress{"42", "42", "42"}}) {
        set("PROGRESS", p.value);
        // Resetting the bar to 33 before each pass makes the empty case show the bar untouched
        // instead of the previous pass's value.
        control(d, "Bar").Write("Position", "33");
        PrepareDialog("1");
        EXPECT_EQ(control(d, "Bar").Read("Position"), p.bar) << "[" << p.value << "]";
        EXPECT_EQ(control(d, "Gauge").Read("Progress"), p.gauge) << "[" << p.value << "]";
    }
    set("PROGRESSTEXT", "Copying $TITLE$");
    set("TITLE", "BVS");
    set("T", "12");
    PrepareDialog("1");
    // The Tag 1 static text shows PROGRESSTEXT with its own templates expanded.
    EXPECT_EQ(control(d, "Text").Read("Caption"), "Copying BVS");
    EXPECT_EQ(control(d, "Track").Read("Position"), "12");
}

TEST_F(DialogPreparation, FailedPreparationLeavesTheHandlersWorking) {
    load(R"(object Page
  object Track: TTrackBar
    Hint = 'T'
  end
end)");
    set("T", "abc");
    // A non-numeric value for a bound track bar makes the preparation throw.
    EXPECT_THROW(PrepareDialog("1"), std::exception);
    // Even after the throw, the preparing flag is cleared, so the handlers that test it keep
    // reacting.
    EXPECT_FALSE(PreparingDialog);
}

// A Tag 1 memo shows the readme support file and a Tag 2 memo the license file, preferring the
// file for the active LANGUAGE. A Hint-bound memo shows its variable, and a plain memo shows its
// expanded lines.
TEST_F(DialogPreparation, MemosShowTheirValueOrTheSupportFile) {
    TPoolTemplate& d = load(R"(object Page
  object Readme: TMemo
    Tag = 1
  end
  object License: TMemo
    Tag = 2
  end
  object Notes: TMemo
    Hint = 'NOTES'
  end
  object Plain: TMemo
    Lines.Strings = (
      'For $TITLE$')
  end
end)");
    set("TITLE", "BVS");
    set("NOTES", "one\\\\two$NEWLINE$three");
    set("LANGUAGE", "German");
    writeFile(support_ / "readme.German.txt", "Lies mich");
    writeFile(support_ / "readme.txt", "Read me");
    writeFile(support_ / "license.txt", std::string("Lizenz f\xFCr alle")); // Windows-1252
    PrepareDialog("1");
    EXPECT_EQ(control(d, "Readme").Read("Text"), "Lies mich");
    // The license file's single byte 0xFC is read as Windows-1252 and comes back as the two UTF-8
    // bytes C3 BC.
    EXPECT_EQ(control(d, "License").Read("Text"), "Lizenz f\xC3\xBCr alle");
    // In a memo the doubled backslash collapses and $NEWLINE$ becomes CRLF.
    EXPECT_EQ(control(d, "Notes").Read("Text"), "one\\two\r\nthree");
    EXPECT_EQ(control(d, "Plain").Read("Text"), "For BVS");
    // The plain memo reads back as ReadOnly even though the dialog text does not set it.
    EXPECT_EQ(control(d, "Plain").Read("ReadOnly"), "True");

    struct Case {
        const char* language;
        bool german, plain;
        const char* shown;
    };
    const Case cases[] = {
        {"German", false, true, "Read me"},
        {"German", false, false,
         "Add a readme.German.txt or readme.txt file to your project as a support "
         "file/creative to display it here."},
        {"", false, false,
         "Add a readme..txt or readme.txt file to your project as a support file/creative to "
         "display it here."},
    };
    // The German file is removed each time, and readme.txt too when plain is false. The last two
    // cases show the placeholder text, which names the language file even when the language is
    // empty ("readme..txt").
    for (const Case& c : cases) {
        fs::remove(support_ / "readme.German.txt");
        if (!c.plain) fs::remove(support_ / "readme.txt");
        set("LANGUAGE", c.language);
        PrepareDialog("1");
        EXPECT_EQ(control(d, "Readme").Read("Text"), c.shown) << c.language;
    }
}

TEST_F(DialogPreparation, BoundListsKeepTheirChoiceWhenShownAgain) {
    TPoolTemplate& d = load(R"(object Page
  object Single: TListBox
    Width = 100
    Height = 80
    Hint = 'ONE'
    Items.Strings = (
      'a'
      'b')
  end
  object Multi: TListBox
    Left = 120
    Width = 100
    Height = 80
    Hint = 'MANY'
    MultiSelect = True
    ExtendedSelect = False
    Items.Strings = (
      'a'
      'b'
      'c')
  end
  object Checks: TCheckListBox
    Left = 240
    Hint = 'TICKS'
    Items.Strings = (
      'x'
      'y'
      'z')
  end
  object Combo: TComboBox
    Top = 100
    Hint = 'COLOUR'
    Style = csDropDownList
    Items.Strings = (
      'Red'
      'Blue')
  end
end)");
    set("TICKS", "z$NEWLINE$X$NEWLINE$");
    set("COLOUR", "blue");
    // TICKS lists "X", and its "x" item still gets ticked, as the next check shows.
    PrepareDialog("1");
    d.show();
    // The check list's initial ticks went into its variable at once.
    EXPECT_EQ(GetVariable("TICKS"), "x$NEWLINE$z$NEWLINE$");
    // The bound value "blue" selects the item spelled "Blue".
    EXPECT_EQ(control(d, "Combo").Read("Text"), "Blue");
    auto click = [&](const char* name, int row) {
        auto* list = qobject_cast<QListWidget*>(control(d, name).Widget());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };
    // Clicks go to each row's centre through the list viewport, as a user's would, so the
    // selection handlers run.
    click("Single", 1);
    click("Multi", 0);
    // With ExtendedSelect False, each click toggles its row, so rows 0 and 2 end up both selected.
    click("Multi", 2);
    // Every selected item is stored followed by $NEWLINE$, even when there is only one.
    EXPECT_EQ(GetVariable("ONE"), "b$NEWLINE$");
    EXPECT_EQ(GetVariable("MANY"), "a$NEWLINE$c$NEWLINE$");
    // Back to the page: the lists show what was chosen.
    control(d, "Single").Write("ItemIndex", "-1");
    control(d, "Multi").Write("ItemIndex", "-1");
    PrepareDialog("1");
    auto selected = [&](const char* name) {
        std::vector<std::string> out;
        auto* list = qobject_cast<QListWidget*>(control(d, name).Widget());
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) out.push_back(list->item(i)->text().toStdString());
        return out;
    };
    EXPECT_EQ(selected("Single"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(selected("Multi"), (std::vector<std::string>{"a", "c"}));
}

// The last two arguments to load name the dialog file "welcome", the name the translation tables
// refer to as welcome.dfm.
TEST_F(DialogPreparation, TranslatedTextsOfTheActiveLanguage) {
    TPoolTemplate& d = load(R"(object Page
  Caption = 'Welcome'
  object Label1: TLabel
    Caption = 'Hello $USERNAME$'
  end
  object Edit1: TEdit
    Text = 'Name'
  end
end)",
                            "", "welcome");
    writeFile(support_ / "translations.Map",
              "other.dfm\r\nWELCOME.DFM\r\nwelcome.dfm\r\nwelcome.dfm\r\n");
    writeFile(support_ / "BVS.mtx", "Label1\r\nlabel1\r\nEdit1\r\nwelcome.dfm\r\n");
    writeFile(support_ / "translations.German",
              "Falsch\r\nHallo $USERNAME$\r\n$USERNAME$\r\nWillkommen\r\n");
    // The tables for the project BVS and the German language are read from the support folder and
    // become the active translations for the next preparation.
    ActiveTranslations = LoadTranslationTables(support_.string(), "BVS", "German");
    set("LANGUAGE", "German");
    set("USERNAME", "Ann");
    PrepareDialog("1");
    EXPECT_EQ(control(d, "Label1").Read("Caption"), "Hallo Ann");
    // A translated label caption is expanded, but an edit's translated text stays unexpanded.
    EXPECT_EQ(control(d, "Edit1").Read("Text"), "$USERNAME$"); // an edit's translation unexpanded
    EXPECT_EQ(d.Caption(), "Willkommen - Kestrane Wizard");
    // The template text is looked up by the dialog file and the lowercase name "label1", and comes
    // back untranslated by templates.
    EXPECT_EQ(GetTemplateText("welcome.dfm", "label1"), "Hallo $USERNAME$");
}
