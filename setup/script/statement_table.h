// The engine's table of every statement of the script language, grouped as the script writer
// meets them: each statement's name, its arguments in order with their meaning and kind, and what
// it leaves behind. Control flow is run by the executor itself; every other statement runs once a
// family registers a handler for its name (run/statement_families.h), which must be a name of
// this table. The statement reference for script writers is printed from this table
// (kstpack --list-statements), and kstpack refuses a script whose statements it does not know or
// whose argument lines it does not count, so the three cannot drift apart.
#pragma once

#include <string_view>
#include <vector>

namespace kst {

/// One statement of the script language.
struct StatementInfo {
    /// The name, as the script writes it (compared exactly).
    std::string_view name;
    /// Argument 1, 2, ...: meaning and kind (expanded, path, Boolean, integer, localised, raw,
    /// result variable).
    std::vector<std::string_view> arguments;
    /// What the statement leaves behind; empty when nothing.
    std::string_view result;
    /// Run by the executor itself (control flow), not by a family's handler.
    bool control = false;
    /// Takes any number of argument lines, none of which is read ("Comment", "Ignore"); every
    /// other statement takes one line per entry of `arguments`, since a line left out would be
    /// read from the next statement's lines.
    bool anyArguments = false;
    /// How many of the last arguments may be left out: package settings that the engine never
    /// reads and kstpkg gives a default, or the one argument of a statement that reads it as
    /// empty when the statement has no argument lines at all.
    int optionalArguments = 0;
};

/// The argument lines of a statement named in the script's plug-in list: the plug-in's parameter
/// text and the library's path.
inline constexpr int kPluginArgumentLines = 2;

/// Statements that belong together, in the order a script writer meets them.
struct StatementGroup {
    std::string_view title;                ///< the group's heading
    std::string_view about;                ///< one or two sentences on the group
    std::vector<StatementInfo> statements; ///< the group's statements
};

/// Every statement of the script language, by group.
const std::vector<StatementGroup>& StatementTable();

/// The table's entry for a statement name (compared exactly), or null.
const StatementInfo* FindStatementInfo(std::string_view name);

} // namespace kst
