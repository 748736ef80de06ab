// The component controls on a page of their own: what the component tree and the component list
// show for a table of component lists, the list's ticks copied into the component states, the
// labels following the selection, and the tree's state menu (its items, a click on a node's
// picture, the translated captions).
#include "dialog_fixture.h"
#include "dialogs/component_controls.h"
#include "product/components.h"
#include "text/messages.h"

#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <map>

using namespace bvs::test;
using namespace kst;

namespace {

/// One component of a test's list: defined in order, then fixed, hidden or deleted.
struct Defined {
    const char* name;
    bool selected;
    char mark = ' '; ///< 'f' fixed, 'h' hidden, 'd' deleted
};

void define(const std::vector<Defined>& components) {
    ClearComponents();
    for (const Defined& c : components) {
        DefineComponent(c.name, "", c.selected);
        if (c.mark == 'f') SetComponentChoice(c.name, false);
        if (c.mark == 'h') SetComponentVisibility(c.name, false);
        if (c.mark == 'd') DeleteComponent(c.name);
    }
}

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& item : items)
        s += (s.empty() ? "" : "|") + item;
    return s;
}

/// "NAME=TRUE|NAME=FALSE..." of the named components.
std::string states(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        out.push_back(n + "=" + (GetComponentState(n) ? "TRUE" : "FALSE"));
    return joined(out);
}

QTreeWidgetItem* node(QTreeWidget* tree, const std::string& path) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        std::string p = (*it)->text(0).toStdString();
        for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent())
            p = up->text(0).toStdString() + "\\" + p;
        if (p == path) return *it;
    }
    throw std::runtime_error("no node " + path);
}

} // namespace

class ComponentControls : public DialogFixture {
  protected:
    /// The component page, prepared and shown; `withList`: with the component list, whose
    /// preparation writes its ticks into the states of the components below each item.
    TPoolTemplate& page(bool withList = true) {
        TPoolTemplate& d = load(componentPage(withList));
        PrepareDialog("1");
        d.show();
        return d;
    }
    QTreeWidget* tree(TPoolTemplate& d) {
        return qobject_cast<QTreeWidget*>(control(d, "Tree").Widget());
    }
    QListWidget* list(TPoolTemplate& d) {
        return qobject_cast<QListWidget*>(control(d, "List").Widget());
    }
    std::string label(TPoolTemplate& d, const char* name) {
        return control(d, name).Read("Caption").value_or("<none>");
    }
};

TEST_F(ComponentControls, TreeAndListShowTheComponents) {
    const struct {
        const char* what;
        std::vector<Defined> components;
        const char* treeItems; ///< one line a node, a tab per level
        const char* treeTicked;
        const char* listItems;
        const char* listTicked;
    } cases[] = {
        {"parents and children",
         {{"A", true}, {"A\\B", false}, {"A\\B\\C", true}, {"D", false}},
         "A\r\n\tB\r\n\t\tC\r\nD",
         "A|A\\B\\C",
         "A|D",
         "A"},
        {"a parent that was never defined, found without case",
         {{"X\\Y", true}, {"x\\Z", false}, {"X2", true}},
         "X\r\n\tY\r\n\tZ\r\nX2",
         "X\\Y|X2",
         "X2",
         "X2"},
        {"the predefined, hidden and deleted ones are not shown",
         {{"QZEH-PREDEF-COMPONENT", true},
          {"H", true, 'h'},
          {"H\\I", true},
          {"J", true},
          {"J\\K", true, 'h'},
          {"J\\L", false},
          {"Gone", true, 'd'},
          {"Fixed", false, 'f'}},
         "J\r\n\tL\r\nFixed",
         "J",
         "J|Fixed",
         "J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        define(c.components);
        TPoolTemplate& d = page();
        EXPECT_EQ(control(d, "Tree").Read("Items"), c.treeItems);
        EXPECT_EQ(joined(*TickedItems(control(d, "Tree"))), c.treeTicked);
        EXPECT_EQ(joined(control(d, "List").Items()), c.listItems);
        EXPECT_EQ(joined(*TickedItems(control(d, "List"))), c.listTicked);
        // Every node is open, the first one is selected and is the selected component.
        for (QTreeWidgetItemIterator it(tree(d)); *it; ++it)
            EXPECT_TRUE((*it)->childCount() == 0 || (*it)->isExpanded());
        EXPECT_EQ(tree(d)->currentItem(), tree(d)->topLevelItem(0));
        EXPECT_EQ(d.SelectedComponent, tree(d)->topLevelItem(0)->text(0).toStdString());
        FreeDialogRuntime();
        InitDialogRuntime(support_.string());
    }
    // A component ticks only when its state is exactly "TRUE".
    define({{"Lower", true}});
    ComponentStates[0] = "true";
    TPoolTemplate& d = page();
    EXPECT_EQ(joined(*TickedItems(control(d, "Tree"))), "");
    EXPECT_EQ(joined(*TickedItems(control(d, "List"))), "");
}

// An item of the list applies to its component and to those below it; a fixed one keeps its
// state, and the last component an item applies to decides the item's tick.
TEST_F(ComponentControls, TicksGoIntoTheComponentStates) {
    const std::vector<std::string> names = {"Tools", "Tools\\Extras", "Tools\\Core", "ToolsExtra"};
    const struct {
        const char* what;
        std::vector<Defined> components;
        const char* item;
        bool tick;
        const char* states;
        const char* ticked; ///< the list's ticks afterwards
    } cases[] = {
        {"a cleared item clears what lies below it, a fixed one pulls the tick back",
         {{"Tools", true},
          {"Tools\\Extras", true},
          {"ToolsExtra", true},
          {"Tools\\Core", true, 'f'}},
         "Tools",
         false,
         "Tools=FALSE|Tools\\Extras=FALSE|Tools\\Core=TRUE|ToolsExtra=TRUE",
         "Tools|ToolsExtra"},
        {"with the fixed one not last, the tick stays cleared",
         {{"Tools", true},
          {"Tools\\Core", true, 'f'},
          {"Tools\\Extras", true},
          {"ToolsExtra", true}},
         "Tools",
         false,
         "Tools=FALSE|Tools\\Extras=FALSE|Tools\\Core=TRUE|ToolsExtra=TRUE",
         "ToolsExtra"},
        {"a tick selects the whole feature",
         {{"Tools", false},
          {"Tools\\Extras", false},
          {"Tools\\Core", false},
          {"ToolsExtra", false}},
         "Tools",
         true,
         "Tools=TRUE|Tools\\Extras=TRUE|Tools\\Core=TRUE|ToolsExtra=FALSE",
         "Tools"},
        {"an item of its own, not below Tools",
         {{"Tools", true}, {"Tools\\Extras", true}, {"ToolsExtra", true}},
         "ToolsExtra",
         false,
         "Tools=TRUE|Tools\\Extras=TRUE|Tools\\Core=FALSE|ToolsExtra=FALSE",
         "Tools"},
        {"a fixed item keeps its state and its tick",
         {{"Tools", true, 'f'}, {"Tools\\Extras", true}, {"ToolsExtra", false}},
         "Tools",
         false,
         "Tools=TRUE|Tools\\Extras=TRUE|Tools\\Core=FALSE|ToolsExtra=FALSE",
         "Tools"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        define(c.components);
        TPoolTemplate& d = page();
        QListWidget* l = list(d);
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->text().toStdString() == c.item)
                l->item(i)->setCheckState(c.tick ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(states(names), c.states);
        EXPECT_EQ(joined(*TickedItems(control(d, "List"))), c.ticked);
        FreeDialogRuntime();
        InitDialogRuntime(support_.string());
    }
}

TEST_F(ComponentControls, LabelsFollowTheSelection) {
    fs::create_directories(machine_->root() / "drive_c");
    define({{"Server", true}, {"Server\\Help", false}, {"Admin", true}});
    DefineComponent("Server", "The board's server$newline$and its service", true);
    SetComponentSize("Server", 3 * 1024 * 1024);
    SetComponentSize("Server\\Help", 512 * 1024);
    SetComponentSize("Admin", 1024);
    TPoolTemplate& d = page(); // TARGETDIR is not defined
    // Preparing the list wrote its tick of Server into the component below it.
    EXPECT_TRUE(GetComponentState("Server\\Help"));
    EXPECT_EQ(d.SelectedComponent, "Server");
    EXPECT_EQ(label(d, "Description"), "The board's server\r\nand its service");
    EXPECT_EQ(label(d, "Size"), "3,072 KB");
    EXPECT_EQ(label(d, "Required"), "3,585 KB");
    EXPECT_EQ(label(d, "Free"), "-1 bytes");
    EXPECT_EQ(label(d, "Remaining"), "-3,671,041 bytes");

    tree(d)->setCurrentItem(node(tree(d), "Server\\Help"));
    EXPECT_EQ(d.SelectedComponent, "Server\\Help");
    EXPECT_EQ(label(d, "Description"), "");
    EXPECT_EQ(label(d, "Size"), "524,288 bytes");
    QTest::mouseClick(list(d)->viewport(), Qt::LeftButton, {},
                      list(d)->visualItemRect(list(d)->item(1)).center());
    EXPECT_EQ(d.SelectedComponent, "Admin");
    EXPECT_EQ(label(d, "Size"), "1,024 bytes");

    // The free space is the target drive's: a drive the machine does not have has none.
    SetVariable("TARGETDIR", "Q:\\Apps", "test");
    RefreshComponentLabels(d);
    EXPECT_EQ(label(d, "Free"), "0 bytes");
    SetVariable("TARGETDIR", "C:\\Program Files\\BVS", "test");
    RefreshComponentLabels(d);
    EXPECT_NE(label(d, "Free"), "0 bytes");
    EXPECT_NE(label(d, "Free"), "-1 bytes");
}

// The menu's items on a tree: with and without the nodes below, the ancestors selected with an
// installed node, fixed components left alone, the pictures following the states.
TEST_F(ComponentControls, StateMenuItems) {
    const std::vector<std::string> names = {"P", "P\\A", "P\\A\\X", "P\\B", "P\\F"};
    const std::vector<Defined> components = {
        {"P", false}, {"P\\A", false}, {"P\\A\\X", false}, {"P\\B", true}, {"P\\F", true, 'f'}};
    using M = ComponentMenuItem;
    const struct {
        M item;
        const char* node;
        const char* states;
    } cases[] = {
        {M::InstallComponentOnly1, "P\\A", "P=TRUE|P\\A=TRUE|P\\A\\X=FALSE|P\\B=TRUE|P\\F=TRUE"},
        {M::InstallComponentwithSubComponents1, "P\\A",
         "P=TRUE|P\\A=TRUE|P\\A\\X=TRUE|P\\B=TRUE|P\\F=TRUE"},
        {M::Entirefeaturewillbeunavailable1, "P",
         "P=FALSE|P\\A=FALSE|P\\A\\X=FALSE|P\\B=FALSE|P\\F=TRUE"},
        {M::DoNotInstallComponentorSubComponents1, "P",
         "P=FALSE|P\\A=FALSE|P\\A\\X=FALSE|P\\B=FALSE|P\\F=TRUE"},
        {M::DoNotInstallComponentOnly1, "P\\B",
         "P=FALSE|P\\A=FALSE|P\\A\\X=FALSE|P\\B=FALSE|P\\F=TRUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        define(components);
        TPoolTemplate& d = page(false);
        ApplyComponentMenuItem(c.item, node(tree(d), c.node));
        EXPECT_EQ(states(names), c.states);
        std::vector<std::string> selected;
        for (const std::string& n : names)
            if (GetComponentState(n)) selected.push_back(n);
        EXPECT_EQ(*TickedItems(control(d, "Tree")), selected);
        FreeDialogRuntime();
        InitDialogRuntime(support_.string());
    }
}

// A click on a node's picture opens the menu where the mouse is; a click on its text, or on a
// fixed component, does not. The captions are the message table's, in the user's language.
TEST_F(ComponentControls, ClickOnAPictureOpensTheMenu) {
    define({{"P", true}, {"P\\A", true}, {"P\\F", true, 'f'}});
    TPoolTemplate& d = page();
    QTreeWidget* t = tree(d);
    // The menu opens in a loop of its own; a timer there answers it as a person would.
    std::vector<std::string> shown;
    const std::string choose = "Entire feature will be unavailable";
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QMenu& menu = ImageListPool().Popup;
        if (!menu.isVisible()) return answer.start();
        for (QAction* a : menu.actions()) {
            if (!a->isVisible()) continue;
            shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
            if (a->text().remove('&').toStdString() == choose) menu.setActiveAction(a);
        }
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    auto clickAt = [&](const std::string& path, bool onPicture) {
        shown.clear();
        const QRect r = t->visualItemRect(node(t, path));
        answer.start();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          QPoint(onPicture ? r.left() + 8 : r.left() + 60, r.center().y()));
        answer.stop(); // no menu opened: nothing waits for the answer
    };

    clickAt("P\\A", false);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(GetComponentState("P\\A"));
    clickAt("P\\F", true);
    EXPECT_TRUE(shown.empty());
    clickAt("P\\A", true);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"&Entire feature will be installed on local hard drive",
                                        "Will be &installed on local hard drive", "-",
                                        "Entire feature will be &unavailable"}));
    EXPECT_FALSE(GetComponentState("P\\A"));
    EXPECT_TRUE(GetComponentState("P"));

    // In German the captions come from the German block of the language file.
    const char* before = std::getenv("LC_ALL");
    const std::string was = before ? before : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    LoadLanguageFile(fs::path(BVS_SOURCE_DIR) / "data/setup/language.loc");
    before ? ::setenv("LC_ALL", was.c_str(), 1) : ::unsetenv("LC_ALL");
    FreeDialogRuntime();
    InitDialogRuntime(support_.string());
    std::vector<std::string> german;
    for (QAction* a : ImageListPool().Popup.actions())
        if (a->isVisible() && !a->isSeparator()) german.push_back(a->text().toStdString());
    RestoreBuiltInMessages();
    EXPECT_EQ(german, (std::vector<std::string>{
                          "&Gesamtes Feature wird auf der lokalen Festplatte installiert",
                          "Wird auf der lokalen &Festplatte installiert",
                          "Gesamtes Feature ist &nicht verfügbar"}));
}
