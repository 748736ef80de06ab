// The component lists, their queries and the size texts (see components.h).
#include "product/components.h"

#include "state/variables.h"
#include "system/file_system.h"
#include "text/code_page.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <algorithm>

namespace kst {

// Names are appended only by DefineComponent and removed only by ClearComponents, so a position
// from ComponentIndex stays valid until the next clear. ComponentStates and ComponentDescriptions
// may be shorter than ComponentNames and are grown by position when needed.
std::vector<std::string> ComponentNames;
std::vector<std::string> ComponentStates;
std::vector<std::string> ComponentDescriptions;
std::vector<ComponentSizeEntry> ComponentSizes;
std::vector<std::string> DeletedComponents;
std::vector<std::string> HiddenComponents;
std::vector<std::string> FixedComponents;
// ClearComponents leaves this value alone, like ComponentSizes.
std::int64_t InstalledBaseSize = 0;

namespace {

const char* stateText(bool selected) {
    return selected ? "TRUE" : "FALSE";
}

bool listed(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return SameComponentName(entry, name); });
}

// The name or one of its ancestors is in the list.
bool listedWithAncestors(const std::vector<std::string>& list, std::string_view name) {
    // Each list entry is tried as the ancestor, so a hidden or fixed "Tools" also covers
    // "Tools\Docs".
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return IsSameOrBelow(name, entry); });
}

// Removes the first entry equal to the name, comparing the letters A to Z without case.
void removeFirst(std::vector<std::string>& list, std::string_view name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const std::string& entry) { return sameText(entry, name); });
    if (it != list.end()) list.erase(it);
}

// The pointer points into ComponentSizes, so any push_back on that list (DefineComponent,
// SetComponentSize) can invalidate it.
ComponentSizeEntry* sizeEntry(std::string_view name) {
    for (ComponentSizeEntry& entry : ComponentSizes)
        if (SameComponentName(entry.Name, name)) return &entry;
    return nullptr;
}

// The state entry at a position, the list grown to it.
std::string& stateAt(size_t position) {
    // New entries are empty strings, and DefineComponent reads an empty entry as a state that has
    // not been set yet.
    if (ComponentStates.size() <= position) ComponentStates.resize(position + 1);
    return ComponentStates[position];
}

// Digits of a non-negative count with "," between groups of three.
std::string groupedDigits(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it, never
        // before the first: 1234567 has seven digits, so commas go before i=1 and i=4, giving
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

void ClearComponents() {
    ComponentNames.clear();
    ComponentStates.clear();
    ComponentDescriptions.clear();
    DeletedComponents.clear();
    HiddenComponents.clear();
    FixedComponents.clear();
}

void LoadComponentSizes(const std::vector<std::string>& namesAndSizes) {
    for (size_t i = 0; i + 1 < namesAndSizes.size(); i += 2)
        SetComponentSize(namesAndSizes[i], parseInt64(namesAndSizes[i + 1]).value_or(0));
}

bool SameComponentName(std::string_view a, std::string_view b) {
    // The names match when either sameText or the code page's upper-case forms agree.
    return sameText(a, b) || ansiUpperCase(a) == ansiUpperCase(b);
}

bool IsSameOrBelow(std::string_view name, std::string_view ancestor) {
    const std::string n = ansiUpperCase(name), a = ansiUpperCase(ancestor);
    // For "Tools\Docs" against "Tools", the first five letters match and n[5] is '\\', so this is
    // true. For "ToolsExtra", n[5] is 'E', so it is false. A name shorter than the ancestor fails
    // the prefix comparison.
    return n.compare(0, a.size(), a) == 0 && (n.size() == a.size() || n[a.size()] == '\\');
}

int ComponentIndex(std::string_view name) {
    for (size_t i = 0; i < ComponentNames.size(); ++i)
        if (SameComponentName(ComponentNames[i], name)) return static_cast<int>(i);
    return -1;
}

bool IsComponentDefined(std::string_view name) {
    return ComponentIndex(name) != -1;
}

bool IsComponentDeleted(std::string_view name) {
    return listed(DeletedComponents, name);
}

bool IsComponentHidden(std::string_view name) {
    return listed(HiddenComponents, name);
}

bool IsComponentFixed(std::string_view name) {
    return listed(FixedComponents, name);
}

bool IsHiddenWithAncestors(std::string_view name) {
    return listedWithAncestors(HiddenComponents, name);
}

bool IsFixedWithAncestors(std::string_view name) {
    return listedWithAncestors(FixedComponents, name);
}

void DefineComponent(std::string_view name, std::string_view description, bool selected) {
    // Redefining a name keeps its position, and so its state. The name is removed from
    // DeletedComponents, but its hidden and fixed entries stay.
    int index = ComponentIndex(name);
    if (index >= 0) {
        removeFirst(DeletedComponents, name);
    } else {
        ComponentNames.emplace_back(name);
        index = static_cast<int>(ComponentNames.size()) - 1;
    }
    const size_t position = static_cast<size_t>(index);
    if (ComponentDescriptions.size() <= position) ComponentDescriptions.resize(position + 1);
    ComponentDescriptions[position] = std::string(description);
    // A size that LoadComponentSizes set before the definition is kept; only a name with no entry
    // gets 0.
    if (!sizeEntry(name)) ComponentSizes.push_back({std::string(name), 0});
    std::string& state = stateAt(position);
    // Only an empty state takes the default, so a choice made before the component is redefined
    // survives the redefinition.
    if (state.empty()) state = stateText(selected);
}

void SetComponentState(std::string_view name, bool selected) {
    SetComponentStateAt(ComponentIndex(name), selected);
}

void SetComponentStateAt(int position, bool selected) {
    // The bound is ComponentNames, not ComponentStates, so stateAt may grow the state list here.
    if (position < 0 || static_cast<size_t>(position) >= ComponentNames.size()) return;
    stateAt(static_cast<size_t>(position)) = stateText(selected);
}

bool GetComponentState(std::string_view name) {
    const int index = ComponentIndex(name);
    // A deleted component reads as unselected whatever its stored state is. Undeleting it through
    // DefineComponent brings that state back.
    if (index < 0 || IsComponentDeleted(name)) return false;
    return IsTrueText(stateAt(static_cast<size_t>(index)));
}

std::string ComponentDescription(std::string_view name) {
    const int index = ComponentIndex(name);
    // The index may lie past the end of ComponentDescriptions, which can be shorter than
    // ComponentNames.
    if (index < 0 || static_cast<size_t>(index) >= ComponentDescriptions.size()) return {};
    return ComponentDescriptions[static_cast<size_t>(index)];
}

void SetComponentChoice(std::string_view name, bool changeable) {
    // Only defined names are added, and the listed check keeps each name in the list at most once.
    // SetComponentVisibility and DeleteComponent follow the same pattern.
    if (changeable)
        removeFirst(FixedComponents, name);
    else if (IsComponentDefined(name) && !IsComponentFixed(name))
        FixedComponents.emplace_back(name);
}

void SetComponentVisibility(std::string_view name, bool visible) {
    if (visible)
        removeFirst(HiddenComponents, name);
    else if (IsComponentDefined(name) && !IsComponentHidden(name))
        HiddenComponents.emplace_back(name);
}

void DeleteComponent(std::string_view name) {
    if (IsComponentDefined(name) && !IsComponentDeleted(name)) DeletedComponents.emplace_back(name);
}

std::int64_t ComponentSize(std::string_view name) {
    const ComponentSizeEntry* entry = sizeEntry(name);
    return entry ? entry->Bytes : 0;
}

bool IsComponentSizeKnown(std::string_view name) {
    return sizeEntry(name) != nullptr;
}

void SetComponentSize(std::string_view name, std::int64_t bytes) {
    if (ComponentSizeEntry* entry = sizeEntry(name))
        entry->Bytes = bytes;
    else
        ComponentSizes.push_back({std::string(name), bytes});
}

std::int64_t SelectedComponentsSize() {
    std::int64_t total = 0;
    // stateAt may grow ComponentStates to the length of ComponentNames as a side effect.
    for (size_t i = 0; i < ComponentNames.size(); ++i)
        if (IsTrueText(stateAt(i)) && !IsComponentDeleted(ComponentNames[i]))
            total += ComponentSize(ComponentNames[i]);
    // The result can be negative when the stored installation is larger than the new selection.
    // RequiredSpaceText prints such a value with a leading "-".
    return total - InstalledBaseSize;
}

std::int64_t TargetDriveFreeBytes() {
    const std::string target = GetVariableExpanded("TARGETDIR");
    // The -1 for a missing target carries through to FreeSpaceMinusRequired and FreeSpaceText,
    // which prints "-1" with the byte unit.
    return target.empty() ? -1 : GetDriveFreeBytes(target);
}

std::int64_t FreeSpaceMinusRequired() {
    return TargetDriveFreeBytes() - SelectedComponentsSize();
}

std::string RequiredSpaceText(std::int64_t bytes) {
    constexpr std::int64_t kKilo = 1024, kMega = 1024 * 1024, kGiga = 1024 * 1024 * 1024;
    if (bytes < 0) {
        // The magnitude as unsigned, so that the most negative count has one too.
        const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(bytes);
        return "-" + groupedDigits(magnitude) + " " + StubMessage(6);
    }
    const auto count = static_cast<std::uint64_t>(bytes);
    if (bytes < kMega) return groupedDigits(count) + " " + StubMessage(6);
    // For example, 5,000,000 bytes lies between kMega and kGiga, so it is shown as 5000000 / 1024
    // = 4882 (truncated) with message 7: "4,882".
    if (bytes < kGiga) return groupedDigits(count / kKilo) + " " + StubMessage(7);
    // Exactly 1,073,741,824 bytes gives 1073741824 / kMega = 1024, shown as "1,024" with message
    // 8.
    return groupedDigits(count / kMega) + " " + StubMessage(8);
}

std::string ComponentSizeText(std::string_view name) {
    return RequiredSpaceText(ComponentSize(name));
}

std::string RequiredSizeText() {
    return RequiredSpaceText(SelectedComponentsSize());
}

std::string FreeSpaceText() {
    return RequiredSpaceText(TargetDriveFreeBytes());
}

std::string FreeSpaceLeftText() {
    return RequiredSpaceText(FreeSpaceMinusRequired());
}

} // namespace kst
