// Script tables, the block reader and writer and the argument lookups (see script_block.h).
#include "script/script_block.h"

#include "text/errors.h"
#include "text/text_helpers.h"

#include "msi/sha256.h"

#include <charconv>
#include <fstream>
#include <istream>
#include <iterator>
#include <sstream>
#include <ostream>

namespace kst {
namespace {

// Reads one line; a trailing CR (of a CR LF end) is dropped. False at the end of the input.
bool readLine(std::istream& in, std::string& line) {
    // std::getline leaves out the LF; the CR of a CR LF end is removed next, so blocks written
    // with CR LF read back as the same text.
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Takes lines up to one that is exactly "$" (consumed, not stored) or the end of input. TextList
// items go through Add so its index stays current; vectors just grow. Without the "$", the list
// takes every remaining line and later fields read empty.
template <class List> void readList(std::istream& in, List& list) {
    std::string line;
    while (readLine(in, line)) {
        if (line == "$") return;
        if constexpr (std::is_same_v<List, TextList>)
            list.Add(line);
        else
            list.push_back(line);
    }
}

// One line as a single field; at the end of input it is empty.
std::string readSingle(std::istream& in) {
    std::string line;
    readLine(in, line);
    return line;
}

// Both words read back as a single "$" argument, which cannot stand on a line of its own because
// "$" ends a list.
bool isDollarWord(std::string_view line) {
    return kst::sameText(line, "$DOLLAR$") || kst::sameText(line, "$WILD_DOLLAR$");
}

// Checks that `text` can stand on one line of the block.
void checkOneLine(std::string_view text, std::string_view item) {
    // A CR or LF would split the item over two lines and shift every later field, so the error
    // shows the text only up to the first break.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw EngineError(std::string(item) +
                          ": a line break cannot be carried inside an item: \"" +
                          std::string(text.substr(0, text.find_first_of("\r\n"))) + "...\"");
}

void writeLine(std::ostream& out, std::string_view text, std::string_view item) {
    checkOneLine(text, item);
    out << text << "\r\n";
}

// Each item goes on its own line, then the "$" end mark that readList stops at.
void writeList(std::ostream& out, const std::vector<std::string>& lines, std::string_view item) {
    for (const auto& l : lines) {
        if (l == "$")
            throw EngineError(std::string(item) +
                              ": an item that is exactly \"$\" would end the list early");
        writeLine(out, l, item);
    }
    out << "$\r\n";
}

} // namespace

// --- TextList -------------------------------------------------------------------------------

void TextList::Add(std::string line) {
    // The index maps the lower-cased text to its first line. try_emplace keeps an existing entry,
    // so after adding "Foo" then "FOO", IndexOf("foo") gives 0.
    firstOf_.try_emplace(kst::lowerCase(line), static_cast<int>(lines_.size()));
    lines_.push_back(std::move(line));
}

// Looks up the first line with this text without regard to case; -1 when absent.
int TextList::IndexOf(std::string_view text) const {
    auto it = firstOf_.find(kst::lowerCase(text));
    return it == firstOf_.end() ? -1 : it->second;
}

// A negative or past-the-end index throws EngineError instead of reading outside lines_.
const std::string& TextList::At(int index) const {
    if (index < 0 || index >= Count())
        throw EngineError("List index out of bounds (" + std::to_string(index) + ")", 0,
                          "TStringList");
    return lines_[static_cast<size_t>(index)];
}

void TextList::Set(int index, std::string line) {
    // Called only for its bounds check: an out-of-range index throws before anything changes.
    At(index);
    lines_[static_cast<size_t>(index)] = std::move(line);
    // Rebuild the index: the replaced line may have been the first of its text.
    firstOf_.clear();
    for (int i = 0; i < Count(); ++i)
        firstOf_.try_emplace(kst::lowerCase(lines_[static_cast<size_t>(i)]), i);
}

void TextList::Clear() {
    lines_.clear();
    firstOf_.clear();
}

// --- the engine's script --------------------------------------------------------------------

ScriptTables& EngineScript() {
    // Function-local static: one instance for the whole program, built on the first call;
    // ArgumentLists below works the same way.
    static ScriptTables tables;
    return tables;
}

ArgumentListSet& ArgumentLists() {
    static ArgumentListSet lists;
    return lists;
}

// --- reading and writing the block ----------------------------------------------------------

void ReadScriptBlock(std::istream& in, ScriptTables& t) {
    // The field order must mirror WriteScriptBlock exactly. Each list ends at its "$" line and
    // each single field takes one line, so one field out of place shifts all later ones.
    readList(in, t.StatementNames);
    readList(in, t.StatementIds);
    TextList args;
    readList(in, args);
    for (const auto& line : args.lines())
        t.StatementArguments.Add(isDollarWord(line) ? "$" : line);
    readList(in, t.StatementFlags);
    t.ProductGuid = readSingle(in);
    t.Title = readSingle(in);
    readList(in, t.PluginNames);
    t.Publisher = readSingle(in);
    t.Contact = readSingle(in);
    t.HelpLink = readSingle(in);
    t.UpdateInfoAddress = readSingle(in);
    t.Comments = readSingle(in);
    t.Version = readSingle(in);
    readList(in, t.MediaPasswords);
    readList(in, t.StatementMediaBlocks);
    {
        // A number: one decimal integer, the rest of its line skipped.
        std::string line = readSingle(in);
        // Leading blanks are skipped because from_chars does not skip them. Digits then parse up
        // to the first other character, so " 12 x" gives 12; an empty, non-numeric or overflowing
        // line gives 0.
        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        int value = 0;
        auto [p, ec] = std::from_chars(line.data() + i, line.data() + line.size(), value);
        t.BuildMode = (ec == std::errc()) ? value : 0;
        (void)p;
    }
    readList(in, t.ComponentSizes);
    t.StateGuid = readSingle(in);
    readList(in, t.WebMediaEntries);
    t.LanguageChoice = readSingle(in);
    t.Language = readSingle(in);
    readList(in, t.StatementIdMap);
    readList(in, t.CompilerVariables);
}

bool ReadScriptFile(const std::string& hostPath, ScriptTables& tables) {
    std::ifstream in(hostPath, std::ios::binary);
    // A file that cannot be opened throws with errno; a file that opens but fails the checksum
    // gives false.
    if (!in) throw EngineError("Cannot open the script block " + hostPath, errno, "GlobalLists");
    const std::string appended((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // The whole file must be the block followed by its checksum line; only the block part is
    // parsed.
    const auto block = CheckedScriptBlock(appended);
    if (!block) return false;
    std::istringstream text{std::string(*block)};
    ReadScriptBlock(text, tables);
    return true;
}

void WriteScriptBlock(std::ostream& out, const ScriptTables& t) {
    writeList(out, t.StatementNames.lines(), "statement names");
    writeList(out, t.StatementIds.lines(), "statement GUIDs");
    // A lone "$" argument is written as $DOLLAR$. A literal $DOLLAR$ or $WILD_DOLLAR$ argument
    // throws, because it would read back as "$".
    for (const auto& line : t.StatementArguments.lines()) {
        if (isDollarWord(line))
            throw EngineError("argument \"" + line +
                              "\" cannot be carried: it reads back as \"$\"");
        writeLine(out, line == "$" ? std::string("$DOLLAR$") : line, "statement arguments");
    }
    out << "$\r\n";
    writeList(out, t.StatementFlags.lines(), "statement flags");
    writeLine(out, t.ProductGuid, "product GUID");
    writeLine(out, t.Title, "title");
    writeList(out, t.PluginNames, "plug-in names");
    writeLine(out, t.Publisher, "publisher");
    writeLine(out, t.Contact, "contact");
    writeLine(out, t.HelpLink, "help link");
    writeLine(out, t.UpdateInfoAddress, "update-information address");
    writeLine(out, t.Comments, "comments");
    writeLine(out, t.Version, "version");
    writeList(out, t.MediaPasswords, "media passwords");
    writeList(out, t.StatementMediaBlocks.lines(), "statement media blocks");
    // Written as a plain decimal so that the reader's from_chars gets it back.
    out << t.BuildMode << "\r\n";
    writeList(out, t.ComponentSizes, "component sizes");
    writeLine(out, t.StateGuid, "state GUID");
    writeList(out, t.WebMediaEntries.lines(), "web media entries");
    writeLine(out, t.LanguageChoice, "language-choice flag");
    writeLine(out, t.Language, "language");
    writeList(out, t.StatementIdMap.lines(), "package ids");
    writeList(out, t.CompilerVariables.lines(), "compiler variables");
}

// --- the checksum line ---------------------------------------------------------------------

namespace {
constexpr std::string_view kChecksumPrefix = "KSTSHA256 ";
} // namespace

std::string ScriptChecksumLine(std::string_view block) {
    bvs::msi::Sha256 digest;
    digest.update(block);
    // Builds the prefix, then the hex SHA-256 of the block, then CR LF; CheckedScriptBlock
    // compares the file's tail against this text.
    return std::string(kChecksumPrefix) + digest.hex() + "\r\n";
}

std::optional<std::string_view> CheckedScriptBlock(std::string_view appended) {
    // Input too short to hold a checksum line gives no block.
    if (appended.size() < kScriptChecksumLineSize) return std::nullopt;
    const std::string_view block = appended.substr(0, appended.size() - kScriptChecksumLineSize);
    // The last kScriptChecksumLineSize bytes must equal the checksum line of the bytes before
    // them. The result views into `appended`, which must outlive it.
    if (appended.substr(block.size()) != ScriptChecksumLine(block)) return std::nullopt;
    return block;
}

// --- argument lookups -----------------------------------------------------------------------

std::string FindStatementArgument(const ArgumentListSet& lists, std::string_view guid, int n) {
    for (const TextList* list : lists) {
        if (!list) continue;
        int at = list->IndexOf(guid);
        if (at >= 0) return list->At(at + n);
    }
    return {};
}

std::string StatementPackageId(int statementIndex, bool startOfRunSweep) {
    const TextList& map = EngineScript().StatementIdMap;
    // The package id stands on the line just above the line holding the statement index.
    int at = map.IndexOf(std::to_string(statementIndex));
    if (at > 0) return map.At(at - 1);
    // During the start-of-run sweep a missing entry gives an empty text; otherwise it throws.
    if (startOfRunSweep) return {};
    throw EngineError("Unable to obtain command headers. Please rebuild your project.", 0,
                      "StatementPackageId");
}

} // namespace kst
