// The administration form's settings, driven through its real widgets offscreen: what a stored
// setting shows, what Save writes under which names and in which order, the port and refresh
// rules, the File menu, an unreadable registry and a failed write, the start-up's database
// connection, and a picture of each tab.
#include "admin_fixture.h"

#include "settings/admin_settings.h"
#include "shipdb/shipdb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <fstream>
#include <set>
#include <sqlcipher/sqlite3.h>

using namespace bvs;
using namespace bvs::test;

namespace {

using Form = admin::AdminFrm;

std::string text(Form& f, const char* name) {
    return control<QLineEdit>(f, name)->text().toStdString();
}
Qt::CheckState check(Form& f, const char* name) {
    return control<QCheckBox>(f, name)->checkState();
}
int checkedOption(Form& f) {
    for (int i : {1, 2, 3})
        if (control<QRadioButton>(f, ("Option" + std::to_string(i)).c_str())->isChecked()) return i;
    return 0;
}

/// Sets `sql` on the registry file directly, as a damaged or refusing store.
void onRegistry(const std::filesystem::path& root, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root / "registry.db").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

class SettingsTest : public AdminTest {};

} // namespace

TEST_F(SettingsTest, MissingKeyShowsTheDesignState) {
    auto form = makeForm();
    for (const char* box : {"IP", "Proxy", "Logo", "RefreshTxt"})
        EXPECT_EQ(text(*form, box), "") << box;
    EXPECT_EQ(text(*form, "Port"), "80");
    for (const char* box :
         {"EnableProxy", "LogUsers", "LogIP", "Mil", "ReturnTime", "extendedlogging"})
        EXPECT_EQ(check(*form, box), Qt::Unchecked) << box;
    EXPECT_EQ(check(*form, "LastFirst"), Qt::Checked);
    EXPECT_EQ(control<QComboBox>(*form, "AnonymousLevel")->currentIndex(), -1);
    EXPECT_EQ(checkedOption(*form), 3);
    // Before the first tick of the status timer.
    EXPECT_EQ(form->windowTitle(), "BVS Server Admin");
    EXPECT_EQ(control<QPushButton>(*form, "Command2")->text(), "Status");
    EXPECT_EQ(control<QWidget>(*form, "Shape1")->palette().color(QPalette::Window),
              QColor(255, 0, 0));
    EXPECT_TRUE(control<QPushButton>(*form, "Openinbrowser")->isEnabled());
    // No database in the program folder: its failure is shown once and the form works on.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "BVSAdmin");
    EXPECT_NE(boxes[0].text.find("Could not find file"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(control<QPushButton>(*form, "Save")->isEnabled());
}

TEST_F(SettingsTest, StoredValuesShowInTheirControls) {
    struct Case {
        const char* name;
        const char* stored;
        const char* control;
        std::string shows;
    };
    const std::vector<Case> cases{
        {"IPaddress", "192.168.1.5", "IP", "192.168.1.5"},
        {"Port", "0", "Port", "80"},
        {"Port", "-5", "Port", "80"},
        {"Port", "", "Port", "80"},
        {"Port", "70000", "Port", "65535"},
        {"Port", "100000", "Port", "65535"}, // judged whole, not cut to five characters
        {"Port", "8a", "Port", "8a"},
        {"Port", " 8080", "Port", " 8080"},
        {"Refresh", "abc", "RefreshTxt", "abc"},
        {"mainlogo", "logo.gif", "Logo", "logo.gif"},
        {"logusers", "1", "LogUsers", "checked"},
        {"logusers", "2", "LogUsers", "dimmed"},
        {"logusers", "True", "LogUsers", "checked"},
        {"logusers", "abc", "LogUsers", "clear"},
        {"logusers", "3", "LogUsers", "clear"},
        {"Lastfirst", "0", "LastFirst", "clear"},
        {"Lastfirst", "False", "LastFirst", "clear"},
        {"Lastfirst", "", "LastFirst", "checked"},
        {"Lastfirst", "-1", "LastFirst", "checked"},
        {"AnonymousLevel", "1", "AnonymousLevel", "0"},
        {"AnonymousLevel", "6", "AnonymousLevel", "5"},
        {"AnonymousLevel", " 3x", "AnonymousLevel", "2"},
        {"AnonymousLevel", "0", "AnonymousLevel", "-1"},
        {"AnonymousLevel", "x", "AnonymousLevel", "-1"},
        {"Class", "A", "Class", "1"},
        {"Class", "B", "Class", "2"},
        {"Class", "b", "Class", "3"},
        {"Class", "Z", "Class", "3"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty BVS key, so the form built next sees only that case's one
        // stored value and the design state for the rest.
        reg::Registry().deleteKey(reg::Root::HKLM, "SOFTWARE\\BVS");
        setSetting(c.name, c.stored);
        auto form = makeForm();
        std::string shows;
        const std::string kind = c.control;
        if (kind == "AnonymousLevel")
            shows = std::to_string(control<QComboBox>(*form, c.control)->currentIndex());
        else if (kind == "Class")
            shows = std::to_string(checkedOption(*form));
        else if (auto* box = form->findChild<QCheckBox*>(c.control))
            shows = box->checkState() == Qt::Checked            ? "checked"
                    : box->checkState() == Qt::PartiallyChecked ? "dimmed"
                                                                : "clear";
        else
            shows = text(*form, c.control);
        EXPECT_EQ(shows, c.shows) << c.name << " = '" << c.stored << "'";
    }
}

// applyStored is tested without a form: a stored value outside what the control can show keeps the
// control's previous state. "7" is past the sixth level, "-1" is below the first, and the
// twenty-digit text is too large for any integer type. logIP "7" is not one of the check-box
// values, so LogIP stays Checked.
TEST(SettingsRules, ValuesThatDoNotFitLeaveTheControlAsItWas) {
    admin::SettingsView before;
    before.LogIP = admin::Checked;
    before.AnonymousLevel = 2;
    admin::StoredSettings stored;
    stored.logIP = "7";
    for (const char* level : {"7", "-1", "99999999999999999999"}) {
        stored.AnonymousLevel = level;
        const auto after = admin::applyStored(before, stored);
        EXPECT_EQ(after.AnonymousLevel, 2) << level;
        EXPECT_EQ(after.LogIP, admin::Checked);
    }
}

// Save writes the whole list in a fixed order, with its own spelling of each name. The partly
// checked Mil is written as militarytime=2. Combo index 5 is written as AnonymousLevel=6, one
// above the index. " 300 " is written unchanged with its spaces, so the refresh check accepts it.
// The unset Option3 is written as Class=C.
TEST_F(SettingsTest, SaveWritesEveryNameInOrderAndShowsWhatIsStored) {
    auto form = makeForm();
    control<QLineEdit>(*form, "IP")->setText("127.0.0.1");
    control<QLineEdit>(*form, "RefreshTxt")->setText(" 300 ");
    control<QComboBox>(*form, "AnonymousLevel")->setCurrentIndex(5);
    control<QCheckBox>(*form, "Mil")->setCheckState(Qt::PartiallyChecked);
    // The start-up's missing-database box is already recorded; clearing it leaves only what Save
    // itself shows.
    boxes.clear();
    form->findChild<QAction*>("sa")->trigger();
    EXPECT_TRUE(boxes.empty());

    std::vector<reg::Value> values;
    reg::Registry().enumValues(reg::Root::HKLM, "SOFTWARE\\BVS", values);
    std::vector<std::string> names;
    for (const auto& v : values) {
        names.push_back(v.name + "=" + v.text);
        // Every value, numbers included, is written as string text.
        EXPECT_EQ(v.type, reg::Type::Sz) << v.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ipaddress=127.0.0.1", "Proxy=", "port=80", "proxyenabled=0", "logusers=0",
                         "logip=0", "militarytime=2", "LastFirst=1", "returnreq=0", "refresh= 300 ",
                         "ExtendedLogging=0", "MainLogo=", "AnonymousLevel=6", "Class=C"}));
    EXPECT_EQ(text(*form, "IP"), "127.0.0.1");
}

// Only a whole number from 60 to 32767 is kept. "59" is below the range and "40000" is above it.
// "60.5", "abc", "" and "+60" are not plain digits. Each of these is stored as "60", shown as
// "60", and reported in one box. The loop reuses one form, so each pass starts from the previous
// pass's state.
TEST_F(SettingsTest, InvalidRefreshIsReportedAndStoredAsSixty) {
    auto form = makeForm();
    for (const char* refresh : {"59", "abc", "60.5", "40000", "", "+60", "60", "32767"}) {
        control<QLineEdit>(*form, "RefreshTxt")->setText(refresh);
        boxes.clear();
        form->findChild<QAction*>("sa")->trigger();
        // The two valid inputs are exactly the ends of the range, so both boundaries are checked.
        const bool valid = std::string(refresh) == "60" || std::string(refresh) == "32767";
        EXPECT_EQ(setting("refresh"), valid ? refresh : "60") << refresh;
        EXPECT_EQ(text(*form, "RefreshTxt"), valid ? refresh : "60") << refresh;
        EXPECT_EQ(boxTexts(),
                  valid ? std::vector<std::string>{}
                        : std::vector<std::string>{"Refresh interval must be at least 60 seconds"})
            << refresh;
    }
}

// A value the form could only approximate is saved in the form's terms. "b" showed Option3, so it
// is saved as "C". "True" showed LogIP checked, so it is saved as "1". An empty AnonymousLevel
// showed no selection and is saved back as empty.
TEST_F(SettingsTest, LoadedOddValuesAreSavedInTheFormsTerms) {
    setSetting("Class", "b");
    setSetting("AnonymousLevel", "");
    setSetting("logip", "True");
    auto form = makeForm();
    form->findChild<QAction*>("sa")->trigger();
    EXPECT_EQ(setting("Class"), "C");
    EXPECT_EQ(setting("AnonymousLevel"), "");
    EXPECT_EQ(setting("logip"), "1");
}

// The Port rule runs on each edit. An emptied box becomes "80". "99999" is clamped to 65535.
// Typing stops at five characters, so "1234567" leaves "12345", which is under the limit and
// stays. Text that is not a number is left alone.
TEST_F(SettingsTest, PortRuleWhileTyping) {
    auto form = makeForm();
    auto* port = control<QLineEdit>(*form, "Port");
    port->setFocus();
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Delete);
    EXPECT_EQ(port->text(), "80");
    port->selectAll();
    QTest::keyClicks(port, "99999");
    EXPECT_EQ(port->text(), "65535");
    port->selectAll();
    QTest::keyClicks(port, "1234567");
    EXPECT_EQ(port->text(), "12345"); // typing stops at five characters
    port->selectAll();
    QTest::keyClicks(port, "8a");
    EXPECT_EQ(port->text(), "8a");
}

// Stored "2" loads ReturnTime as partly checked. A click leaves that state for Checked, and later
// clicks only toggle between Checked and clear; the dimmed state is never reached again.
TEST_F(SettingsTest, DimmedCheckBoxClicksBetweenClearAndChecked) {
    setSetting("returnreq", "2");
    auto form = makeForm();
    auto* box = control<QCheckBox>(*form, "ReturnTime");
    ASSERT_EQ(box->checkState(), Qt::PartiallyChecked);
    std::vector<Qt::CheckState> seen;
    for (int i = 0; i < 3; ++i) {
        box->click();
        seen.push_back(box->checkState());
    }
    EXPECT_EQ(seen, (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked}));
}

// Both the "ca" and "ex" menu items hide the form, and the edited IP is never written.
TEST_F(SettingsTest, CancelAndExitDiscardEdits) {
    setSetting("IPaddress", "10.0.0.1");
    for (const char* item : {"ca", "ex"}) {
        auto form = makeForm();
        form->show();
        control<QLineEdit>(*form, "IP")->setText("10.9.9.9");
        form->findChild<QAction*>(item)->trigger();
        EXPECT_FALSE(form->isVisible()) << item;
        EXPECT_EQ(setting("IPaddress"), "10.0.0.1") << item;
    }
}

// The registry file is swapped for 4096 bytes that are no database, so the form's first read
// fails. The good file is kept aside to be restored later.
TEST_F(SettingsTest, UnreadableRegistryTurnsSavingOffUntilItCanBeRead) {
    setSetting("IPaddress", "10.0.0.1");
    std::filesystem::rename(machine.root() / "registry.db", machine.root() / "registry.good");
    std::ofstream(machine.root() / "registry.db") << std::string(4096, 'x');
    auto form = makeForm();
    auto* save = control<QPushButton>(*form, "Save");
    auto* toggle = control<QPushButton>(*form, "Command2");
    auto* saveItem = form->findChild<QAction*>("sa");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(saveItem->isEnabled());
    EXPECT_TRUE(form->findChild<QAction*>("ex")->isEnabled());
    const auto shown = boxTexts();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0].find("cannot be read"), std::string::npos) << shown[0];
    // A click on Save by another road writes nothing over the unknown settings.
    saveItem->setEnabled(true);
    saveItem->trigger();

    // Further reads on the timer fail silently; once the registry reads again, saving is back
    // and the stored settings show.
    QTest::qWait(1200);
    EXPECT_EQ(boxTexts(), shown);
    std::filesystem::rename(machine.root() / "registry.good", machine.root() / "registry.db");
    // After the restore, the next successful timer read turns Save back on within three seconds
    // and refills the controls.
    EXPECT_TRUE(waitFor([&] { return save->isEnabled(); }, 3000));
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(text(*form, "IP"), "10.0.0.1");
    EXPECT_EQ(setting("IPaddress"), "10.0.0.1");
}

TEST_F(SettingsTest, FailedWriteIsReportedByName) {
    // The trigger is added after the form has loaded, so only the save meets it: every insert of
    // the name "refresh" aborts with "refused".
    auto form = makeForm();
    onRegistry(machine.root(),
               "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name = 'refresh' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    control<QLineEdit>(*form, "RefreshTxt")->setText("120");
    boxes.clear();
    form->findChild<QAction*>("sa")->trigger();
    // Writing stops at refresh. The box names refresh and every name after it in the save order,
    // and it carries the engine's message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("not saved: refresh, ExtendedLogging, MainLogo, AnonymousLevel, "
                                 "Class\n"),
              std::string::npos)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("refused"), std::string::npos) << boxes[0].text;
    // returnreq comes before refresh in the save order, so it was written. refresh itself was
    // never stored, and the form re-reads and shows its absence as empty.
    EXPECT_EQ(setting("returnreq"), "0");
    EXPECT_EQ(setting("refresh"), "<none>");
    // The form shows what is stored.
    EXPECT_EQ(text(*form, "RefreshTxt"), "");
}

// The form's start-up opens the main database in the program folder using the dbpassword setting.
// With the right password no box is shown. The boxes from the first form are kept, so the second
// comparison also shows that the first form added none.
TEST_F(SettingsTest, StartUpOpensTheMainDatabaseWithThePasswordSetting) {
    shipdb::createMainDatabase(folder / "bvs2k.mdb", "s3cret-db", "adminpw");
    setSetting("dbpassword", "s3cret-db");
    makeForm();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{});

    setSetting("dbpassword", "wrong-one");
    makeForm();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Not a valid password."});
    // The wrong password must not appear in any box's text.
    for (const auto& b : boxes)
        EXPECT_EQ(b.text.find("wrong-one"), std::string::npos);
}

TEST_F(SettingsTest, AboutBoxNamesTheProgram) {
    auto form = makeForm();
    boxes.clear();
    form->findChild<QAction*>("About")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "BVSAdmin");
    // rfind from position 0 tests that the text starts with "BVSAdmin ".
    EXPECT_EQ(boxes[0].text.rfind("BVSAdmin ", 0), 0u) << boxes[0].text;
}

TEST_F(SettingsTest, EachTabDraws) {
    setSetting("IPaddress", "127.0.0.1");
    auto form = makeForm();
    // A fixed size gives each grab the same dimensions across runs.
    form->resize(800, 560);
    form->show();
    auto* tabs = control<QTabWidget>(*form, "SSTab1");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Not one flat colour: the controls were drawn.
        std::set<QRgb> colours;
        // Sampling every fourth pixel in each direction gives 200 × 140 = 28000 samples at 800 ×
        // 560. More than eight distinct colours means the tab's controls were painted.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << tabs->tabText(i).toStdString();
    }
}
