// The component controls of the dialogs: a tree view or check list box with Tag 1 shows the
// script's components and lets the user choose them, and static texts with Tags 2 to 6 show the
// chosen component's description and size, the space the selection needs and the space free.
#pragma once

#include "dialogs/dialog_controls.h"

namespace kst {

class TPoolTemplate;

/// Fills a tree view with the components that are neither deleted nor hidden.
void FillComponentTree(DialogControl& tree);
/// Fills a check list box with the top-level components, ticked when selected.
void FillComponentList(DialogControl& list);
/// Copies a check list box's ticks into the component states (fixed components keep theirs).
void ReadComponentList(DialogControl& list);
/// The static texts with Tags 2 to 6 show the selected component's description and size, the
/// required, free and remaining space.
void RefreshComponentLabels(TPoolTemplate& dialog);
/// The component-state menu of a component tree, opened by a mouse release over a node's icon
/// or by the context-menu key.
void ComponentTreeMenu(TPoolTemplate& dialog, DialogControl& tree, bool byKey,
                       const EventDetail& detail);

} // namespace kst
