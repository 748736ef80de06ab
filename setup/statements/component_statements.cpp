// The component statements: define, select, size, fix, hide and delete the components that the
// dialogs offer (product/components.h), and read a component's state and size back. The
// component name is the statement's first localisable item: while a language is active it is
// the translated name.
#include "product/components.h"
#include "run/statement.h"
#include "run/statement_families.h"
#include "statements/families.h"
#include "text/code_page.h"

#include <string>

namespace kst {
namespace {

std::string componentName(const ScriptStatement& s) {
    return s.Localized(s.Expanded(1), 1);
}

// Assigns the result unless the statement names no result variable.
void assignResult(const ScriptStatement& s, int argument, const std::string& value) {
    const std::string variable = s.Raw(argument);
    if (!variable.empty()) s.AssignResult(variable, value);
}

void defineComponent(const ScriptStatement& s) {
    const std::string untranslated = s.Expanded(1);
    const std::string name = s.Localized(untranslated, 1);
    // A translated name takes the size of the name the script's sizes know.
    const std::int64_t size = ComponentSize(untranslated);
    if (!RunValues().CurrentLanguage.empty() && size != 0 && !IsComponentSizeKnown(name))
        SetComponentSize(name, size);
    DefineComponent(name, s.Localized(s.Expanded(3), 2), s.Boolean(2));
}

void setComponentState(const ScriptStatement& s) {
    SetComponentState(componentName(s), s.Boolean(2));
}

void getComponentState(const ScriptStatement& s) {
    assignResult(s, 2, GetComponentState(componentName(s)) ? "TRUE" : "FALSE");
}

void setComponentSpace(const ScriptStatement& s) {
    const std::string name = componentName(s);
    const auto bytes = parseInt64(trimControls(s.Expanded(2)));
    if (bytes && IsComponentDefined(name)) SetComponentSize(name, *bytes);
}

void getComponentSpace(const ScriptStatement& s) {
    const std::string name = componentName(s);
    assignResult(s, 2,
                 std::to_string(name.empty() ? SelectedComponentsSize() : ComponentSize(name)));
}

void setComponentChoice(const ScriptStatement& s) {
    SetComponentChoice(componentName(s), s.Boolean(2));
}

void setComponentVisibility(const ScriptStatement& s) {
    SetComponentVisibility(componentName(s), s.Boolean(2));
}

void deleteComponent(const ScriptStatement& s) {
    DeleteComponent(componentName(s));
}

} // namespace

void RegisterComponentStatements() {
    RegisterStatementFamily({{
        {"Define Component", defineComponent},
        {"Set Component State", setComponentState},
        {"Get Component State", getComponentState},
        {"Set Component Space", setComponentSpace},
        {"Get Component Space", getComponentSpace},
        {"Set Component Choice", setComponentChoice},
        {"Set Component Visibility", setComponentVisibility},
        {"Delete Component", deleteComponent},
    }});
}

} // namespace kst
