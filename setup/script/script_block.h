// The installation script as the engine holds it: the 23 items that travel appended to the
// engine's own executable, the tables they are read into, and the lookups by which a statement's
// arguments are found (text/code_page.h reads them as flags and integers).
//
// The block is plain text, one item per line, each line ended by CR LF; a list is a run of lines
// ended by a line that is exactly "$". The writer used by the authoring tool lives here too, so
// that reader and writer cannot drift apart.
#pragma once

#include <iosfwd>
#include <optional>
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
/// Reads the block from a host file that holds it followed by its checksum line (what lies
/// behind the engine's image). False, with nothing read, when the checksum line does not match
/// (CheckedScriptBlock); a file that cannot be opened raises EngineError.
bool ReadScriptFile(const std::string& hostPath, ScriptTables& tables);

/// Writes `tables` as a block with CR LF line ends. Raises EngineError when an item cannot be
/// carried: a line break inside any item, a list item that is exactly "$" (except in item 3,
/// where a "$" argument is written as "$DOLLAR$"), or an argument that is exactly "$DOLLAR$" or
/// "$WILD_DOLLAR$" (it would read back as "$").
void WriteScriptBlock(std::ostream& out, const ScriptTables& tables);

/// The size of the checksum line below.
inline constexpr size_t kScriptChecksumLineSize = 10 + 64 + 2;
/// The checksum line that kstpack writes right behind the block, so that the engine can refuse a
/// damaged script before it runs any of it: "KSTSHA256 ", the SHA-256 of the block's bytes in
/// lower-case hexadecimal, CR LF. The block itself is unchanged.
std::string ScriptChecksumLine(std::string_view block);
/// The block of what lies behind the engine's image (the block and its checksum line), or
/// nothing when the last kScriptChecksumLineSize bytes are not the checksum line of the bytes
/// before them: a script whose bytes were changed, cut short or added to anywhere.
std::optional<std::string_view> CheckedScriptBlock(std::string_view appended);

/// Argument `n` of the statement whose GUID line is `guid`: the line n places after the first
/// line equal to the GUID (without regard to case) in the first list that holds it; n = 0 gives
/// the GUID line. A GUID in no list gives "". A line beyond the end raises the list's index error.
std::string FindStatementArgument(const ArgumentListSet& lists, std::string_view guid, int n);

/// The package id of a statement index from `StatementIdMap`: the line before the first line
/// equal to the index in decimal. When there is none: "" during the start-of-run sweep, otherwise
/// the failure "Unable to obtain command headers. Please rebuild your project.".
std::string StatementPackageId(int statementIndex, bool startOfRunSweep = false);

} // namespace kst
