// The installation script as the engine holds it: the 23 items that travel appended to the
// engine's own executable, the tables they are read into, the lookups by which a statement's
// arguments are found and typed, and the hand-over from the start-up road to the script run.
// Further below: the script variables, the compile check and the predefined variables.
//
// The block is plain text, one item per line, each line ended by CR LF; a list is a run of lines
// ended by a line that is exactly "$". The writer used by the authoring tool lives here too, so
// that reader and writer cannot drift apart.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kst {

/// A list of text lines with an index by content: `IndexOf` compares without regard to case
/// and gives the first matching position, or -1.
class TextList {
  public:
    /// Appends one line.
    void Add(std::string line);
    /// The first position whose text equals `text` without regard to case, or -1.
    int IndexOf(std::string_view text) const;
    /// The line at `index`; an index outside the list raises "List index out of bounds (n)".
    const std::string& At(int index) const;
    /// Replaces the line at `index` (the index by content follows).
    void Set(int index, std::string line);
    int Count() const { return static_cast<int>(lines_.size()); }
    bool empty() const { return lines_.empty(); }
    void Clear();
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;               ///< the lines in order
    std::unordered_map<std::string, int> firstOf_; ///< lower-cased text -> first position
};

/// The script tables and single values of one script, in the order of the block's items.
struct ScriptTables {
    TextList StatementNames;                 ///< 1: one name per statement
    TextList StatementIds;                   ///< 2: one GUID line per statement
    TextList StatementArguments;             ///< 3: GUID line + argument lines per statement
    TextList StatementFlags;                 ///< 4: "C" or empty per statement
    std::string ProductGuid;                 ///< 5
    std::string Title;                       ///< 6
    std::vector<std::string> PluginNames;    ///< 7: names of plug-in statements
    std::string Publisher;                   ///< 8
    std::string Contact;                     ///< 9
    std::string HelpLink;                    ///< 10
    std::string UpdateInfoAddress;           ///< 11
    std::string Comments;                    ///< 12
    std::string Version;                     ///< 13
    std::vector<std::string> MediaPasswords; ///< 14: block name, stored value pairs
    TextList StatementMediaBlocks;           ///< 15: media block per statement
    int BuildMode = 0;                       ///< 16
    std::vector<std::string> ComponentSizes; ///< 17: component name, size pairs
    std::string StateGuid;                   ///< 18
    TextList WebMediaEntries;                ///< 19: block, file, target folder triples
    std::string LanguageChoice;              ///< 20: "TRUE" offers the language choice
    std::string Language;                    ///< 21: the script's language name
    TextList StatementIdMap;                 ///< 22: package id, statement index pairs
    TextList CompilerVariables;              ///< 23: name, value pairs
};

/// The argument lists that argument lookups search in order (the engine holds one).
using ArgumentListSet = std::vector<const TextList*>;

/// The engine's script, filled once by the start-up road.
ScriptTables& EngineScript();
/// The engine's argument lists.
ArgumentListSet& ArgumentLists();

/// Reads a block (a file cut from behind the engine) into `tables`, item by item. A block that
/// ends early leaves the remaining items empty; lines may end in CR LF or LF. After item 3 every
/// argument line that is exactly "$WILD_DOLLAR$" or "$DOLLAR$" (any case) becomes "$".
void ReadScriptBlock(std::istream& in, ScriptTables& tables);
/// Reads the block from a host file.
void ReadScriptFile(const std::string& hostPath, ScriptTables& tables);

/// Writes `tables` as a block with CR LF line ends. Raises EngineError when an item cannot be
/// carried: a line break inside any item, a list item that is exactly "$" (except in item 3,
/// where a "$" argument is written as "$DOLLAR$"), or an argument that is exactly "$DOLLAR$" or
/// "$WILD_DOLLAR$" (it would read back as "$").
void WriteScriptBlock(std::ostream& out, const ScriptTables& tables);

/// Argument `n` of the statement whose GUID line is `guid`: the line n places after the first
/// line equal to the GUID (without regard to case) in the first list that holds it; n = 0 gives
/// the GUID line. A GUID in no list gives "". A line beyond the end raises the list's index error.
std::string FindStatementArgument(const ArgumentListSet& lists, std::string_view guid, int n);

/// The package id of a statement index from `StatementIdMap`: the line before the first line
/// equal to the index in decimal. When there is none: "" during the start-of-run sweep, otherwise
/// the failure "Unable to obtain command headers. Please rebuild your project.".
std::string StatementPackageId(int statementIndex, bool startOfRunSweep = false);

/// The flag reading of an argument: "TRUE" in any case, or exactly "-1".
bool IsTrueText(std::string_view text);
/// An integer argument; text that is no signed 32-bit decimal number raises a failure.
int ArgumentAsInteger(std::string_view text);

/// The end of the program image of an ELF file (the largest end of the ELF header, the section
/// header table, every section that occupies the file, the program header table and every
/// segment), so that bytes appended to the file are found exactly. 0 when the file is not ELF.
std::uint64_t ModuleImageSize(const std::string& hostPath);
/// Writes the bytes of `moduleHostPath` from `imageSize` to its end into a new file
/// `targetHostPath`, created exclusively and without following links. Returns false when nothing
/// lies behind the image or the file could not be written (no partial file stays).
bool ExtractModuleOverlay(const std::string& moduleHostPath, std::uint64_t imageSize,
                          const std::string& targetHostPath);

/// Runs the script and afterwards writes the product state file. Until the product state file
/// exists this runs the script only.
void RunScript(const TextList& names, const TextList& ids, const TextList& flags,
               const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
               const std::string& packagePath);
/// The end-of-script clean-up: closes the text file kept open for reading and frees the
/// dialogs.
void ExitScript();
/// Runs the statements of the script in order.
void ExecuteScript(const TextList& names, const TextList& ids, const TextList& flags,
                   const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
                   const std::string& packagePath);

} // namespace kst

// --- script variables -------------------------------------------------------------------------
//
// Script variables are named texts; names are upper-cased when defined and looked up without
// regard to case; a statement argument refers to one as $NAME$, and $NEWLINE$ stands for a line
// break (stored as CR LF). The store is process-wide: the main thread owns it, worker threads
// read and write it, and EngineLock guards it, each operation holding it only for its own
// duration. No operation calls out of the engine while holding the lock. CommandLineOverrides
// is fixed by the start-up road; SilentMode is set there and refreshed from SILENT by the
// executor before each statement.

namespace kst {

/// Guards VariableNames and VariableValues (a re-entrant lock, like the critical section it
/// stands for).
extern std::recursive_mutex EngineLock;

/// Variable names in order of definition (upper-cased when defined by SetVariable).
extern std::vector<std::string> VariableNames;
/// Values parallel to VariableNames.
extern std::vector<std::string> VariableValues;
/// Names of the variables whose values the product state file keeps.
extern std::vector<std::string> PersistedVariables;
/// The executor's record of queued package properties, one line each.
extern std::vector<std::string> RecordedProperties;

/// The source under which the command-line overrides are injected: the one source whose
/// assignments a silent run never refuses.
inline constexpr std::string_view kInjectOverrideSource = "Inject Override Command Line";

/// Most passes of one expansion. A value that refers to itself, directly or through others,
/// would change the text on every pass; expansion stops after this many and keeps the last text.
inline constexpr int kMaxExpansionPasses = 32;
/// Expansion also stops once the text is longer than this, so that a value holding several
/// references to itself cannot exhaust memory before the pass limit.
inline constexpr size_t kMaxExpandedLength = size_t(4) << 20;

/// Defines the variable (name upper-cased) or, when it is defined, assigns it. An empty name
/// does nothing.
void SetVariable(std::string_view name, std::string_view value, std::string_view source);
/// Replaces the value of a defined variable; in a silent run a variable set on the command line
/// keeps its value unless `source` is the injection. Throws EngineError for an undefined name.
void AssignVariable(std::string_view name, std::string_view value, std::string_view source);
/// The value of a defined variable; throws EngineError for an undefined name.
std::string GetVariable(std::string_view name);
/// Whether the variable is defined.
bool VariableExists(std::string_view name);

/// Replaces $NEWLINE$ and every reference to a defined variable, pass after pass while the text
/// still holds a "$" and changes. References to undefined variables stay as written.
std::string ExpandVariables(std::string_view text);
/// ExpandVariables, then every pair of backslashes becomes one; a leading pair is kept.
std::string ExpandPath(std::string_view text);
/// Like ExpandVariables, but the values of the first pass are put between double quotes: the
/// input of the condition evaluator.
std::string ExpandVariablesQuoted(std::string_view text);
/// Every $NEWLINE$ (any case) becomes CR LF.
std::string NewlineToCrLf(std::string_view text);
/// Every CR LF becomes $NEWLINE$.
std::string CrLfToNewline(std::string_view text);
/// The name between a leading "$" and a "$" that is the last character; else empty.
std::string StripDollars(std::string_view text);
/// The expanded value of a variable named plainly or as $NAME$; empty when undefined.
std::string GetVariableExpanded(std::string_view name);
/// As GetVariableExpanded, but "$QZEHNX$" when undefined.
std::string GetVariableOrMissing(std::string_view name);

/// All names and values as comma text: name 1, value 1, name 2, value 2 ...
std::string SerializeVariables();
/// Replaces the whole store from comma text; a last unpaired item is dropped and names are
/// kept as they come. PersistedVariables is not changed.
void DeserializeVariables(std::string_view text);
/// Empties the store and PersistedVariables.
void ClearVariables();
/// Appends the text, its line breaks written as $NEWLINE$, to RecordedProperties.
void RecordProperty(std::string_view text);

/// Assigns or defines each pair of CommandLineOverrides in order, under the injection source.
/// Called once, after the predefined variables and before the first statement.
void InjectCommandLineOverrides();

/// Comma text of a list: items joined by ","; an item holding a character up to the space, a
/// double quote or a comma is quoted with inner quotes doubled.
std::string commaText(const std::vector<std::string>& items);
/// The items of comma text (the reverse of commaText, lenient as to blanks between items).
std::vector<std::string> parseCommaText(std::string_view text);

} // namespace kst

namespace kst {

/// Whether a statement argument refers to a defined variable: a $NAME$ reference when NAME is
/// defined; any other text when `loose`, else when the text itself names a defined variable.
bool IsDefinedReference(std::string_view text, bool loose);
/// Whether the name (after any folder part) holds none of \ / : * ? " < > |.
bool IsLegalFileName(std::string_view text);

/// Replaces every #NAME# of the NAME, VALUE line pairs in `pairs` (the first pair of a name
/// decides), again while the result holds a "$" and changes.
std::string ExpandCompilerVariables(std::string_view text, const std::vector<std::string>& pairs);

/// The translation tables of the active script language: the key table (statement GUID lines),
/// the texts the translations were made from, and the translated texts. Line k + n - 1 of the two
/// text tables belongs to argument n of the statement whose key stands on line k.
struct TranslationTables {
    std::vector<std::string> keys;         ///< <title>.mtx
    std::vector<std::string> originals;    ///< translations.Original
    std::vector<std::string> translations; ///< translations.<language>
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

/// The date in the user's short date format (US English: 12/14/2026).
std::string ShortDateText(const std::tm& when);
/// The time in the user's long time format (US English: 3:04:05 PM).
std::string LongTimeText(const std::tm& when);

} // namespace kst

// --- compile check and predefined variables ---------------------------------------------------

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

/// Whether installations default to all users: every user of the machine administers it (the
/// machine root is the user's own), so this is true.
bool IsAllUsersDefault();

/// The first wave of predefined variables: empties the store, then TARGETDIR (empty), STARTMENU
/// (the title) and ALLUSERS, source "Pre-Initialization".
void DefinePreInitializationVariables();

/// The predefined variables set after the maintenance detection, source "Initialization", from
/// the values the start-up road fixed and the script's own values; `packagePath` becomes MSIFILE.
/// USERNAME and USERCOMPANY are the machine's registered owner and organisation (the owner is
/// the machine's user when the registry names none).
void DefinePredefinedVariables(const std::string& packagePath);

/// Sets DATE and TIME to the current local date and time.
void SetDateAndTimeVariables();

/// ExpandCompilerVariables over the script's compiler variables.
std::string ExpandCompilerVariables(std::string_view text);

/// LocalizeArgument with the mode from the compiler variable LOCMODE, the active translation
/// tables and the script's compiler variables.
std::string LocalizeArgument(std::string_view text, std::string_view key, int n);

} // namespace kst
