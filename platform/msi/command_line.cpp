// The property command line. See command_line.h.
#include "msi/command_line.h"

#include <cctype>

namespace bvs::msi {
namespace {

// Only space, tab, CR and LF separate items; every other character, including a quote, belongs to
// a name or a value.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>>
parseCommandLine(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> items;
    size_t i = 0;
    while (true) {
        while (i < s.size() && blank(s[i]))
            ++i;
        if (i >= s.size()) break;
        const size_t nameStart = i;
        // A name stops at "=", a blank or a quote; if the stop is not "=" (or the line ends, or
        // the name is empty), the whole line fails, so "A B=1" is malformed at the blank after A.
        while (i < s.size() && s[i] != '=' && !blank(s[i]) && s[i] != '"')
            ++i;
        if (i >= s.size() || s[i] != '=' || i == nameStart) return std::nullopt;
        std::string name(s.substr(nameStart, i - nameStart));
        ++i;
        std::string value;
        // The value runs to the first blank outside quotes; quoted parts join the unquoted text
        // around them, so X=a" b"c gives the value "a bc".
        while (i < s.size() && !blank(s[i])) {
            if (s[i] != '"') {
                value += s[i++];
                continue;
            }
            ++i; // a quoted part: up to the next lone quote, "" standing for one quote
            while (true) {
                if (i >= s.size()) return std::nullopt;
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s[i++];
            }
        }
        items.emplace_back(std::move(name), std::move(value));
    }
    return items;
}

// Always quotes the value and doubles each quote: name N with value a"b gives N="a""b", which
// parseCommandLine reads back as a"b.
std::string commandLineItem(std::string_view name, std::string_view value) {
    std::string out(name);
    out += "=\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace bvs::msi
