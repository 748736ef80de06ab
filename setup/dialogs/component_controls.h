// The component controls of the dialogs: a tree view or check list box with Tag 1 shows the
// script's components and lets the user choose them, and static texts with Tags 2 to 6 show the
// chosen component's description and size, the space the selection needs and the space free.
//
// A component tree shows one picture of the engine's image list before each node: 1 (a drive)
// for a component that will be installed, 0 (the drive crossed out) for one that will not. A
// click on a node's picture, or the context-menu key, opens the component-state menu for the
// node, unless its component is fixed. The pictures are the engine's own (data/dialog_pictures,
// built into the program).
#pragma once

#include "dialogs/dialog_controls.h"

#include <QMenu>
#include <QPixmap>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTreeWidgetItem;

namespace kst {

/// The texts of a tree node's ancestors and the node, from the root down, joined by "\": the
/// component name the node stands for.
std::string ComponentNodePath(const QTreeWidgetItem* node);

class TPoolTemplate;

/// The items of the component-state menu, in menu order.
enum class ComponentMenuItem {
    InstallComponentwithSubComponents1,
    InstallComponentOnly1,
    N1,
    DoNotInstallComponentorSubComponents1,
    DoNotInstallComponentOnly1,
    Entirefeaturewillbeunavailable1,
};

/// The engine's resident store of the component trees' pictures and their state menu. Made by
/// the dialog runtime when it starts and freed with it; the menu's captions come from the
/// message table then, in the user's language.
class TImageListPool {
  public:
    TImageListPool();
    ~TImageListPool();

    /// 0: a component that will not be installed; 1: one that will. 32 x 16 pixels.
    std::array<QPixmap, 2> ImageList;
    /// The component-state menu; three of its items and the separator are shown.
    QMenu Popup;
    /// The menu's action of an item.
    QAction* Item(ComponentMenuItem item) const;
    /// The item of an action of the menu; nullopt for another action.
    std::optional<ComponentMenuItem> ItemOf(const QAction* action) const;

  private:
    std::array<QAction*, 6> items_{};
};

/// Makes the image list pool (when a widget application runs); FreeImageListPool frees it.
void CreateImageListPool();
void FreeImageListPool();
/// The pool, made on first use when the runtime did not make it.
TImageListPool& ImageListPool();

/// Fills a tree view with the components that are neither deleted nor hidden.
void FillComponentTree(DialogControl& tree);
/// Fills a check list box with the top-level components, ticked when selected.
void FillComponentList(DialogControl& list);
/// Copies a check list box's ticks into the component states (fixed components keep theirs).
void ReadComponentList(DialogControl& list);
/// The static texts with Tags 2 to 6 show the selected component's description and size, the
/// required, free and remaining space. While the dialog is on screen, a change of these texts
/// goes into the dialog trace.
void RefreshComponentLabels(TPoolTemplate& dialog);
/// The component-state menu of a component tree, opened by a mouse release over a node's icon
/// or by the context-menu key; then the labels and the rules follow.
void ComponentTreeMenu(TPoolTemplate& dialog, DialogControl& tree, bool byKey,
                       const EventDetail& detail);
/// Selects or deselects the component of a node (and shows its picture); with `descendants`,
/// also every node below whose component is not fixed.
void SetNodeSelection(QTreeWidgetItem* node, bool descendants, bool selected);
/// Carries out one item of the state menu for a node, as the menu does when it is chosen.
void ApplyComponentMenuItem(ComponentMenuItem item, QTreeWidgetItem* node);

/// What a check list shows ticked (its items) or a component tree shows as selected (the paths
/// of its nodes with picture 1), in order; nullopt for other controls and for trees that show
/// no component pictures.
std::optional<std::vector<std::string>> TickedItems(const DialogControl& control);

} // namespace kst
