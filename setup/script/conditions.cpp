// The condition evaluator: a small recursive-descent parser over the rest of the text.
#include "script/conditions.h"

namespace kst {

namespace {

/// The run of characters up to (not including) the next double quote or space.
std::string_view readWord(std::string_view& rest) {
    size_t n = 0;
    while (n < rest.size() && rest[n] != '"' && rest[n] != ' ')
        ++n;
    std::string_view word = rest.substr(0, n);
    rest.remove_prefix(n);
    return word;
}

/// 1 when `left op right` holds, 0 when not, -1 for an unknown operator. Texts compare by
/// character codes with case; a text that begins the other is the smaller.
int compareTexts(std::string_view left, std::string_view op, std::string_view right) {
    const int c = left.compare(right); // char_traits<char> compares as unsigned char
    if (op == "=") return c == 0;
    if (op == "<>") return c != 0;
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == ">") return c > 0;
    if (op == ">=") return c >= 0;
    return -1;
}

} // namespace

void SkipBlanks(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
}

std::string ParseQuoted(std::string_view& rest) {
    std::string out;
    rest.remove_prefix(1); // the opening quote
    while (!rest.empty()) {
        if (rest.front() == '"') {
            if (rest.size() > 1 && rest[1] == '"') {
                out += '"';
                rest.remove_prefix(2);
                continue;
            }
            rest.remove_prefix(1); // the closing quote
            return out;
        }
        out += rest.front();
        rest.remove_prefix(1);
    }
    return out; // no closing quote: what was copied, nothing left
}

int ParseComparison(std::string_view& rest) {
    SkipBlanks(rest);
    if (rest.empty() || rest.front() != '"') return -1;
    const std::string left = ParseQuoted(rest);
    SkipBlanks(rest);
    const std::string_view op = readWord(rest);
    SkipBlanks(rest);
    if (rest.empty() || rest.front() != '"') return -1;
    const std::string right = ParseQuoted(rest);
    SkipBlanks(rest);
    return compareTexts(left, op, right);
}

int ParseTerm(std::string_view& rest) {
    SkipBlanks(rest);
    if (rest.empty()) return -1;
    if (rest.front() == '(') {
        rest.remove_prefix(1);
        const int value = ParseExpression(rest);
        SkipBlanks(rest);
        if (rest.empty() || rest.front() != ')') return -1;
        rest.remove_prefix(1);
        return value;
    }
    if (rest.front() == '"') return ParseComparison(rest);
    return -1;
}

int ParseExpression(std::string_view& rest) {
    int value = ParseTerm(rest);
    if (value == -1) return -1;
    while (!rest.empty()) {
        SkipBlanks(rest);
        if (rest.empty() || rest.front() == ')') break;
        const std::string_view connective = readWord(rest);
        const int value2 = ParseTerm(rest);
        if (value2 == -1) return -1;
        if (connective == "and")
            value = (value == 1 && value2 == 1) ? 1 : 0;
        else if (connective == "or")
            value = (value == 1 || value2 == 1) ? 1 : 0;
        else
            return -1;
    }
    return value;
}

std::string EvaluateCondition(std::string_view condition) {
    const std::string text = "(" + std::string(condition) + ")";
    std::string_view rest = text;
    const int value = ParseExpression(rest);
    if (!rest.empty()) return "ERROR";
    return value == 1 ? "TRUE" : value == 0 ? "FALSE" : "ERROR";
}

bool IsValidCondition(std::string_view condition) {
    std::string text(condition);
    for (char& c : text)
        if (c == '$') c = '"';
    return EvaluateCondition(text) != "ERROR";
}

} // namespace kst
