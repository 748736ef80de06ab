// What kstpack checks in each statement of a script before it packs it, where the engine itself
// would only find out while the script runs (or never): the name, the number of argument lines,
// and the pages that "Display Dialog" and "Apply Changes" name. The engine's statement table
// (script/statement_table.h) is the reference for names and argument lines.
#pragma once

#include "script_source.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kstpack {

/// Every fault of the script's statements, each as "<file>:<line>: <reason>", in script order:
/// - a name that is neither in the statement table nor in the script's plug-in list (plug-in
///   names compared without regard to case, as the engine does);
/// - more or fewer argument lines than the table lists for the statement (its optional last
///   arguments may be missing; a plug-in statement takes kPluginArgumentLines; "Comment" and
///   "Ignore" take any number);
/// - a page that the support folder lacks: the dialog of a "Display Dialog" (argument 1, read as
///   written) and the progress page of an "Apply Changes" (argument 1 when it holds no variable
///   reference), each of which needs `<name>.dfm` and its rule file `<name>.dfm.kstf`. Names are
///   found without regard to case, as the engine finds files. Without a support folder the
///   support archive is empty, so every named page is missing.
/// Statements flagged "C" never run and are not checked.
std::vector<std::string> StatementFaults(const kst::source::ScriptSource& source,
                                         const std::optional<std::filesystem::path>& support);

} // namespace kstpack
