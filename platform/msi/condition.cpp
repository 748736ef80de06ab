// The condition evaluator: a small recursive-descent reader over a token list. See condition.h.
#include "msi/condition.h"

#include "text/ascii.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace bvs::msi {
namespace {

// A token's text holds a name's spelling, a literal's content, an integer's digits or an operator;
// it stays empty for the other kinds. The End token closes every list, so peek can never run past
// the last element.
struct Token {
    enum class Kind { Name, Text, Integer, Op, Open, Close, Not, And, Or, End } kind;
    std::string text;
};

// The whole string must be one decimal number that fits in a long long: "12x", "", " 1" and
// overflow all give nullopt; from_chars takes a leading "-" but not "+".
std::optional<long long> asInteger(std::string_view s) {
    long long n = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
}

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    };
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '(' || c == ')') {
            out.push_back({c == '(' ? Token::Kind::Open : Token::Kind::Close, {}});
            ++i;
        } else if (c == '"') {
            // A text literal has no escapes; it ends at the very next quote, so a quote cannot
            // appear inside one.
            const size_t end = s.find('"', i + 1);
            if (end == std::string_view::npos)
                throw ConditionError("a text without its closing quote");
            out.push_back({Token::Kind::Text, std::string(s.substr(i + 1, end - i - 1))});
            i = end + 1;
        } else if (c == '~' || c == '=' || c == '<' || c == '>') {
            std::string op;
            // Reads an optional "~", then "<" or ">" with an optional "=" (or ">" after "<"), or
            // else a lone "=": "~<>" and ">=" are each one token, while "><" becomes two.
            if (c == '~') op += s[i++];
            if (i < s.size() && (s[i] == '<' || s[i] == '>')) {
                op += s[i++];
                if (i < s.size() && (s[i] == '=' || (op.back() == '<' && s[i] == '>')))
                    op += s[i++];
            } else if (i < s.size() && s[i] == '=') {
                op += s[i++];
            }
            // A "~" followed by anything that is no operator, as in "~ A", is rejected here.
            if (op.empty() || op == "~") throw ConditionError("an operator is missing after \"~\"");
            out.push_back({Token::Kind::Op, op});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < s.size() &&
                    std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t start = i++;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                ++i;
            out.push_back({Token::Kind::Integer, std::string(s.substr(start, i - start))});
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = i;
            while (i < s.size() && isNameChar(s[i]))
                ++i;
            std::string word(s.substr(start, i - start));
            const std::string upper = text::upper(word);
            if (upper == "NOT")
                out.push_back({Token::Kind::Not, {}});
            else if (upper == "AND")
                out.push_back({Token::Kind::And, {}});
            else if (upper == "OR")
                out.push_back({Token::Kind::Or, {}});
            else
                out.push_back({Token::Kind::Name, word});
        } else {
            throw ConditionError(std::string("unexpected character \"") + c + "\"");
        }
    }
    out.push_back({Token::Kind::End, {}});
    return out;
}

struct Operand {
    std::string text;
    std::optional<long long> number; ///< set when the operand counts as an integer
    bool literalInteger = false;
    // A literal integer is true when it is not 0; everything else, a property included, is true
    // when its text is non-empty, so a property holding "0" counts as true.
    bool truth() const { return number && literalInteger ? *number != 0 : !text.empty(); }
};

class Reader {
  public:
    Reader(std::vector<Token> tokens, const Properties& p) : t_(std::move(tokens)), p_(p) {}

    // The whole token list must be used: "A B" reads A, then finds B in place of End and throws.
    bool run() {
        bool v = orExpr();
        if (peek() != Token::Kind::End) throw ConditionError("unexpected text after the condition");
        return v;
    }

  private:
    Token::Kind peek() const { return t_[pos_].kind; }

    // Both sides are always read and evaluated, with no short-circuit, because reading is parsing;
    // a syntax error in a later term throws even when the result is already decided.
    bool orExpr() {
        bool v = andExpr();
        while (peek() == Token::Kind::Or) {
            ++pos_;
            bool rhs = andExpr();
            v = v || rhs;
        }
        return v;
    }

    bool andExpr() {
        bool v = notExpr();
        while (peek() == Token::Kind::And) {
            ++pos_;
            bool rhs = notExpr();
            v = v && rhs;
        }
        return v;
    }

    // NOT takes a whole comparison, so "NOT A = B" means NOT (A = B); a parenthesis restarts at
    // orExpr for grouping.
    bool notExpr() {
        if (peek() == Token::Kind::Not) {
            ++pos_;
            return !notExpr();
        }
        if (peek() == Token::Kind::Open) {
            ++pos_;
            bool v = orExpr();
            if (peek() != Token::Kind::Close) throw ConditionError("a \"(\" without its \")\"");
            ++pos_;
            return v;
        }
        // A comparison has exactly two operands; in "A = B = C" the trailing "= C" is left over,
        // and run throws.
        Operand left = operand();
        if (peek() != Token::Kind::Op) return left.truth();
        const std::string op = t_[pos_++].text;
        Operand right = operand();
        return compare(left, op, right);
    }

    Operand operand() {
        const Token& t = t_[pos_];
        Operand o;
        switch (t.kind) {
        case Token::Kind::Name:
            // A name reads the property's value, which counts as a number when the whole text is
            // an integer; a quoted "5" never counts as one.
            o.text = p_.get(t.text);
            o.number = asInteger(o.text);
            break;
        case Token::Kind::Text:
            o.text = t.text;
            break;
        case Token::Kind::Integer:
            o.text = t.text;
            o.number = asInteger(t.text);
            o.literalInteger = true;
            break;
        default:
            throw ConditionError("an operand is missing");
        }
        ++pos_;
        return o;
    }

    // Two numbers compare numerically; a literal integer against a non-number is only unequal;
    // anything else compares as text. A property holding "600" against 500 gives order 1, so ">="
    // is true. A quoted "10" against a property holding "9" compares as text, so "10" < "9".
    static bool compare(const Operand& a, std::string op, const Operand& b) {
        // op is never empty here, because tokenize only emits non-empty operators.
        bool caseless = op[0] == '~';
        if (caseless) op.erase(0, 1);
        int order;
        if (a.number && b.number) {
            order = *a.number < *b.number ? -1 : *a.number > *b.number ? 1 : 0;
        } else if ((a.literalInteger && !b.number) || (b.literalInteger && !a.number)) {
            return op == "<>";
        } else {
            // With "~", both sides go through text::lower before comparing, so "~=" matches "Abc"
            // with "aBC".
            const std::string x = caseless ? text::lower(a.text) : a.text;
            const std::string y = caseless ? text::lower(b.text) : b.text;
            order = x < y ? -1 : x > y ? 1 : 0;
        }
        if (op == "=") return order == 0;
        if (op == "<>") return order != 0;
        if (op == "<") return order < 0;
        if (op == ">") return order > 0;
        if (op == "<=") return order <= 0;
        if (op == ">=") return order >= 0;
        throw ConditionError("unknown operator \"" + op + "\"");
    }

    std::vector<Token> t_;
    const Properties& p_;
    size_t pos_ = 0;
};

} // namespace

bool evaluateCondition(std::string_view condition, const Properties& properties) {
    // An empty or all-whitespace condition is true without being tokenized.
    bool blank = true;
    for (char c : condition)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) return true;
    return Reader(tokenize(condition), properties).run();
}

} // namespace bvs::msi
