// Compiler variables and translations (see localization.h).
#include "script/localization.h"

#include "script/script_block.h"
#include "state/variables.h"
#include "text/text_helpers.h"

#include <fstream>

namespace kst {

// Starts with four empty tables, under which every argument keeps its own text, since no key line
// can match.
TranslationTables ActiveTranslations;

namespace {

// Reads in binary mode and drops one trailing CR per line, so CR LF and LF files give the same
// lines; a file that cannot be opened gives no lines at all.
std::vector<std::string> readLines(const std::string& hostPath) {
    std::vector<std::string> lines;
    std::ifstream in(hostPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

// Each pass replaces every #NAME# of the pairs in their order over the whole text; a trailing name
// without a value is skipped. At most kMaxExpansionPasses passes run.
std::string ExpandCompilerVariables(std::string_view text, const std::vector<std::string>& pairs) {
    std::string current(text);
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
        // Without a '#' nothing can match, so the text comes back as it stands.
        if (current.find('#') == std::string::npos) return current;
        std::string result = current;
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            result = replaceAllNoCase(result, "#" + pairs[i] + "#", pairs[i + 1]);
        // Another pass runs only when a '$' remains, this pass changed something and the text is
        // still within kMaxExpandedLength, which bounds values that keep growing.
        if (result.find('$') == std::string::npos || result == current ||
            result.size() > kMaxExpandedLength)
            return result;
        current = std::move(result);
    }
    return current;
}

TranslationTables LoadTranslationTables(const std::string& supportFolderHost,
                                        const std::string& title, const std::string& language) {
    std::string folder = supportFolderHost;
    // A slash is added only to a non-empty folder; an empty folder leaves the bare file names,
    // read relative to the working directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    TranslationTables tables;
    tables.keys = readLines(folder + title + ".mtx");
    tables.originals = readLines(folder + "translations.Original");
    tables.translations = readLines(folder + "translations." + language);
    tables.dialogFiles = readLines(folder + "translations.Map");
    return tables;
}

std::string LocalizeArgument(std::string_view text, std::string_view key, int n,
                             std::string_view mode, const TranslationTables& tables,
                             const std::vector<std::string>& compilerVariables) {
    const std::string own(text);
    if (sameText(mode, "VARSONLY") && (key.find("CODEGEAR$") == std::string_view::npos ||
                                       key.find("$CODEGEAR") == std::string_view::npos))
        return own;
    size_t k = 0;
    while (k < tables.keys.size() && !sameText(tables.keys[k], key))
        ++k;
    // No matching key line, or an argument number below 1, keeps the script's text.
    if (k == tables.keys.size() || n < 1) return own;
    const size_t line = k + size_t(n) - 1;
    // NEWONLY translates only when the table's original on that line is exactly the script's text
    // (case counts), so a text changed since translation stays as written.
    if (sameText(mode, "NEWONLY") &&
        (line >= tables.originals.size() || tables.originals[line] != own))
        return own;
    if (line >= tables.translations.size())
        return own; // a missing or short table keeps the script's text
    // The translation may itself hold #NAME# references, expanded with the given variables.
    return ExpandCompilerVariables(tables.translations[line], compilerVariables);
}

std::string ExpandCompilerVariables(std::string_view text) {
    return ExpandCompilerVariables(text, EngineScript().CompilerVariables.lines());
}

std::string LocalizeArgument(std::string_view text, std::string_view key, int n) {
    const std::vector<std::string>& variables = EngineScript().CompilerVariables.lines();
    // Without a LOCMODE variable the text stays "#LOCMODE#", which is neither VARSONLY nor
    // NEWONLY, so full localisation applies.
    const std::string mode = ExpandCompilerVariables("#LOCMODE#", variables);
    return LocalizeArgument(text, key, n, mode, ActiveTranslations, variables);
}

} // namespace kst
