// The file, folder and shell controls in process, over a machine with drives C: and D:: a
// destination page whose shell tree puts the chosen folder (with the part of the target that
// does not exist yet) into the target edit, and a drive box, folder list and file list that
// follow each other and hand Windows paths to their variables.
#include "dialog_fixture.h"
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
