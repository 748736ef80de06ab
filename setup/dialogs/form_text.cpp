// Reading the text form of the dialog files (see form_text.h).
#include "dialogs/form_text.h"

#include "text/text_helpers.h"
#include "text/utf8.h"

#include "machine/regular_file.h"

#include <cctype>
#include <cstdlib>

namespace kst {
namespace {

/// Deepest nesting of objects and of values inside values; deeper files are refused rather than
/// read with unbounded recursion.
constexpr int kMaxDepth = 64;

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

using bvs::text::appendUtf8;

// Recursive-descent parser over one text. pos_ and line_ advance together, and every helper except
// the quoted-string and binary scanners skips blanks first. Any error throws at once, naming the
// line it was found on.
class Reader {
  public:
    // Skips a UTF-8 byte order mark, so the first token is read after it.
    Reader(std::string_view text, const std::string& file) : text_(text), file_(file) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    // Reads the root object at depth 0. Afterwards only blanks may follow; anything else is an
    // error.
    FormObject document() {
        FormObject root = object(0);
        skipBlanks();
        if (pos_ < text_.size()) fail("text after the last \"end\"");
        return root;
    }

  private:
    // The error carries the line reached so far, which is the line of the token that could not be
    // read.
    [[noreturn]] void fail(const std::string& what) const { throw FormError(file_, line_, what); }

    // Stops at the first character that is not a space, tab, CR or newline, and counts every
    // newline it passes for error lines.
    void skipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }
    bool atEnd() {
        skipBlanks();
        return pos_ >= text_.size();
    }
    char peek() {
        skipBlanks();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Skips blanks, then consumes exactly the one character `c` or fails.
    void expect(char c) {
        if (peek() != c) fail(std::string("\"") + c + "\" expected");
        ++pos_;
    }
    // A name starts with a letter or underscore and goes on with letters, digits and underscores.
    // The check on the first character runs after blanks are skipped.
    std::string identifier() {
        if (!isIdentStart(peek())) fail("a name expected");
        const size_t start = pos_;
        while (pos_ < text_.size() && isIdentChar(text_[pos_]))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }
    /// The next word without consuming it (empty when the next token is no name).
    std::string peekWord() {
        // Leaves pos_ after the blanks but before the word. Since any run of name characters is
        // returned, a number also comes back; callers only compare the result with keywords.
        skipBlanks();
        size_t end = pos_;
        while (end < text_.size() && isIdentChar(text_[end]))
            ++end;
        return std::string(text_.substr(pos_, end - pos_));
    }

    // Keywords are matched in any case, because the word is lowered before the comparison. The
    // first identifier() call consumes the keyword itself, and the second reads the object's name.
    FormObject object(int depth) {
        if (depth > kMaxDepth) fail("objects nested too deeply");
        const std::string word = lowerCase(peekWord());
        if (word != "object" && word != "inherited" && word != "inline")
            fail("\"object\" expected");
        identifier();
        FormObject obj;
        obj.line = line_;
        obj.name = identifier();
        if (peek() == ':') {
            ++pos_;
            obj.className = identifier();
        }
        if (peek() == '[') { // the position of an inherited object: not used
            ++pos_;
            number();
            expect(']');
        }
        for (;;) {
            // Running out of text before "end" is an error naming the object, so an unclosed
            // object never loops forever.
            if (atEnd()) fail("\"end\" missing for object " + obj.name);
            const std::string next = lowerCase(peekWord());
            if (next == "end") {
                identifier();
                return obj;
            }
            if (next == "object" || next == "inherited" || next == "inline") {
                obj.children.push_back(object(depth + 1));
                continue;
            }
            // All properties of an object must come before its first child object; a property
            // after a child is refused.
            if (!obj.children.empty()) fail("a property after the first child object");
            obj.properties.push_back(property(depth));
        }
    }

    // The name may be dotted, as in "Font.Name". The value is read one level deeper than the
    // property.
    FormProperty property(int depth) {
        FormProperty p;
        p.line = line_;
        p.name = identifier();
        while (peek() == '.') {
            ++pos_;
            p.name += "." + identifier();
        }
        expect('=');
        p.value = value(depth + 1);
        return p;
    }

    // Reads an optional sign, then either "$" and hex digits or a decimal run. "-$10" gives -16. A
    // hex value too large for a signed 64-bit number wraps through the cast.
    FormValue number() {
        FormValue v;
        v.line = line_;
        skipBlanks();
        const size_t start = pos_;
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '$') {
            ++pos_;
            const size_t digits = pos_;
            while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            if (pos_ == digits) fail("hexadecimal digits expected");
            v.integer = static_cast<std::int64_t>(std::strtoull(
                std::string(text_.substr(digits, pos_ - digits)).c_str(), nullptr, 16));
            // start points at the sign, if there is one, so only a leading minus negates the hex
            // value.
            if (text_[start] == '-') v.integer = -v.integer;
            return v;
        }
        bool isFloat = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '.' || c == 'e' || c == 'E') {
                isFloat = true;
                ++pos_;
                if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+') &&
                    (c == 'e' || c == 'E'))
                    ++pos_;
            } else {
                break;
            }
        }
        const std::string written(text_.substr(start, pos_ - start));
        // A lone sign, or no digits at all, is an error. A run such as "." still passes this check
        // and is read by strtod.
        if (written.empty() || written == "-" || written == "+") fail("a number expected");
        if (isFloat) {
            v.kind = FormValue::Kind::Float;
            // The spelling is kept as written, and asText returns it unchanged.
            v.text = written;
            v.number = std::strtod(written.c_str(), nullptr);
        } else {
            v.integer = std::strtoll(written.c_str(), nullptr, 10);
        }
        return v;
    }

    // One run of quoted parts and #codes; `+` continues the string on a later line.
    FormValue string() {
        FormValue v;
        v.kind = FormValue::Kind::String;
        v.line = line_;
        for (;;) {
            bool any = false;
            // Quoted parts and #codes join only when nothing stands between them, since blanks are
            // not skipped here: 'a'#13'b' is one string.
            while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
                any = true;
                if (text_[pos_] == '\'') {
                    ++pos_;
                    for (;;) {
                        if (pos_ >= text_.size() || text_[pos_] == '\n')
                            fail("a string without its closing quote");
                        if (text_[pos_] == '\'') {
                            // A doubled quote inside a quoted part stands for one quote: 'It''s'
                            // gives It's. A newline before the closing quote is an error.
                            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                                v.text += '\'';
                                pos_ += 2;
                                continue;
                            }
                            ++pos_;
                            break;
                        }
                        v.text += text_[pos_++];
                    }
                } else {
                    ++pos_;
                    // A #code is decimal, or hex after "$", with one to seven digits. It is
                    // limited to 0x10FFFF and stored as UTF-8.
                    const bool hex = pos_ < text_.size() && text_[pos_] == '$';
                    if (hex) ++pos_;
                    const size_t digits = pos_;
                    while (pos_ < text_.size() &&
                           (hex ? std::isxdigit(static_cast<unsigned char>(text_[pos_]))
                                : std::isdigit(static_cast<unsigned char>(text_[pos_]))))
                        ++pos_;
                    if (pos_ == digits || pos_ - digits > 7) fail("a character code expected");
                    const auto code =
                        std::strtoul(std::string(text_.substr(digits, pos_ - digits)).c_str(),
                                     nullptr, hex ? 16 : 10);
                    if (code > 0x10FFFF) fail("a character code out of range");
                    appendUtf8(v.text, static_cast<std::uint32_t>(code));
                }
            }
            if (!any) fail("a string expected");
            // A '+' after a run joins the next run, which may stand on a later line: 'ab' + 'cd'
            // gives abcd. A '+' with no string after it fails with "a string expected".
            if (peek() != '+') return v;
            ++pos_;
            skipBlanks();
        }
    }

    // The first character after blanks decides the kind of value. Each list level adds one to the
    // depth, so kMaxDepth also bounds nesting through values.
    FormValue value(int depth) {
        if (depth > kMaxDepth) fail("values nested too deeply");
        const char c = peek();
        FormValue v;
        v.line = line_;
        if (c == '\'' || c == '#') return string();
        if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c)))
            return number();
        if (isIdentStart(c)) {
            v.kind = FormValue::Kind::Identifier;
            v.text = identifier();
            // A dotted name is kept as one text, such as "Form1.Button1".
            while (peek() == '.') { // a reference to another component's part
                ++pos_;
                v.text += "." + identifier();
            }
            return v;
        }
        // A set holds names separated by commas; "[]" gives an empty set.
        if (c == '[') {
            ++pos_;
            v.kind = FormValue::Kind::Set;
            if (peek() != ']') {
                for (;;) {
                    v.identifiers.push_back(identifier());
                    if (peek() != ',') break;
                    ++pos_;
                }
            }
            expect(']');
            return v;
        }
        // List items have no separators; they are read until ")". At the end of the text peek
        // gives '\0', so atEnd stops the loop with an error.
        if (c == '(') {
            ++pos_;
            v.kind = FormValue::Kind::List;
            while (peek() != ')') {
                if (atEnd()) fail("\")\" missing");
                v.items.push_back(value(depth + 1));
            }
            ++pos_;
            return v;
        }
        if (c == '<') {
            ++pos_;
            v.kind = FormValue::Kind::Collection;
            while (peek() != '>') {
                // At the end of the text peekWord is empty, so a collection without ">" fails
                // here. Each item holds properties up to its "end", read two levels deeper.
                if (lowerCase(peekWord()) != "item") fail("\"item\" expected");
                identifier();
                std::vector<FormProperty> item;
                while (lowerCase(peekWord()) != "end") {
                    if (atEnd()) fail("\"end\" missing for a collection item");
                    item.push_back(property(depth + 1));
                }
                identifier();
                v.collection.push_back(std::move(item));
            }
            ++pos_;
            return v;
        }
        if (c == '{') {
            ++pos_;
            v.kind = FormValue::Kind::Binary;
            // Digits are paired into bytes, and blanks and newlines may stand anywhere between
            // them, even inside a pair: "{0 A FF}" gives the bytes 0A FF. Newlines are counted
            // here because skipBlanks is not used.
            int high = -1;
            for (;;) {
                if (pos_ >= text_.size()) fail("\"}\" missing");
                const char d = text_[pos_++];
                if (d == '}') break;
                if (d == '\n') {
                    ++line_;
                    continue;
                }
                if (d == ' ' || d == '\t' || d == '\r') continue;
                if (!std::isxdigit(static_cast<unsigned char>(d)))
                    fail("a hexadecimal digit expected in binary data");
                const int n = std::isdigit(static_cast<unsigned char>(d))
                                  ? d - '0'
                                  : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
                if (high < 0) {
                    high = n;
                } else {
                    v.text += static_cast<char>(high * 16 + n);
                    high = -1;
                }
            }
            if (high >= 0) fail("an odd number of hexadecimal digits");
            return v;
        }
        // fail never returns, so no value is needed after it.
        fail("a value expected");
    }

    std::string_view text_;
    // Held by reference, so the file name must outlive the Reader. In ReadFormText the Reader is a
    // temporary inside the call, which keeps that true.
    const std::string& file_;
    size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

// Integers are returned as decimal text; floats, strings, names and binary data as stored. A set
// is rebuilt as "[a,b]" without spaces. List items are joined by CR LF, and a collection gives
// empty text.
std::string FormValue::asText() const {
    switch (kind) {
    case Kind::Integer:
        return std::to_string(integer);
    case Kind::Float:
    case Kind::String:
    case Kind::Identifier:
    case Kind::Binary:
        return text;
    case Kind::Set: {
        std::string s = "[";
        for (size_t i = 0; i < identifiers.size(); ++i)
            s += (i ? "," : "") + identifiers[i];
        return s + "]";
    }
    case Kind::List: {
        std::string s;
        for (size_t i = 0; i < items.size(); ++i)
            s += (i ? "\r\n" : "") + items[i].asText();
        return s;
    }
    case Kind::Collection:
        return {};
    }
    return {};
}

// One text per list item; an empty vector for any value that is not a list.
std::vector<std::string> FormValue::lines() const {
    std::vector<std::string> out;
    for (const FormValue& item : items)
        out.push_back(item.asText());
    return out;
}

FormObject ReadFormText(std::string_view text, const std::string& file) {
    return Reader(text, file).document();
}

FormObject ReadFormFile(const std::string& hostPath, const std::string& shownName) {
    // A FIFO or a device under the name is refused unopened, as a missing file is.
    std::string text;
    try {
        text = bvs::machine::readRegularFile(hostPath);
    } catch (const std::runtime_error& e) {
        throw FormError(shownName, 0, e.what());
    }
    return ReadFormText(text, shownName);
}

} // namespace kst
