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

/// The character references of the control characters 0 to 31 and 127 (the one of 127 last).
/// Line breaks as references keep an escaped text on one line, so it can also stand inside a
/// script string; the browser reads them as the same white space. NUL, which HTML cannot
/// carry, is shown as the replacement character a browser shows for it.
constexpr std::string_view kControlReferences[33] = {
    "&#65533;", "&#1;",  "&#2;",  "&#3;",  "&#4;",  "&#5;",  "&#6;",  "&#7;",  "&#8;",
    "&#9;",     "&#10;", "&#11;", "&#12;", "&#13;", "&#14;", "&#15;", "&#16;", "&#17;",
    "&#18;",    "&#19;", "&#20;", "&#21;", "&#22;", "&#23;", "&#24;", "&#25;", "&#26;",
    "&#27;",    "&#28;", "&#29;", "&#30;", "&#31;", "&#127;"};

/// The script escapes of the control characters 0 to 31 and 127 (the one of 127 last).
constexpr std::string_view kScriptControls[33] = {
    "\\x00", "\\x01", "\\x02", "\\x03", "\\x04", "\\x05", "\\x06", "\\x07", "\\x08",
    "\\x09", "\\n",   "\\x0B", "\\x0C", "\\r",   "\\x0E", "\\x0F", "\\x10", "\\x11",
    "\\x12", "\\x13", "\\x14", "\\x15", "\\x16", "\\x17", "\\x18", "\\x19", "\\x1A",
    "\\x1B", "\\x1C", "\\x1D", "\\x1E", "\\x1F", "\\x7F"};

/// The place in kControlReferences and kScriptControls of a control character that no escaped
/// text holds raw, or -1 for any other character. Control characters (a text may carry them
/// from an escape in a request, or from another program's rows) never stand raw in a page; a
/// tab stands as the white space it is.
int controlIndex(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 0x7F) return 32;
    if (code < 0x20 && c != '\t') return code;
    return -1;
}

/// The replacement of one character of HTML text, or nothing when it stands as it is.
std::string_view htmlReplacement(char c) {
    if (const int control = controlIndex(c); control >= 0) return kControlReferences[control];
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
    default:
        return {};
    }
}

/// The replacement of the character at `i` of a script string and the bytes it stands for, or
/// nothing when it stands as it is.
std::pair<std::string_view, std::size_t> scriptReplacement(std::string_view text, std::size_t i) {
    if (const int control = controlIndex(text[i]); control >= 0)
        return {kScriptControls[control], 1};
    switch (text[i]) {
    case '\\':
        return {"\\\\", 1};
    case '\'':
        return {"\\'", 1};
    case '"':
        return {"\\\"", 1};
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
