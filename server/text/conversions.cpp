// Text-to-number and text-to-date conversions with the rounding and failures of the original
// run-time library (see conversions.h).
#include "text/conversions.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

namespace bvs {

namespace {

// Unlike the settings trim, CR and LF count as blanks here.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Gives -1 for a non-digit and for a digit not below the base: '8' in base 8 is -1, and 'f' in
// base 16 is 15.
int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Reads "&H..." or "&O..." from the start of s; returns the value and how many characters it
// took, or nothing when s does not start with such a prefix and at least one digit.
std::optional<std::pair<double, size_t>> readRadix(std::string_view s) {
    // At least '&', the base letter and one digit are needed.
    if (s.size() < 3 || s[0] != '&') return std::nullopt;
    int base = 0;
    if (s[1] == 'H' || s[1] == 'h')
        base = 16;
    else if (s[1] == 'O' || s[1] == 'o')
        base = 8;
    else
        return std::nullopt;
    size_t i = 2;
    double v = 0;
    // The value is built up in a double, so a long digit run loses precision instead of
    // overflowing. "&H1F" gives 31 with 4 characters used, and "&HFFFF" gives 65535, not a
    // negative number.
    while (i < s.size() && digitValue(s[i], base) >= 0)
        v = v * base + digitValue(s[i++], base);
    if (i == 2) return std::nullopt;
    return std::make_pair(v, i);
}

// Reads a decimal number from the start of s: sign, digits, point, digits, exponent. Returns
// the value and the count of characters used; nothing when no digit was read.
std::optional<std::pair<double, size_t>> readDecimal(std::string_view s) {
    size_t i = 0;
    std::string text;
    // The number is copied into text for strtod, and a D exponent is written there as 'e', which
    // strtod understands.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        text += s[i++], ++digits;
    if (i < s.size() && s[i] == '.') {
        text += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            text += s[i++], ++digits;
    }
    // A text such as ".", "+" or "-." has no digit and reads as nothing.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
        size_t expDigits = 0;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            exp += s[j++], ++expDigits;
        // An exponent letter without digits is not taken. "12e" reads as 12 with only 2 characters
        // used, which strictNumber then rejects as too short.
        if (expDigits > 0) text += exp, i = j;
    }
    // For example "1.5D2" becomes "1.5e2", giving 150 with 5 characters used.
    return std::make_pair(std::strtod(text.c_str(), nullptr), i);
}

// The whole text as a number, or Type mismatch.
double strictNumber(std::string_view text) {
    std::string_view s = trimBlanks(text);
    std::optional<std::pair<double, size_t>> r = readRadix(s);
    if (!r) r = readDecimal(s);
    // Any character left over, such as in "12abc", and an empty or all-blank text, raise Type
    // mismatch.
    if (!r || r->second != s.size()) raiseError(kErrTypeMismatch);
    return r->first;
}

double roundHalfEven(double v) {
    // Under the default to-nearest mode 2.5 gives 2, 3.5 gives 4 and -0.5 gives -0.
    return std::nearbyint(v);
} // FE_TONEAREST: halves to even

} // namespace

std::int16_t CInt(std::string_view text) {
    double v = roundHalfEven(strictNumber(text));
    // "32767.5" rounds to 32768 and raises Overflow, while "-32768.4" gives -32768. An infinite
    // value from a huge exponent fails the range test too.
    if (!(v >= -32768.0 && v <= 32767.0)) raiseError(kErrOverflow);
    return static_cast<std::int16_t>(v);
}

std::int32_t CLng(std::string_view text) {
    // Parses strictly, then rounds and checks the range through the double overload.
    return CLng(strictNumber(text));
}

std::int32_t CLng(double value) {
    double v = roundHalfEven(value);
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) raiseError(kErrOverflow);
    return static_cast<std::int32_t>(v);
}

// Removes spaces, tabs and line feeds everywhere (but not CR), so "1 2 3" reads as 123, "12abc" as
// 12, and "abc" as 0.
double Val(std::string_view text) {
    std::string squeezed;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') squeezed += c;
    std::string_view s = squeezed;
    if (auto r = readRadix(s)) return r->first;
    if (auto r = readDecimal(s)) return r->first;
    return 0;
}

// ---- dates ----------------------------------------------------------------------------------

namespace {

// Lower-case full names, matched against the lowered word by prefix in monthFromName.
constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// Words under three letters never match. A three-letter word matches as a prefix ("jan"); any
// longer word must be the full name or "sept", so "janu" gives 0.
int monthFromName(std::string_view word) {
    if (word.size() < 3) return 0;
    std::string lower;
    for (char c : word)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "sept") return 9;
    for (size_t m = 0; m < kMonths.size(); ++m)
        if (kMonths[m].substr(0, lower.size()) == lower &&
            (lower.size() == 3 || lower == kMonths[m]))
            return static_cast<int>(m) + 1;
    return 0;
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; validDate only calls this after its month check passes, so kDays is never
    // indexed out of range.
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

struct Token {
    enum Kind { Number, Word, Sep } kind;
    std::string text;
};

// Splits a date text into numbers, words and separators; blanks and commas separate without
// a token of their own. Any other character makes the text no date.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Commas vanish, so "Jan 15, 2007" gives a word and two numbers with no separator.
        if (c == ' ' || c == '\t' || c == ',') {
            ++i;
            continue;
        }
        if (std::isdigit(c)) {
            size_t j = i;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isalpha(c)) {
            size_t j = i;
            while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::Word, std::string(s.substr(i, j - i))});
            i = j;
            if (i < s.size() && s[i] == '.') ++i; // "Jan." abbreviations
        } else if (c == '/' || c == '-' || c == ':' || c == '.') {
            out.push_back({Token::Sep, std::string(1, s[i])});
            ++i;
        } else {
            // Any other character, such as '@' or '+', makes the whole text no date.
            return std::nullopt;
        }
    }
    return out;
}

bool validDate(int y, int m, int d) {
    // Years below 100 are rejected; expandYear has already mapped any one- or two-digit year into
    // 1930 to 2029.
    return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

int expandYear(const std::string& digits) {
    int y = std::stoi(digits);
    // Years of one or two digits are expanded: "7" gives 2007 and "45" gives 1945. Three- and
    // four-digit years stay as they are.
    if (digits.size() <= 2) y += y < 30 ? 2000 : 1900;
    return y;
}

} // namespace

std::optional<VbDate> parseDate(std::string_view text, int currentYear) {
    auto tokens = tokenize(trimBlanks(text));
    if (!tokens || tokens->empty()) return std::nullopt;
    std::vector<Token>& t = *tokens;

    // A time part: the tokens from the first number followed by ":" on.
    VbDate r;
    size_t timeStart = t.size();
    // The time part is cut off and parsed first; whatever comes before it is left for the date
    // part.
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].kind == Token::Number && t[i + 1].kind == Token::Sep && t[i + 1].text == ":") {
            timeStart = i;
            break;
        }
    if (timeStart < t.size()) {
        std::vector<Token> tt(t.begin() + static_cast<long>(timeStart), t.end());
        t.resize(timeStart);
        std::vector<int> parts;
        size_t i = 0;
        // Each time part has at most two digits, and reading stops after a number not followed by
        // ":". So "10:30:15" gives three parts and "123:00" gives none.
        while (i < tt.size() && tt[i].kind == Token::Number && tt[i].text.size() <= 2) {
            parts.push_back(std::stoi(tt[i].text));
            ++i;
            if (i < tt.size() && tt[i].kind == Token::Sep && tt[i].text == ":")
                ++i;
            else
                break;
        }
        if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
        int h = parts[0], mi = parts[1], se = parts.size() == 3 ? parts[2] : 0;
        if (i < tt.size()) {
            // Only a single trailing word may follow the digits, and it must be AM or PM.
            if (tt[i].kind != Token::Word || i + 1 != tt.size()) return std::nullopt;
            std::string ap;
            for (char c : tt[i].text)
                ap += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // With AM or PM the hour must be 1 to 12: "12:30 AM" becomes 0:30 and "1:05 PM"
            // becomes 13:05.
            if ((ap != "AM" && ap != "PM") || h < 1 || h > 12) return std::nullopt;
            if (ap == "AM" && h == 12) h = 0;
            if (ap == "PM" && h != 12) h += 12;
        }
        if (h > 23 || mi > 59 || se > 59) return std::nullopt;
        r.hour = h, r.minute = mi, r.second = se;
        if (t.empty()) { // a time alone stands on the zero date of the original: 12/30/1899
            r.year = 1899, r.month = 12, r.day = 30;
            return r;
        }
    }

    // The date part: numbers and month names, with at most one kind of separator.
    std::vector<std::string> nums;
    int monthWord = 0;
    size_t monthPos = 0;
    std::string sep;
    for (const Token& tok : t) {
        if (tok.kind == Token::Sep) {
            // A second ":" left in the date part, or mixed separators as in "1/15-2007", reject
            // the text.
            if (tok.text == ":" || (!sep.empty() && sep != tok.text)) return std::nullopt;
            sep = tok.text;
        } else if (tok.kind == Token::Word) {
            int m = monthFromName(tok.text);
            // A word that is no month, or a second month word, rejects the text.
            if (m == 0 || monthWord != 0) return std::nullopt;
            monthWord = m;
            monthPos = nums.size();
        } else {
            nums.push_back(tok.text);
        }
    }
    int y = 0, m = 0, d = 0;
    if (monthWord != 0) {
        // "Jan 15 2007", "15 Jan 2007", "Jan 2007" is no date, "Jan 15" is this year.
        if (nums.empty() || nums.size() > 2 || nums[0].size() > 2) return std::nullopt;
        m = monthWord;
        d = std::stoi(nums[0]);
        y = nums.size() == 2 ? expandYear(nums[1]) : currentYear;
        (void)monthPos;
    } else if (nums.size() == 3 && nums[0].size() == 4) {
        // A four-digit first number selects year, month, day order, as in "2007-1-15".
        y = std::stoi(nums[0]), m = std::stoi(nums[1]), d = std::stoi(nums[2]);
    } else if (nums.size() == 3 && nums[0].size() <= 2 && nums[1].size() <= 2 &&
               (nums[2].size() <= 2 || nums[2].size() == 4)) {
        // "1/15/07" gives 1/15/2007; a three-digit year such as in "1/15/123" falls to the
        // rejection below.
        m = std::stoi(nums[0]), d = std::stoi(nums[1]), y = expandYear(nums[2]);
    } else if (nums.size() == 2 && nums[0].size() <= 2 && nums[1].size() <= 2 && !sep.empty()) {
        // Two bare numbers need a separator; "1/15" takes the current year.
        m = std::stoi(nums[0]), d = std::stoi(nums[1]), y = currentYear;
    } else {
        return std::nullopt;
    }
    // Numbers with no separator and no month word, such as "1 15 2007", are rejected here, as are
    // impossible days such as 2/29/2007.
    if ((nums.size() >= 2 && sep.empty() && monthWord == 0) || !validDate(y, m, d))
        return std::nullopt;
    r.year = y, r.month = m, r.day = d;
    return r;
}

namespace {
int thisYear() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The year comes from local time and is used by the forms that give no year.
    return tm.tm_year + 1900;
}
} // namespace

bool IsDate(std::string_view text) {
    return parseDate(text, thisYear()).has_value();
}

VbDate CDate(std::string_view text) {
    auto d = parseDate(text, thisYear());
    if (!d) raiseError(kErrTypeMismatch);
    // Raises Type mismatch through raiseError; it never returns an empty date.
    return *d;
}

std::string shortDate(const VbDate& date) {
    // No zero padding and the year printed in full, for example "1/15/2007".
    return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" +
           std::to_string(date.year);
}

std::string shortDateTime(const VbDate& date) {
    // At exactly midnight the time is left off; parseDate reads the bare date back with a zero
    // time, so it is the same moment.
    if (date.hour == 0 && date.minute == 0 && date.second == 0) return shortDate(date);
    char time[16];
    // The hour is not padded while minutes and seconds are, as in " 13:05:00". The 16-byte buffer
    // covers every value parseDate can produce.
    std::snprintf(time, sizeof time, " %d:%02d:%02d", date.hour, date.minute, date.second);
    return shortDate(date) + time;
}

} // namespace bvs
