// Text helpers of the request road (see request_text.h).
#include "text/request_text.h"

#include "text/conversions.h"
#include "text/utf8.h"

#include <cctype>

namespace bvs {

namespace {

// Indexed by byte - 0x80 and used only for the bytes 0x80 to 0x9F; cp1252Char maps every other
// byte to the code point of the same number.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The value 0 to 15 of one hex digit of either case, or -1, which urlDecode turns into Type
// mismatch.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char lowerAscii(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Splits at every occurrence of one character, keeping empty parts (an empty text gives no
// parts, as the original's split does).
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    if (s.empty()) return parts;
    size_t start = 0;
    // Each separator ends a part, so "a||b" gives "a", "", "b" and "x|" gives "x", "".
    for (;;) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

} // namespace

std::string cp1252Char(unsigned char byte) {
    std::string out;
    // Bytes below 0x80 and from 0xA0 up are the code point of the same number, so 0xE9 is appended
    // as U+00E9 (bytes C3 A9).
    text::appendUtf8(out, byte < 0x80 || byte >= 0xA0 ? byte : kCp1252High[byte - 0x80]);
    return out;
}

std::string requestText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        // decodeUtf8 gives the length of one whole sequence at the start of the rest; otherwise
        // exactly one byte is taken, so a broken sequence of three bytes becomes three characters.
        if (const auto decoded = text::decodeUtf8(bytes.substr(at))) {
            out.append(bytes, at, decoded->second);
            at += decoded->second;
        } else {
            out += cp1252Char(static_cast<unsigned char>(bytes[at]));
            ++at;
        }
    }
    return out;
}

std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape is "%" and two hex digits; one cut short at the end of the text is none.
        std::string_view digits = text.substr(i + 1, 2);
        int value = 0;
        // substr gives fewer than two characters when the "%" is among the last two, as in "50%"
        // or "5%A".
        if (digits.size() < 2) raiseError(kErrTypeMismatch);
        for (char d : digits) {
            int v = hexDigit(d);
            if (v < 0) raiseError(kErrTypeMismatch);
            value = value * 16 + v;
        }
        out += static_cast<char>(value);
        // Only a text that held an escape is re-read by requestText, and then all of its output,
        // literal bytes included: "%C3%A9" gives one é, a lone "%E9" gives U+00E9.
        escaped = true;
        // Skips the two digits, so "%2541" gives "%41": the produced "%" is not read again.
        i += digits.size();
    }
    // The escapes spell bytes; those of several escapes may make one character together.
    return escaped ? requestText(out) : out;
}

std::string formDecode(std::string_view text) {
    std::string plus(text);
    for (char& c : plus)
        if (c == '+') c = ' ';
    return urlDecode(plus);
}

size_t findNoCase(std::string_view hay, std::string_view needle, size_t from) {
    // An empty needle matches at `from` itself while `from` is at most the length.
    if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lowerAscii(hay[i + k]) == lowerAscii(needle[k]))
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

std::optional<std::string> replaceText(const std::optional<std::string>& text,
                                       std::string_view search, std::string_view replacement,
                                       int compareMode) {
    if (!text) return std::nullopt;
    std::string s = *text;
    // An empty search would match everywhere, so the text comes back unchanged.
    if (search.empty()) return s;
    auto find = [&](size_t from) {
        return compareMode == 1 ? findNoCase(s, search, from) : s.find(search, from);
    };
    size_t pos = find(0);
    while (pos != std::string::npos) {
        s = s.substr(0, pos) + std::string(replacement) + s.substr(pos + search.size());
        // The search resumes behind the inserted replacement, so a replacement that contains the
        // search cannot loop forever: "a" by "aa" in "aa" gives "aaaa".
        pos = find(pos + replacement.size());
    }
    return s;
}

std::string flattenLineBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string trimControlChars(std::string_view text) {
    // Below 33 covers the blank as well as tab, CR, LF and the other control characters; only the
    // end is trimmed.
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 33)
        text.remove_suffix(1);
    return std::string(text);
}

std::int32_t pageCodeValue(std::string_view token) {
    // The 8 counts bytes: "pagecode12" gives the rest "12", a token of 8 bytes or fewer an empty
    // rest.
    std::string_view rest = token.size() > 8 ? token.substr(8) : std::string_view();
    return CLng(Val(rest));
}

std::int32_t pipeFieldValue(std::string_view token) {
    // "x|42|y" gives the fields "x", "42", "y" and so 42; "x" alone has one field and gives 0.
    std::vector<std::string_view> fields = split(token, '|');
    if (fields.size() < 2) return 0;
    try {
        return CLng(Val(fields[1]));
    } catch (const RuntimeError&) {
        return 0;
    }
}

std::string trimBlank(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace bvs
