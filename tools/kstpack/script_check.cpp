// kstpack's run of the engine's compile check (see script_check.h).
#include "script_check.h"

#include "script/compile_check.h"
#include "script/script_block.h"

#include <sstream>

namespace kstpack {
namespace {

// The statement that unbalances the blocks: the innermost block still open at the end, or the
// first "End" that closes nothing. Statements flagged "C" take no part, as in the check.
int unbalancedStatement(const kst::ScriptTables& t) {
    std::vector<int> open;
    for (int i = 0; i < t.StatementNames.Count(); ++i) {
        if (i < t.StatementFlags.Count() && t.StatementFlags.At(i) == "C") continue;
        const std::string& name = t.StatementNames.At(i);
        if (name == "If" || name == "Wizard Loop")
            open.push_back(i);
        else if (name == "End" && open.empty())
            return i;
        else if (name == "End")
            open.pop_back();
    }
    return open.empty() ? t.StatementNames.Count() - 1 : open.back();
}

} // namespace

std::optional<std::string> CompileCheckFailure(const std::string& block,
                                               const std::vector<int>& statementLines,
                                               const std::string& file) {
    kst::ScriptTables t;
    std::istringstream in(block);
    kst::ReadScriptBlock(in, t);
    std::string message;
    int index = -1;
    try {
        index = kst::PreInitializeScript(t.StatementNames, t.StatementIds, t.StatementFlags,
                                         message, kst::ArgumentListSet{&t.StatementArguments});
    } catch (const std::exception& ex) {
        return file + ": the compile check failed: " + ex.what();
    }
    if (index == -1) return std::nullopt;
    if (index == kst::kUnbalancedBlocksIndex) index = unbalancedStatement(t);
    // The check's messages may hold a CR between sentences.
    for (char& c : message)
        if (c == '\r') c = ' ';
    const std::string where =
        index >= 0 && index < static_cast<int>(statementLines.size())
            ? file + ":" + std::to_string(statementLines[static_cast<size_t>(index)])
            : file;
    return where + ": " + message;
}

} // namespace kstpack
