// The file, folder and shell controls of the dialogs, over the machine's drives: a file list, a
// folder list, a drive box and a filter box, and the shell's folder tree, folder contents list
// and path box. They show and hand out Windows path text ("C:\Program Files"), never host paths:
// a folder is written without its trailing backslash, a drive's root as "C:\". A path they are
// sent to that is no path of a drive, or that a ".." or a link carries out of its drive, is
// not shown.
//
// Linked controls follow each other through FolderChanged: a folder list tells its file list,
// a drive box its folder list, a shell tree its contents list and path box.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace kst {

/// What the file, folder and shell controls share.
class FolderView {
  public:
    virtual ~FolderView() = default;
    /// The folder the control shows.
    virtual std::string Folder() const { return folder_; }
    /// What the control's change hands to its variable: the chosen file or folder; empty when
    /// nothing is chosen.
    virtual std::string Chosen() const = 0;
    /// Shows a folder (a file list also the folder of a file, with the file chosen); false when
    /// there is no such folder (or file).
    virtual bool GoTo(const std::string& path) = 0;

    /// Called after the shown folder changed.
    std::vector<std::function<void(const std::string& folder)>> FolderChanged;
    /// The control's change event: the user's choice changed.
    std::function<void()> Changed;

  protected:
    void folderChanged(const std::string& folder);
    /// Shows the folder at `path` (nothing when it is shown already): `relist` rebuilds the
    /// control, FolderChanged follows, and with `announce` the change event. False when there is
    /// no such folder.
    bool moveTo(const std::string& path, const std::function<void()>& relist, bool announce);
    /// Opens a folder once the event being handled is over (a click on a list that the opening
    /// rebuilds).
    void openLater(QObject* context, const std::string& path);

    std::string folder_;   ///< the folder shown
    bool listing_ = false; ///< set while the control rebuilds itself
};

/// The folder form of a path: no trailing backslash, except a drive's root ("C:\").
std::string FolderForm(std::string_view path);

/// The files of a folder that match a mask ("*.txt;*.htm"), by name.
class FileListView : public QListWidget, public FolderView {
  public:
    explicit FileListView(QWidget* parent);
    std::string Chosen() const override;
    bool GoTo(const std::string& path) override;
    const std::string& Mask() const { return mask_; }
    void SetMask(const std::string& mask);

  private:
    void relist();
    std::string mask_ = "*.*";
};

/// A folder, its parents above it and its subfolders below it; choosing one opens it.
class DirectoryListView : public QListWidget, public FolderView {
  public:
    explicit DirectoryListView(QWidget* parent);
    std::string Chosen() const override { return folder_; }
    bool GoTo(const std::string& path) override;

  private:
    void relist();
};

/// The machine's drives ("c:"); choosing one shows its root.
class DriveComboView : public QComboBox, public FolderView {
  public:
    explicit DriveComboView(QWidget* parent);
    std::string Folder() const override;
    std::string Chosen() const override { return Folder(); }
    bool GoTo(const std::string& path) override;
    /// Shows the drive names in capitals instead of small letters.
    void SetUpperCase(bool upper);

  private:
    void relist();
    bool upper_ = false;
};

/// File types from a filter text ("Text files (*.txt)|*.txt|All files (*.*)|*.*").
class FilterComboView : public QComboBox {
  public:
    explicit FilterComboView(QWidget* parent);
    void SetFilter(const std::string& filter);
    const std::string& Filter() const { return filter_; }
    /// The chosen type's mask.
    std::string Mask() const;
    /// Called when the chosen type changes, with its mask.
    std::vector<std::function<void(const std::string& mask)>> MaskChanged;

  private:
    std::string filter_;
    std::vector<std::string> masks_;
};

/// The folder tree of every drive, opened as the user goes down it.
class ShellTreeView : public QTreeWidget, public FolderView {
  public:
    explicit ShellTreeView(QWidget* parent);
    std::string Folder() const override;
    std::string Chosen() const override { return Folder(); }
    bool GoTo(const std::string& path) override;

  private:
    void fill(QTreeWidgetItem* node);
};

/// A folder's subfolders and files; choosing an entry hands out its path, opening a folder
/// shows its contents.
class ShellListView : public QListWidget, public FolderView {
  public:
    explicit ShellListView(QWidget* parent);
    std::string Chosen() const override;
    bool GoTo(const std::string& path) override;

  private:
    void relist();
};

/// The path box: the drives and the folder shown with its parents.
class ShellComboView : public QComboBox, public FolderView {
  public:
    explicit ShellComboView(QWidget* parent);
    std::string Chosen() const override { return folder_; }
    bool GoTo(const std::string& path) override;

  private:
    void relist();
};

} // namespace kst
