// Secret variables and their masked forms (see secrets.h).
#include "engine/secrets.h"

#include "engine/script_block.h"
#include "engine/text_helpers.h"
#include "engine/variables.h"

#include <mutex>
#include <set>

namespace kst {
namespace {

// marksLock guards every read and write of `marked`; MarkSecretVariable and IsSecretVariable each
// hold it only around their set access.
std::mutex marksLock;
std::set<std::string> marked; ///< upper-cased names marked secret

/// How deep ReferencesSecretVariable follows values that refer to further variables.
constexpr int kReferenceDepth = 8;

// Scans `text` for $NAME$ pairs. A name counts if it is secret itself or, while `depth` is above
// 0, if the value of an existing variable of that name refers to a secret one level further down.
// The depth bound ends chains and cycles of variables that refer to each other after
// kReferenceDepth levels.
bool referencesSecret(std::string_view text, int depth) {
    for (size_t open = text.find('$'); open != std::string_view::npos;) {
        const size_t close = text.find('$', open + 1);
        // An unmatched '$' ends the scan: no further names are looked at.
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        // "$$" gives an empty name, which is skipped.
        if (!name.empty()) {
            if (IsSecretVariable(name)) return true;
            // Example: with A holding "$B$" and B marked, "$A$" returns true through one level of
            // recursion.
            if (depth > 0 && VariableExists(name) && referencesSecret(GetVariable(name), depth - 1))
                return true;
        }
        // The closing sign may open the next reference ("$A$B$").
        open = close;
    }
    return false;
}

} // namespace

// If stripping the dollars leaves nothing, the raw name is used. Names are stored upper-cased, so
// later lookups ignore case; an empty result marks nothing.
void MarkSecretVariable(std::string_view name) {
    const std::string bare = StripDollars(name);
    const std::string upper = upperCase(bare.empty() ? name : bare);
    if (upper.empty()) return;
    std::lock_guard lock(marksLock);
    marked.insert(upper);
}

bool IsSecretVariable(std::string_view name) {
    const std::string upper = upperCase(name);
    // Any name containing PASS or PWD, such as "DbPassword" or "ADMIN_PWD", is secret without
    // being marked.
    if (upper.find("PASS") != std::string::npos || upper.find("PWD") != std::string::npos)
        return true;
    std::lock_guard lock(marksLock);
    return marked.count(upper) != 0;
}

bool ReferencesSecretVariable(std::string_view text) {
    return referencesSecret(text, kReferenceDepth);
}

// Names and ids are paired by index, and the loop stops at the shorter list.
void MarkScriptSecrets(const TextList& names, const TextList& ids) {
    // "Run Program As" takes its argument 6 as the account's password.
    for (int i = 0; i < names.Count() && i < ids.Count(); ++i) {
        if (names.At(i) != "Run Program As") continue;
        // Every $NAME$ in the password argument is marked, using the same '$' pairing as
        // referencesSecret. An empty name from "$$" is dropped by MarkSecretVariable's empty
        // check.
        const std::string password = FindStatementArgument(ArgumentLists(), ids.At(i), 6);
        for (size_t open = password.find('$'); open != std::string::npos;) {
            const size_t close = password.find('$', open + 1);
            if (close == std::string::npos) break;
            MarkSecretVariable(password.substr(open + 1, close - open - 1));
            open = close;
        }
    }
}

std::string MaskedVariablesText() {
    std::vector<std::string> items;
    // EngineLock is held while names and values are read by index. IsSecretVariable takes
    // marksLock inside it, so the lock order here is EngineLock, then marksLock.
    std::lock_guard lock(EngineLock);
    items.reserve(VariableNames.size() * 2);
    for (size_t i = 0; i < VariableNames.size(); ++i) {
        items.push_back(VariableNames[i]);
        // Items alternate name and value, giving comma text of pairs with secret values replaced
        // by kMaskedValue.
        items.push_back(IsSecretVariable(VariableNames[i]) ? std::string(kMaskedValue)
                                                           : VariableValues[i]);
    }
    return commaText(items);
}

} // namespace kst
