// The file, folder and shell controls in process, over a machine with drives C: and D:: a
// destination page whose shell tree puts the chosen folder (with the part of the target that
// does not exist yet) into the target edit, and a drive box, folder list and file list that
// follow each other and hand Windows paths to their variables.
#include "dialog_fixture.h"
#include "dialogs/folder_browser.h"
#include "dialogs/folder_controls.h"

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

using namespace bvs::test;
using namespace kst;

class FolderControls : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        const fs::path root = machine_->root();
        fs::create_directories(root / "drive_c" / "Program Files");
        writeFile(root / "drive_c" / "Data" / "a.txt", "a");
        writeFile(root / "drive_c" / "Data" / "b.htm", "b");
        fs::create_directories(root / "drive_c" / "Data" / "Old");
        writeFile(root / "drive_d" / "Apps" / "tool.txt", "t");
        writeFile(root / "drive_d" / "notes.txt", "n");
    }
    /// Shows the page modally, answered by `actions`; gives the result code.
    std::int64_t answer(const std::string& actions) {
        writeFile(machine_->root() / "answers.txt", "page: " + actions + "\n");
        ::setenv("KST_DIALOG_ANSWERS", (machine_->root() / "answers.txt").c_str(), 1);
        ReloadDialogAnswers();
        PrepareDialog("1");
        std::string text;
        return ShowDialog("1", true, text);
    }
};

TEST_F(FolderControls, ShellTreeChoiceKeepsTheMissingPartOfTheTarget) {
    TPoolTemplate& d = load(R"(object Destination
  ClientWidth = 400
  ClientHeight = 360
  object Folder: TEdit
    Width = 380
    Tag = 2
    Hint = 'TARGETDIR'
  end
  object Tree: TPTShellTree
    Top = 30
    Width = 380
    Height = 200
    Tag = 1
    Hint = 'SHELLPATH'
  end
  object Contents: TPTShellList
    Top = 240
    Width = 380
    Height = 80
    Tag = 100
    Hint = 'SHELLPATH'
  end
  object Next: TButton
    Top = 330
    Tag = 1
  end
end
)");
    SetVariable("TARGETDIR", "C:\\Program Files\\bvsweb\\", "test");
    SetVariable("SHELLPATH", "", "test");
    PrepareDialog("1");
    // The tree opens at the deepest folder of the target that exists.
    EXPECT_EQ(control(d, "Tree").Read("Path"), "C:\\Program Files");

    EXPECT_EQ(answer("select Tree D:\\Apps; next"), 6);
    EXPECT_EQ(GetVariable("SHELLPATH"), "D:\\Apps");
    EXPECT_EQ(GetVariable("TARGETDIR"), "D:\\Apps\\bvsweb\\");
    EXPECT_EQ(control(d, "Folder").Read("Text"), "D:\\Apps\\bvsweb\\");
    // The Tag-100 list follows the variable the tree wrote.
    EXPECT_EQ(control(d, "Contents").Read("Path"), "D:\\Apps");
    auto* list = qobject_cast<QListWidget*>(control(d, "Contents").Widget());
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "tool.txt");
}

TEST_F(FolderControls, DriveFolderAndFileListsFollowEachOther) {
    TPoolTemplate& d = load(R"(object Files
  ClientWidth = 400
  ClientHeight = 360
  object Drive: TDriveComboBox
    Width = 100
    DirList = Dirs
  end
  object Dirs: TDirectoryListBox
    Top = 30
    Width = 180
    Height = 150
    Hint = 'DIR'
    FileList = Files
    DirLabel = Shown
  end
  object Files: TFileListBox
    Left = 200
    Top = 30
    Width = 180
    Height = 150
    Hint = 'FILE'
    Mask = '*.txt'
  end
  object Shown: TLabel
    Top = 190
  end
  object Types: TFilterComboBox
    Top = 220
    Width = 200
    Filter = 'Text (*.txt)|*.txt|Pages (*.htm)|*.htm'
    FileList = Files
  end
  object Next: TButton
    Top = 330
    Tag = 1
  end
end
)");
    auto* files = qobject_cast<QListWidget*>(control(d, "Files").Widget());
    auto* drives = qobject_cast<QComboBox*>(control(d, "Drive").Widget());
    ASSERT_EQ(drives->count(), 2);
    EXPECT_EQ(drives->itemText(1), "d:");

    SetVariable("DIR", "C:\\Data", "test");
    PrepareDialog("1");
    EXPECT_EQ(control(d, "Dirs").Read("Directory"), "C:\\Data");
    EXPECT_EQ(control(d, "Files").Read("Directory"), "C:\\Data");
    EXPECT_EQ(control(d, "Shown").Read("Caption"), "C:\\Data");
    ASSERT_EQ(files->count(), 1);
    EXPECT_EQ(files->item(0)->text(), "a.txt");

    EXPECT_EQ(answer("select Types Pages (*.htm); select Files b.htm; next"), 6);
    EXPECT_EQ(GetVariable("FILE"), "C:\\Data\\b.htm");

    EXPECT_EQ(answer("select Drive d:; select Types Text (*.txt); select Files notes.txt; next"),
              6);
    EXPECT_EQ(GetVariable("DIR"), "D:\\");
    EXPECT_EQ(GetVariable("FILE"), "D:\\notes.txt");
    EXPECT_EQ(control(d, "Shown").Read("Caption"), "D:\\");
}

// Neither the folder browser nor a folder control reaches the host outside the machine's drives:
// not by a host path, a ".." or a link (C:\Data\Out leads to a host folder beside the drives),
// whether the path is typed, bound to a variable or an entry the control lists. (The drive box
// shows the drives alone.)
TEST_F(FolderControls, NothingOutsideTheMachinesDrivesIsReached) {
    const fs::path outside = machine_->root() / "outside";
    fs::create_directories(outside / "secret");
    fs::create_directory_symlink(outside, machine_->root() / "drive_c" / "Data" / "Out");
    const std::string paths[] = {outside.string(),        (outside / "secret").string(),
                                 "C:\\..\\outside",       "C:\\Data\\Out",
                                 "C:\\Data\\Out\\secret", "C:\\Data\\..\\..\\outside"};

    FileListView files(nullptr);
    DirectoryListView folders(nullptr);
    ShellTreeView tree(nullptr);
    ShellListView list(nullptr);
    ShellComboView box(nullptr);
    const std::pair<const char*, FolderView*> views[] = {{"file list", &files},
                                                         {"folder list", &folders},
                                                         {"shell tree", &tree},
                                                         {"shell list", &list},
                                                         {"path box", &box}};
    for (const auto& [name, view] : views) {
        ASSERT_TRUE(view->GoTo("C:\\Data")) << name;
        const std::string shown = view->Folder();
        for (const std::string& path : paths) {
            EXPECT_FALSE(view->GoTo(path)) << name << " went to " << path;
            EXPECT_EQ(view->Folder(), shown) << name << " after " << path;
        }
    }
    // The shell list lists the link as an entry; opening it leaves the list where it is.
    const auto entries = list.findItems("Out", Qt::MatchExactly);
    ASSERT_EQ(entries.size(), 1);
    emit list.itemActivated(entries.front());
    QCoreApplication::processEvents();
    EXPECT_EQ(list.Folder(), "C:\\Data");

    // The browser opened at such a path has nothing chosen, or the drive the path names before
    // its ".." climbs out, or the folder that holds the link (the path's deepest folder inside
    // the drives); below C:\Data it lists no link.
    for (const std::string& path : paths) {
        const std::string chosen = FolderBrowser(nullptr, "", path).Chosen();
        EXPECT_TRUE(chosen.empty() || chosen == "C:\\" ||
                    (chosen == "C:\\Data" && path.rfind("C:\\Data\\Out", 0) == 0))
            << path << " opened at " << chosen;
    }
    FolderBrowser browser(nullptr, "", "C:\\Data");
    ASSERT_EQ(browser.Chosen(), "C:\\Data");
    QTreeWidgetItem* data = browser.Folders->currentItem();
    data->setExpanded(true);
    ASSERT_EQ(data->childCount(), 1);
    EXPECT_EQ(data->child(0)->text(0), "Old");
}
