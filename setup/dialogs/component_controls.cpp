// The component controls (see component_controls.h).
#include "dialogs/component_controls.h"

#include "dialogs/dialog_answers.h"
#include "dialogs/dialog_runtime.h"
#include "dialogs/pool_form.h"
#include "product/components.h"
#include "state/variables.h"
#include "text/messages.h"
#include "text/split.h"
#include "text/text_helpers.h"

#include <QApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <exception>

// The pictures are resources of the engine's static library: naming their initialiser keeps
// them in every program that links it. (Outside any namespace, as the resource system needs.)
static void initDialogPictures() {
    Q_INIT_RESOURCE(dialog_pictures);
}

namespace kst {

std::string ComponentNodePath(const QTreeWidgetItem* node) {
    std::string path = node->text(0).toStdString();
    for (const QTreeWidgetItem* up = node->parent(); up; up = up->parent())
        path = up->text(0).toStdString() + "\\" + path;
    return path;
}

namespace {

/// A node's data: the component's position in ComponentNames + 1 (0: no component).
constexpr int kComponentRole = Qt::UserRole;
/// A node's picture of the image list; absent on nodes of trees without component pictures.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr QSize kPictureSize(32, 16);

std::unique_ptr<TImageListPool>& pool() {
    static std::unique_ptr<TImageListPool> p;
    return p;
}

bool widgetApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

/// The state entry of a component, empty when the list is short.
const std::string& stateOf(size_t position) {
    static const std::string none;
    return position < ComponentStates.size() ? ComponentStates[position] : none;
}

void setImage(QTreeWidgetItem* node, int image) {
    node->setData(0, kImageRole, image);
    node->setIcon(0, QIcon(ImageListPool().ImageList[size_t(image)]));
}

/// The component a node stands for, as its position; -1 for a node that stands for none.
int componentOf(const QTreeWidgetItem* node) {
    const int data = node->data(0, kComponentRole).toInt();
    return data > 0 && size_t(data) <= ComponentNames.size() ? data - 1 : -1;
}

/// The component name of a node: its component's, or the path of the node (a node made for
/// the parts above a component that was not defined itself).
std::string nameOf(const QTreeWidgetItem* node) {
    const int position = componentOf(node);
    return position >= 0 ? ComponentNames[size_t(position)] : ComponentNodePath(node);
}

/// The label text of one Tag: 2 description, 3 component size, 4 required, 5 free, 6 left.
std::string labelText(int tag, const std::string& selected) {
    switch (tag) {
    case 2:
        return NewlineToCrLf(ComponentDescription(selected));
    case 3:
        return ComponentSizeText(selected);
    case 4:
        return RequiredSizeText();
    case 5:
        return FreeSpaceText();
    default:
        return FreeSpaceLeftText();
    }
}

} // namespace

// ---- the image list pool

TImageListPool::TImageListPool() {
    initDialogPictures();
    ImageList[0] = QPixmap(":/dialog_pictures/component_cleared.png");
    ImageList[1] = QPixmap(":/dialog_pictures/component_selected.png");
    // The design captions; three are replaced by the message table's texts.
    const char* const captions[] = {
        "&Entire feature will be installed on local hard drive",
        "Will be &installed on local hard drive",
        "-",
        "Do &Not Install Component or Sub Components",
        "Do Not Install Component &Only",
        "Entire feature will be &unavailable",
    };
    const char* const names[] = {
        "InstallComponentwithSubComponents1",
        "InstallComponentOnly1",
        "N1",
        "DoNotInstallComponentorSubComponents1",
        "DoNotInstallComponentOnly1",
        "Entirefeaturewillbeunavailable1",
    };
    for (size_t i = 0; i < items_.size(); ++i) {
        items_[i] =
            std::string(captions[i]) == "-" ? Popup.addSeparator() : Popup.addAction(captions[i]);
        items_[i]->setObjectName(names[i]);
    }
    Item(ComponentMenuItem::InstallComponentOnly1)
        ->setText(QString::fromStdString(StubMessage(92)));
    Item(ComponentMenuItem::InstallComponentwithSubComponents1)
        ->setText(QString::fromStdString(StubMessage(93)));
    Item(ComponentMenuItem::Entirefeaturewillbeunavailable1)
        ->setText(QString::fromStdString(StubMessage(94)));
    Item(ComponentMenuItem::DoNotInstallComponentorSubComponents1)->setVisible(false);
    Item(ComponentMenuItem::DoNotInstallComponentOnly1)->setVisible(false);
    Item(ComponentMenuItem::InstallComponentOnly1)->setIcon(QIcon(ImageList[1]));
    Item(ComponentMenuItem::InstallComponentwithSubComponents1)->setIcon(QIcon(ImageList[1]));
    Item(ComponentMenuItem::Entirefeaturewillbeunavailable1)->setIcon(QIcon(ImageList[0]));
}

TImageListPool::~TImageListPool() = default;

QAction* TImageListPool::Item(ComponentMenuItem item) const {
    return items_[size_t(item)];
}

std::optional<ComponentMenuItem> TImageListPool::ItemOf(const QAction* action) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (action && items_[i] == action) return ComponentMenuItem(i);
    return std::nullopt;
}

void CreateImageListPool() {
    if (widgetApplication()) pool() = std::make_unique<TImageListPool>();
}

void FreeImageListPool() {
    pool().reset();
}

TImageListPool& ImageListPool() {
    if (!pool()) pool() = std::make_unique<TImageListPool>();
    return *pool();
}

// ---- fills

void FillComponentTree(DialogControl& control) {
    auto* tree = qobject_cast<QTreeWidget*>(control.Widget());
    if (!tree) return;
    const QSignalBlocker block(tree);
    tree->clear();
    tree->setIconSize(kPictureSize);
    for (size_t i = 0; i < ComponentNames.size(); ++i) {
        const std::string& name = ComponentNames[i];
        if (name == kPredefinedComponent || IsComponentDeleted(name) || IsHiddenWithAncestors(name))
            continue;
        QTreeWidgetItem* node = nullptr;
        for (const std::string& part : bvs::text::split(name, '\\')) {
            QTreeWidgetItem* found = nullptr;
            const int count = node ? node->childCount() : tree->topLevelItemCount();
            for (int k = 0; k < count && !found; ++k) {
                QTreeWidgetItem* child = node ? node->child(k) : tree->topLevelItem(k);
                if (SameComponentName(child->text(0).toStdString(), part)) found = child;
            }
            if (!found) {
                found = node ? new QTreeWidgetItem(node) : new QTreeWidgetItem(tree);
                found->setText(0, QString::fromStdString(part));
                setImage(found, 0);
            }
            node = found;
        }
        setImage(node, stateOf(i) == "TRUE" ? 1 : 0);
        node->setData(0, kComponentRole, int(i + 1));
    }
}

void FillComponentList(DialogControl& control) {
    auto* list = qobject_cast<QListWidget*>(control.Widget());
    if (!list) return;
    std::vector<std::string> names;
    std::vector<bool> ticked;
    for (size_t i = 0; i < ComponentNames.size(); ++i) {
        const std::string& name = ComponentNames[i];
        if (name == kPredefinedComponent || IsComponentDeleted(name) || IsComponentHidden(name) ||
            name.find('\\') != std::string::npos)
            continue;
        names.push_back(name);
        ticked.push_back(stateOf(i) == "TRUE");
    }
    control.SetItems(names);
    const QSignalBlocker block(list);
    for (int i = 0; i < list->count() && size_t(i) < ticked.size(); ++i)
        list->item(i)->setCheckState(ticked[size_t(i)] ? Qt::Checked : Qt::Unchecked);
}

// An item applies to the component of its name and to those below it (Tools to Tools\Docs, not
// to ToolsExtra, which is an item of its own). A fixed component keeps its state, and the last
// component an item applies to decides the item's tick, so a fixed one can pull it back.
void ReadComponentList(DialogControl& control) {
    auto* list = qobject_cast<QListWidget*>(control.Widget());
    if (!list) return;
    const QSignalBlocker block(list); // setting a tick is no click of the user
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const std::string text = item->text().toStdString();
        const bool ticked = item->checkState() == Qt::Checked;
        for (size_t k = 0; k < ComponentNames.size(); ++k) {
            if (!IsSameOrBelow(ComponentNames[k], text)) continue;
            if (!IsFixedWithAncestors(ComponentNames[k])) SetComponentStateAt(int(k), ticked);
            if (text.find('\\') == std::string::npos)
                item->setCheckState(stateOf(k) == "TRUE" ? Qt::Checked : Qt::Unchecked);
        }
    }
}

// ---- labels

void RefreshComponentLabels(TPoolTemplate& dialog) {
    std::vector<const DialogControl*> labels;
    bool changed = false;
    for (const auto& c : dialog.Components) {
        if (c->Class() != ControlClass::StaticText || c->Tag < 2 || c->Tag > 6) continue;
        std::string text;
        try {
            text = labelText(c->Tag, dialog.SelectedComponent);
        } catch (const std::exception&) {
            text.clear(); // a text that cannot be computed leaves its control empty
        }
        changed = changed || c->CaptionOrText() != text;
        c->SetCaptionOrText(text);
        labels.push_back(c.get());
    }
    if (changed && dialog.isVisible()) TraceChanged("LABELS", dialog, labels);
}

// ---- the state menu

void SetNodeSelection(QTreeWidgetItem* node, bool descendants, bool selected) {
    if (!node) return;
    if (const int position = componentOf(node); position >= 0) {
        SetComponentStateAt(position, selected);
        setImage(node, selected ? 1 : 0);
    }
    if (!descendants) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (!IsFixedWithAncestors(nameOf(child))) SetNodeSelection(child, true, selected);
    }
}

void ApplyComponentMenuItem(ComponentMenuItem item, QTreeWidgetItem* node) {
    using M = ComponentMenuItem;
    switch (item) {
    case M::InstallComponentOnly1:
    case M::InstallComponentwithSubComponents1:
        SetNodeSelection(node, item == M::InstallComponentwithSubComponents1, true);
        // What lies below a component is installed only with it.
        for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
            SetNodeSelection(up, false, true);
        break;
    case M::DoNotInstallComponentOnly1:
        SetNodeSelection(node, false, false);
        break;
    case M::DoNotInstallComponentorSubComponents1:
    case M::Entirefeaturewillbeunavailable1:
        SetNodeSelection(node, true, false);
        break;
    case M::N1:
        break;
    }
    if (QTreeWidget* tree = node->treeWidget()) tree->viewport()->update();
}

void ComponentTreeMenu(TPoolTemplate& dialog, DialogControl& control, bool byKey,
                       const EventDetail& detail) {
    auto* tree = qobject_cast<QTreeWidget*>(control.Widget());
    QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
    if (node && componentOf(node) >= 0 && !IsFixedWithAncestors(nameOf(node))) {
        const QRect row = tree->visualItemRect(node);
        const int pictureRight = row.left() + tree->iconSize().width() + 6;
        std::optional<QPoint> at;
        if (byKey) {
            // The context-menu key opens the menu at the bottom right of the node's text.
            if (detail.key == Qt::Key_Menu) {
                const int textWidth = tree->fontMetrics().horizontalAdvance(node->text(0));
                at = tree->viewport()->mapToGlobal(
                    QPoint(std::min(row.right(), pictureRight + textWidth), row.bottom()));
            }
        } else {
            // A mouse release over the node's picture opens it where the mouse is.
            const QPoint point = tree->viewport()->mapFrom(tree, QPoint(detail.x, detail.y));
            if (tree->itemAt(point) == node && point.x() >= row.left() && point.x() < pictureRight)
                at = tree->viewport()->mapToGlobal(point);
        }
        if (at) {
            TImageListPool& images = ImageListPool();
            if (const auto item = images.ItemOf(ChooseMenuItem(images.Popup, *at)))
                ApplyComponentMenuItem(*item, node);
        }
    }
    RefreshComponentLabels(dialog);
    ApplyDialogRules(dialog);
}

std::optional<std::vector<std::string>> TickedItems(const DialogControl& control) {
    std::vector<std::string> ticked;
    if (control.Class() == ControlClass::CheckListBox) {
        auto* list = qobject_cast<QListWidget*>(control.Widget());
        for (int i = 0; list && i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ticked.push_back(list->item(i)->text().toStdString());
        return ticked;
    }
    auto* tree = qobject_cast<QTreeWidget*>(control.Widget());
    if (!tree) return std::nullopt;
    bool pictures = false;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QVariant image = (*it)->data(0, kImageRole);
        pictures = pictures || image.isValid();
        if (image.toInt() == 1) ticked.push_back(ComponentNodePath(*it));
    }
    if (!pictures) return std::nullopt;
    return ticked;
}

} // namespace kst
