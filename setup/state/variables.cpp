// The variable store, its expansion and its comma text (see variables.h).
#include "state/variables.h"

#include "state/cancel_state.h"
#include "system/startup_values.h"
#include "text/code_page.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include <unordered_map>

namespace kst {

std::recursive_mutex EngineLock;
std::vector<std::string> VariableNames;
std::vector<std::string> VariableValues;
std::vector<std::string> PersistedVariables;
std::vector<std::string> RecordedProperties;

namespace {

/// Upper-cased name -> first position in VariableNames; kept in step with the lists under
/// EngineLock.
std::unordered_map<std::string, size_t> variableIndex;

constexpr std::string_view kNewline = "$NEWLINE$";

/// Position of a name, or -1. Caller holds EngineLock.
long findVariable(std::string_view name) {
    const auto it = variableIndex.find(upperCase(name));
    return it == variableIndex.end() ? -1 : long(it->second);
}

/// A value given to ABORT is the script's cancel request: true sets it, anything else withdraws
/// it, and with it the user's cancel of the run (but for the executor's own hand-over of the
/// cancel state).
void noteCancelRequest(const std::string& upperName, std::string_view value,
                       std::string_view source) {
    if (upperName != "ABORT") return;
    const bool cancel = IsTrueText(value);
    SetUserCancelled(cancel);
    if (!cancel && source != kCancelStateSource) WithdrawRunCancel();
}

void rebuildIndex() {
    variableIndex.clear();
    for (size_t i = 0; i < VariableNames.size(); ++i)
        variableIndex.emplace(upperCase(VariableNames[i]), i);
}

/// Whether the name stands at a name position of CommandLineOverrides.
bool isOverridden(const std::string& upperName) {
    // CommandLineOverrides alternates name and value, so only even positions are compared; a value
    // that happens to equal the name is never taken for it.
    for (size_t i = 0; i < CommandLineOverrides.size(); i += 2)
        if (sameText(CommandLineOverrides[i], upperName)) return true;
    return false;
}

/// One pass: $NEWLINE$ and every reference, in definition order; values wrapped in `quote`.
std::string expandOnce(std::string_view text, std::string_view quote) {
    std::lock_guard lock(EngineLock);
    std::string result = NewlineToCrLf(text);
    // The scan stops as soon as no "$" is left. Definition order decides how far one pass reaches:
    // with A = "$B$" defined before B, "$A$" becomes "$B$" and then B's value in the same pass;
    // with B defined first, "$B$" is left for the next pass.
    for (size_t i = 0; i < VariableNames.size() && result.find('$') != std::string::npos; ++i) {
        const std::string reference = "$" + VariableNames[i] + "$";
        // Skips names the text does not refer to, so the string is not rebuilt for each of them.
        if (findNoCase(result, reference) == std::string::npos) continue;
        result = replaceAllNoCase(result, reference,
                                  std::string(quote) + VariableValues[i] + std::string(quote));
    }
    return result;
}

/// A name given plainly or as $NAME$.
std::string plainName(std::string_view name) {
    const std::string stripped = StripDollars(name);
    // "$$" strips to an empty name, so it is looked up as written.
    return stripped.empty() ? std::string(name) : stripped;
}

} // namespace

void SetVariable(std::string_view name, std::string_view value, std::string_view source) {
    if (name.empty()) return;
    // An existing name is handed to AssignVariable, so a silent run's refusal and the ABORT
    // handling apply to redefinitions as well.
    if (VariableExists(name)) {
        AssignVariable(name, value, source);
        return;
    }
    std::lock_guard lock(EngineLock);
    const std::string upper = upperCase(name);
    VariableNames.push_back(upper);
    VariableValues.emplace_back(value);
    variableIndex.emplace(upper, VariableNames.size() - 1);
    // Runs after the value is stored, so a cancel request is noted only for a variable that now
    // holds it.
    noteCancelRequest(upper, value, source);
}

void AssignVariable(std::string_view name, std::string_view value, std::string_view source) {
    const std::string upper = upperCase(name);
    std::lock_guard lock(EngineLock);
    // In a silent run, a name set on the command line keeps its value: the assignment returns
    // without error unless it comes from the injection.
    if (SilentMode && source != kInjectOverrideSource && isOverridden(upper)) return;
    const long pos = findVariable(upper);
    if (pos < 0) throw EngineError(StubMessages[10] + upper, 10, "AssignVariable");
    VariableValues[size_t(pos)] = std::string(value);
    noteCancelRequest(upper, value, source);
}

std::string GetVariable(std::string_view name) {
    std::lock_guard lock(EngineLock);
    const long pos = findVariable(name);
    if (pos < 0) throw EngineError(StubMessages[9] + std::string(name), 9, "GetVariable");
    return VariableValues[size_t(pos)];
}

bool VariableExists(std::string_view name) {
    std::lock_guard lock(EngineLock);
    return findVariable(name) >= 0;
}

std::string ExpandVariables(std::string_view text) {
    std::string current(text);
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
        // With no "$" left, neither $NEWLINE$ nor any reference can remain, so no pass is needed.
        if (current.find('$') == std::string::npos) return current;
        std::string result = expandOnce(current, "");
        // An unchanged result means only undefined references remain, and another pass would give
        // the same text. Example: A = "x$A$" grows by one "x" each pass and stops after
        // kMaxExpansionPasses passes, or sooner once it is longer than kMaxExpandedLength.
        if (result.find('$') == std::string::npos || result == current ||
            result.size() > kMaxExpandedLength)
            return result;
        current = std::move(result);
    }
    return current;
}

std::string ExpandVariablesQuoted(std::string_view text) {
    std::string result = expandOnce(text, "\"");
    // Only the first pass quotes values. References that those values brought in are expanded by
    // ExpandVariables without quotes.
    if (result.find('$') != std::string::npos && result != text) return ExpandVariables(result);
    return result;
}

std::string CollapseBackslashes(std::string_view text) {
    // Example: `\\srv\\a` becomes `\srv\a` once the pairs are collapsed, and the leading backslash
    // put back gives `\\srv\a`.
    const bool network = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
    std::string result = replaceAll(text, "\\\\", "\\");
    if (network) result.insert(0, "\\");
    return result;
}

std::string ExpandPath(std::string_view text) {
    return CollapseBackslashes(ExpandVariables(text));
}

std::string NewlineToCrLf(std::string_view text) {
    return replaceAllNoCase(text, kNewline, "\r\n");
}

std::string CrLfToNewline(std::string_view text) {
    return replaceAll(text, "\r\n", kNewline);
}

std::string StripDollars(std::string_view text) {
    if (text.size() < 2 || text.front() != '$') return "";
    const size_t next = text.find('$', 1);
    // The second "$" must be the last character: "$AB$" gives "AB", while "$A$B" and "$A$B$" give
    // "".
    if (next != text.size() - 1) return "";
    return std::string(text.substr(1, next - 1));
}

std::string GetVariableExpanded(std::string_view name) {
    const std::string plain = plainName(name);
    std::string value;
    {
        std::lock_guard lock(EngineLock);
        const long pos = findVariable(plain);
        if (pos < 0) return "";
        value = VariableValues[size_t(pos)];
    }
    return ExpandVariables(value);
}

std::string GetVariableOrMissing(std::string_view name) {
    const std::string plain = plainName(name);
    if (!VariableExists(plain)) return "$QZEHNX$";
    return GetVariableExpanded(plain);
}

std::string SerializeVariables(bool (*masked)(std::string_view name), std::string_view mask) {
    std::vector<std::string> items;
    std::lock_guard lock(EngineLock);
    items.reserve(VariableNames.size() * 2);
    for (size_t i = 0; i < VariableNames.size(); ++i) {
        items.push_back(VariableNames[i]);
        // With no `masked` function, every value is written as stored.
        items.push_back(masked && masked(VariableNames[i]) ? std::string(mask) : VariableValues[i]);
    }
    return commaText(items);
}

void DeserializeVariables(std::string_view text) {
    const std::vector<std::string> items = parseCommaText(text);
    std::lock_guard lock(EngineLock);
    VariableNames.clear();
    VariableValues.clear();
    // The pair test drops a trailing unpaired item: five items give two variables.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        VariableNames.push_back(items[i]);
        VariableValues.push_back(items[i + 1]);
    }
    // The names are kept as they come, but the index keys are upper-cased. With duplicate names,
    // emplace keeps the first position, so lookups find the earliest one.
    rebuildIndex();
}

void ClearVariables() {
    std::lock_guard lock(EngineLock);
    VariableNames.clear();
    VariableValues.clear();
    PersistedVariables.clear();
    // The index must be emptied with the lists, or lookups would return positions past their end.
    variableIndex.clear();
}

void RecordProperty(std::string_view text) {
    // Line breaks are written as $NEWLINE$, so each property stays on one line of the record.
    RecordedProperties.push_back(CrLfToNewline(text));
}

void InjectCommandLineOverrides() {
    // A trailing name without a value is passed over.
    for (size_t i = 0; i + 1 < CommandLineOverrides.size(); i += 2) {
        const std::string name = upperCase(CommandLineOverrides[i]);
        // The injection source is the one AssignVariable never refuses in a silent run, so
        // command-line values land even when SILENT is already true.
        if (VariableExists(name))
            AssignVariable(name, CommandLineOverrides[i + 1], kInjectOverrideSource);
        else
            SetVariable(name, CommandLineOverrides[i + 1], kInjectOverrideSource);
    }
}

} // namespace kst
