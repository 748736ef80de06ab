// Secret variables and their masked forms (see secrets.h).
#include "script/secrets.h"

#include "script/script_block.h"
#include "state/variables.h"
#include "text/text_helpers.h"

#include <mutex>
#include <set>

namespace kst {
namespace {

std::mutex marksLock;
std::set<std::string> marked; ///< upper-cased names marked secret

/// How deep ReferencesSecretVariable follows values that refer to further variables.
constexpr int kReferenceDepth = 8;

/// Calls `visit` with the name of every "$NAME$" reference of the text, in order, until it
/// answers true; answers whether one did. A closing sign may open the next reference ("$A$B$").
template <typename Visit> bool anyReference(std::string_view text, Visit visit) {
    for (size_t open = text.find('$'); open != std::string_view::npos;) {
        const size_t close = text.find('$', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && visit(name)) return true;
        open = close;
    }
    return false;
}

bool referencesSecret(std::string_view text, int depth) {
    return anyReference(text, [depth](std::string_view name) {
        return IsSecretVariable(name) || (depth > 0 && VariableExists(name) &&
                                          referencesSecret(GetVariable(name), depth - 1));
    });
}

} // namespace

void MarkSecretVariable(std::string_view name) {
    const std::string bare = StripDollars(name);
    const std::string upper = upperCase(bare.empty() ? name : bare);
    if (upper.empty()) return;
    std::lock_guard lock(marksLock);
    marked.insert(upper);
}

bool IsSecretVariable(std::string_view name) {
    const std::string upper = upperCase(name);
    if (upper.find("PASS") != std::string::npos || upper.find("PWD") != std::string::npos)
        return true;
    std::lock_guard lock(marksLock);
    return marked.count(upper) != 0;
}

bool ReferencesSecretVariable(std::string_view text) {
    return referencesSecret(text, kReferenceDepth);
}

void MarkScriptSecrets(const TextList& names, const TextList& ids) {
    // "Run Program As" takes its argument 6 as the account's password.
    for (int i = 0; i < names.Count() && i < ids.Count(); ++i) {
        if (names.At(i) != "Run Program As") continue;
        anyReference(FindStatementArgument(ArgumentLists(), ids.At(i), 6),
                     [](std::string_view name) {
                         MarkSecretVariable(name);
                         return false;
                     });
    }
}

std::string MaskedVariablesText() {
    return SerializeVariables(IsSecretVariable, kMaskedValue);
}

} // namespace kst
