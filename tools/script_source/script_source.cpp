// The script source reader. See script_source.h.
#include "script_source.h"

#include "machine/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>

namespace kst::source {
namespace {

// Strips blanks and tabs from both ends. It is used only on the name side of NAME=VALUE pairs, so
// values keep their blanks.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

// Accepts exactly 38 characters: braces at both ends, hyphens at offsets 9, 14, 19 and 24, and
// digits or upper-case A-F everywhere else. A lower-case hex digit is refused.
bool isGuid(const std::string& s) {
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        char c = s[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c)) ||
                   std::islower(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

using Lines = std::vector<std::pair<int, std::string>>;

// Builds one ScriptSource in s_ as paragraphs arrive, then validates and hands it over in
// finish(). Each Reader is meant for a single read().
class Reader {
  public:
    explicit Reader(const std::string& file) { s_.file = file; }

    ScriptSource read() {
        // A FIFO, a device or a folder under the source's name is refused unopened.
        std::istringstream in(bvs::machine::readRegularFile(s_.file));
        Lines paragraph;
        std::string line;
        int no = 0;
        while (std::getline(in, line)) {
            ++no;
            // Dropping one trailing CR lets CRLF files parse the same as LF files. Any CR still
            // left sits inside the line and is refused below.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find('\r') != std::string::npos)
                s_.fail(no, "a line break (CR) inside a line cannot be carried");
            // Only a truly empty line ends a paragraph. A line of blanks stays in the paragraph
            // and later fails as a malformed key line.
            if (line.empty()) {
                take(paragraph);
                continue;
            }
            // A comment line is skipped without ending the paragraph, so comments can sit between
            // a statement's lines.
            if (line[0] == '#') continue;
            paragraph.emplace_back(no, line);
        }
        // Flushes the last paragraph when the file does not end with a blank line. Line numbers
        // counted above are 1-based.
        take(paragraph);
        return finish();
    }

  private:
    // Splits "key: value" (or "key:" for an empty value).
    static bool keyValue(const std::string& line, std::string& key, std::string& value) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        key = line.substr(0, colon);
        // A key may not contain a blank or "|". This keeps argument lines such as "| a: b" and
        // indented text from parsing as keys.
        if (key.empty() || key.find_first_of(" |") != std::string::npos) return false;
        value = line.substr(colon + 1);
        // Only one blank after the colon is dropped. For example, "title:  X" yields " X", keeping
        // the second blank.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        return true;
    }

    // The compiled form ends a list at an item that is exactly "$", so such an item would cut the
    // list short.
    void checkListItem(int line, const std::string& value, const char* what) const {
        if (value == "$")
            s_.fail(line, std::string(what) + ": an item that is exactly \"$\" would end its list");
    }

    void take(Lines& paragraph) {
        if (paragraph.empty()) return;
        std::string key, value;
        // The paragraph's first line alone decides its kind. A paragraph that opens with an
        // argument line goes to header() and fails there.
        if (keyValue(paragraph.front().second, key, value) && key == "statement")
            statement(paragraph);
        else
            header(paragraph);
        paragraph.clear();
    }

    void statement(const Lines& lines) {
        Statement s;
        s.line = lines.front().first;
        for (const auto& [no, text] : lines) {
            // An argument line is any line starting with "|". A bare "|" gives one empty argument,
            // which differs from having no argument block at all.
            if (text[0] == '|') {
                std::string arg = text.substr(1);
                if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
                std::string upper = arg;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // The comparison is case-insensitive, so "$dollar$" is refused as well.
                if (upper == "$DOLLAR$" || upper == "$WILD_DOLLAR$")
                    s_.fail(no, "the argument \"" + arg +
                                    "\" cannot be carried: it reads back as \"$\"");
                s.arguments.push_back(arg);
                s.hasArguments = true;
                continue;
            }
            std::string key, value;
            if (!keyValue(text, key, value))
                s_.fail(no, "expected \"key: value\" or an argument line \"| ...\"");
            if (key == "statement") {
                // s.line is the paragraph's first line, which take() guarantees is the
                // "statement:" line. Any later "statement:" therefore has a different number.
                if (no != s.line)
                    s_.fail(no,
                            "a second \"statement:\" in one paragraph (separate statements by a "
                            "blank line)");
                if (value.empty()) s_.fail(no, "a statement needs a name");
                checkListItem(no, value, "statement name");
                s.name = value;
            } else if (key == "flag") {
                checkListItem(no, value, "flag");
                s.flag = value;
            } else if (key == "id") {
                if (!isGuid(value))
                    s_.fail(no, "the id must be a GUID in upper case with braces: " + value);
                s.id = value;
            } else if (key == "package") {
                if (value == "-") {
                    s.noPackage = true;
                    continue;
                }
                // Either case of hex digit is accepted here, unlike the upper-case-only id.
                // Repeated keys in a paragraph overwrite the earlier value.
                if (value.size() != 8 || !std::all_of(value.begin(), value.end(), [](char c) {
                        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                    }))
                    s_.fail(no, "a package id has eight hexadecimal digits: " + value);
                s.package = value;
            } else if (key == "media") {
                checkListItem(no, value, "media block");
                s.media = value;
            } else {
                s_.fail(no, "unknown statement key \"" + key + "\"");
            }
        }
        s_.statements.push_back(std::move(s));
    }

    // Splits at the first separator. The name is trimmed but the value is not, so "A = b=c" gives
    // "A" and " b=c".
    std::pair<std::string, std::string> pair(int no, const std::string& value, char sep,
                                             const char* what) {
        size_t at = value.find(sep);
        if (at == std::string::npos) s_.fail(no, std::string(what) + " needs NAME" + sep + "VALUE");
        std::string name = trim(value.substr(0, at)), v = value.substr(at + 1);
        checkListItem(no, name, what);
        checkListItem(no, v, what);
        return {name, v};
    }

    // Header keys may appear in any number of header paragraphs, before or between statements.
    // Single-valued keys keep their last value.
    void header(const Lines& lines) {
        for (const auto& [no, text] : lines) {
            std::string key, value;
            if (!keyValue(text, key, value)) s_.fail(no, "expected \"key: value\"");
            std::string* single = nullptr;
            if (key == "product")
                single = &s_.product;
            else if (key == "state")
                single = &s_.state;
            else if (key == "title")
                single = &s_.title;
            else if (key == "publisher")
                single = &s_.publisher;
            else if (key == "contact")
                single = &s_.contact;
            else if (key == "help-link")
                single = &s_.helpLink;
            else if (key == "update-info")
                single = &s_.updateInfo;
            else if (key == "comments")
                single = &s_.comments;
            else if (key == "version")
                single = &s_.version;
            else if (key == "language")
                single = &s_.language;
            else if (key == "language-choice")
                single = &s_.languageChoice;
            if (single) {
                *single = value;
                continue;
            }
            if (key == "build-mode") {
                // Only the exact texts "1", "2" or "3" pass, so the stoi below cannot throw.
                if (value != "1" && value != "2" && value != "3")
                    s_.fail(no, "build-mode is 1, 2 or 3");
                s_.buildMode = std::stoi(value);
            } else if (key == "plugin") {
                checkListItem(no, value, "plug-in name");
                s_.plugins.push_back(value);
            } else if (key == "compiler-variable") {
                s_.compilerVariables.push_back(pair(no, value, '=', "compiler-variable"));
            } else if (key == "component-size") {
                s_.componentSizes.push_back(pair(no, value, '=', "component-size"));
                const std::string& size = s_.componentSizes.back().second;
                // The pair is already stored when this check runs, but fail() throws, so nothing
                // continues with the bad value.
                if (size.empty() || !std::all_of(size.begin(), size.end(), ::isdigit))
                    s_.fail(no, "a component size is a decimal number of bytes");
            } else if (key == "media-password") {
                s_.mediaPasswords.push_back(pair(no, value, '=', "media-password"));
            } else if (key == "web-media-file") {
                std::vector<std::string> parts;
                std::stringstream ss(value);
                std::string part;
                // getline drops a trailing empty field. "A|B|" gives two parts and is refused,
                // while "A||C" gives three parts with an empty FILE.
                while (std::getline(ss, part, '|'))
                    parts.push_back(part);
                if (parts.size() != 3) s_.fail(no, "web-media-file needs BLOCK|FILE|TARGET");
                for (const auto& p : parts)
                    checkListItem(no, p, "web-media-file");
                s_.webMediaFiles.push_back({parts[0], parts[1], parts[2]});
            } else if (key == "row") {
                s_.rows.push_back({value, no});
            } else {
                s_.fail(no, "unknown key \"" + key + "\"");
            }
        }
    }

    // product and state are only checked for being present, not for GUID form. These errors carry
    // no line because the key may be absent entirely.
    ScriptSource finish() {
        if (s_.product.empty())
            throw SourceError(s_.file + ": \"product:\" (the product GUID) is missing");
        if (s_.state.empty())
            throw SourceError(s_.file + ": \"state:\" (the state GUID) is missing");
        // Stands in when the source names no component size, matching the default the header
        // comment describes.
        if (s_.componentSizes.empty()) s_.componentSizes = {{"QZEH-PREDEF-COMPONENT", "0"}};
        std::set<std::string> ids;
        for (size_t i = 0; i < s_.statements.size(); ++i) {
            Statement& st = s_.statements[i];
            // The index is the statement's position among all statements, commented-out ones
            // included. Inserting a statement therefore shifts the derived ids of every later one
            // that has no explicit id.
            if (st.id.empty()) st.id = derivedGuid(s_.product, static_cast<int>(i));
            // Catches a repeated given id as well as a given id that equals a derived one.
            if (!ids.insert(st.id).second) s_.fail(st.line, "the id " + st.id + " is used twice");
        }
        return std::move(s_);
    }

    ScriptSource s_;
};

} // namespace

// fail() is [[noreturn]], so every caller above can rely on it never returning.
void ScriptSource::fail(int line, const std::string& message) const {
    throw SourceError(file + ":" + std::to_string(line) + ": " + message);
}

ScriptSource readScriptSource(const std::string& file) {
    return Reader(file).read();
}

// Hashes seed + "#" + index; for seed "P" and index 3 the text is "P#3". The same text is hashed
// twice from two different starting values, giving 128 bits.
std::string derivedGuid(const std::string& seed, int index) {
    auto fnv = [&](std::uint64_t h) {
        for (char c : seed + "#" + std::to_string(index)) {
            h ^= static_cast<unsigned char>(c);
            // This is the 64-bit FNV prime. Each byte is XORed in before the multiply, which is
            // the FNV-1a order.
            h *= 1099511628211ULL;
        }
        return h;
    };
    std::uint64_t a = fnv(14695981039346656037ULL), b = fnv(0x84222325CBF29CE4ULL);
    char buf[40];
    // Word a fills the first three groups (32, 16 and 16 bits). The top 16 bits of b fill the
    // fourth group and its low 48 bits the last twelve digits. %X makes the result upper case, so
    // it passes isGuid, and 38 characters plus the terminator fit in buf.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

} // namespace kst::source
