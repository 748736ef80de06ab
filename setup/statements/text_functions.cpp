// The computing core of the variable and text statements (see text_functions.h).
#include "statements/text_functions.h"

#include "system/file_system.h"
#include "text/code_page.h"

#include "machine/machine.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// The process environment as a null-terminated array of "NAME=VALUE" entries, walked by
// findEnvironment and environmentBlock.
extern char** environ;

namespace fs = std::filesystem;

namespace kst {
namespace {

// Strips every code point at or below the space (blanks and control characters) from both ends,
// e.g. U"\t ab \n" gives U"ab"; an all-blank text gives an empty one.
std::u32string trimCps(std::u32string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= U' ')
        ++b;
    while (e > b && s[e - 1] <= U' ')
        --e;
    return std::u32string(s.substr(b, e - b));
}

// Characters `count` from the 1-based position `start`, as the text functions of the engine
// count them: a start below 1 counts as 1, a count below 1 gives nothing.
std::u32string copyCps(const std::u32string& s, int64_t start, int64_t count) {
    if (start < 1) start = 1;
    if (count < 1 || start > int64_t(s.size())) return {};
    // substr stops at the end of the text, so a count that runs past it is cut short: "abcde" from
    // 4 for 10 gives "de".
    return s.substr(size_t(start - 1), size_t(count));
}

// Adds a backslash unless the text already ends in either separator; an empty text stays empty, so
// a path without a drive gives "" in "Extract Path" 5.
std::string withBackslash(std::string s) {
    if (!s.empty() && s.back() != '\\' && s.back() != '/') s += '\\';
    return s;
}

// Removes at most one trailing separator.
std::string withoutBackslash(std::string s) {
    if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    return s;
}

// "C:\x" gives "C:"; "\\srv\data\x.txt" gives "\\srv\data", everything before the backslash that
// follows the share; "\\srv" alone comes back whole; any other path gives "".
std::string drivePart(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // \\server\share
        size_t server = path.find('\\', 2);
        if (server == std::string_view::npos) return std::string(path);
        size_t share = path.find('\\', server + 1);
        return std::string(path.substr(0, share == std::string_view::npos ? path.size() : share));
    }
    return {};
}

// Tries the exact name through getenv first, then scans the environment for a name that differs
// only in case, and returns a pointer to the text after '='.
const char* findEnvironment(std::string_view name) {
    std::string n(name);
    if (const char* v = std::getenv(n.c_str())) return v;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        // Entries whose name length differs are skipped before the case comparison.
        if (eq == std::string_view::npos || eq != name.size()) continue;
        if (ansiUpperCase(entry.substr(0, eq)) == ansiUpperCase(name)) return *e + eq + 1;
    }
    return nullptr;
}

} // namespace

ParsedText parseString(std::string_view text, std::string_view pattern, int mode, bool trim,
                       bool ignoreCase) {
    const std::u32string t = toCodePoints(text);
    const std::u32string p = toCodePoints(pattern);
    const std::u32string st = ignoreCase ? lowerCps(t) : t;
    const std::u32string sp = ignoreCase ? lowerCps(p) : p;
    // Lengths and positions count code points, not UTF-8 bytes.
    const int64_t len = int64_t(t.size());
    int64_t s = 0, k = 0, a = 0;
    bool zeroCount = false;
    switch (mode) {
    case 0: {
        size_t at = sp.empty() ? std::u32string::npos : st.find(sp);
        // Mode 0 example: "ab=cd" split by "=" finds index 2, so s = 3, k = 1, left = characters
        // 1..2 "ab", right = from 4 "cd". A missing or empty separator sets s past the end, so
        // left is the whole text and right is empty.
        s = at == std::u32string::npos ? len + 1 : int64_t(at) + 1;
        k = int64_t(sp.size());
        a = 1;
        break;
    }
    case 1: {
        size_t at = sp.empty() ? std::u32string::npos : st.rfind(sp);
        // Mode 1 with no match puts s at 1 with k = 0, so left is empty and right is the whole
        // text, the reverse of mode 0.
        if (at == std::u32string::npos)
            s = 1, k = 0;
        else
            s = int64_t(at) + 1, k = int64_t(sp.size());
        a = 1;
        break;
    }
    case 2:
    case 3:
        // The count is read from the pattern as given; a stays 0 here, so left takes s characters
        // and right starts right after them.
        if (auto n = parseInt32(pattern)) {
            // Mode 3 counts from the end: "abcdef" with 2 gives s = 4, left "abcd", right "ef". A
            // count above the length makes s negative, which leaves left empty and right whole.
            s = mode == 2 ? int64_t(*n) : len - *n;
            k = 1;
            // A count of 0 in mode 2 leaves the left part empty and gives the whole text right.
            zeroCount = mode == 2 && *n == 0;
        }
        break;
    default:
        break;
    }
    ParsedText out;
    if (zeroCount) {
        out.right = text;
    } else if (s != 0) {
        std::u32string left = copyCps(t, 1, s - a);
        std::u32string right = copyCps(t, s + k, len);
        // Trimming here works on code points; the zero-count path below trims the UTF-8 text
        // instead.
        if (trim) left = trimCps(left), right = trimCps(right);
        out.left = fromCodePoints(left);
        out.right = fromCodePoints(right);
        return out;
    }
    if (trim) out.left = trimControls(out.left), out.right = trimControls(out.right);
    return out;
}

std::string replaceString(std::string_view source, std::string_view find,
                          std::string_view replacement, bool ignoreCase, bool all) {
    // Nothing to find, or a source shorter in bytes than the search text, returns the source
    // unchanged.
    if (source.empty() || find.empty() || source.size() < find.size()) return std::string(source);
    const std::u32string src = toCodePoints(source);
    const std::u32string what = toCodePoints(find);
    const std::u32string hay = ignoreCase ? upperCps(src) : src;
    const std::u32string needle = ignoreCase ? upperCps(what) : what;
    const std::u32string with = toCodePoints(replacement);
    std::u32string out;
    size_t pos = 0;
    // Matches are found in the upper-cased copy but text is copied from src at the same positions,
    // so text outside the matches keeps its case.
    for (size_t hit; (hit = hay.find(needle, pos)) != std::u32string::npos;) {
        out.append(src, pos, hit - pos);
        out.append(with);
        // The search resumes after the whole match, so "aaaa" with "aa" replaced everywhere has
        // two matches, not three.
        pos = hit + needle.size();
        if (!all) break;
    }
    out.append(src, pos, std::u32string::npos);
    return fromCodePoints(out);
}

std::string extractPathPart(std::string_view path, int part) {
    switch (part) {
    case 0:
        return ExtractFileName(path);
    case 1:
        return ExtractFileNameNoExt(path);
    case 2:
        return ExtractFileExtNoDot(path);
    case 3:
        return withBackslash(ExtractFilePath(path));
    case 4:
        // Dropping the folder's trailing separator makes the second ExtractFilePath step up one
        // more level, giving the parent folder.
        return withBackslash(ExtractFilePath(withoutBackslash(ExtractFilePath(path))));
    case 5:
        return withBackslash(drivePart(path));
    // Each pair of backslashes becomes one, so a run of n becomes ceil(n/2): three give two.
    case 6: {
        std::string out;
        for (size_t i = 0; i < path.size(); ++i) {
            out += path[i];
            if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
        }
        return out;
    }
    default:
        return std::string(path);
    }
}

std::string longPathForm(std::string_view path) {
    std::string written;
    for (char c : path)
        if (c != '"') written += c;
    // Only one trailing backslash is removed; "C:\a\\" keeps one.
    if (!written.empty() && written.back() == '\\') written.pop_back();
    std::error_code ec;
    // A path whose last part does not exist stays as written, with everything before it.
    if (written.empty() || written.front() == '/' || !fs::exists(toHostPath(written), ec))
        return written;
    // Every level exists: spell each as the file system does. The first level (a drive such
    // as C:, or the start of a relative path) stays as written when it is its own folder.
    std::string out;
    size_t pos = 0;
    // Walks the path one level at a time; prefix is the written path up to and including the
    // current level.
    while (pos <= written.size()) {
        size_t next = written.find('\\', pos);
        if (next == std::string::npos) next = written.size();
        std::string level = written.substr(pos, next - pos);
        std::string prefix = written.substr(0, next);
        // Empty levels (doubled or leading backslashes), dot levels and drive letters are copied
        // as written.
        if (pos == 0 || level.empty() || level == "." || level == ".." ||
            (level.size() == 2 && level[1] == ':')) {
            out += level;
        } else {
            fs::path host = toHostPath(prefix);
            // The spelling is the last part of the mapped host path; a level that is not found
            // there stays as written.
            out += fs::exists(host, ec) ? host.filename().string() : level;
        }
        // Stopping at the last level keeps a separator from being added after it.
        if (next == written.size()) break;
        out += '\\';
        pos = next + 1;
    }
    return out;
}

std::string Mathematics::compute(std::string_view operandA, std::string_view operandB,
                                 std::string_view operation) {
    auto op = parseInt32(operation);
    if (!op) return {};
    const int o = *op;
    int64_t a = 0, b = 0;
    // Operation 11 reads operandA as text, so it is not parsed as a number.
    if (o != 11) {
        auto v = parseInt32(operandA);
        if (!v) return {};
        a = *v;
    }
    // operandB is parsed only for the two-operand operations 0 to 9, for 13, and for negative
    // numbers, which fall to the default; any other operation ignores it.
    if ((o >= 0 && o <= 9) || o == 13 || o < 0) {
        auto v = parseInt32(operandB);
        if (!v) return {};
        b = *v;
    }
    // Shift counts outside 0..63 shift every bit out.
    auto shiftable = [&] { return b >= 0 && b <= 63; };
    int64_t r = 0;
    std::string text;
    bool isText = false;
    switch (o) {
    case 0:
        // Operands are 32-bit but results 64-bit, so sums and products cannot overflow: even
        // 2147483647 * 2147483647 fits.
        r = a + b;
        break;
    case 1:
        r = a - b;
        break;
    case 2:
        r = a * b;
        break;
    case 3:
        if (b == 0) return {};
        r = a / b;
        break;
    case 4:
        if (b == 0) return {};
        r = a % b;
        break;
    case 5:
        r = a & b;
        break;
    case 6:
        r = a | b;
        break;
    case 7:
        r = a ^ b;
        break;
    case 8:
        // Shifting through uint64_t keeps negative operands defined: -1 << 63 gives the lowest
        // int64 value.
        r = shiftable() ? int64_t(uint64_t(a) << b) : 0;
        break;
    case 9:
        // The right shift is logical: -1 >> 60 gives 15, not -1.
        r = shiftable() ? int64_t(uint64_t(a) >> b) : 0;
        break;
    case 10:
        r = ~a;
        break;
    case 11: {
        std::u32string cps = toCodePoints(operandA);
        if (cps.empty()) return {};
        r = toCodePage(cps.front());
        break;
    }
    case 12:
        // Brings any value into 0..255, e.g. -1 gives 255 and 300 gives 44.
        r = ((a % 256) + 256) % 256;
        text = fromCodePoints(std::u32string(1, fromCodePage(unsigned(r))));
        isText = true;
        break;
    case 13:
        multiplier_ = int32_t(a);
        increment_ = int32_t(b);
        r = a + b;
        break;
    case 14:
        state_ = int32_t(a);
        r = a;
        break;
    case 15: {
        // The generator moves on before the division, also when the divisor is 0.
        int32_t x = int32_t(uint32_t(multiplier_) * uint32_t(state_) + uint32_t(increment_));
        state_ = x % 32767;
        if (a == 0) return {};
        r = int64_t(x) % a;
        break;
    }
    default:
        // An unknown operation returns the previous result again; early returns above leave last_
        // unchanged.
        r = last_;
        break;
    }
    // Operation 12 also records its code 0..255 here, though it returns the character.
    last_ = r;
    return isText ? text : std::to_string(r);
}

std::vector<std::string> splitTextLines(std::string_view content) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        // CR LF, a single LF and a single CR each end one line, so "a\r\n\r\nb" gives "a", "",
        // "b"; empty content gives no lines.
        size_t brk = content.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            lines.emplace_back(content.substr(pos));
            break;
        }
        lines.emplace_back(content.substr(pos, brk - pos));
        pos = brk + ((content[brk] == '\r' && brk + 1 < content.size() && content[brk + 1] == '\n')
                         ? 2
                         : 1);
    }
    return lines;
}

bool readWholeFile(const std::string& path, std::string& content) {
    // Binary mode keeps CR bytes, so splitTextLines sees the breaks as they are in the file.
    std::ifstream in(toHostPath(path), std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Hitting the end while reading sets only eofbit and failbit, so just a real read error counts
    // as failure.
    return !in.bad();
}

std::string writeTextFileLine(const std::string& path, std::string_view line, bool atTop) {
    const fs::path host = toHostPath(path);
    std::error_code ec;
    std::vector<std::string> lines;
    if (fs::exists(host, ec)) {
        std::string content;
        if (fs::is_directory(host, ec) || !readWholeFile(path, content))
            throw std::runtime_error("Unable to read the file " + path);
        lines = splitTextLines(content);
    }
    if (atTop)
        lines.insert(lines.begin(), std::string(line));
    else
        lines.emplace_back(line);
    // Clear the read-only state the way the attribute reset does on Windows.
    fs::permissions(host, fs::perms::owner_write, fs::perm_options::add, ec);
    // trunc creates the file or empties it; all lines are written anew.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    if (!out) {
        // errno is saved before the file system calls below can change it.
        const int error = errno;
        if (!fs::is_directory(host.parent_path(), ec)) return "its folder does not exist";
        return std::string("it cannot be written: ") + std::strerror(error);
    }
    for (const auto& l : lines)
        out << l << "\r\n";
    // Closing flushes the buffer, so checking afterwards catches write errors that surfaced only
    // then.
    out.close();
    if (!out) return "it cannot be written";
    return {};
}

bool TextFileReader::open(const std::string& path) {
    close();
    file_.open(toHostPath(path), std::ios::binary);
    std::error_code ec;
    // A directory can open as a stream on some platforms, so it is refused here; clear() resets
    // the failure state so the next open starts fresh.
    if (!file_ || fs::is_directory(toHostPath(path), ec)) {
        file_.close();
        file_.clear();
        return false;
    }
    // The name is set only on success; the close() above has already emptied it.
    name_ = path;
    return true;
}

void TextFileReader::close() {
    if (file_.is_open()) file_.close();
    file_.clear();
    name_.clear();
}

bool TextFileReader::atEnd() {
    // A closed reader counts as at its end; peek does not consume the character.
    return !file_.is_open() || file_.peek() == std::char_traits<char>::eof();
}

std::string TextFileReader::readLine() {
    std::string line;
    // On a closed file or at the end, get returns eof at once and the line comes back empty.
    for (int c; (c = file_.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') break;
        if (c == '\r') {
            if (file_.peek() == '\n') file_.get();
            break;
        }
        line += char(c);
    }
    return line;
}

std::string expandEnvironmentStrings(std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        if (open == std::string_view::npos) break;
        size_t close = text.find('%', open + 1);
        // A '%' without a closing one is copied with the rest of the text.
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        std::string_view name = text.substr(open + 1, close - open - 1);
        // An empty name ("%%") is never looked up, so "%%" comes back as "%%".
        const char* value = name.empty() ? nullptr : findEnvironment(name);
        if (value) {
            out += value;
            pos = close + 1;
        } else {
            // Keep the unknown reference; its closing sign may open the next one.
            out += '%';
            out.append(name);
            // Example: "%A%B%" with only B set keeps "%A", then reads from the second '%' and
            // expands "%B%".
            pos = close;
        }
    }
    out.append(text.substr(pos));
    return out;
}

std::string environmentBlock() {
    std::string out;
    for (char** e = environ; e && *e; ++e) {
        // Entries keep the environment's order; an empty environment gives an empty text.
        if (!out.empty()) out += "$NEWLINE$";
        out += *e;
    }
    return out;
}

std::string createTempFile(std::string_view folder) {
    std::string base(folder);
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    std::random_device rd;
    // Names start at a random 16-bit number and wrap around, trying at most 65536.
    unsigned start = rd() & 0xFFFF;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned i = 0; i < 0x10000; ++i) {
        unsigned unique = (start + i) & 0xFFFF;
        // 0 would give no digits at all ("kst.tmp"), so it is skipped. Digits carry no leading
        // zeros: 0x1A3 gives "kst1A3.tmp".
        if (unique == 0) continue;
        std::string digits;
        for (unsigned u = unique; u; u >>= 4)
            digits.insert(digits.begin(), hex[u & 0xF]);
        std::string name = base + "kst" + digits + ".tmp";
        int fd = ::open(toHostPath(name).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Any error other than a taken name ends the search and throws.
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("Unable to create a temporary file in " + std::string(folder));
}

std::string readIniValue(std::string_view file, std::string_view section, std::string_view key) {
    if (section.empty() || key.empty()) return {};
    std::string path(file);
    // A name without any separator is looked for in the Windows folder.
    if (path.find_first_of("\\/") == std::string::npos)
        path = withBackslash(bvs::machine::knownFolder(bvs::machine::KnownFolder::Windows)) + path;
    std::string content;
    if (!readWholeFile(path, content)) return {};
    const std::string wantSection = ansiUpperCase(trimControls(section));
    const std::string wantKey = ansiUpperCase(trimControls(key));
    bool inSection = false;
    for (const auto& raw : splitTextLines(content)) {
        std::string line = trimControls(raw);
        if (!line.empty() && line.front() == '[') {
            size_t end = line.find(']');
            // A header without ']' takes the rest of the line as its name.
            std::string name = trimControls(
                line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
            // Only the first section of a name is read.
            if (inSection) return {};
            inSection = ansiUpperCase(name) == wantSection;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        // Lines without '=' or with another key are skipped; the first matching key wins.
        if (eq == std::string::npos || ansiUpperCase(trimControls(line.substr(0, eq))) != wantKey)
            continue;
        std::string value = trimControls(line.substr(eq + 1));
        // Quotes are removed only when the same kind encloses both ends: 'x' gives x, while "x'
        // stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::u32string cps = toCodePoints(value);
        // Cut to 259 code points, not bytes.
        if (cps.size() > 259) cps.resize(259);
        return fromCodePoints(cps);
    }
    return {};
}

} // namespace kst
