// How statement families reach the executor. Each family of statements (variables and text,
// the end of the script, dialogs, ...) registers its handlers by statement name, and may ask to
// be told when a script run begins and ends, so that it can reset and release what it keeps
// between statements. The executor runs control flow itself ("If", "Else If", "Else", "Wizard
// Loop", "GoTo Label") and every other statement through the handler registered for its name.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace kst {

class ScriptStatement;

/// Runs one statement of a family.
using StatementHandler = void (*)(const ScriptStatement&);

/// One family of statements as it registers with the executor.
struct StatementFamily {
    /// Statement names (as the script writes them) and their handlers.
    std::vector<std::pair<std::string_view, StatementHandler>> handlers;
    /// Called when a script run begins: the family resets its run values. May be empty.
    void (*beginRun)() = nullptr;
    /// Called when the script ends, also after a failure: the family releases what it keeps
    /// open. May be empty.
    void (*endRun)() = nullptr;
    /// Runs every plug-in statement (a name of the script's plug-in list); one family at most
    /// gives it. May be empty.
    StatementHandler plugin = nullptr;
    /// Called before each statement runs, after ABORT took the cancel state. May be empty.
    void (*beforeStatement)() = nullptr;
};

/// Adds a family. A statement name that another family already handles, that the statement table
/// does not know (script/statement_table.h) or that the executor runs itself, or a second
/// plug-in handler, is a programming error (std::logic_error).
void RegisterStatementFamily(const StatementFamily& family);

/// The handler registered for a statement name, or null when no family handles it.
StatementHandler FindStatementHandler(std::string_view name);
/// The handler of plug-in statements, or null when no family gives one.
StatementHandler PluginStatementHandler();

/// Tells every family, in the order they registered, that a script run begins.
void BeginStatementRuns();
/// Tells every family, in the order they registered, that a statement is about to run.
void BeforeStatementRuns();
/// Tells every family, in the order they registered, that the script has ended.
void EndStatementRuns();

} // namespace kst
