// The reference of every script statement with its arguments, printed by
// `kstpack --list-statements` from the engine's statement table and kept as docs/statements.md.
#pragma once

#include <iosfwd>

namespace kstpack {

/// Writes the reference as Markdown: every group of the engine's statement table, each statement
/// with its arguments in order and its result, and whether this engine runs it yet (the executor
/// runs control flow; a statement runs once its family has registered), then the folder tables
/// (folder_reference.h).
void PrintStatementReference(std::ostream& out);

} // namespace kstpack
