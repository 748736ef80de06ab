// The statement executor: the hand-over from the start-up road to the script run, the walk over
// the statements with the control flow of the blocks ("If", "Else If", "Else", "Wizard Loop",
// "GoTo Label"), and the clean-up at the end of the script. Every other statement goes to the
// handler its family registered (engine/statement_families.h).
#pragma once

#include "engine/script_block.h"

#include <string>

namespace kst {

/// Runs the script and afterwards writes the product state file (engine/product_state.h), also
/// when the script ends by a failure that goes on to the caller.
void RunScript(const TextList& names, const TextList& ids, const TextList& flags,
               const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
               const std::string& packagePath);
/// The end-of-script clean-up: every statement family releases what it keeps open (the text
/// file kept open for reading, the dialogs).
void ExitScript();
/// Runs the statements of the script in order.
void ExecuteScript(const TextList& names, const TextList& ids, const TextList& flags,
                   const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
                   const std::string& packagePath);

} // namespace kst
