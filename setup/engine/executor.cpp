// Script tables, the block reader and writer, argument lookups, the ELF image end and the
// hand-over to the script run. See uScriptExec.h.
#include "engine/executor.h"

#include "engine/errors.h"
#include "engine/message_box.h"
#include "startup/road.h"
#include "engine/text_helpers.h"
#include "engine/statement.h"
#include "dialogs/dialog_runtime.h"
#include "engine/conditions.h"
#include "engine/messages.h"
#include "engine/file_system.h"
#include "engine/setup_log.h"
#include "machine/machine.h"
#include "registry/registry.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unordered_map>
#include <unistd.h>

namespace kst {
namespace {


// Reads one line; a trailing CR (of a CR LF end) is dropped. False at the end of the input.
bool readLine(std::istream& in, std::string& line) {
    // getline splits at LF only, so a CR LF end loses its CR here, while a CR elsewhere in the
    // line stays in it.
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A list ends at a line that is exactly "$" or at the end of the input; the "$" is consumed and
// not stored. A TextList is filled through Add so that its index stays in step; other lists are
// plain vectors.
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

// A missing line reads as empty, so a block that ends early leaves the later items empty instead
// of failing.
std::string readSingle(std::istream& in) {
    std::string line;
    readLine(in, line);
    return line;
}

// Either word is matched in any case: ReadScriptBlock turns it into "$", and WriteScriptBlock
// writes a "$" argument as "$DOLLAR$", so an argument that is only "$" does not end the list.
bool isDollarWord(std::string_view line) {
    return kst::sameText(line, "$DOLLAR$") || kst::sameText(line, "$WILD_DOLLAR$");
}

// Checks that `text` can stand on one line of the block.
void checkOneLine(std::string_view text, std::string_view item) {
    // A CR or LF inside an item would split it into two lines when read back; the error quotes the
    // item up to its first break.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw EngineError(std::string(item) +
                          ": a line break cannot be carried inside an item: \"" +
                          std::string(text.substr(0, text.find_first_of("\r\n"))) + "...\"");
}

void writeLine(std::ostream& out, std::string_view text, std::string_view item) {
    checkOneLine(text, item);
    // Every line ends with CR LF; readLine drops the CR again.
    out << text << "\r\n";
}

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
    // firstOf_ maps a lower-cased text to the index of its first line; try_emplace keeps the
    // earliest on duplicates. After Add("A") and Add("a"), IndexOf("a") is 0.
    firstOf_.try_emplace(kst::lowerCase(line), static_cast<int>(lines_.size()));
    lines_.push_back(std::move(line));
}

int TextList::IndexOf(std::string_view text) const {
    auto it = firstOf_.find(kst::lowerCase(text));
    return it == firstOf_.end() ? -1 : it->second;
}

const std::string& TextList::At(int index) const {
    // An index out of range throws an EngineError instead of reading past the vector.
    if (index < 0 || index >= Count())
        throw EngineError("List index out of bounds (" + std::to_string(index) + ")", 0,
                          "TStringList");
    return lines_[static_cast<size_t>(index)];
}

void TextList::Set(int index, std::string line) {
    // At is called only for its range check, so a bad index throws before anything changes.
    At(index);
    lines_[static_cast<size_t>(index)] = std::move(line);
    // Rebuild the index: the replaced line may have been the first of its text.
    firstOf_.clear();
    // Rebuilding the whole index costs one pass over all lines for each Set.
    for (int i = 0; i < Count(); ++i)
        firstOf_.try_emplace(kst::lowerCase(lines_[static_cast<size_t>(i)]), i);
}

void TextList::Clear() {
    lines_.clear();
    firstOf_.clear();
}

// --- the engine's script --------------------------------------------------------------------

ScriptTables& EngineScript() {
    // One table set for the whole process, made on first use.
    static ScriptTables tables;
    return tables;
}

ArgumentListSet& ArgumentLists() {
    static ArgumentListSet lists;
    return lists;
}

// --- reading and writing the block ----------------------------------------------------------

void ReadScriptBlock(std::istream& in, ScriptTables& t) {
    // The items are read in the same order as WriteScriptBlock writes them; an item read out of
    // its place shifts every item after it.
    readList(in, t.StatementNames);
    readList(in, t.StatementIds);
    TextList args;
    readList(in, args);
    // The arguments are read into a plain list first, so that the dollar words become "$" before
    // they reach StatementArguments.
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
        // Blanks and tabs are skipped, then from_chars reads the leading digits: " 3 x" gives 3,
        // while a line with no number or one outside the int range gives 0.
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

void ReadScriptFile(const std::string& hostPath, ScriptTables& tables) {
    std::ifstream in(hostPath, std::ios::binary);
    // errno is the one left by the failed open.
    if (!in) throw EngineError("Cannot open the script block " + hostPath, errno, "GlobalLists");
    ReadScriptBlock(in, tables);
}

void WriteScriptBlock(std::ostream& out, const ScriptTables& t) {
    writeList(out, t.StatementNames.lines(), "statement names");
    writeList(out, t.StatementIds.lines(), "statement GUIDs");
    // A dollar word among the arguments is refused, since it would read back as "$"; a "$" is
    // written as "$DOLLAR$" instead.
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
    // BuildMode is written as a decimal number on its own line.
    out << t.BuildMode << "\r\n";
    writeList(out, t.ComponentSizes, "component sizes");
    writeLine(out, t.StateGuid, "state GUID");
    writeList(out, t.WebMediaEntries.lines(), "web media entries");
    writeLine(out, t.LanguageChoice, "language-choice flag");
    writeLine(out, t.Language, "language");
    writeList(out, t.StatementIdMap.lines(), "package ids");
    writeList(out, t.CompilerVariables.lines(), "compiler variables");
}

// --- argument lookups -----------------------------------------------------------------------

std::string FindStatementArgument(const ArgumentListSet& lists, std::string_view guid, int n) {
    // The lists are searched in order and the first one that holds the GUID wins; argument n is
    // the line n places after the GUID, so n = 1 is the line right after it. Null lists are
    // skipped; a GUID found nowhere gives an empty text, and At throws when the GUID stands too
    // near the end of its list.
    for (const TextList* list : lists) {
        if (!list) continue;
        int at = list->IndexOf(guid);
        if (at >= 0) return list->At(at + n);
    }
    return {};
}

std::string StatementPackageId(int statementIndex, bool startOfRunSweep) {
    const TextList& map = EngineScript().StatementIdMap;
    // The map holds pairs whose package id stands on the line before the statement's index; with
    // lines "pkg" and "7", index 7 gives "pkg". at must be above 0, since a match on the first
    // line has no line before it.
    int at = map.IndexOf(std::to_string(statementIndex));
    if (at > 0) return map.At(at - 1);
    // During the start-of-run sweep a statement without an entry gives an empty id instead of an
    // error.
    if (startOfRunSweep) return {};
    throw EngineError("Unable to obtain command headers. Please rebuild your project.", 0,
                      "StatementPackageId");
}

bool IsTrueText(std::string_view text) {
    // Only "TRUE" in any case and "-1" are true; "1", "yes" and the empty text are false.
    return kst::sameText(text, "TRUE") || text == "-1";
}

// Blanks at both ends and one leading '+' are dropped, then the whole rest must be one integer: "
// +12 " gives 12, while "12a", "" and numbers outside the int range throw.
int ArgumentAsInteger(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size())
        throw EngineError("'" + std::string(text) + "' is not a valid integer value", 0,
                          "ArgumentAsInteger");
    return value;
}

// --- the program image ----------------------------------------------------------------------

namespace {

template <class Ehdr, class Shdr, class Phdr> std::uint64_t elfImageEnd(const std::string& data) {
    // A file shorter than its header gives 0.
    if (data.size() < sizeof(Ehdr)) return 0;
    Ehdr eh;
    std::memcpy(&eh, data.data(), sizeof eh);
    // end starts at the header's size and grows to the furthest byte that any header table,
    // section or segment occupies.
    std::uint64_t end = eh.e_ehsize;
    // Checks that off..off+len lies in the data without overflowing: off is compared first, then
    // len against the bytes left.
    auto within = [&](std::uint64_t off, std::uint64_t len) {
        return off <= data.size() && len <= data.size() - off;
    };
    // Section headers: the table itself, then every section that occupies the file.
    std::uint64_t shnum = eh.e_shnum;
    // The section table counts only when an offset is set and its entries are at least as large as
    // the header type.
    if (eh.e_shoff != 0 && eh.e_shentsize >= sizeof(Shdr)) {
        // A count of 0 with a table present takes the real count from section 0's size field.
        if (shnum == 0 && within(eh.e_shoff, sizeof(Shdr))) {
            Shdr first;
            std::memcpy(&first, data.data() + eh.e_shoff, sizeof first);
            shnum = first.sh_size; // extended numbering keeps the count in section 0
        }
        // The table's own end counts even when it reaches past the data; the loop stops at the
        // first entry that does not lie wholly in the data.
        end = std::max<std::uint64_t>(end, eh.e_shoff + shnum * eh.e_shentsize);
        for (std::uint64_t i = 0; i < shnum; ++i) {
            std::uint64_t off = eh.e_shoff + i * eh.e_shentsize;
            if (!within(off, sizeof(Shdr))) break;
            Shdr sh;
            std::memcpy(&sh, data.data() + off, sizeof sh);
            // SHT_NOBITS sections occupy no bytes of the file, so their size is not counted.
            if (sh.sh_type != SHT_NOBITS)
                end = std::max<std::uint64_t>(end, std::uint64_t(sh.sh_offset) + sh.sh_size);
        }
    }
    if (eh.e_phoff != 0 && eh.e_phentsize >= sizeof(Phdr)) {
        // The segment table counts the same way; p_filesz is the segment's size in the file.
        end = std::max<std::uint64_t>(end, eh.e_phoff + std::uint64_t(eh.e_phnum) * eh.e_phentsize);
        for (std::uint64_t i = 0; i < eh.e_phnum; ++i) {
            std::uint64_t off = eh.e_phoff + i * eh.e_phentsize;
            if (!within(off, sizeof(Phdr))) break;
            Phdr ph;
            std::memcpy(&ph, data.data() + off, sizeof ph);
            end = std::max<std::uint64_t>(end, std::uint64_t(ph.p_offset) + ph.p_filesz);
        }
    }
    return end;
}

} // namespace

std::uint64_t ModuleImageSize(const std::string& hostPath) {
    // The headers lie in the first part of the file; the tables they point to may lie anywhere,
    // so read the whole file (an engine is a few megabytes).
    std::ifstream in(hostPath, std::ios::binary);
    // An unreadable file, one without the ELF magic or one of a class other than 32 or 64 bits
    // gives 0; the byte after the image end is where appended data starts.
    if (!in) return 0;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < EI_NIDENT || std::memcmp(data.data(), ELFMAG, SELFMAG) != 0) return 0;
    if (data[EI_CLASS] == ELFCLASS64) return elfImageEnd<Elf64_Ehdr, Elf64_Shdr, Elf64_Phdr>(data);
    if (data[EI_CLASS] == ELFCLASS32) return elfImageEnd<Elf32_Ehdr, Elf32_Shdr, Elf32_Phdr>(data);
    return 0;
}

bool ExtractModuleOverlay(const std::string& moduleHostPath, std::uint64_t imageSize,
                          const std::string& targetHostPath) {
    std::ifstream in(moduleHostPath, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    // Nothing is extracted when the image end is unknown (0) or no byte follows it.
    if (imageSize == 0 || size <= imageSize) return false;
    in.seekg(static_cast<std::streamoff>(imageSize));
    // Exclusive create without following a link: a file or link that someone else planted
    // under the fixed name is never written through.
    int fd =
        ::open(targetHostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char buf[65536];
    bool ok = true;
    // The data after the image is copied in chunks of 64 KiB; the last read is short and ends the
    // stream, but gcount still gives the bytes it got.
    while (ok && in) {
        in.read(buf, sizeof buf);
        std::streamsize got = in.gcount();
        for (std::streamsize done = 0; done < got;) {
            ssize_t w = ::write(fd, buf + done, static_cast<size_t>(got - done));
            // A write that was interrupted is retried; one that writes nothing or fails ends the
            // copy as a failure.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
    }
    if (::close(fd) != 0) ok = false;
    // A failed copy or close removes the partial file, so no truncated copy stays behind.
    if (!ok) ::unlink(targetHostPath.c_str());
    return ok;
}

// --- the script run -------------------------------------------------------------------------

// --- the statement executor -----------------------------------------------------------------
//
// ExecuteScript walks the statements from the first to the last, one per pass. The position is
// the number of statements consumed: the statement being run is the one at position - 1. The
// control flow lives in the block state below; every skip and every advance passes over
// statements flagged "C", and the advance also over those named "Ignore".

namespace {

// The executor's block state; "GoTo Label" clears all of it, and the wizard loop's state in
// RunValues() too.
struct BlockState {
    bool SkipToBranchEnd = false;  ///< a false condition: skip to the branch's end
    bool SkipToBlockEnd = false;   ///< a running branch reached its "Else" / "Else If"
    bool ElseIfToEvaluate = false; ///< a skip stopped at an "Else If" that must evaluate
};

// Walks the statement lists, which it holds by reference, so they must outlive the executor.
class Executor {
  public:
    Executor(const TextList& names, const TextList& ids, const TextList& flags,
             const ArgumentListSet& lists)
        : names_(names), ids_(ids), flags_(flags), lists_(lists) {}

    void buildLabels();
    void languageAtStart(const std::string& packagePath, bool havePatch);
    void loop();
    int position() const { return position_; }

  private:
    int count() const { return names_.Count(); }
    // A statement is commented only when its flag is exactly "C"; statements beyond the end of the
    // flag list count as not commented.
    bool commented(int i) const { return i < flags_.Count() && flags_.At(i) == "C"; }
    bool passedOver(int i) const { return commented(i) || names_.At(i) == "Ignore"; }
    const std::string& nameAt(int i) const { return names_.At(i); }
    ScriptStatement statementAt(int i) const {
        return ScriptStatement(lists_, i, names_.At(i), ids_.At(i));
    }

    void refreshEngineState();
    void switchLanguage();
    void refreshUninstallValues();
    void advance();
    void skipToBranchEnd();
    void skipToBlockEnd();
    void moveInWizardLoop();
    void leaveWizardLoopAtNextEnd();
    void dispatch(const ScriptStatement& s);
    void ifStatement(const ScriptStatement& s);
    void wizardLoop(const ScriptStatement& s);
    void gotoLabel(const ScriptStatement& s);

    const TextList& names_;
    const TextList& ids_;
    const TextList& flags_;
    const ArgumentListSet& lists_;
    int position_ = 0;                            ///< statements consumed
    BlockState block_;                            ///< control-flow state
    std::unordered_map<std::string, int> labels_; ///< upper-cased label name -> index (first wins)
    std::string lastLanguage_ = "ZILCH";          ///< the language whose tables were loaded last
};

std::string variableOrEmpty(std::string_view name) {
    // A missing variable reads as empty here, where GetVariable would throw.
    return VariableExists(name) ? GetVariable(name) : std::string();
}

// The application-data folder for all users or the current user, with trailing backslash.
std::string appDataFolder(bool allUsers) {
    using bvs::machine::KnownFolder;
    // AddBackslash adds the trailing backslash when the folder lacks one.
    return AddBackslash(bvs::machine::knownFolder(allUsers ? KnownFolder::CommonAppData
                                                           : KnownFolder::LocalAppData));
}

// The uninstall program named by the title's Uninstall key, without its quotes; empty on failure.
std::string uninstallProgram(bool machineFirst, bool bothRoots) {
    try {
        bvs::reg::Registry reg;
        const std::string key =
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + EngineScript().Title;
        // The first root whose value is not empty wins; bothRoots adds the machine root after the
        // first one.
        std::vector<bvs::reg::Root> roots = {machineFirst ? bvs::reg::Root::HKLM
                                                          : bvs::reg::Root::HKCU};
        if (bothRoots) roots.push_back(bvs::reg::Root::HKLM);
        for (auto root : roots) {
            std::string text = reg.getText(root, key, "UninstallString").value_or("");
            if (text.empty()) continue;
            if (size_t q = text.find('"'); q != std::string::npos) text.erase(q, 1);
            if (size_t q = text.find('"'); q != std::string::npos) text.erase(q);
            return text;
        }
    } catch (const std::exception&) {
    }
    return {};
}

// The product's state folder: the per-user application-data folder when the state file of the
// package exists there, else the all-users one; + state GUID + "\".
std::string stateFolder(const std::string& packagePath, const std::string& stateGuid) {
    const std::string perUser = appDataFolder(false) + stateGuid + "\\";
    // For package C:\p\app.msi the file looked for is app.dat in the per-user folder under the
    // state GUID; when it is missing, the all-users folder is taken.
    const bool missing = !FileExistsAnsi(perUser + ExtractFileNameNoExt(packagePath) + ".dat");
    return appDataFolder(missing) + stateGuid + "\\";
}

// Removes the Run entry that "Reboot and Resume" may have left; failures are ignored.
void deleteResumeEntry() {
    const std::string& guid = EngineScript().ProductGuid;
    // The value name is the 8 characters after the GUID's first one; a GUID shorter than 9
    // characters removes nothing.
    if (guid.size() < 9) return;
    try {
        bvs::reg::Registry reg;
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
        for (auto root : {bvs::reg::Root::HKCU, bvs::reg::Root::HKLM})
            reg.deleteValue(root, key, guid.substr(1, 8));
    } catch (const std::exception&) {
    }
}

void Executor::languageAtStart(const std::string& packagePath, bool havePatch) {
    ScriptRunValues& run = RunValues();
    const ScriptTables& script = EngineScript();
    // The current language and the last loaded one are reset, so the first pass of the loop loads
    // tables again.
    run.CurrentLanguage.clear();
    lastLanguage_ = "ZILCH";
    SetVariable("LANGUAGE", "", "Initialization");

    // The languages offered: the support folder's "translations.<language>" files.
    std::vector<std::string> languages;
    // Languages are offered only when the title's .mtx file is in the support folder.
    if (FileExistsAnsi(SupportFolder + script.Title + ".mtx")) {
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives no entries instead of
        // throwing.
        for (const auto& entry :
             std::filesystem::directory_iterator(toHostPath(SupportFolder), ec)) {
            const std::string name = entry.path().filename().string();
            constexpr std::string_view prefix = "translations.";
            // The name must be longer than the prefix, which matches in any case; the map file,
            // the originals and any name containing "shared" are not languages.
            // "translations.German" gives German.
            if (name.size() <= prefix.size() || !sameText(name.substr(0, prefix.size()), prefix))
                continue;
            if (sameText(name, "translations.Map") || sameText(name, "translations.Original"))
                continue;
            if (name.find("shared") != std::string::npos) continue;
            const std::string language = name.substr(prefix.size());
            // The script's own language becomes current when its file is present; the branches
            // below may replace it.
            if (sameText(language, script.Language)) run.CurrentLanguage = script.Language;
            languages.push_back(language);
        }
    }
    if (languages.empty()) return;
    // In the order a folder listing gives them on Windows: by name.
    std::sort(languages.begin(), languages.end(), [](const std::string& a, const std::string& b) {
        // Names compare upper-cased, so their case does not change the order.
        return upperCase(a) < upperCase(b);
    });

    const bool maintenance = IsTrueText(variableOrEmpty("MAINTENANCE"));
    // LanguageChoice must be exactly "TRUE" here, and the choice is made only for a first
    // installation without a patch.
    if (script.LanguageChoice == "TRUE" && !maintenance && !havePatch) {
        // Preselect the user's language, else the script's, else the first. The language form
        // is not built yet: the preselected language is taken, as in a silent run.
        const std::string userLanguage =
            LCIDToLanguageName(GetDefaultLangID(LocaleKind::User, LocaleField::DefaultLanguage));
        std::string chosen;
        // The user's language comes first, then the script's, then the first in the list, each
        // matched in any case.
        for (const auto& l : languages)
            if (chosen.empty() && !userLanguage.empty() && sameText(l, userLanguage)) chosen = l;
        for (const auto& l : languages)
            if (chosen.empty() && sameText(l, script.Language)) chosen = l;
        if (chosen.empty()) chosen = languages.front();
        run.CurrentLanguage = chosen;
    } else if (maintenance || havePatch) {
        // A maintenance or patch run takes the first line of the .lan file in the state folder; a
        // file that is missing or empty keeps the language found above.
        std::ifstream lan(toHostPath(stateFolder(packagePath, script.StateGuid) +
                                     ExtractFileNameNoExt(packagePath) + ".lan"));
        std::string line;
        if (lan && std::getline(lan, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run.CurrentLanguage = line;
        }
    }
    // LANGUAGE gets the result; switchLanguage then loads its tables on the first pass of the
    // loop.
    SetVariable("LANGUAGE", run.CurrentLanguage, "Initialization");
}

void Executor::buildLabels() {
    labels_.clear();
    // The key is the label's first argument upper-cased; try_emplace keeps the first of equal
    // labels.
    for (int i = 0; i < count(); ++i)
        if (nameAt(i) == "Label") labels_.try_emplace(upperCase(statementAt(i).Raw(1)), i);
}

// Run before every statement, so a variable set by one statement takes effect for the next.
void Executor::refreshEngineState() {
    LogFileName = variableOrEmpty("LOGGED");
    SilentMode = IsTrueText(variableOrEmpty("SILENT"));
    CaptionTitle = variableOrEmpty("TITLE");
    // Only the exact text "TRUE" counts here, unlike IsTrueText.
    WizardCaptionPlain = variableOrEmpty("QZEHLOGO") == "TRUE";
    SetDateAndTimeVariables();
}

void Executor::switchLanguage() {
    ScriptRunValues& run = RunValues();
    run.CurrentLanguage = variableOrEmpty("LANGUAGE");
    // Tables are loaded only when LANGUAGE is set and differs from the last loaded. A failed load
    // clears the language, and LANGUAGE is then set to empty below, so the same language is not
    // tried again until the script sets it anew.
    if (!run.CurrentLanguage.empty() && run.CurrentLanguage != lastLanguage_) {
        lastLanguage_ = run.CurrentLanguage;
        try {
            const std::string support = toHostPath(SupportFolder).string();
            ActiveTranslations =
                LoadTranslationTables(support, EngineScript().Title, run.CurrentLanguage);
            const std::string shared = SupportFolder + "shared.translations." + run.CurrentLanguage;
            if (FileExistsAnsi(shared)) LoadLanguageFile(toHostPath(shared).string());
        } catch (const std::exception&) {
            run.CurrentLanguage.clear();
        }
    }
    SetVariable("LANGUAGE", run.CurrentLanguage, "Initialization");
}

void Executor::refreshUninstallValues() {
    const ScriptTables& script = EngineScript();
    // Outside build mode 3, both values point into the state folder under the application-data
    // folder that ALLUSERS selects.
    if (script.BuildMode != 3) {
        const std::string folder =
            appDataFolder(IsTrueText(variableOrEmpty("ALLUSERS"))) + script.StateGuid + "\\";
        // UNINSTALLLINK is the engine's own file name in that state folder.
        SetVariable("UNINSTALLLINK", folder + ExtractFileName(ModuleFileNameSafe()),
                    "Initialization");
        SetVariable("ENGINECACHE", folder, "Initialization");
    } else {
        // In build mode 3 the link is the product's registered uninstall program and the cache its
        // folder; both are empty when none is registered.
        const std::string program =
            uninstallProgram(IsTrueText(variableOrEmpty("ALLUSERS")), false);
        SetVariable("UNINSTALLLINK", program, "Initialization");
        SetVariable("ENGINECACHE",
                    program.empty() ? std::string() : AddBackslash(ExtractFilePath(program)),
                    "Initialization");
    }
}

void Executor::advance() {
    // Moves onto the next statement, then past any that are commented or named "Ignore". With A, a
    // commented B and D, position 1 (A run) becomes 3 and D runs; the last statement is never
    // passed over here, so the loop checks it.
    ++position_;
    while (position_ < count() && passedOver(position_ - 1))
        ++position_;
}

// After a false "If" or "Else If": stop at the "Else", "Else If" or "End" of this block.
void Executor::skipToBranchEnd() {
    block_.SkipToBranchEnd = false;
    // depth counts the nested If and Wizard Loop blocks, so their Else, Else If and End are not
    // taken for this block's.
    int depth = 0;
    for (;;) {
        ++position_;
        const std::string& name = nameAt(position_ - 1); // past the last statement: a failure
        if (commented(position_ - 1)) continue;
        if (name == "If" || name == "Wizard Loop") {
            ++depth;
        } else if (name == "End") {
            if (depth == 0) {
                --position_; // the advance runs the "End"
                return;
            }
            --depth;
        } else if ((name == "Else" || name == "Else If") && depth == 0) {
            // At an "Else" the position stays past it, so the advance runs the statement after it;
            // at an "Else If" it steps back so that statement itself runs and is evaluated.
            if (name == "Else If") {
                --position_; // the advance runs the "Else If", which evaluates
                block_.ElseIfToEvaluate = true;
            }
            return;
        }
    }
}

// A running branch reached its "Else" or "Else If": stop at the block's "End".
void Executor::skipToBlockEnd() {
    // Every "Else" and "Else If" on the way is passed; the position ends just before the block's
    // "End", so the advance runs that "End".
    block_.SkipToBlockEnd = false;
    int depth = 0;
    for (;;) {
        ++position_;
        const std::string& name = nameAt(position_ - 1);
        if (commented(position_ - 1)) continue;
        if (name == "If" || name == "Wizard Loop") {
            ++depth;
        } else if (name == "End") {
            if (depth == 0) break;
            --depth;
        }
    }
    --position_;
}

// Moves to the next "End" after the current position and leaves the wizard loop there; the
// "End" is the statement of this pass (it does nothing).
void Executor::leaveWizardLoopAtNextEnd() {
    // At least one step is taken; if no "End" follows, nameAt fails past the last statement.
    do {
        ++position_;
    } while (passedOver(position_ - 1) || nameAt(position_ - 1) != "End");
    RunValues().WizardLoopActive = false;
}

// Inside a wizard loop only its dialogs run: step forward or back to the next "Display
// Dialog"; at the loop's "End", or back at its "Wizard Loop", the loop is left.
void Executor::moveInWizardLoop() {
    // A step of 0 means the loop ends: the run moves on to the loop's "End".
    if (RunValues().WizardStep == 0) {
        leaveWizardLoopAtNextEnd();
        return;
    }
    for (;;) {
        // The step moves forward or, when negative, back; commented and "Ignore" statements are
        // stepped over in the same direction.
        position_ += RunValues().WizardStep;
        if (position_ < 1) nameAt(-1); // before the first statement: a failure
        if (passedOver(position_ - 1)) continue;
        const std::string& name = nameAt(position_ - 1);
        // The position now lies past the dialog, so the loop dispatches it in this pass.
        if (name == "Display Dialog") return;
        if (name == "End") {
            // The "End" is dispatched and does nothing; the next pass advances past the loop.
            RunValues().WizardLoopActive = false;
            return;
        }
        if (name == "Wizard Loop") {
            // Stepping back onto the "Wizard Loop" leaves the loop at its "End", so the run
            // continues after it.
            leaveWizardLoopAtNextEnd();
            return;
        }
    }
}

void Executor::ifStatement(const ScriptStatement& s) {
    // When a language is active, the variable name and the compared text are first replaced by
    // their translations.
    const bool language = !RunValues().CurrentLanguage.empty();
    std::string variable = s.Raw(1);
    if (language) variable = LocalizeArgument(variable, s.guid(), 1);
    const std::string op = s.Raw(2);
    bool result = false;
    // Operator "5" only tests whether the variable exists; the other operators compare its value
    // with the expanded text of argument 3.
    if (op == "5") {
        result = VariableExists(variable);
    } else {
        std::string compareWith = s.Raw(3);
        if (language) compareWith = LocalizeArgument(compareWith, s.guid(), 2);
        const std::string a = GetVariable(BareName(variable));
        const std::string b = ExpandVariables(compareWith);
        const auto na = parseInt32(a), nb = parseInt32(b);
        // When both sides parse as 32-bit integers they compare as numbers: "0", "1", "3" and "4"
        // test equality and "2" tests greater, so "010" equals "10" and "10" is greater than "9".
        // Otherwise they compare as text: "0" exact, "1" contains, "2" greater, "3" contains in
        // any case, "4" equal in any case. Any other operator gives false.
        if (na && nb) {
            if (op == "0" || op == "1" || op == "3" || op == "4")
                result = *na == *nb;
            else if (op == "2")
                result = *na > *nb;
        } else if (op == "0") {
            result = a == b;
        } else if (op == "1") {
            result = a.find(b) != std::string::npos;
        } else if (op == "2") {
            result = compareCodePage(a, b) > 0; // character codes, a proper prefix is smaller
        } else if (op == "3") {
            result = ansiUpperCase(a).find(ansiUpperCase(b)) != std::string::npos;
        } else if (op == "4") {
            result = ansiUpperCase(a) == ansiUpperCase(b);
        }
    }
    // A true argument 4 negates the result, for "5" too.
    if (s.Boolean(4)) result = !result;
    // A false result only sets the flag; the next pass of the loop does the skip.
    if (!result) block_.SkipToBranchEnd = true;
}

void Executor::wizardLoop(const ScriptStatement& s) {
    // The loop needs its "End".
    int i = s.index() + 1;
    // The loop's end is the first "End" after it that is not passed over; without one the
    // statement throws before the loop starts.
    while (i < count() && (passedOver(i) || nameAt(i) != "End"))
        ++i;
    if (i >= count()) throw EngineError("WIZARD LOOP without END", 0, "Wizard Loop");
    RunValues().WizardLoopActive = true;
    // A step of 1 makes the next pass move forward to the first dialog inside the loop.
    RunValues().WizardStep = 1;
}

void Executor::gotoLabel(const ScriptStatement& s) {
    const std::string name = s.Raw(1);
    auto it = labels_.find(upperCase(name));
    if (it == labels_.end()) throw EngineError("LABEL undefined: " + name, 0, "GoTo Label");
    position_ = it->second; // the "Label" is consumed next, the statement after it runs
    // A jump may leave any block, so the block flags and the wizard loop are reset; the compile
    // check has already refused labels inside blocks.
    block_ = BlockState{};
    RunValues().WizardLoopActive = false;
    RunValues().WizardStep = 0;
}

void Executor::dispatch(const ScriptStatement& s) {
    const std::string& name = s.name();
    // A statement whose name matches a plug-in, in any case, is passed over without effect.
    for (const auto& plugin : EngineScript().PluginNames)
        if (sameText(plugin, name)) return; // plug-in statements: their caller is not built yet
    if (name == "If") {
        ifStatement(s);
    } else if (name == "Else If") {
        // An "Else If" reached by a skip is evaluated; one reached at the end of a branch that ran
        // skips to the block's "End".
        if (block_.ElseIfToEvaluate) {
            block_.ElseIfToEvaluate = false;
            ifStatement(s);
        } else {
            block_.SkipToBlockEnd = true;
        }
    } else if (name == "Else") {
        block_.SkipToBlockEnd = true;
    } else if (name == "Wizard Loop") {
        wizardLoop(s);
    } else if (name == "GoTo Label") {
        gotoLabel(s);
    } else if (name == "Terminate Install") {
        RunValues().EndRequested = true;
    } else if (name == "Terminate with Exit Code") {
        // The code comes from expanded argument 1; text that is not a number gives 0.
        EngineExitCode = parseInt32(s.Expanded(1)).value_or(0);
        RunValues().EndRequested = true;
    } else {
        // "End", "Label", "Comment", "Ignore" and names without a handler do nothing.
        RunVariableStatement(s);
    }
}

void Executor::loop() {
    while (position_ < count()) {
        // At every position divisible by 314, position 0 included, pending events are handled so
        // that windows stay responsive during long runs; without an application object nothing is
        // done.
        if (position_ % 314 == 0 && QCoreApplication::instance()) QCoreApplication::processEvents();
        // These run before the skips and the move, so that the statement about to run sees the
        // values and language that the previous statement set.
        refreshEngineState();
        switchLanguage();
        refreshUninstallValues();

        // The flags left by the previous statement move the position before the normal advance
        // adds its step.
        if (block_.SkipToBranchEnd) skipToBranchEnd();
        if (block_.SkipToBlockEnd) skipToBlockEnd();
        if (RunValues().WizardLoopActive)
            moveInWizardLoop();
        else
            advance();

        // A position beyond the last statement ends the run.
        if (position_ > count()) return;
        // The advance does not pass over the last statement, so a commented one is caught here.
        if (commented(position_ - 1)) continue;

        // ABORT is reset before each statement runs.
        AssignVariable("ABORT", "FALSE", "Cancel State");
        dispatch(statementAt(position_ - 1));
        // A terminate statement ends the loop after it has run.
        if (RunValues().EndRequested) return;
    }
}

// The values that the maintenance detection gives a product that is not installed: until the
// product state file and the detection exist, every run is a first installation.
void firstInstallationValues() {
    const ScriptTables& script = EngineScript();
    constexpr std::string_view source = "Bootstrap";
    SetVariable("PRODUCTCODE", script.ProductGuid, source);
    SetVariable("REVISIONCODE", script.StateGuid, source);
    SetVariable("DATADIR", DataFolder, source);
    SetVariable("NEEDSUPGRADE", "FALSE", source);
    SetVariable("MAINTENANCE", "FALSE", source);
    // TARGETDIR is the title's folder under the program-files folder, with a trailing backslash.
    SetVariable("TARGETDIR",
                AddBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::ProgramFiles)) +
                    script.Title + "\\",
                source);
    SetVariable("NEWINSTANCE", "FALSE", "Initialization");
}

} // namespace

void ExitScript() {
    // The script's open read file is closed before the dialogs are freed.
    RunValues().ReadFile.close();
    FreeDialogRuntime();
}

void ExecuteScript(const TextList& names, const TextList& ids, const TextList& flags,
                   const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
                   const std::string& packagePath) {
    WriteLogLine("    <Variables>");
    // Run values are reset so that a second run starts from a fresh state.
    RunValues() = ScriptRunValues{};
    WriteLogLine("    </Variables>");

    WriteLogLine("    <CompileScript>");
    std::string compileMessage;
    // Any result other than -1 is the index of a failing statement, and the process ends with the
    // compile-check exit code.
    if (PreInitializeScript(names, ids, flags, compileMessage, argumentLists) != -1)
        EndProcess(kCompileCheckExitCode);
    WriteLogLine("    </CompileScript>");

    // This clears the store that the compile check filled, so the run starts with only the values
    // defined from here on.
    DefinePreInitializationVariables();
    WriteLogLine("    <BootStrap>");
    firstInstallationValues();
    WriteLogLine("    </BootStrap>");

    Executor executor(names, ids, flags, argumentLists);
    executor.buildLabels();

    // The patch is looked for next to the package, with the same name and the extension .msp.
    const std::string patch =
        ExtractFilePath(packagePath) + ExtractFileNameNoExt(packagePath) + ".msp";
    const bool havePatch = FileExistsAnsi(patch);
    // Without a package file and without a patch nothing runs, and ExitScript is not called.
    if ((packagePath.empty() || !FileExistsAnsi(packagePath)) && !havePatch) return;

    WriteLogLine("    <qzeh>");
    try {
        DefinePredefinedVariables(packagePath);
        deleteResumeEntry();
        executor.languageAtStart(packagePath, havePatch);
        InjectCommandLineOverrides();
        executor.loop();
    } catch (const std::exception& ex) {
        // The message shows the position, which is the 1-based number of the statement that was
        // running; a silent run shows nothing.
        if (!SilentMode)
            ShowMessageBox({StubMessage(20) + "\r\rLine " + std::to_string(executor.position()) +
                                ": " + ex.what(),
                            GetWizardCaption(), MsgIcon::Stop, MsgButtons::Ok, nullptr});
        // After an error the closing log tags are not written.
        ExitScript();
        return;
    }
    WriteLogLine("    </qzeh>");
    WriteLogLine("    <ExitScript>");
    ExitScript();
    WriteLogLine("    </ExitScript>");
}

void RunScript(const TextList& names, const TextList& ids, const TextList& flags,
               const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
               const std::string& packagePath) {
    ExecuteScript(names, ids, flags, mediaBlocks, argumentLists, packagePath);
}

} // namespace kst

// --- script variables ----------------------------------------------------------------------

namespace kst {

// Recursive, so a thread that holds the lock may take it again through another call.
std::recursive_mutex EngineLock;
// VariableNames and VariableValues are parallel: a name and its value share an index. SetVariable
// stores names upper-cased; DeserializeVariables stores them as given.
std::vector<std::string> VariableNames;
std::vector<std::string> VariableValues;
// Emptied by ClearVariables along with the variables.
std::vector<std::string> PersistedVariables;
// Texts recorded by RecordProperty with each CR LF replaced by the newline token; ClearVariables
// leaves them.
std::vector<std::string> RecordedProperties;

namespace {

/// Upper-cased name -> first position in VariableNames; kept in step with the lists under
/// EngineLock.
std::unordered_map<std::string, size_t> variableIndex;

constexpr std::string_view kNewline = "$NEWLINE$";

/// Position of a name, or -1. Caller holds EngineLock.
long findVariable(std::string_view name) {
    // Names are upper-cased before lookup, so any case finds the variable.
    const auto it = variableIndex.find(upperCase(name));
    return it == variableIndex.end() ? -1 : long(it->second);
}

void rebuildIndex() {
    variableIndex.clear();
    // emplace keeps the first index when a name occurs twice, which only deserialized lists can
    // hold.
    for (size_t i = 0; i < VariableNames.size(); ++i)
        variableIndex.emplace(upperCase(VariableNames[i]), i);
}

/// Whether the name stands at a name position of CommandLineOverrides.
bool isOverridden(const std::string& upperName) {
    // CommandLineOverrides holds name and value pairs, so only the even positions hold names; they
    // match in any case.
    for (size_t i = 0; i < CommandLineOverrides.size(); i += 2)
        if (sameText(CommandLineOverrides[i], upperName)) return true;
    return false;
}

/// One pass: $NEWLINE$ and every reference, in definition order; values wrapped in `quote`.
std::string expandOnce(std::string_view text, std::string_view quote) {
    std::lock_guard lock(EngineLock);
    // The newline token is replaced first, then each variable in the order it was defined; the
    // scan stops early once no '$' is left.
    std::string result = NewlineToCrLf(text);
    // A value that refers to a later variable is expanded in the same pass, one that refers to an
    // earlier variable only in the next: with A = "$B$" defined before B = "x", "$A$" becomes "x"
    // in one pass.
    for (size_t i = 0; i < VariableNames.size() && result.find('$') != std::string::npos; ++i) {
        const std::string reference = "$" + VariableNames[i] + "$";
        if (findNoCase(result, reference) == std::string::npos) continue;
        result = replaceAllNoCase(result, reference,
                                  std::string(quote) + VariableValues[i] + std::string(quote));
    }
    return result;
}

/// A name given plainly or as $NAME$.
std::string plainName(std::string_view name) {
    // "$X$" gives X; any other text, X included, is kept as it stands.
    const std::string stripped = StripDollars(name);
    return stripped.empty() ? std::string(name) : stripped;
}

} // namespace

void SetVariable(std::string_view name, std::string_view value, std::string_view source) {
    if (name.empty()) return;
    // A name that exists is assigned, with the override rule below; a new name is appended
    // upper-cased, and source is then not used. An empty name does nothing.
    if (VariableExists(name)) {
        AssignVariable(name, value, source);
        return;
    }
    std::lock_guard lock(EngineLock);
    const std::string upper = upperCase(name);
    VariableNames.push_back(upper);
    VariableValues.emplace_back(value);
    variableIndex.emplace(upper, VariableNames.size() - 1);
}

void AssignVariable(std::string_view name, std::string_view value, std::string_view source) {
    const std::string upper = upperCase(name);
    std::lock_guard lock(EngineLock);
    // In a silent run, a variable given on the command line keeps its value against every
    // assignment except the injection of the overrides.
    if (SilentMode && source != kInjectOverrideSource && isOverridden(upper)) return;
    const long pos = findVariable(upper);
    // Assigning a name that was never defined throws instead of creating it.
    if (pos < 0) throw EngineError(StubMessages[10] + upper, 10, "AssignVariable");
    VariableValues[size_t(pos)] = std::string(value);
}

std::string GetVariable(std::string_view name) {
    std::lock_guard lock(EngineLock);
    const long pos = findVariable(name);
    if (pos < 0) throw EngineError(StubMessages[9] + std::string(name), 9, "GetVariable");
    return VariableValues[size_t(pos)];
}

bool VariableExists(std::string_view name) {
    std::lock_guard lock(EngineLock);
    return findVariable(name) >= 0;
}

std::string ExpandVariables(std::string_view text) {
    std::string current(text);
    // At most kMaxExpansionPasses passes. Expansion stops when no '$' is left, when a pass changes
    // nothing (an undefined "$X$" or a lone '$'), or when the text grows past kMaxExpandedLength,
    // which bounds a value such as A = "$A$$A$".
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
        if (current.find('$') == std::string::npos) return current;
        std::string result = expandOnce(current, "");
        if (result.find('$') == std::string::npos || result == current ||
            result.size() > kMaxExpandedLength)
            return result;
        current = std::move(result);
    }
    return current;
}

std::string ExpandVariablesQuoted(std::string_view text) {
    // Only the first pass wraps values in quotes; a text that still holds '$' is expanded further
    // without quotes.
    std::string result = expandOnce(text, "\"");
    if (result.find('$') != std::string::npos && result != text) return ExpandVariables(result);
    return result;
}

std::string ExpandPath(std::string_view text) {
    const std::string expanded = ExpandVariables(text);
    // Doubled backslashes become single, so a folder ending in a backslash joined to "\name" gives
    // one separator; a text that began with two backslashes gets its second one back, keeping a
    // network path.
    const bool network = expanded.size() >= 2 && expanded[0] == '\\' && expanded[1] == '\\';
    std::string result = replaceAll(expanded, "\\\\", "\\");
    if (network) result.insert(0, "\\");
    return result;
}

std::string NewlineToCrLf(std::string_view text) {
    return replaceAllNoCase(text, kNewline, "\r\n");
}

std::string CrLfToNewline(std::string_view text) {
    return replaceAll(text, "\r\n", kNewline);
}

std::string StripDollars(std::string_view text) {
    // Only the form "$NAME$" counts: the second '$' must be the last character, so "$A$B$" and "A"
    // give empty, and "$$" gives an empty name.
    if (text.size() < 2 || text.front() != '$') return "";
    const size_t next = text.find('$', 1);
    if (next != text.size() - 1) return "";
    return std::string(text.substr(1, next - 1));
}

std::string GetVariableExpanded(std::string_view name) {
    const std::string plain = plainName(name);
    std::string value;
    {
        std::lock_guard lock(EngineLock);
        const long pos = findVariable(plain);
        // A missing variable gives an empty text here instead of throwing.
        if (pos < 0) return "";
        value = VariableValues[size_t(pos)];
    }
    return ExpandVariables(value);
}

std::string GetVariableOrMissing(std::string_view name) {
    const std::string plain = plainName(name);
    // A missing variable gives a fixed marker text instead of an empty one.
    if (!VariableExists(plain)) return "$QZEHNX$";
    return GetVariableExpanded(plain);
}

std::string SerializeVariables() {
    std::vector<std::string> items;
    std::lock_guard lock(EngineLock);
    items.reserve(VariableNames.size() * 2);
    // Names and values alternate in definition order, so DeserializeVariables can read them back
    // in pairs.
    for (size_t i = 0; i < VariableNames.size(); ++i) {
        items.push_back(VariableNames[i]);
        items.push_back(VariableValues[i]);
    }
    return commaText(items);
}

void DeserializeVariables(std::string_view text) {
    // Items are taken in pairs; an odd last item is dropped. The index is rebuilt because the
    // names came from the text.
    const std::vector<std::string> items = parseCommaText(text);
    std::lock_guard lock(EngineLock);
    VariableNames.clear();
    VariableValues.clear();
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        VariableNames.push_back(items[i]);
        VariableValues.push_back(items[i + 1]);
    }
    rebuildIndex();
}

void ClearVariables() {
    std::lock_guard lock(EngineLock);
    VariableNames.clear();
    VariableValues.clear();
    // Persisted names go too; RecordedProperties are kept.
    PersistedVariables.clear();
    variableIndex.clear();
}

void RecordProperty(std::string_view text) {
    RecordedProperties.push_back(CrLfToNewline(text));
}

void InjectCommandLineOverrides() {
    // A name without a value at the end of the list is ignored. An existing variable is assigned
    // with the injection source, which passes the silent-run guard.
    for (size_t i = 0; i + 1 < CommandLineOverrides.size(); i += 2) {
        const std::string name = upperCase(CommandLineOverrides[i]);
        if (VariableExists(name))
            AssignVariable(name, CommandLineOverrides[i + 1], kInjectOverrideSource);
        else
            SetVariable(name, CommandLineOverrides[i + 1], kInjectOverrideSource);
    }
}

std::string commaText(const std::vector<std::string>& items) {
    // A single empty item is written as "" so it reads back as one empty item and not as none.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        const std::string& item = items[i];
        // Any byte up to a blank, a quote or a comma makes the item quoted, with each quote
        // doubled: say "hi" is written as "say ""hi""".
        bool quote = false;
        for (unsigned char c : item)
            if (c <= ' ' || c == '"' || c == ',') quote = true;
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> parseCommaText(std::string_view text) {
    std::vector<std::string> items;
    size_t p = 0;
    const auto atBlank = [&] {
        return p < text.size() && static_cast<unsigned char>(text[p]) <= ' ';
    };
    // Blanks, meaning any byte up to a space, are skipped before the first item and after each
    // one.
    while (atBlank())
        ++p;
    while (p < text.size()) {
        std::string item;
        // A quoted item ends at a single quote, while a doubled quote stands for one quote; an
        // item without its closing quote runs to the end of the text.
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            // An item without quotes ends at a blank or a comma, so "a b" reads as two items.
            while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (atBlank())
            ++p;
        if (p < text.size() && text[p] == ',') {
            // A comma at the very end adds an empty item: "a," gives a and an empty item. Two
            // commas in a row give an empty item between them too.
            if (p + 1 == text.size()) items.emplace_back();
            do
                ++p;
            while (atBlank());
        }
    }
    return items;
}

} // namespace kst

namespace kst {

// Set by the executor's switchLanguage when a new language is loaded.
TranslationTables ActiveTranslations;

namespace {

std::vector<std::string> readLines(const std::string& hostPath) {
    std::vector<std::string> lines;
    // A file that cannot be opened gives no lines.
    std::ifstream in(hostPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

bool IsDefinedReference(std::string_view text, bool loose) {
    // A "$X$" reference needs X to exist. Any other text passes when loose, and otherwise must
    // itself be the name of a variable.
    const std::string name = StripDollars(text);
    if (!name.empty()) return VariableExists(name);
    if (loose) return true;
    return VariableExists(text);
}

bool IsLegalFileName(std::string_view text) {
    // The folder part ends at the last backslash or drive colon; a slash stays in the name and
    // makes it illegal, since it would make a folder of the name on this file system.
    const size_t slash = text.find_last_of("\\:");
    // For C:\dir\a/b the name is a/b, which the slash makes illegal; an empty name, as after a
    // trailing backslash, is legal.
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    return name.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

std::string ExpandCompilerVariables(std::string_view text, const std::vector<std::string>& pairs) {
    std::string current(text);
    for (int pass = 0; pass < kMaxExpansionPasses; ++pass) {
        if (current.find('#') == std::string::npos) return current;
        std::string result = current;
        // Every #NAME# is replaced by its value in any case, the pairs being name and value in
        // turn; a name without a value at the end is ignored.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            result = replaceAllNoCase(result, "#" + pairs[i] + "#", pairs[i + 1]);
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
    // The folder is a host path, so it is joined with '/'.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    TranslationTables tables;
    // The key file gives each statement's line number; the originals and the translations are read
    // at the same line numbers.
    tables.keys = readLines(folder + title + ".mtx");
    tables.originals = readLines(folder + "translations.Original");
    tables.translations = readLines(folder + "translations." + language);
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
    // The key's line is found by a search in any case; the first match wins.
    while (k < tables.keys.size() && !sameText(tables.keys[k], key))
        ++k;
    if (k == tables.keys.size() || n < 1) return own;
    const size_t line = k + size_t(n) - 1;
    // In NEWONLY mode the translation is used only when the original on that line is exactly the
    // script's text.
    if (sameText(mode, "NEWONLY") &&
        (line >= tables.originals.size() || tables.originals[line] != own))
        return own;
    if (line >= tables.translations.size())
        return own; // a missing or short table keeps the script's text
    // The translation may hold compiler variables, which are expanded before it is used.
    return ExpandCompilerVariables(tables.translations[line], compilerVariables);
}

std::string ShortDateText(const std::tm& when) {
    // The month, day and year have no leading zeros; tm_mon counts from 0 and tm_year from 1900.
    return std::to_string(when.tm_mon + 1) + "/" + std::to_string(when.tm_mday) + "/" +
           std::to_string(when.tm_year + 1900);
}

std::string LongTimeText(const std::tm& when) {
    // Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM; minutes and seconds take two digits, as
    // in 1:05:09 PM.
    const int hour12 = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", hour12, when.tm_min, when.tm_sec,
                  when.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

} // namespace kst

// --- compile check and predefined variables ---------------------------------------------------

namespace kst {

// ScriptLabels gets the upper-cased labels of step 4 in script order.
std::vector<std::string> ScriptLabels;
// One mark for every statement, commented ones included, so a statement's index is also its mark's
// index.
std::vector<std::string> StatementMarks;

namespace {

/// Names defined empty before the compile check, so that statements may refer to them.
constexpr const char* kCompileTimeNames[] = {
    "QZEHLOGO",    "TIME",           "DATE",          "NEWINSTANCE",  "SELECTED",    "WINDOWHANDLE",
    "EXEDIR",      "EXEFILE",        "UNINSTALLLINK", "ENGINECACHE",  "COPYWEBLOCK", "ABORT",
    "SILENT",      "LOGGED",         "CMDLINE",       "REBOOTNOW",    "SFXPATH",     "SFXFILE",
    "LASTERROR",   "PROGRESSMODE",   "PROGRESSTEXT",  "PROGRESS",     "LICENSE",     "USERNAME",
    "USERCOMPANY", "REBOOTCOMPUTER", "RUNAPP",        "WIZARD",       "VERSION",     "TARGETDIR",
    "STARTMENU",   "ADVERTISE",      "ALLUSERS",      "COMPLETE",     "MINIMUM",     "PERSONALIZED",
    "MODIFY",      "REPAIR",         "REMOVE",        "DATADIR",      "PRODUCTCODE", "REVISIONCODE",
    "ROOTDIR",     "MAINTENANCE",    "NEWLINE",       "NEEDSUPGRADE", "TITLE",       "COMPANY",
    "TEMPDIR",     "SUPPORTDIR",     "MSIFILE",       "LANGUAGE",
};

// Separates a Set Variable target's name from its persistence flag.
constexpr std::string_view kPersistMarker = "$QZEH$QZEH$";
constexpr std::string_view kCompileSource = "Compilation";

/// What the compile check does with one statement besides the nesting, label and loop rules.
struct CompileRule {
    std::vector<int> define; ///< arguments defined as variables (empty, "Compilation")
    int required = 0;        ///< argument that must not be empty (0: none)
    int mustExist = 0;       ///< argument naming a variable that must be defined (0: none)
    bool mark = false;       ///< the statement's mark becomes "FALSE"
};

const std::unordered_map<std::string_view, CompileRule>& compileRules() {
    // The table is built once, on the first call.
    static const std::unordered_map<std::string_view, CompileRule> rules = [] {
        std::unordered_map<std::string_view, CompileRule> r;
        for (const char* n :
             {"Get Folder Location", "Get INI File Settings", "Check File Version",
              "Get System Settings", "Get OS or SP Level", "Read Registry", "Check Registry",
              "Does File/Folder Exist", "Localization Variable", "Get Temporary File",
              "Get IIS Property", "Get IIS Site List", "Apply Patch", "IIS Anonymous User"})
            r[n].define = {1};
        for (const char* n :
             {"Get File Version", "Get Environment", "Get IIS Site Index", "Run Light Mode Setup",
              "Check Process", "Apply Changes", "Get Component State", "Get Component Space"})
            r[n].define = {2};
        for (const char* n : {"Extract 7Zip Archive", "Check Service", "Register Library"})
            r[n].define = {3};
        for (const char* n : {"Mathematics", "Run Program"})
            r[n].define = {4};
        r["MessageBox"].define = {5};
        r["Run Program As"].define = {8};
        r["Read from Text File"].define = {2, 3};
        r["Parse String"].define = {3, 4};
        // The fields are, in order: the arguments defined, the argument required, the argument
        // that must exist and the mark; here argument 2 is defined and must not be empty.
        r["Is MSI Setup Installed"] = {{2}, 2, 0, false};
        r["Find All Files"] = {{4}, 4, 0, false};
        r["Check Disk Space"] = {{1}, 1, 0, false};
        for (const char* n : {"Convert Path", "Convert Case", "Extract Path", "Replace String"})
            r[n].mustExist = 1;
        for (const char* n :
             {"Copy/Move Local Files", "Create Folder", "Create Shortcut", "Advertised Shortcut",
              "Edit INI File", "Install Assembly", "Set Environment", "Install Service",
              "Install ODBC Driver", "Create ODBC DSN", "Control Service", "Write Registry",
              "Create File Type", "Advertised File Type"})
            r[n].mark = true;
        return r;
    }();
    return rules;
}

void defineCompileTime(std::string_view name) {
    // An empty argument defines nothing.
    if (!name.empty()) SetVariable(upperCase(name), "", kCompileSource);
}

} // namespace

int PreInitializeScript(const TextList& names, const TextList& ids, const TextList& flags,
                        std::string& message, const ArgumentListSet& argumentLists) {
    const int count = names.Count();
    // Same rule as the executor: only a flag of exactly "C" comments a statement out.
    const auto isCommented = [&](int i) { return i < flags.Count() && flags.At(i) == "C"; };
    const auto arg = [&](int i, int n) {
        return FindStatementArgument(argumentLists, ids.At(i), n);
    };
    // Every failure stores its message and returns the index that the caller reports.
    const auto fail = [&](int index, std::string text) {
        message = std::move(text);
        return index;
    };

    // 1, 2: a fresh store with the names every script may use.
    ScriptLabels.clear();
    StatementMarks.clear();
    ClearVariables();
    // PROGRESSMODE is recorded with the source "Initialization", the others with "Compilation".
    for (const char* name : kCompileTimeNames)
        SetVariable(name, "",
                    std::string_view(name) == "PROGRESSMODE" ? "Initialization" : kCompileSource);

    // 3: blocks are balanced and no label stands inside one.
    int depth = 0, openings = 0, ends = 0;
    // Else and Else If do not count. Only the totals are compared after the pass, so an "End" that
    // comes before its opening passes as long as the counts match.
    for (int i = 0; i < count; ++i) {
        if (isCommented(i)) continue;
        const std::string& name = names.At(i);
        if (name == "If" || name == "Wizard Loop")
            ++depth, ++openings;
        else if (name == "End")
            --depth, ++ends;
        else if (name == "Label" && depth != 0)
            return fail(i, "LABEL statements cannot be nested inside loops/conditionals");
    }
    // Unbalanced blocks are reported at kUnbalancedBlocksIndex and not at a statement.
    if (openings > ends) return fail(kUnbalancedBlocksIndex, "Insufficient END statements");
    if (openings < ends) return fail(kUnbalancedBlocksIndex, "Too many END statements");

    // 4: every label once (commented-out labels count too).
    for (int i = 0; i < count; ++i) {
        if (names.At(i) != "Label") continue;
        const std::string label = arg(i, 1);
        const std::string upper = upperCase(label);
        if (std::find(ScriptLabels.begin(), ScriptLabels.end(), upper) != ScriptLabels.end())
            return fail(i, "LABEL re-defined: " + label);
        ScriptLabels.push_back(upper);
    }

    // 5: variables kept in the product state file exist from the start, wherever they are set.
    for (int i = 0; i < count; ++i) {
        // A target of the form name, marker, TRUE defines the name before step 6, so statements
        // above that Set Variable may refer to it.
        if (names.At(i) != "Set Variable") continue;
        const std::string target = arg(i, 1);
        const size_t marker = target.find(kPersistMarker);
        if (marker == std::string::npos) continue;
        const std::string name = target.substr(0, marker);
        // Only the flag text exactly "TRUE" counts, and a name that exists already is left alone.
        if (target.substr(marker + kPersistMarker.size()) == "TRUE" && !VariableExists(name))
            defineCompileTime(name);
    }

    // 6: each statement's own rule, in script order.
    for (int i = 0; i < count; ++i) {
        // Each statement starts as "SKIP"; some rules below turn its mark to "FALSE".
        StatementMarks.push_back("SKIP");
        if (isCommented(i)) continue;
        const std::string& name = names.At(i);
        if (const auto it = compileRules().find(name); it != compileRules().end()) {
            const CompileRule& rule = it->second;
            // Within a rule the required argument is checked first, then its variables are
            // defined, then the existing variable is checked.
            if (rule.required && arg(i, rule.required).empty()) return fail(i, "Variable required");
            for (int n : rule.define)
                defineCompileTime(arg(i, n));
            if (rule.mustExist) {
                const std::string variable = arg(i, rule.mustExist);
                if (!VariableExists(variable)) return fail(i, "Variable not defined: " + variable);
            }
            if (rule.mark) StatementMarks.back() = "FALSE";
        } else if (name == "Web Media Block") {
            // An empty block name passes both checks; a named block needs a download address in
            // argument 2.
            const std::string block = arg(i, 1);
            if (!IsLegalFileName(block))
                return fail(i, "Web Media Block name must be a legal file name");
            if (!block.empty() && arg(i, 2).empty())
                return fail(i, "Web Media Block must have at least one download URL");
        } else if (name == "Set Variable") {
            const std::string target = arg(i, 1);
            // The target up to the marker is defined; a target without a marker is defined whole.
            defineCompileTime(target.substr(0, target.find(kPersistMarker)));
        } else if (name == "GoTo Label") {
            const std::string label = arg(i, 1);
            if (std::find(ScriptLabels.begin(), ScriptLabels.end(), upperCase(label)) ==
                ScriptLabels.end())
                return fail(i, "LABEL undefined: " + label);
        } else if (name == "If" || name == "Else If") {
            const std::string left = arg(i, 1);
            if (left.empty()) return fail(i, "Variable required");
            const std::string right = arg(i, 3);
            // The right side is checked loosely, so plain text passes and only a "$X$" needs X;
            // the left side must name a defined variable.
            if (!IsDefinedReference(right, true)) return fail(i, "Variable not defined: " + right);
            if (!IsDefinedReference(left, false)) return fail(i, "Variable not defined: " + left);
        } else if (name == "Display Dialog") {
            if (arg(i, 1).empty()) return fail(i, "Dialog name not specified");
            // Argument 2 becomes a variable; argument 4, when given, must already be defined.
            defineCompileTime(arg(i, 2));
            const std::string variable = arg(i, 4);
            if (!variable.empty() && !IsDefinedReference(variable, false))
                return fail(i, "Variable not defined: " + variable);
        } else if (name == "Evaluate Expression") {
            defineCompileTime(arg(i, 2));
            if (!IsValidCondition(arg(i, 1)))
                return fail(i, "Syntax error in expression. Please review the help topic "
                               "\"Evaluate Expression\" for the correct syntax.");
        } else if (name == "Delete Files") {
            // One of the two modes in arguments 3 and 4 must be true.
            if (!IsTrueText(arg(i, 3)) && !IsTrueText(arg(i, 4)))
                return fail(i, "At least one delete mode must be selected");
            StatementMarks.back() = "FALSE";
        } else if (name == "Install Files") {
            if (arg(i, 3).empty())
                return fail(
                    i,
                    "A target folder must be specified for files that are being installed.\r"
                    "The value $TARGETDIR$ represents the destination folder chosen by the user.");
            StatementMarks.back() = "FALSE";
        }
    }

    // 7: a wizard loop holds only dialogs (and comments).
    for (int i = 0; i < count; ++i) {
        if (isCommented(i) || names.At(i) != "Wizard Loop") continue;
        // Only the statements up to the first "End" after the loop are checked; commented
        // statements are skipped, so a commented "End" does not end the loop.
        for (int j = i + 1; j < count; ++j) {
            if (isCommented(j)) continue;
            const std::string& inner = names.At(j);
            if (inner == "End") break;
            // Any other statement fails, an If included, so a wizard loop holds no nested block.
            if (inner != "Display Dialog" && inner != "Comment" && inner != "Ignore")
                return fail(j,
                            "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP");
        }
    }

    // -1 marks success; any other result is a failing index.
    message = "Script compiled successfully";
    return -1;
}

bool IsAllUsersDefault() {
    return true;
}

void DefinePreInitializationVariables() {
    // Clears the variables defined by the compile check before these three are set.
    ClearVariables();
    constexpr std::string_view source = "Pre-Initialization";
    SetVariable("TARGETDIR", "", source);
    SetVariable("STARTMENU", EngineScript().Title, source);
    SetVariable("ALLUSERS", IsAllUsersDefault() ? "TRUE" : "FALSE", source);
}

void SetDateAndTimeVariables() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the local time into a buffer of the caller instead of a shared one.
    std::tm local{};
    ::localtime_r(&now, &local);
    SetVariable("DATE", ShortDateText(local), "Initialization");
    SetVariable("TIME", LongTimeText(local), "Initialization");
}

void DefinePredefinedVariables(const std::string& packagePath) {
    const ScriptTables& script = EngineScript();
    const StartupValues& startup = Startup();
    std::optional<std::string> owner;
    std::string organisation;
    try {
        bvs::reg::Registry registry;
        const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        // getText gives no value when the entry is missing.
        owner = registry.getText(bvs::reg::Root::HKLM, key, "RegisteredOwner");
        organisation =
            registry.getText(bvs::reg::Root::HKLM, key, "RegisteredOrganization").value_or("");
    } catch (const std::exception&) {
        // A registry that cannot be opened reads as missing values, as a failed read does.
    }
    // Windows always records an owner when it is installed; a machine whose registry holds none
    // is owned by its user.
    if (!owner) owner = bvs::machine::userName();
    // Names defined already, as after the bootstrap values, are assigned through SetVariable
    // instead of being defined twice.
    const std::pair<const char*, std::string> values[] = {
        {"QZEHLOGO", ""},
        {"SELECTED", "0"},
        {"WINDOWHANDLE", "0"},
        {"EXEFILE", EngineFolder + ExtractFileName(ModuleFileNameSafe())},
        {"EXEDIR", EngineFolder},
        {"PROGRESSTEXT", ""},
        {"PROGRESSMODE", ""},
        {"ABORT", "FALSE"},
        {"PROGRESS", "0"},
        {"LASTERROR", ""},
        {"LICENSE", "FALSE"},
        {"USERNAME", *owner},
        {"USERCOMPANY", organisation},
        {"COPYWEBLOCK", ""},
        {"REBOOTCOMPUTER", "FALSE"},
        {"RUNAPP", "TRUE"},
        {"WIZARD", "NEXT"},
        {"VERSION", script.Version},
        {"SILENT", SilentMode ? "TRUE" : "FALSE"},
        {"LOGGED", LogFileName},
        {"CMDLINE", startup.commandLineText},
        {"REBOOTNOW", "OK"},
        {"SFXPATH", ExtractFilePath(startup.selfExtractorPath)},
        {"SFXFILE", ExtractFileName(startup.selfExtractorPath)},
        {"GPOPATH", ExtractFilePath(startup.groupPolicyPath)},
        {"COMPLETE", "TRUE"},
        {"NEWLINE", "\r\n"},
        {"MINIMUM", "FALSE"},
        {"PERSONALIZED", "FALSE"},
        {"MODIFY", "TRUE"},
        {"REPAIR", "FALSE"},
        {"REMOVE", "FALSE"},
        {"ROOTDIR", EngineFolder},
        {"TITLE", script.Title},
        {"COMPANY", script.Publisher},
        {"ADVERTISE", "FALSE"},
    };
    for (const auto& [name, value] : values)
        SetVariable(name, value, "Initialization");
    SetDateAndTimeVariables();
    SetVariable("TEMPDIR", startup.tempFolder, "Initialization");
    SetVariable("SUPPORTDIR", SupportFolder, "Initialization");
    SetVariable("MSIFILE", packagePath, "Initialization");
    // LANGUAGE starts empty; languageAtStart fills it.
    SetVariable("LANGUAGE", "", "Initialization");
}

std::string ExpandCompilerVariables(std::string_view text) {
    // Uses the script's compiler variables as the name and value pairs.
    return ExpandCompilerVariables(text, EngineScript().CompilerVariables.lines());
}

std::string LocalizeArgument(std::string_view text, std::string_view key, int n) {
    const std::vector<std::string>& variables = EngineScript().CompilerVariables.lines();
    // The mode is the compiler variable LOCMODE; when it is not defined, the text stays
    // "#LOCMODE#" and matches neither mode name.
    const std::string mode = ExpandCompilerVariables("#LOCMODE#", variables);
    return LocalizeArgument(text, key, n, mode, ActiveTranslations, variables);
}

} // namespace kst
