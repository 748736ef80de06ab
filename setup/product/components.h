// The components of a setup: the features of the product that the user may choose, kept in
// parallel lists for the whole process. The component statements define, select, hide, fix and
// delete them (statements/component_statements.cpp); the dialogs fill their component tree and
// check list from them and store the user's choice back; the product state file keeps them for
// maintenance runs (product/product_state.h). Also the disk space that the selection needs and
// the size texts that the dialogs show.
//
// A component name is a path of parts separated by backslashes (Parent\Child\Grandchild); its
// ancestors are the names formed by its leading parts (Parent\Child, Parent). Names compare
// without regard to case by the code page's rules, except that removing a name from the deleted,
// hidden or fixed list compares the letters A to Z only. Sizes are looked up by component name
// alone. Everything here runs on the main thread.
//
// For a component control: walk ComponentNames in order, leave out kPredefinedComponent,
// deleted components (IsComponentDeleted) and hidden ones (IsHiddenWithAncestors for a tree,
// IsComponentHidden for a list of top-level names); a component is ticked when its entry of
// ComponentStates is exactly "TRUE". The user's choice goes back through SetComponentStateAt,
// except for a component that IsFixedWithAncestors. The labels show ComponentDescription,
// ComponentSizeText, RequiredSizeText, FreeSpaceText and FreeSpaceLeftText.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The component that every run defines first, selected; no dialog shows it.
inline constexpr std::string_view kPredefinedComponent = "QZEH-PREDEF-COMPONENT";

/// One entry of ComponentSizes.
struct ComponentSizeEntry {
    std::string Name;
    std::int64_t Bytes = 0;
};

/// The defined components in definition order.
extern std::vector<std::string> ComponentNames;
/// Parallel to ComponentNames: "TRUE" (selected) or "FALSE".
extern std::vector<std::string> ComponentStates;
/// Parallel to ComponentNames as far as descriptions were stored; may hold "$NEWLINE$".
extern std::vector<std::string> ComponentDescriptions;
/// The components' sizes in bytes, at most one entry per name; kept when the other lists are
/// cleared, so the script's sizes hold for the whole process.
extern std::vector<ComponentSizeEntry> ComponentSizes;
/// Components that count as not selected and are not shown.
extern std::vector<std::string> DeletedComponents;
/// Components not shown, with everything below them.
extern std::vector<std::string> HiddenComponents;
/// Components whose state the user cannot change, with everything below them.
extern std::vector<std::string> FixedComponents;
/// Bytes that the installed product already uses (selected, not deleted components of its stored
/// state); the required space counts only what the selection adds. 0 for a first installation.
extern std::int64_t InstalledBaseSize;

/// Empties every list but ComponentSizes.
void ClearComponents();
/// Sets the sizes of the script's component list: name and size lines in turn; a size that is
/// no number counts 0.
void LoadComponentSizes(const std::vector<std::string>& namesAndSizes);

/// Two component names are the same (case ignored by the code page's rules).
bool SameComponentName(std::string_view a, std::string_view b);
/// The name is `ancestor` itself or lies below it: "Tools" and "Tools\Docs" are the same as or
/// below "Tools", "ToolsExtra" is not. A component list item applies to these components.
bool IsSameOrBelow(std::string_view name, std::string_view ancestor);
/// The position of the component in ComponentNames, -1 when it is not defined.
int ComponentIndex(std::string_view name);
bool IsComponentDefined(std::string_view name);
/// The name itself is in the deleted, hidden or fixed list.
bool IsComponentDeleted(std::string_view name);
bool IsComponentHidden(std::string_view name);
bool IsComponentFixed(std::string_view name);
/// The name or one of its ancestors is in the hidden or fixed list.
bool IsHiddenWithAncestors(std::string_view name);
bool IsFixedWithAncestors(std::string_view name);

/// Defines a component, or brings a defined one back: a deleted component is undeleted, the
/// description replaced, and an existing state kept. A name without a size gets size 0.
void DefineComponent(std::string_view name, std::string_view description, bool selected);
/// Selects or deselects a defined component; nothing for an undefined name.
void SetComponentState(std::string_view name, bool selected);
/// Selects or deselects the component at a position of ComponentNames; nothing outside the list.
void SetComponentStateAt(int position, bool selected);
/// Whether the component is selected: false when it is not defined or deleted.
bool GetComponentState(std::string_view name);
/// The component's description; empty when it is not defined or has none.
std::string ComponentDescription(std::string_view name);
/// Allows (true) or forbids (false) the user to change a defined component's state.
void SetComponentChoice(std::string_view name, bool changeable);
/// Shows (true) or hides (false) a defined component.
void SetComponentVisibility(std::string_view name, bool visible);
/// Deletes a defined component: it counts as not selected and is not shown.
void DeleteComponent(std::string_view name);

/// The component's size in bytes; 0 when it has none.
std::int64_t ComponentSize(std::string_view name);
/// Whether ComponentSizes has an entry for the name.
bool IsComponentSizeKnown(std::string_view name);
/// Sets the component's size, adding an entry when it has none.
void SetComponentSize(std::string_view name, std::int64_t bytes);
/// The sizes of the selected, not deleted components, less InstalledBaseSize.
std::int64_t SelectedComponentsSize();
/// Free bytes for the user on the drive of TARGETDIR; -1 when TARGETDIR is empty or undefined.
std::int64_t TargetDriveFreeBytes();
/// TargetDriveFreeBytes less SelectedComponentsSize.
std::int64_t FreeSpaceMinusRequired();

/// A byte count as the dialogs show it: "," between groups of three digits and a unit from the
/// message table: bytes below 1,048,576 (and for negative counts), KB below 1,073,741,824,
/// else MB ("1,024 KB").
std::string RequiredSpaceText(std::int64_t bytes);
/// The size texts of ComponentSize, SelectedComponentsSize, TargetDriveFreeBytes and
/// FreeSpaceMinusRequired.
std::string ComponentSizeText(std::string_view name);
std::string RequiredSizeText();
std::string FreeSpaceText();
std::string FreeSpaceLeftText();

} // namespace kst
