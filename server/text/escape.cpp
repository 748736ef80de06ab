// The escaping helpers of the page kit (see escape.h).
#include "text/escape.h"

#include <utility>

std::string escapeQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

namespace {

/// The replacement of one character of HTML text, or nothing when it stands as it is.
std::string_view htmlReplacement(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    // Line breaks as references keep an escaped text on one line, so it can also stand inside a
    // script string; the browser reads them as the same white space.
    case '\r':
        return "&#13;";
    case '\n':
        return "&#10;";
    default:
        return {};
    }
}

/// The replacement of the character at `i` of a script string and the bytes it stands for, or
/// nothing when it stands as it is.
std::pair<std::string_view, std::size_t> scriptReplacement(std::string_view text, std::size_t i) {
    switch (text[i]) {
    case '\\':
        return {"\\\\", 1};
    case '\'':
        return {"\\'", 1};
    case '"':
        return {"\\\"", 1};
    case '\r':
        return {"\\r", 1};
    case '\n':
        return {"\\n", 1};
    case '<':
        return {"\\x3C", 1};
    default:
        // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a script string in older engines.
        if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return {static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 3};
        return {{}, 0};
    }
}

} // namespace

// Both escapers copy the runs of characters that stand as they are in one piece each.

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view replacement = htmlReplacement(text[i]);
        if (replacement.empty()) continue;
        out.append(text, run, i - run).append(replacement);
        run = i + 1;
    }
    return out.append(text, run);
}

std::string escapeScript(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto [replacement, length] = scriptReplacement(text, i);
        if (length == 0) continue;
        out.append(text, run, i - run).append(replacement);
        i += length - 1;
        run = i + 1;
    }
    return out.append(text, run);
}

namespace {

void percentEncode(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

} // namespace

std::string encodeUrlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved)
            out += ch;
        else
            percentEncode(out, c);
    }
    return out;
}

std::string encodeAddress(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unsafe = c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\' ||
                            c == '<' || c == '>' || c == '`';
        if (unsafe)
            percentEncode(out, c);
        else
            out += ch;
    }
    return out;
}
