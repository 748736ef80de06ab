// kstpack: builds a runnable setup from a script source and a support folder.
//
//   kstpack SCRIPT OUTPUT [--support FOLDER] [--engine KSTSTUB]
//
// writes OUTPUT (a copy of the engine with the compiled script appended behind its image),
// OUTPUT's base name + ".res" (a 7z archive of FOLDER's files) when --support is given, and
// copies kst.lib from the engine's folder beside OUTPUT. The engine defaults to the kststub
// beside kstpack. The package (base name + ".msi") is not made here. Never strip OUTPUT: the
// script lies behind the program image and strip would cut it off.
//
// Script source: plain text, one paragraph (lines between blank lines) per statement, and
// header paragraphs with the script's values. A line that begins with "#" is a comment.
//
//   product: {6F1D9C52-...}        product GUID (required)
//   state: {0A6C...}               state GUID, the revision of this build (required)
//   title: BVS                     title; also publisher:, contact:, help-link:, update-info:,
//                                  comments:, version:, language: (default English),
//                                  language-choice: (default FALSE), build-mode: (default 1)
//   plugin: NAME                   a plug-in statement name (repeatable)
//   compiler-variable: NAME=VALUE  (repeatable)
//   component-size: NAME=BYTES     (repeatable; default QZEH-PREDEF-COMPONENT=0)
//   media-password: BLOCK=STORED   a web media block's stored (scrambled) password
//   web-media-file: BLOCK|FILE|TARGET
//
//   statement: Display Dialog      starts a statement paragraph: its name
//   flag: C                        optional flag ("C" comments the statement out)
//   id: {GUID}                     optional; else derived from the product GUID and the index
//   package: 0000002A              optional package id (eight hexadecimal digits)
//   media: OFFLINE\                optional media block
//   | Welcome                      argument lines in order: the text after "| " ("|" alone is
//   |                              an empty argument); a statement without "|" lines has no
//                                  argument block
//
// Text after "key: " and "| " is taken exactly, blanks included. What the compiled form cannot
// carry is refused with the source line: a line break (CR) inside a line, a list item that is
// exactly "$" (an argument "$" is fine), an argument "$DOLLAR$" or "$WILD_DOLLAR$".
#include "engine/errors.h"
#include "engine/image_size.h"
#include "engine/script_block.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Statement {
    std::string name, flag, id, package, media;
    std::vector<std::string> arguments;
    bool hasArguments = false;
    int line = 0;
};

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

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

// A statement GUID derived from the product GUID and the statement index (FNV-1a, two seeds),
// so that the same source always compiles to the same block.
std::string derivedGuid(const std::string& product, int index) {
    auto fnv = [&](std::uint64_t h) {
        for (char c : product + "#" + std::to_string(index)) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ULL;
        }
        return h;
    };
    std::uint64_t a = fnv(14695981039346656037ULL), b = fnv(0x84222325CBF29CE4ULL);
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

class SourceReader {
  public:
    SourceReader(const std::string& file) : file_(file) {}

    kst::ScriptTables compile() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) throw SourceError(file_ + ": cannot open");
        std::vector<std::pair<int, std::string>> paragraph;
        std::string line;
        int no = 0;
        while (std::getline(in, line)) {
            ++no;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find('\r') != std::string::npos)
                fail(no, "a line break (CR) inside a line cannot be carried");
            if (line.empty()) {
                take(paragraph);
                continue;
            }
            if (line[0] == '#') continue;
            paragraph.emplace_back(no, line);
        }
        take(paragraph);
        return build();
    }

  private:
    [[noreturn]] void fail(int line, const std::string& msg) const {
        throw SourceError(file_ + ":" + std::to_string(line) + ": " + msg);
    }

    // Splits "key: value" (or "key:" for an empty value).
    bool keyValue(const std::string& line, std::string& key, std::string& value) const {
        size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        key = line.substr(0, colon);
        if (key.empty() || key.find_first_of(" |") != std::string::npos) return false;
        value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        return true;
    }

    void checkListItem(int line, const std::string& value, const char* what) const {
        if (value == "$")
            fail(line, std::string(what) + ": an item that is exactly \"$\" would end its list");
    }

    void take(std::vector<std::pair<int, std::string>>& paragraph) {
        if (paragraph.empty()) return;
        std::string key, value;
        if (keyValue(paragraph.front().second, key, value) && key == "statement")
            statement(paragraph);
        else
            header(paragraph);
        paragraph.clear();
    }

    void statement(const std::vector<std::pair<int, std::string>>& lines) {
        Statement s;
        s.line = lines.front().first;
        for (const auto& [no, text] : lines) {
            if (text[0] == '|') {
                std::string arg = text.substr(1);
                if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
                std::string upper = arg;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (upper == "$DOLLAR$" || upper == "$WILD_DOLLAR$")
                    fail(no,
                         "the argument \"" + arg + "\" cannot be carried: it reads back as \"$\"");
                s.arguments.push_back(arg);
                s.hasArguments = true;
                continue;
            }
            std::string key, value;
            if (!keyValue(text, key, value))
                fail(no, "expected \"key: value\" or an argument line \"| ...\"");
            if (key == "statement") {
                if (no != s.line)
                    fail(no, "a second \"statement:\" in one paragraph (separate statements by a "
                             "blank line)");
                if (value.empty()) fail(no, "a statement needs a name");
                checkListItem(no, value, "statement name");
                s.name = value;
            } else if (key == "flag") {
                checkListItem(no, value, "flag");
                s.flag = value;
            } else if (key == "id") {
                if (!isGuid(value))
                    fail(no, "the id must be a GUID in upper case with braces: " + value);
                s.id = value;
            } else if (key == "package") {
                if (value.size() != 8 || !std::all_of(value.begin(), value.end(), [](char c) {
                        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                    }))
                    fail(no, "a package id has eight hexadecimal digits: " + value);
                s.package = value;
            } else if (key == "media") {
                checkListItem(no, value, "media block");
                s.media = value;
            } else {
                fail(no, "unknown statement key \"" + key + "\"");
            }
        }
        statements_.push_back(std::move(s));
    }

    void pair(int no, const std::string& value, char sep, std::vector<std::string>& into,
              const char* what) {
        size_t at = value.find(sep);
        if (at == std::string::npos) fail(no, std::string(what) + " needs NAME" + sep + "VALUE");
        std::string name = trim(value.substr(0, at)), v = value.substr(at + 1);
        checkListItem(no, name, what);
        checkListItem(no, v, what);
        into.push_back(name);
        into.push_back(v);
    }

    void header(const std::vector<std::pair<int, std::string>>& lines) {
        for (const auto& [no, text] : lines) {
            std::string key, value;
            if (!keyValue(text, key, value)) fail(no, "expected \"key: value\"");
            std::string* single = nullptr;
            if (key == "product")
                single = &t_.ProductGuid;
            else if (key == "state")
                single = &t_.StateGuid;
            else if (key == "title")
                single = &t_.Title;
            else if (key == "publisher")
                single = &t_.Publisher;
            else if (key == "contact")
                single = &t_.Contact;
            else if (key == "help-link")
                single = &t_.HelpLink;
            else if (key == "update-info")
                single = &t_.UpdateInfoAddress;
            else if (key == "comments")
                single = &t_.Comments;
            else if (key == "version")
                single = &t_.Version;
            else if (key == "language")
                single = &t_.Language, haveLanguage_ = true;
            else if (key == "language-choice")
                single = &t_.LanguageChoice, haveChoice_ = true;
            if (single) {
                *single = value;
                continue;
            }
            if (key == "build-mode") {
                if (value != "1" && value != "2" && value != "3")
                    fail(no, "build-mode is 1, 2 or 3");
                t_.BuildMode = std::stoi(value);
            } else if (key == "plugin") {
                checkListItem(no, value, "plug-in name");
                t_.PluginNames.push_back(value);
            } else if (key == "compiler-variable") {
                std::vector<std::string> p;
                pair(no, value, '=', p, "compiler-variable");
                t_.CompilerVariables.Add(p[0]);
                t_.CompilerVariables.Add(p[1]);
            } else if (key == "component-size") {
                pair(no, value, '=', t_.ComponentSizes, "component-size");
                const std::string& size = t_.ComponentSizes.back();
                if (size.empty() || !std::all_of(size.begin(), size.end(), ::isdigit))
                    fail(no, "a component size is a decimal number of bytes");
            } else if (key == "media-password") {
                pair(no, value, '=', t_.MediaPasswords, "media-password");
            } else if (key == "web-media-file") {
                std::vector<std::string> parts;
                std::stringstream ss(value);
                std::string part;
                while (std::getline(ss, part, '|'))
                    parts.push_back(part);
                if (parts.size() != 3) fail(no, "web-media-file needs BLOCK|FILE|TARGET");
                for (const auto& p : parts) {
                    checkListItem(no, p, "web-media-file");
                    t_.WebMediaEntries.Add(p);
                }
            } else {
                fail(no, "unknown key \"" + key + "\"");
            }
        }
    }

    kst::ScriptTables build() {
        if (t_.ProductGuid.empty())
            throw SourceError(file_ + ": \"product:\" (the product GUID) is missing");
        if (t_.StateGuid.empty())
            throw SourceError(file_ + ": \"state:\" (the state GUID) is missing");
        if (t_.BuildMode == 0) t_.BuildMode = 1;
        if (!haveLanguage_) t_.Language = "English";
        if (!haveChoice_) t_.LanguageChoice = "FALSE";
        if (t_.ComponentSizes.empty()) t_.ComponentSizes = {"QZEH-PREDEF-COMPONENT", "0"};
        std::set<std::string> ids;
        for (size_t i = 0; i < statements_.size(); ++i) {
            Statement& s = statements_[i];
            if (s.id.empty()) s.id = derivedGuid(t_.ProductGuid, static_cast<int>(i));
            if (!ids.insert(s.id).second)
                throw SourceError(file_ + ":" + std::to_string(s.line) + ": the id " + s.id +
                                  " is used twice");
            t_.StatementNames.Add(s.name);
            t_.StatementIds.Add(s.id);
            t_.StatementFlags.Add(s.flag);
            t_.StatementMediaBlocks.Add(s.media);
            if (s.hasArguments) {
                t_.StatementArguments.Add(s.id);
                for (const auto& a : s.arguments)
                    t_.StatementArguments.Add(a);
            }
            if (!s.package.empty()) {
                t_.StatementIdMap.Add(s.package);
                t_.StatementIdMap.Add(std::to_string(i));
            }
        }
        return std::move(t_);
    }

    std::string file_;
    std::vector<Statement> statements_;
    kst::ScriptTables t_;
    bool haveLanguage_ = false, haveChoice_ = false;
};

// Writes the files of `folder` (recursively, names in order) into a 7z archive.
void buildSupportArchive(const fs::path& folder, const fs::path& out) {
    if (!fs::is_directory(folder)) throw SourceError(folder.string() + ": not a folder");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() || e.is_directory()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    fs::remove(out);
    if (archive_write_open_filename(a, out.c_str()) != ARCHIVE_OK) {
        std::string msg = archive_error_string(a) ? archive_error_string(a) : "cannot write";
        archive_write_free(a);
        throw SourceError(out.string() + ": " + msg);
    }
    for (const auto& p : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, fs::relative(p, folder).generic_string().c_str());
        const bool dir = fs::is_directory(p);
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, dir ? 0755 : 0644);
        std::string data;
        if (!dir) {
            std::ifstream in(p, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        }
        archive_write_header(a, e);
        if (!data.empty()) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    int rc = archive_write_close(a);
    archive_write_free(a);
    if (rc != ARCHIVE_OK) throw SourceError(out.string() + ": cannot finish the archive");
}

fs::path selfFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).parent_path()
                 : fs::current_path();
}

int usage() {
    std::cerr << "usage: kstpack SCRIPT OUTPUT [--support FOLDER] [--engine KSTSTUB]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string support, engine;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--support" || a == "--engine") && i + 1 < argc)
            (a == "--support" ? support : engine) = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return usage();
        else
            positional.push_back(a);
    }
    if (positional.size() != 2) return usage();
    try {
        kst::ScriptTables tables = SourceReader(positional[0]).compile();
        std::ostringstream block;
        kst::WriteScriptBlock(block, tables);

        const fs::path enginePath = engine.empty() ? selfFolder() / "kststub" : fs::path(engine);
        const fs::path out = positional[1];
        std::ifstream in(enginePath, std::ios::binary);
        if (!in) throw SourceError(enginePath.string() + ": cannot read the engine");
        std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::uint64_t imageSize = kst::ModuleImageSize(enginePath.string());
        if (imageSize == 0) throw SourceError(enginePath.string() + ": not an ELF program");
        image.resize(std::min<std::uint64_t>(image.size(), imageSize)); // drop an earlier script

        if (out.has_parent_path()) fs::create_directories(out.parent_path());
        {
            std::ofstream o(out, std::ios::binary | std::ios::trunc);
            o << image << block.str();
            if (!o.flush()) throw SourceError(out.string() + ": cannot write");
        }
        fs::permissions(out, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

        const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
        const fs::path lib = enginePath.parent_path() / "kst.lib";
        std::error_code ec;
        if (fs::exists(lib) && !fs::equivalent(lib.parent_path(), folder, ec))
            fs::copy_file(lib, folder / "kst.lib", fs::copy_options::overwrite_existing);
        if (!support.empty()) buildSupportArchive(support, folder / (out.stem().string() + ".res"));
        std::cout << out.string() << ": " << tables.StatementNames.Count() << " statements\n";
        return 0;
    } catch (const std::exception& ex) {
        std::cerr << "kstpack: " << ex.what() << "\n";
        return 1;
    }
}
