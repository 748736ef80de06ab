// The script's languages: the compiler variables (#NAME#) and the translation tables by which
// a statement's localisable arguments are translated while a script language is active.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// Replaces every #NAME# of the NAME, VALUE line pairs in `pairs` (the first pair of a name
/// decides), again while the result holds a "$" and changes.
std::string ExpandCompilerVariables(std::string_view text, const std::vector<std::string>& pairs);

/// The translation tables of the active script language: the key table (statement GUID lines),
/// the texts the translations were made from, and the translated texts. Line k + n - 1 of the two
/// text tables belongs to argument n of the statement whose key stands on line k. The dialogs'
/// texts use the same tables with one more: line i of translations.Map names a dialog file,
/// line i of the key table one of its controls, line i of the translations its text.
struct TranslationTables {
    std::vector<std::string> keys;         ///< <title>.mtx
    std::vector<std::string> originals;    ///< translations.Original
    std::vector<std::string> translations; ///< translations.<language>
    std::vector<std::string> dialogFiles;  ///< translations.Map
};
/// The tables in use while a script language is active.
extern TranslationTables ActiveTranslations;

/// Reads the three tables of `language` from the support folder (host path); a missing file
/// gives an empty table, which leaves the script's own texts.
TranslationTables LoadTranslationTables(const std::string& supportFolderHost,
                                        const std::string& title, const std::string& language);

/// The translated text of argument `n` of the statement whose GUID line is `key`, by the
/// localisation mode `mode` (the expanded compiler variable LOCMODE: "VARSONLY", "NEWONLY" or
/// anything else for full localisation); the text itself when no translation applies.
std::string LocalizeArgument(std::string_view text, std::string_view key, int n,
                             std::string_view mode, const TranslationTables& tables,
                             const std::vector<std::string>& compilerVariables);

/// ExpandCompilerVariables over the script's compiler variables.
std::string ExpandCompilerVariables(std::string_view text);

/// LocalizeArgument with the mode from the compiler variable LOCMODE, the active translation
/// tables and the script's compiler variables.
std::string LocalizeArgument(std::string_view text, std::string_view key, int n);

} // namespace kst
