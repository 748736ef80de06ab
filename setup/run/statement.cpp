// The running statement's argument readers and result rule (see statement.h).
#include "run/statement.h"

#include "script/localization.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/system_info.h"
#include "text/code_page.h"
#include "text/text_helpers.h"

#include <stdexcept>

namespace kst {

ScriptStatement::ScriptStatement(const ArgumentListSet& lists, int index, std::string name,
                                 std::string guid)
    : lists_(lists), index_(index), name_(std::move(name)), guid_(std::move(guid)) {}

// Reads the argument from the script's argument lists by this statement's GUID line, so every
// reader below starts from the same unexpanded text.
std::string ScriptStatement::Raw(int n) const {
    return FindStatementArgument(lists_, guid_, n);
}

// Expansion runs on each call, so the result reflects the variable values at the moment the
// handler asks, not when the statement was built.
std::string ScriptStatement::Expanded(int n) const {
    return ExpandVariables(Raw(n));
}

std::string ScriptStatement::Path(int n) const {
    return ExpandPath(Raw(n));
}

bool ScriptStatement::OnThisComputer(std::string_view computer) const {
    if (IsThisComputer(std::string(computer))) return true;
    WriteLogLine("      " + name_ + ": the computer " + std::string(computer) +
                 " cannot be reached; nothing was done");
    return false;
}

std::string ScriptStatement::LocalizedPath(int n, int item) const {
    return CollapseBackslashes(Localized(Expanded(n), item));
}

bool ScriptStatement::Boolean(int n) const {
    return IsTrueText(Raw(n));
}

int ScriptStatement::Integer(int n) const {
    return ArgumentAsInteger(Raw(n));
}

// Looks up the translation by this statement's GUID and the item number, then expands it again so
// that references inside the translation are resolved.
std::string ScriptStatement::Localized(const std::string& text, int item) const {
    // With no active language the text comes back untouched and is not expanded a second time.
    if (RunValues().CurrentLanguage.empty()) return text;
    return ExpandVariables(LocalizeArgument(text, guid_, item));
}

void ScriptStatement::DefineResult(std::string_view variable) const {
    // The check uses the name as given, but the definition is upper-cased; an existing variable
    // keeps its value and source.
    if (!VariableExists(variable)) SetVariable(upperCase(variable), "", source());
}

void ScriptStatement::AssignResult(std::string_view variable, std::string_view value) const {
    // Defining first ensures the variable exists before AssignVariable runs.
    DefineResult(variable);
    AssignVariable(variable, value, source());
}

ScriptRunValues& RunValues() {
    // A function-local static gives one set of values per process, created on first use; values
    // stay from one run to the next unless something resets them.
    static ScriptRunValues values;
    return values;
}

// For example, "$X$" gives "X", while "X" gives "X" because stripping yields an empty string.
std::string BareName(std::string_view text) {
    std::string bare = StripDollars(text);
    return bare.empty() ? std::string(text) : bare;
}

} // namespace kst
