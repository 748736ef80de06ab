// The script variables: the store, the expansion of references, and the comma text by which
// the store is saved. Script variables are named texts; names are upper-cased when defined and
// looked up without regard to case; a statement argument refers to one as $NAME$, and $NEWLINE$
// stands for a line break (stored as CR LF). The store is process-wide: the main thread owns it,
// worker threads read and write it, and EngineLock guards it, each operation holding it only for
// its own duration. No operation calls out of the engine while holding the lock.
// CommandLineOverrides is fixed by the start-up road; SilentMode is set there and refreshed from
// SILENT by the executor before each statement. A value stored in ABORT sets or withdraws the
// user's cancel request (state/cancel_state.h).
#pragma once

#include "text/comma_text.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// Guards VariableNames and VariableValues (a re-entrant lock, like the critical section it
/// stands for).
extern std::recursive_mutex EngineLock;

/// Variable names in order of definition (upper-cased when defined by SetVariable).
extern std::vector<std::string> VariableNames;
/// Values parallel to VariableNames.
extern std::vector<std::string> VariableValues;
/// Names of the variables whose values the product state file keeps.
extern std::vector<std::string> PersistedVariables;
/// The executor's record of queued package properties, one line each.
extern std::vector<std::string> RecordedProperties;

/// The source under which the command-line overrides are injected: the one source whose
/// assignments a silent run never refuses.
inline constexpr std::string_view kInjectOverrideSource = "Inject Override Command Line";

/// Most passes of one expansion. A value that refers to itself, directly or through others,
/// would change the text on every pass; expansion stops after this many and keeps the last text.
inline constexpr int kMaxExpansionPasses = 32;
/// Expansion also stops once the text is longer than this, so that a value holding several
/// references to itself cannot exhaust memory before the pass limit.
inline constexpr size_t kMaxExpandedLength = size_t(4) << 20;

/// Defines the variable (name upper-cased) or, when it is defined, assigns it. An empty name
/// does nothing.
void SetVariable(std::string_view name, std::string_view value, std::string_view source);
/// Replaces the value of a defined variable; in a silent run a variable set on the command line
/// keeps its value unless `source` is the injection. Throws EngineError for an undefined name.
void AssignVariable(std::string_view name, std::string_view value, std::string_view source);
/// The value of a defined variable; throws EngineError for an undefined name.
std::string GetVariable(std::string_view name);
/// Whether the variable is defined.
bool VariableExists(std::string_view name);

/// Replaces $NEWLINE$ and every reference to a defined variable, pass after pass while the text
/// still holds a "$" and changes. References to undefined variables stay as written.
std::string ExpandVariables(std::string_view text);
/// Every pair of backslashes becomes one; a leading pair is kept (a network path).
std::string CollapseBackslashes(std::string_view text);
/// ExpandVariables, then CollapseBackslashes.
std::string ExpandPath(std::string_view text);
/// Like ExpandVariables, but the values of the first pass are put between double quotes: the
/// input of the condition evaluator.
std::string ExpandVariablesQuoted(std::string_view text);
/// Every $NEWLINE$ (any case) becomes CR LF.
std::string NewlineToCrLf(std::string_view text);
/// Every CR LF becomes $NEWLINE$.
std::string CrLfToNewline(std::string_view text);
/// The name between a leading "$" and a "$" that is the last character; else empty.
std::string StripDollars(std::string_view text);
/// The expanded value of a variable named plainly or as $NAME$; empty when undefined.
std::string GetVariableExpanded(std::string_view name);
/// As GetVariableExpanded, but "$QZEHNX$" when undefined.
std::string GetVariableOrMissing(std::string_view name);

/// All names and values as comma text: name 1, value 1, name 2, value 2 ...; the value of a
/// variable for which `masked` answers true is written as `mask`.
std::string SerializeVariables(bool (*masked)(std::string_view name) = nullptr,
                               std::string_view mask = {});
/// Replaces the whole store from comma text; a last unpaired item is dropped and names are
/// kept as they come. PersistedVariables is not changed.
void DeserializeVariables(std::string_view text);
/// Empties the store and PersistedVariables.
void ClearVariables();
/// Appends the text, its line breaks written as $NEWLINE$, to RecordedProperties.
void RecordProperty(std::string_view text);

/// Assigns or defines each pair of CommandLineOverrides in order, under the injection source.
/// Called once, after the predefined variables and before the first statement.
void InjectCommandLineOverrides();

/// Comma text and delimited text of lists, as the variables travel to plug-ins.
using bvs::text::commaText;
using bvs::text::delimitedText;
using bvs::text::parseCommaText;

} // namespace kst
