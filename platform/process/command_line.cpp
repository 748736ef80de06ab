// Windows command-line splitting and quoting. See command_line.h.
#include "process/command_line.h"

namespace bvs::process {
namespace {

// Only space and tab count as separators, so a newline or other control character stays inside an
// argument.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// A blank ends an argument only outside quoting, and quotes never end one: a"b c"d yields the
// single argument ab cd, and "" yields an empty argument that is still pushed.
std::vector<std::string> splitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = s.size();
    for (;;) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(s[i]))) {
            const char c = s[i];
            if (c == '\\') {
                size_t k = 0;
                while (i < n && s[i] == '\\')
                    ++k, ++i;
                // A run of backslashes counts only before a double quote: three backslashes then a
                // quote give one backslash and a literal quote; four give two backslashes and
                // leave the quote unconsumed, so the next pass toggles quoting.
                if (i < n && s[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
            } else if (c == '"') {
                // Inside quoting, "" is one literal quote and quoting stays on: "a""b" gives a"b.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

CommandLine splitProgramLine(std::string_view line) {
    CommandLine out;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    // A quoted program name takes no escapes; an unclosed quote makes it the rest of the line.
    if (i < line.size() && line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        const size_t end = close == std::string_view::npos ? line.size() : close;
        out.program = std::string(line.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        size_t end = i;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        out.program = std::string(line.substr(i, end - i));
        i = end;
    }
    out.arguments = splitCommandLine(line.substr(i));
    return out;
}

std::string quoteArgument(std::string_view a) {
    // An empty argument must be written as "" or the split would drop it.
    if (!a.empty() && a.find_first_of(" \t\"") == std::string_view::npos) return std::string(a);
    std::string out = "\"";
    size_t i = 0;
    for (;;) {
        size_t k = 0;
        while (i < a.size() && a[i] == '\\')
            ++k, ++i;
        if (i == a.size()) {
            out.append(2 * k, '\\'); // the closing quote must keep its meaning
            break;
        }
        if (a[i] == '"') {
            // A quote preceded by k backslashes becomes 2k+1 backslashes and the quote: a\"b is
            // written "a\\\"b".
            out.append(2 * k + 1, '\\');
            out += '"';
        } else {
            out.append(k, '\\');
            out += a[i];
        }
        ++i;
    }
    return out + "\"";
}

} // namespace bvs::process
