// The file, folder and shell controls (see folder_controls.h).
#include "dialogs/folder_controls.h"

#include "dialogs/control_parts.h"
#include "system/file_system.h"
#include "text/split.h"
#include "text/text_helpers.h"

#include <QMetaObject>
#include <QSignalBlocker>

#include <algorithm>
#include <filesystem>

namespace kst {
namespace {

namespace fs = std::filesystem;

// Items keep their full path in this role. ShellTreeView also uses Qt::UserRole + 1 to mark a node
// whose subfolders were already read.
constexpr int kPathRole = Qt::UserRole;

/// The folder's components below its drive ("C:\a\b" -> "C:\", "a", "b").
std::vector<std::string> componentsOf(const std::string& folder) {
    // Only a first part of two characters ending in ':' gets the backslash, so it compares equal
    // to drive roots such as "C:\".
    std::vector<std::string> parts = bvs::text::split(folder, '\\', false);
    if (!parts.empty() && parts.front().size() == 2 && parts.front()[1] == ':')
        parts.front() += '\\';
    return parts;
}

std::string child(const std::string& folder, const std::string& name) {
    return AddBackslash(folder) + name;
}

/// Whether the path names something on a drive of the machine that stays inside that drive
/// once its links are followed. A host path, a ".." and a link that lead out of the drives
/// name nothing these controls show: they browse the machine, never the host.
bool onMachineDrive(const std::string& path) {
    // The drive root and the path are both made canonical on the host, and the path must start
    // with every component of the root. For example, "C:\a\..\..\x" resolves above the drive and
    // gives false; a path without "X:" is refused at once.
    if (path.size() < 2 || path[1] != ':') return false;
    try {
        std::error_code ec;
        const fs::path drive = fs::canonical(toHostPath(path.substr(0, 2) + "\\"), ec);
        if (ec) return false;
        const fs::path target = fs::canonical(toHostPath(path), ec);
        if (ec) return false;
        return std::mismatch(drive.begin(), drive.end(), target.begin(), target.end()).first ==
               drive.end();
    } catch (const std::exception&) {
        return false; // a ".." above the drive
    }
}

} // namespace

// For example, "c:" gives "C:\", "c:\Temp\" gives "C:\Temp", and "C:\" stays as it is, since a
// root keeps its backslash.
std::string FolderForm(std::string_view path) {
    std::string folder(path);
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';
    if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    if (folder.size() >= 2 && folder[1] == ':') folder[0] = upperChar(folder[0]);
    return folder;
}

void FolderView::folderChanged(const std::string& folder) {
    // Every follower is told, in the order they were added.
    for (const auto& follow : FolderChanged)
        follow(folder);
}

// Used by the folder list, the shell list and the path box. A missing or off-drive folder gives
// false and changes nothing. The same folder, compared without regard to case, gives true without
// relisting or notifying.
bool FolderView::moveTo(const std::string& path, const std::function<void()>& relist,
                        bool announce) {
    if (!DirExistsAnsi(path) || !onMachineDrive(path)) return false;
    const std::string folder = FolderForm(path);
    if (sameText(folder, folder_)) return true;
    folder_ = folder;
    // listing_ makes the views' own item-change handlers ignore the selection changes their relist
    // causes.
    listing_ = true;
    relist();
    listing_ = false;
    folderChanged(folder_);
    if (announce && Changed) Changed();
    return true;
}

void FolderView::openLater(QObject* context, const std::string& path) {
    // A queued call, so GoTo runs from the event loop after the current signal is over. The list
    // is then not rebuilt while its own handler still uses an item.
    QMetaObject::invokeMethod(
        context, [this, path] { GoTo(path); }, Qt::QueuedConnection);
}

// ---- file list

FileListView::FileListView(QWidget* parent) : QListWidget(parent) {
    // relist blocks this signal, but a file chosen by GoTo still fires Changed.
    QObject::connect(this, &QListWidget::currentRowChanged, this, [this] {
        if (Changed) Changed();
    });
}

std::string FileListView::Chosen() const {
    const QListWidgetItem* item = currentItem();
    // The chosen file's full path, built from the list's folder and the item's name.
    return item ? child(folder_, item->text().toStdString()) : std::string();
}

// A file path opens its folder and selects the file; a folder path opens the folder. The list is
// always rebuilt, but followers are told only when the folder changed.
bool FileListView::GoTo(const std::string& path) {
    std::string file;
    std::string folder;
    if (!onMachineDrive(path)) {
        return false;
    } else if (FileExistsAnsi(path)) {
        folder = FolderForm(ExtractFilePath(path));
        file = ExtractFileName(path);
    } else if (DirExistsAnsi(path)) {
        folder = FolderForm(path);
    } else {
        return false;
    }
    const bool moved = !sameText(folder, folder_);
    folder_ = folder;
    relist();
    if (!file.empty()) {
        const auto found = findItems(qstr(file), Qt::MatchFixedString);
        if (!found.isEmpty()) setCurrentItem(found.front());
    }
    if (moved) folderChanged(folder_);
    return true;
}

void FileListView::SetMask(const std::string& mask) {
    mask_ = mask.empty() ? "*.*" : mask;
    relist();
}

void FileListView::relist() {
    // The blocker keeps the rebuild from firing Changed. The masks are split at ';', and the names
    // are sorted without regard to case. A file matched by two masks, such as a.txt under
    // "*.txt;a*", ends up adjacent to itself and is kept once.
    const QSignalBlocker block(this);
    clear();
    if (folder_.empty()) return;
    std::vector<std::string> names;
    for (const std::string& one : bvs::text::split(mask_, ';', false))
        for (const std::string& file : FindFilesDeep(child(folder_, one), false))
            names.push_back(ExtractFileName(file));
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return upperCase(a) < upperCase(b);
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names)
        addItem(qstr(name));
}

// ---- folder list

DirectoryListView::DirectoryListView(QWidget* parent) : QListWidget(parent) {
    // Choosing an entry opens it; the list is rebuilt once the click is over.
    QObject::connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Ignored while relist runs, so only the user's choice opens a folder.
        if (!listing_ && item) openLater(this, item->data(kPathRole).toString().toStdString());
    });
}

bool DirectoryListView::GoTo(const std::string& path) {
    return moveTo(
        path, [this] { relist(); }, true);
}

void DirectoryListView::relist() {
    // First the chain of the folder's parts, two spaces deeper per level, then its subfolders one
    // level further in. For example, "C:\a\b" gives "C:\", "  a", "    b" and subfolders indented
    // six spaces. The current row is the folder itself; it is set while listing_ is on, so it does
    // not reopen the folder.
    clear();
    std::string path;
    int depth = 0;
    for (const std::string& part : componentsOf(folder_)) {
        path = path.empty() ? part : child(path, part);
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + qstr(part), this);
        item->setData(kPathRole, qstr(path));
        ++depth;
    }
    if (count() > 0) setCurrentRow(count() - 1);
    for (const std::string& sub : ListSubfolders(folder_, false)) {
        auto* item =
            new QListWidgetItem(QString(depth * 2, ' ') + qstr(ExtractFileName(sub)), this);
        item->setData(kPathRole, qstr(sub));
    }
}

// ---- drive box

DriveComboView::DriveComboView(QWidget* parent) : QComboBox(parent) {
    // Filled before the signal is connected, so the first selection notifies no one.
    relist();
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] {
        folderChanged(Folder());
        if (Changed) Changed();
    });
}

std::string DriveComboView::Folder() const {
    return currentIndex() < 0 ? std::string() : currentData(kPathRole).toString().toStdString();
}

bool DriveComboView::GoTo(const std::string& path) {
    if (path.empty()) return false;
    // Only the first letter counts: "d:\x\y" selects "D:\". The index signal, which Qt emits only
    // on a change, then tells the followers and fires Changed.
    const std::string root = std::string(1, upperChar(path[0])) + ":\\";
    const int i = findData(qstr(root), kPathRole);
    if (i < 0 || !DirExistsAnsi(root)) return false;
    setCurrentIndex(i);
    return true;
}

void DriveComboView::SetUpperCase(bool upper) {
    upper_ = upper;
    relist();
}

void DriveComboView::relist() {
    // The drive shown before the rebuild is selected again when it is still present, otherwise the
    // first drive, or none when the machine has no drives. Signals are blocked, so the rebuild
    // notifies no one.
    const QSignalBlocker block(this);
    const std::string shown = Folder();
    clear();
    for (const std::string& root : MachineDrives()) {
        const std::string name = root.substr(0, 2);
        addItem(qstr(upper_ ? name : lowerCase(name)), qstr(root));
    }
    const int i = findData(qstr(shown), kPathRole);
    setCurrentIndex(i >= 0 ? i : (count() > 0 ? 0 : -1));
}

// ---- filter box

FilterComboView::FilterComboView(QWidget* parent) : QComboBox(parent) {
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] {
        for (const auto& follow : MaskChanged)
            follow(Mask());
    });
}

// For example, "Text files|*.txt|All|*.*" gives the items "Text files" and "All" with the masks
// "*.txt" and "*.*". A description left without a mask is dropped. The first item is selected with
// signals blocked, so MaskChanged followers are not told.
void FilterComboView::SetFilter(const std::string& filter) {
    filter_ = filter;
    masks_.clear();
    const QSignalBlocker block(this);
    clear();
    // Pairs of a description and its mask, separated by "|".
    const std::vector<std::string> parts = bvs::text::split(filter, '|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        addItem(qstr(parts[i]));
        masks_.push_back(parts[i + 1]);
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
}

std::string FilterComboView::Mask() const {
    const int i = currentIndex();
    // With nothing selected, the mask is "*.*".
    return i >= 0 && i < static_cast<int>(masks_.size()) ? masks_[size_t(i)] : "*.*";
}

// ---- shell tree

ShellTreeView::ShellTreeView(QWidget* parent) : QTreeWidget(parent) {
    // Each drive shows an expand indicator before its subfolders are read, so it can be opened.
    setHeaderHidden(true);
    setColumnCount(1);
    for (const std::string& root : MachineDrives()) {
        auto* node = new QTreeWidgetItem(this);
        node->setText(0, qstr(root.substr(0, 2)));
        node->setData(0, kPathRole, qstr(root));
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    QObject::connect(this, &QTreeWidget::itemExpanded, this,
                     [this](QTreeWidgetItem* node) { fill(node); });
    QObject::connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
        if (!node) return;
        folderChanged(Folder());
        if (Changed) Changed();
    });
}

// A node's subfolders are read when it is first opened.
void ShellTreeView::fill(QTreeWidgetItem* node) {
    // The flag marks a node as read even when it has no subfolders, so an empty folder is not read
    // again; its indicator is then hidden.
    if (node->childCount() > 0 || node->data(0, Qt::UserRole + 1).toBool()) return;
    node->setData(0, Qt::UserRole + 1, true);
    const std::string folder = node->data(0, kPathRole).toString().toStdString();
    const auto subfolders = ListSubfolders(folder, false);
    for (const std::string& sub : subfolders) {
        auto* item = new QTreeWidgetItem(node);
        item->setText(0, qstr(ExtractFileName(sub)));
        item->setData(0, kPathRole, qstr(sub));
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (subfolders.empty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::string ShellTreeView::Folder() const {
    const QTreeWidgetItem* node = currentItem();
    return node ? node->data(0, kPathRole).toString().toStdString() : std::string();
}

bool ShellTreeView::GoTo(const std::string& path) {
    // Walks the tree one part at a time. At the top, a drive's full root path is compared with the
    // first part; below it, each child's last name is compared with the next part. Each node found
    // is filled so its children exist. A missing part gives false with the selection unchanged.
    if (!DirExistsAnsi(path) || !onMachineDrive(path)) return false;
    const std::string folder = FolderForm(path);
    if (sameText(folder, Folder())) return true;
    QTreeWidgetItem* node = nullptr;
    for (const std::string& part : componentsOf(folder)) {
        QTreeWidgetItem* found = nullptr;
        const int n = node ? node->childCount() : topLevelItemCount();
        for (int i = 0; i < n && !found; ++i) {
            QTreeWidgetItem* c = node ? node->child(i) : topLevelItem(i);
            const std::string name = c->data(0, kPathRole).toString().toStdString();
            if (sameText(node ? ExtractFileName(name) : name, part)) found = c;
        }
        if (!found) return false;
        node = found;
        fill(node);
        if (node->parent()) node->parent()->setExpanded(true);
    }
    if (!node) return false;
    // Making the node current fires currentItemChanged, which tells the followers and fires
    // Changed.
    setCurrentItem(node);
    scrollToItem(node);
    return true;
}

// ---- shell list

ShellListView::ShellListView(QWidget* parent) : QListWidget(parent) {
    // Only a choice made outside relist counts as a change. Activating a file opens nothing,
    // because moveTo accepts only folders.
    QObject::connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!listing_ && item && Changed) Changed();
    });
    QObject::connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        openLater(this, item->data(kPathRole).toString().toStdString());
    });
}

std::string ShellListView::Chosen() const {
    const QListWidgetItem* item = currentItem();
    return item ? item->data(kPathRole).toString().toStdString() : std::string();
}

bool ShellListView::GoTo(const std::string& path) {
    // Only a chosen entry is the list's change.
    return moveTo(
        path, [this] { relist(); }, false);
}

void ShellListView::relist() {
    // Subfolders come first, then files, with no entry selected.
    clear();
    for (const std::string& sub : ListSubfolders(folder_, false)) {
        auto* item = new QListWidgetItem(qstr(ExtractFileName(sub)), this);
        item->setData(kPathRole, qstr(sub));
    }
    for (const std::string& file : FindFilesDeep(child(folder_, "*"), false)) {
        auto* item = new QListWidgetItem(qstr(ExtractFileName(file)), this);
        item->setData(kPathRole, qstr(file));
    }
    setCurrentRow(-1);
}

// ---- path box

ShellComboView::ShellComboView(QWidget* parent) : QComboBox(parent) {
    // The folder is still empty here, so only the drives are listed and nothing is selected.
    relist();
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!listing_ && i >= 0) openLater(this, itemData(i, kPathRole).toString().toStdString());
    });
}

bool ShellComboView::GoTo(const std::string& path) {
    return moveTo(
        path, [this] { relist(); }, true);
}

// The drives, and below the shown folder's drive the folder's parents and the folder itself.
void ShellComboView::relist() {
    clear();
    const std::vector<std::string> parts = componentsOf(folder_);
    for (const std::string& root : MachineDrives()) {
        addItem(qstr(root), qstr(root));
        if (parts.empty() || !sameText(parts.front(), root)) continue;
        std::string path = root;
        for (size_t i = 1; i < parts.size(); ++i) {
            path = child(path, parts[i]);
            addItem(QString(int(i) * 2, ' ') + qstr(parts[i]), qstr(path));
        }
    }
    setCurrentIndex(folder_.empty() ? -1 : findData(qstr(folder_), kPathRole));
}

// ---- as controls of a dialog

QWidget* DialogControl::buildFolder(QWidget* parent) {
    using C = ControlClass;
    // A folder view's change is the control's change event.
    const auto followed = [this](auto* view) {
        // Makes the view's change the control's Change event.
        view->Changed = [this] { Fire(ControlEvent::Change); };
        return view;
    };
    switch (class_) {
    case C::FileListBox:
        return followed(new FileListView(parent));
    case C::DirectoryListBox:
        return followed(new DirectoryListView(parent));
    case C::DriveComboBox:
        return followed(new DriveComboView(parent));
    case C::PTShellTree:
        return followed(new ShellTreeView(parent));
    case C::PTShellList:
        return followed(new ShellListView(parent));
    case C::PTShellCombo:
        return followed(new ShellComboView(parent));
    case C::FilterComboBox: {
        auto* f = new FilterComboView(parent);
        f->MaskChanged.push_back([this](const std::string&) { Fire(ControlEvent::Change); });
        return f;
    }
    default:
        break;
    }
    return nullptr;
}

std::optional<std::string> DialogControl::readFolder(const std::string& p) const {
    QWidget* w = widget_;
    if (FolderView* f = Folders()) {
        if (p == "DIRECTORY" || p == "PATH") return f->Folder();
        // For example, "C:\Temp" reads as "c"; an empty folder reads as "".
        if (p == "DRIVE") return lowerCase(f->Folder().substr(0, 1)); // a small letter
        if (p == "MASK") return static_cast<FileListView*>(w)->Mask();
    }
    if (p == "FILTER") return static_cast<FilterComboView*>(w)->Filter();
    return std::nullopt;
}

std::optional<WriteResult> DialogControl::writeFolder(const std::string& p,
                                                      std::string_view value) {
    QWidget* w = widget_;
    const std::string v(value);

    if (FolderView* f = Folders()) {
        // A folder the machine does not have is passed over: the control stays where it is.
        if (p == "DIRECTORY" || p == "PATH" || p == "DRIVE") {
            // GoTo's answer is ignored, and the write counts as done either way. On a drive box
            // only the first letter matters; the other views take the whole value.
            f->GoTo(v);
            return WriteResult::Done;
        }
        if (p == "MASK") {
            static_cast<FileListView*>(w)->SetMask(v);
            return WriteResult::Done;
        }
        if (p == "TEXTCASE") {
            // A value other than tcLowerCase or tcUpperCase gives BadValue and changes nothing; a
            // good one is also kept in the control's stored values.
            auto c = enumValue(value, {{"tcLowerCase", 0}, {"tcUpperCase", 1}});
            if (!c) return WriteResult::BadValue;
            state_->stored[p] = v;
            static_cast<DriveComboView*>(w)->SetUpperCase(*c == 1);
            return WriteResult::Done;
        }
    }
    if (p == "FILTER") {
        static_cast<FilterComboView*>(w)->SetFilter(v);
        return WriteResult::Done;
    }
    return std::nullopt;
}

} // namespace kst
