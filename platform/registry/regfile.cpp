// `.reg` text export and import ("Windows Registry Editor Version 5.00").
//
// Export writes UTF-8 text with CR LF line ends: plain strings as "name"="text" and DWORDs as
// dword:xxxxxxxx; every other type, and a string with a line break, as hex(N): bytes in the
// Windows layout (strings as UTF-16LE with their terminators). Import reads what export
// writes and what regedit writes (UTF-16LE with a byte-order mark, lines continued with '\',
// [-KEY] and "name"=- deletions).
#include "registry/registry.h"
#include "text/utf8.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace bvs::reg {
namespace {

// Converts UTF-8 to UTF-16LE bytes with no terminator. The lead byte tells how many continuation
// bytes follow, and a code point above U+FFFF becomes a surrogate pair. Example: U+1F600 (F0 9F 98
// 80) decodes to 0x1F600; minus 0x10000 that is 0xF600, so hi is 0xD83D and lo is 0xDE00, written
// as 3D D8 00 DE.
void appendUtf16(std::vector<uint8_t>& out, std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t cp = static_cast<unsigned char>(utf8[i]);
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        // Keeps only the payload bits of the lead byte: 0x1F after 110xxxxx, 0x0F after 1110xxxx,
        // 0x07 after 11110xxx.
        if (extra) cp &= (0x3F >> extra);
        ++i;
        // Stops at the end of the text, so a sequence cut short yields the bits read so far.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            uint16_t hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
            out.push_back(hi & 0xFF);
            out.push_back(hi >> 8);
            out.push_back(lo & 0xFF);
            out.push_back(lo >> 8);
        } else {
            out.push_back(cp & 0xFF);
            out.push_back((cp >> 8) & 0xFF);
        }
    }
}

using bvs::text::appendUtf8;

// UTF-16LE bytes to UTF-8 strings, split at NUL characters (a trailing part without NUL kept).
std::vector<std::string> fromUtf16(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    std::string cur;
    // `open` says whether cur holds characters that no NUL has ended yet. A final unterminated
    // part is still returned, while a NUL at the very end adds no extra empty part. Example: 61 00
    // 00 00 62 00 gives "a" and "b".
    bool open = false;
    // An odd final byte is ignored, since each unit needs two.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u = bytes[i] | (bytes[i + 1] << 8);
        // A high surrogate with two more bytes after it is joined with the next unit into one code
        // point, and the step then skips that unit.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t lo = bytes[i + 2] | (bytes[i + 3] << 8);
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (u == 0) {
            out.push_back(std::move(cur));
            cur.clear();
            open = false;
        } else {
            appendUtf8(cur, u);
            open = true;
        }
    }
    if (open) out.push_back(std::move(cur));
    return out;
}

// Wraps the text in double quotes and puts a backslash before each backslash and quote: a"b\c
// becomes "a\"b\\c". Line breaks are not escaped, which is why valueLine writes strings with line
// breaks as hex(1).
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes lowercase two-digit hex bytes separated by commas, with no trailing comma: {0x41, 0, 0}
// gives 41,00,00. The buffer holds the two digits and the terminator.
std::string hexList(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        if (i) out += ',';
        out += buf;
    }
    return out;
}

// Builds one value as a .reg line. The empty name is the key's default value and is written as @.
std::string valueLine(const Value& v) {
    std::string name = v.name.empty() ? "@" : quote(v.name);
    std::vector<uint8_t> bytes;
    switch (v.type) {
    case Type::Sz:
        // Only a string without CR or LF may take the quoted form; importReg splits its input into
        // lines and would cut such a string apart.
        if (v.text.find_first_of("\r\n") == std::string::npos) return name + "=" + quote(v.text);
        appendUtf16(bytes, v.text);
        // Adds the UTF-16 NUL terminator that the Windows layout stores with a string.
        bytes.insert(bytes.end(), {0, 0});
        return name + "=hex(1):" + hexList(bytes);
    case Type::Dword: {
        char buf[16];
        // Writes eight zero-padded hex digits: 255 gives dword:000000ff.
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v.number));
        return name + "=dword:" + buf;
    }
    case Type::ExpandSz:
        appendUtf16(bytes, v.text);
        bytes.insert(bytes.end(), {0, 0});
        return name + "=hex(2):" + hexList(bytes);
    case Type::MultiSz:
        for (const auto& s : v.strings) {
            appendUtf16(bytes, s);
            bytes.insert(bytes.end(), {0, 0});
        }
        // Each string already has its own terminator; this second NUL pair ends the list.
        // ["a","b"] gives 61,00,00,00,62,00,00,00,00,00.
        bytes.insert(bytes.end(), {0, 0});
        return name + "=hex(7):" + hexList(bytes);
    case Type::Qword:
        // The bytes are little-endian: 1 gives 01,00,00,00,00,00,00,00.
        for (int i = 0; i < 8; ++i) bytes.push_back((v.number >> (8 * i)) & 0xFF);
        return name + "=hex(b):" + hexList(bytes);
    case Type::Binary: return name + "=hex:" + hexList(v.bytes);
    case Type::None:
    default: return name + "=hex(0):" + hexList(v.bytes);
    }
}

// Writes the key's header, then its values in enumValues order, then a blank line. After that it
// writes every subkey depth-first, in the order enumKeys returns them.
void exportKey(Registry& reg, Root root, const std::string& sub, std::string& out) {
    out += "[" + rootName(root) + (sub.empty() ? "" : "\\" + sub) + "]\r\n";
    std::vector<Value> values;
    reg.enumValues(root, sub, values);
    for (const auto& v : values) out += valueLine(v) + "\r\n";
    out += "\r\n";
    std::vector<std::string> keys;
    reg.enumKeys(root, sub, keys);
    for (const auto& k : keys) exportKey(reg, root, sub.empty() ? k : sub + "\\" + k, out);
}

// Reads a quoted string starting at s[pos] == '"'; leaves pos after the closing quote.
std::string readQuoted(const std::string& s, size_t& pos, int lineNo) {
    std::string out;
    // Skips the opening quote.
    ++pos;
    while (pos < s.size() && s[pos] != '"') {
        if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
        out += s[pos++];
    }
    // Running off the end means no closing quote was found.
    if (pos >= s.size()) throw std::runtime_error("line " + std::to_string(lineNo) + ": unclosed quote");
    ++pos;
    return out;
}

// Parses comma-separated hex bytes. Spaces and tabs are skipped anywhere and empty fields add
// nothing. A field of more than two digits, or any other character, throws. Example: "41, 00,ff"
// gives {0x41, 0x00, 0xff}.
std::vector<uint8_t> parseHex(std::string_view s, int lineNo) {
    std::vector<uint8_t> out;
    std::string cur;
    auto flush = [&] {
        if (cur.empty()) return;
        if (cur.size() > 2) throw std::runtime_error("line " + std::to_string(lineNo) + ": bad hex byte");
        out.push_back(static_cast<uint8_t>(std::stoul(cur, nullptr, 16)));
        cur.clear();
    };
    for (char c : s) {
        if (c == ',') flush();
        else if (std::isxdigit(static_cast<unsigned char>(c))) cur += c;
        else if (c == ' ' || c == '\t') continue;
        else throw std::runtime_error("line " + std::to_string(lineNo) + ": bad hex data");
    }
    flush();
    return out;
}

// A number of one to eight hexadecimal digits and nothing else; nullopt for any other text.
std::optional<uint32_t> hexNumber(std::string_view text) {
    // Nine digits could pass 32 bits, so the length cap also keeps n from overflowing: ffffffff
    // gives 4294967295, and 100000000 gives nullopt.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t n = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        n = n * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return n;
}

// Turns the text after '=' into a Value. The text is one of four forms: a quoted string, dword:,
// hex: (binary), or hex(N): where N is a hexadecimal type number.
Value parseData(const std::string& data, int lineNo) {
    auto bad = [&] { return std::runtime_error("line " + std::to_string(lineNo) + ": bad value data"); };
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        return Value::sz(readQuoted(data, pos, lineNo));
    }
    if (data.rfind("dword:", 0) == 0) {
        const auto n = hexNumber(std::string_view(data).substr(6));
        if (!n) throw bad();
        return Value::dword(*n);
    }
    int type = -1;
    std::string rest;
    if (data.rfind("hex:", 0) == 0) {
        // Plain hex: is binary, type 3.
        type = 3;
        rest = data.substr(4);
    } else if (data.rfind("hex(", 0) == 0) {
        auto close = data.find("):");
        if (close == std::string::npos) throw bad();
        // The type number is hexadecimal, so hex(b) is 11, a QWORD.
        const auto kind = hexNumber(std::string_view(data).substr(4, close - 4));
        if (!kind) throw bad();
        type = static_cast<int>(*kind);
        rest = data.substr(close + 2);
    } else {
        throw bad();
    }
    auto bytes = parseHex(rest, lineNo);
    switch (type) {
    case 1:
    case 2: {
        // Keeps only the first NUL-terminated part, which drops the terminator that export writes.
        auto parts = fromUtf16(bytes);
        return Value::sz(parts.empty() ? "" : parts[0], type == 1 ? Type::Sz : Type::ExpandSz);
    }
    case 4: {
        uint32_t n = 0;
        // Reads at most four little-endian bytes. Fewer bytes fill only the low end, so 01,02
        // gives 0x0201.
        for (size_t i = 0; i < bytes.size() && i < 4; ++i) n |= uint32_t(bytes[i]) << (8 * i);
        return Value::dword(n);
    }
    case 7: {
        auto parts = fromUtf16(bytes);
        while (!parts.empty() && parts.back().empty()) parts.pop_back();
        return Value::multi(parts);
    }
    case 0xb: {
        uint64_t n = 0;
        for (size_t i = 0; i < bytes.size() && i < 8; ++i) n |= uint64_t(bytes[i]) << (8 * i);
        return Value::qword(n);
    }
    case 0: return Value::binary(bytes, Type::None);
    case 3: return Value::binary(bytes);
    default: throw bad();
    }
}

// The text as UTF-8: a UTF-16LE file (with its byte-order mark) is converted.
std::string asUtf8(std::string_view text) {
    // FF FE at the start marks UTF-16LE. The mark itself is skipped, and an odd last byte is
    // ignored.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE) {
        std::vector<uint8_t> bytes(text.begin() + 2, text.end());
        std::string out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            uint32_t u = bytes[i] | (bytes[i + 1] << 8);
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
                uint32_t lo = bytes[i + 2] | (bytes[i + 3] << 8);
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
            appendUtf8(out, u);
        }
        return out;
    }
    // Removes a UTF-8 byte-order mark; any other text passes through unchanged.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::string(text.substr(3));
    return std::string(text);
}

} // namespace

// The header is always written. A key that openKey does not find adds nothing after it.
std::string exportReg(Registry& reg, Root root, std::string_view subkey) {
    std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (reg.openKey(root, subkey) == ERROR_SUCCESS) exportKey(reg, root, std::string(subkey), out);
    return out;
}

// Applies the file to reg line by line, and each registry call commits on its own. Changes made
// before a line that throws are therefore kept.
void importReg(Registry& reg, std::string_view raw) {
    const std::string text = asUtf8(raw);
    // Gather logical lines: strip CR, join lines continued with a trailing backslash.
    std::vector<std::pair<int, std::string>> lines;
    {
        std::string cur;
        int startLine = 0, lineNo = 0;
        size_t pos = 0;
        bool continuing = false;
        // The <= lets a last line with no '\n' be read. Text that ends in '\n' gives a final empty
        // line, which the loop below skips.
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            ++lineNo;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (continuing) {
                // Drops the leading blanks of a continuation line, so an indented hex continuation
                // joins its bytes directly.
                size_t first = line.find_first_not_of(" \t");
                cur += first == std::string::npos ? "" : line.substr(first);
            } else {
                cur = line;
                startLine = lineNo;
            }
            continuing = !cur.empty() && cur.back() == '\\' && cur.find("=hex") != std::string::npos;
            if (continuing) cur.pop_back();
            else lines.emplace_back(startLine, cur);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
    }

    bool headerSeen = false;
    std::optional<KeyPath> key;
    for (const auto& [lineNo, line] : lines) {
        // Blank lines and ';' comments are skipped, also before the header.
        if (line.empty() || line[0] == ';') continue;
        if (!headerSeen) {
            // The first other line must be the version line; REGEDIT4 is accepted as a header as
            // well.
            if (line != "Windows Registry Editor Version 5.00" && line != "REGEDIT4")
                throw std::runtime_error("line " + std::to_string(lineNo) +
                                         ": not a registry file (no 'Windows Registry Editor Version 5.00' line)");
            headerSeen = true;
            continue;
        }
        if (line[0] == '[') {
            // The last ']' ends the name, so brackets inside the name are kept.
            auto close = line.rfind(']');
            if (close == std::string::npos)
                throw std::runtime_error("line " + std::to_string(lineNo) + ": unclosed key name");
            std::string name = line.substr(1, close - 1);
            bool del = !name.empty() && name[0] == '-';
            if (del) name.erase(0, 1);
            auto parsed = parseKey(name);
            if (!parsed)
                throw std::runtime_error("line " + std::to_string(lineNo) + ": unknown root in " + name);
            // [-KEY] deletes the key and everything below it, then leaves no current key, so any
            // value line before the next key line throws. The result is not checked, so a missing
            // key is no error.
            if (del) {
                reg.deleteTree(parsed->root, parsed->path);
                key.reset();
            } else {
                // A key line creates the key and any of its missing parents.
                reg.createKey(parsed->root, parsed->path);
                key = parsed;
            }
            continue;
        }
        if (!key) throw std::runtime_error("line " + std::to_string(lineNo) + ": value outside a key");
        std::string name;
        size_t pos = 0;
        // @ names the default value, which is stored with an empty name.
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] == '"') {
            name = readQuoted(line, pos, lineNo);
        } else {
            throw std::runtime_error("line " + std::to_string(lineNo) + ": expected a value name");
        }
        if (pos >= line.size() || line[pos] != '=')
            throw std::runtime_error("line " + std::to_string(lineNo) + ": expected '='");
        std::string data = line.substr(pos + 1);
        // "name"=- deletes the value. A missing value passes, since the result is not checked.
        if (data == "-") {
            reg.deleteValue(key->root, key->path, name);
            continue;
        }
        reg.setValue(key->root, key->path, name, parseData(data, lineNo));
    }
    // Reached when the text holds nothing but blank lines and comment lines.
    if (!headerSeen) throw std::runtime_error("line 1: not a registry file");
}

} // namespace bvs::reg
