// The engine's compile check, run by kstpack on the script it packs: a script that the engine
// would refuse (silently, with exit code 314) is refused here instead, with the source line and
// the check's own message, so that the person writing the script learns what is wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kstpack {

/// Runs the engine's compile check on `block` (the script block as written behind the engine,
/// read back as the engine reads it). `statementLines` holds the source line of each statement.
/// Gives nothing when the script passes, else "<file>:<line>: <message>"; failures that belong to
/// no single statement (unbalanced blocks) name the "If" or "Wizard Loop" left open, or the
/// first "End" too many.
std::optional<std::string> CompileCheckFailure(const std::string& block,
                                               const std::vector<int>& statementLines,
                                               const std::string& file);

} // namespace kstpack
