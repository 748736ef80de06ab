// Script tables, the block reader and writer, argument lookups, the ELF image end and the
// hand-over to the script run. See uScriptExec.h.
#include "uScriptExec.h"

#include "EngineError.h"
#include "uFolderUtils.h"
#include "uUnicodeFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <istream>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kst {
namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127. Which letters change
// depends on the current C locale, and in the default "C" locale only ASCII letters change.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // The size test comes first, so texts of different lengths are rejected without lowering
    // either.
    return a.size() == b.size() && lowered(a) == lowered(b);
}

// Reads one line; a trailing CR (of a CR LF end) is dropped. False at the end of the input.
bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Reads lines up to a line that is exactly "$", which is consumed but not stored. At the end of
// the input, the list keeps whatever was read. A TextList goes through Add so that its case-free
// index stays current.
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

std::string readSingle(std::istream& in) {
    // The line starts empty, so at the end of the input the result is the empty text.
    std::string line;
    readLine(in, line);
    return line;
}

bool isDollarWord(std::string_view line) {
    // These words, in any case, stand for an argument that is exactly "$". A bare "$" would end
    // the list.
    return iequals(line, "$DOLLAR$") || iequals(line, "$WILD_DOLLAR$");
}

// Checks that `text` can stand on one line of the block.
void checkOneLine(std::string_view text, std::string_view item) {
    // Rejects both CR and LF, because either one inside an item would split it into extra lines
    // when the block is read back. The message quotes the text up to the first break.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw EngineError(std::string(item) +
                          ": a line break cannot be carried inside an item: \"" +
                          std::string(text.substr(0, text.find_first_of("\r\n"))) + "...\"");
}

void writeLine(std::ostream& out, std::string_view text, std::string_view item) {
    checkOneLine(text, item);
    // Each line ends in CR LF. readLine removes the CR again, so the texts round-trip.
    out << text << "\r\n";
}

void writeList(std::ostream& out, const std::vector<std::string>& lines, std::string_view item) {
    for (const auto& l : lines) {
        // An item of exactly "$" is refused, because readList would stop there and shift every
        // later part of the block.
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
    // try_emplace keeps only the first index of each text compared case-free. After Add("A") and
    // Add("a"), IndexOf("a") is 0.
    firstOf_.try_emplace(lowered(line), static_cast<int>(lines_.size()));
    lines_.push_back(std::move(line));
}

int TextList::IndexOf(std::string_view text) const {
    auto it = firstOf_.find(lowered(text));
    return it == firstOf_.end() ? -1 : it->second;
}

const std::string& TextList::At(int index) const {
    // Raises a failure for an out-of-range index instead of reading past the vector.
    if (index < 0 || index >= Count())
        throw EngineError("List index out of bounds (" + std::to_string(index) + ")", 0,
                          "TStringList");
    return lines_[static_cast<size_t>(index)];
}

void TextList::Set(int index, std::string line) {
    // Called only for its range check, so a bad index raises a failure before anything is written.
    At(index);
    lines_[static_cast<size_t>(index)] = std::move(line);
    // Rebuild the index: the replaced line may have been the first of its text.
    firstOf_.clear();
    for (int i = 0; i < Count(); ++i)
        firstOf_.try_emplace(lowered(lines_[static_cast<size_t>(i)]), i);
}

void TextList::Clear() {
    lines_.clear();
    firstOf_.clear();
}

// --- the engine's script --------------------------------------------------------------------

ScriptTables& EngineScript() {
    // A function-local static is created on the first call, and every caller shares that same set
    // of tables.
    static ScriptTables tables;
    return tables;
}

ArgumentListSet& ArgumentLists() {
    static ArgumentListSet lists;
    return lists;
}

// --- reading and writing the block ----------------------------------------------------------

void ReadScriptBlock(std::istream& in, ScriptTables& t) {
    // The order of reads must mirror WriteScriptBlock exactly. Each list ends at its "$" line, and
    // each single value takes one line.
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
        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        int value = 0;
        auto [p, ec] = std::from_chars(line.data() + i, line.data() + line.size(), value);
        // Leading blanks and tabs are skipped, and trailing text is ignored: " 3 x" gives 3. A
        // leading "+", no digits, or a value outside int range give 0.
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
    // The errno from the failed open is carried as the failure's number.
    if (!in) throw EngineError("Cannot open the script block " + hostPath, errno, "GlobalLists");
    ReadScriptBlock(in, tables);
}

void WriteScriptBlock(std::ostream& out, const ScriptTables& t) {
    writeList(out, t.StatementNames.lines(), "statement names");
    writeList(out, t.StatementIds.lines(), "statement GUIDs");
    // An argument of "$" is written as $DOLLAR$. A literal dollar word, in any case, is refused,
    // because it would read back as "$".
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
    // Written as plain decimal, which the reader parses back with std::from_chars.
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
    // The lists are searched in order, and null entries are skipped. The first list that holds the
    // id (case-free, first occurrence) gives the line n after it. At raises a failure if that line
    // is past the end, and the empty text comes back when no list holds the id.
    for (const TextList* list : lists) {
        if (!list) continue;
        int at = list->IndexOf(guid);
        if (at >= 0) return list->At(at + n);
    }
    return {};
}

std::string StatementPackageId(int statementIndex, bool startOfRunSweep) {
    const TextList& map = EngineScript().StatementIdMap;
    // The map holds a package id line followed by the statement index line. For ["pkgA", "7"],
    // statement 7 is found at 1 and gives "pkgA". A match at position 0 has no line before it and
    // counts as not found.
    int at = map.IndexOf(std::to_string(statementIndex));
    if (at > 0) return map.At(at - 1);
    // During the start-of-run sweep, a statement without a package gives the empty text. At any
    // other time it raises a failure.
    if (startOfRunSweep) return {};
    throw EngineError("Unable to obtain command headers. Please rebuild your project.", 0,
                      "StatementPackageId");
}

bool IsTrueText(std::string_view text) {
    // "true", "True" and "-1" are true. "1" and " -1" are false.
    return iequals(text, "TRUE") || text == "-1";
}

int ArgumentAsInteger(std::string_view text) {
    std::string_view s = text;
    // Only spaces are trimmed, not tabs. One leading "+" is dropped because std::from_chars does
    // not accept it. " +42 " gives 42, while "42abc", "" and "2147483648" raise a failure that
    // quotes the original text.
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

// Computes the largest end offset among the ELF header, the section header table, each section
// that has file content, the program header table, and each segment's file part. std::memcpy
// copies the headers out of the buffer regardless of alignment. For sections ending at 0x5000 with
// a table of 30 entries of 64 bytes at 0x5000, the end is 0x5780.
template <class Ehdr, class Shdr, class Phdr> std::uint64_t elfImageEnd(const std::string& data) {
    if (data.size() < sizeof(Ehdr)) return 0;
    Ehdr eh;
    std::memcpy(&eh, data.data(), sizeof eh);
    std::uint64_t end = eh.e_ehsize;
    auto within = [&](std::uint64_t off, std::uint64_t len) {
        // Compares the length with the bytes left after the offset, so the sum of the two cannot
        // overflow.
        return off <= data.size() && len <= data.size() - off;
    };
    // Section headers: the table itself, then every section that occupies the file.
    std::uint64_t shnum = eh.e_shnum;
    if (eh.e_shoff != 0 && eh.e_shentsize >= sizeof(Shdr)) {
        if (shnum == 0 && within(eh.e_shoff, sizeof(Shdr))) {
            Shdr first;
            std::memcpy(&first, data.data() + eh.e_shoff, sizeof first);
            shnum = first.sh_size; // extended numbering keeps the count in section 0
        }
        end = std::max<std::uint64_t>(end, eh.e_shoff + shnum * eh.e_shentsize);
        for (std::uint64_t i = 0; i < shnum; ++i) {
            std::uint64_t off = eh.e_shoff + i * eh.e_shentsize;
            // Stops at the first header that lies outside the read data. The table's end still
            // counts toward the result.
            if (!within(off, sizeof(Shdr))) break;
            Shdr sh;
            std::memcpy(&sh, data.data() + off, sizeof sh);
            // SHT_NOBITS sections take memory but no file bytes, so they do not extend the image.
            if (sh.sh_type != SHT_NOBITS)
                end = std::max<std::uint64_t>(end, std::uint64_t(sh.sh_offset) + sh.sh_size);
        }
    }
    if (eh.e_phoff != 0 && eh.e_phentsize >= sizeof(Phdr)) {
        end = std::max<std::uint64_t>(end, eh.e_phoff + std::uint64_t(eh.e_phnum) * eh.e_phentsize);
        for (std::uint64_t i = 0; i < eh.e_phnum; ++i) {
            std::uint64_t off = eh.e_phoff + i * eh.e_phentsize;
            if (!within(off, sizeof(Phdr))) break;
            Phdr ph;
            std::memcpy(&ph, data.data() + off, sizeof ph);
            // Uses the segment's size in the file, not its size in memory.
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
    if (!in) return 0;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Too short or wrong magic gives 0. An unknown class also gives 0, and ExtractModuleOverlay
    // treats 0 as having no overlay.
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
    // Nothing is extracted when the image size is unknown (0) or no bytes follow the image.
    if (imageSize == 0 || size <= imageSize) return false;
    in.seekg(static_cast<std::streamoff>(imageSize));
    // Exclusive create without following a link: a file or link that someone else planted
    // under the fixed name is never written through.
    int fd =
        ::open(targetHostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Because of O_EXCL, an existing target is never overwritten, and the call simply answers
    // false.
    if (fd < 0) return false;
    char buf[65536];
    bool ok = true;
    // The last read is short and sets failbit, but gcount still holds its bytes, so that chunk is
    // written before the loop ends.
    while (ok && in) {
        in.read(buf, sizeof buf);
        std::streamsize got = in.gcount();
        for (std::streamsize done = 0; done < got;) {
            ssize_t w = ::write(fd, buf + done, static_cast<size_t>(got - done));
            // A write interrupted by a signal is retried with the same remainder.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
    }
    // A failing close counts as a failed copy.
    if (::close(fd) != 0) ok = false;
    // A partial file is removed so that a later exclusive create under the same name can succeed.
    if (!ok) ::unlink(targetHostPath.c_str());
    return ok;
}

// --- the script run -------------------------------------------------------------------------

void ExecuteScript(const TextList& names, const TextList& ids, const TextList& flags,
                   const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
                   const std::string& packagePath) {
    WriteLogLine("    <Variables>");
    WriteLogLine("    </Variables>");
    WriteLogLine("    <CompileScript>");
    WriteLogLine("    </CompileScript>");
    WriteLogLine("    <BootStrap>");
    WriteLogLine("    </BootStrap>");
    // Nothing runs without a package (or a patch package of the same base name).
    std::string patch = ExtractFilePath(packagePath) + ExtractFileNameNoExt(packagePath) + ".msp";
    // The package check runs after the first three log sections. The remaining sections are
    // written only when the package exists or the .msp path built from its folder part and base
    // name exists.
    if ((packagePath.empty() || !FileExistsAnsi(packagePath)) && !FileExistsAnsi(patch)) return;
    WriteLogLine("    <qzeh>");
    WriteLogLine("    </qzeh>");
    WriteLogLine("    <ExitScript>");
    WriteLogLine("    </ExitScript>");
}

void RunScript(const TextList& names, const TextList& ids, const TextList& flags,
               const TextList& mediaBlocks, const ArgumentListSet& argumentLists,
               const std::string& packagePath) {
    // Forwards every argument unchanged to ExecuteScript.
    ExecuteScript(names, ids, flags, mediaBlocks, argumentLists, packagePath);
}

} // namespace kst
