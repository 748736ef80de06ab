// The statement executor: the hand-over from the start-up road to the script run, the walk over
// the statements with the control flow of the blocks ("If", "Else If", "Else", "Wizard Loop",
// "GoTo Label"), and the clean-up at the end of the script. Every other statement goes to the
// handler its family registered (run/statement_families.h).
#pragma once

#include "script/script_block.h"

#include <optional>
#include <string>
#include <vector>

namespace kst {

/// Runs the script and afterwards writes the product state file (product/product_state.h), also
/// when the script ends by a failure that goes on to the caller.
void RunScript(const TextList& names, const TextList& ids, const TextList& flags,
               const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
               const std::string& packagePath);
/// The end-of-script clean-up: every statement family releases what it keeps open (the text
/// file kept open for reading, the dialogs).
void ExitScript();
/// Asks the user for the language of the setup: the languages offered, in the order shown, and
/// the one preselected. Gives the chosen language, or nothing when the user cancelled.
using LanguageChooser = std::optional<std::string> (*)(const std::vector<std::string>& languages,
                                                       const std::string& preselected);
/// Registers the language choice that a run which is not silent shows before its first
/// statement; without one the preselected language is taken.
void SetLanguageChooser(LanguageChooser chooser);

/// Runs the statements of the script in order.
void ExecuteScript(const TextList& names, const TextList& ids, const TextList& flags,
                   const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
                   const std::string& packagePath);

} // namespace kst
