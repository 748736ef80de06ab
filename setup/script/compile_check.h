// The compile check: the whole script is checked once before it runs (balanced blocks, labels,
// jump targets, the variables that statements read, and each statement's own rule).
#pragma once

#include "script/script_block.h"

#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// Upper-cased label names, rebuilt by the compile check.
extern std::vector<std::string> ScriptLabels;
/// One mark per statement index ("SKIP", or "FALSE" for the statements that install through
/// the package), rebuilt by the compile check.
extern std::vector<std::string> StatementMarks;

/// The failing index that the compile check gives for unbalanced blocks.
inline constexpr int kUnbalancedBlocksIndex = 2147483644;
/// The exit code of a script that fails its compile check (Linux passes on 314 & 255 = 58).
inline constexpr int kCompileCheckExitCode = 314;

/// Checks the whole script once before it runs: balanced blocks, labels outside blocks and
/// defined once, jump targets, the variables that statements read, and each statement's own
/// rule. Starts the variable store afresh. Gives -1 ("Script compiled successfully" in
/// `message`), or the index of the first failing statement with the failure in `message`.
int PreInitializeScript(const TextList& names, const TextList& ids, const TextList& flags,
                        std::string& message, const ArgumentListSet& argumentLists);

/// Whether a statement argument refers to a defined variable: a $NAME$ reference when NAME is
/// defined; any other text when `loose`, else when the text itself names a defined variable.
bool IsDefinedReference(std::string_view text, bool loose);
/// Whether the name (after any folder part) holds none of \ / : * ? " < > |.
bool IsLegalFileName(std::string_view text);

} // namespace kst
